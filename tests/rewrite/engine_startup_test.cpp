// The shipped engine costs a run nothing to start: it is constant data, ready before any
// code runs, and using it allocates nothing. Its own executable, since it counts every
// allocation the process makes.
#include <cstddef>
#include <cstdlib>
#include <new>

#include <gtest/gtest.h>

#include "lost_path.hpp"
#include "rewrite/passes/engine.hpp"
#include "rewrite/rules.hpp"

namespace {

std::size_t allocations = 0;

}  // namespace

void* operator new(std::size_t size) {
  ++allocations;
  if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
  throw std::bad_alloc();
}
void operator delete(void* block) noexcept {
  std::free(block);
}
void operator delete(void* block, std::size_t) noexcept {
  std::free(block);
}

namespace babytalk {
namespace {

// What the engine's first use in the process allocates: measured by a dynamic
// initializer, before main and before any test has used the engine.
std::size_t allocations_of_first_use() {
  const std::size_t before = allocations;
  static_cast<void>(engine());
  return allocations - before;
}
const std::size_t first_use_allocations = allocations_of_first_use();

TEST(EngineStartup, TheEngineIsMadeWithoutAnAllocationBeforeItsFirstUse) {
#if !BABYTALK_COMPILED_ENGINE
  GTEST_SKIP() << "this build derives its engine at run time (BABYTALK_COMPILED_ENGINE=OFF)";
#endif
  // An engine without its fast paths would have less to make: the count would say less.
  const Engine& shipped = engine();
  EXPECT_EQ(shipped.words.rows().size(), word_rules.size());
  EXPECT_EQ(shipped.letters.rows().size(), letter_rules.size());
  EXPECT_TRUE(shipped.words.sparse())
      << test::lost("the sparse word pass", shipped.words.sparse_path());
  EXPECT_TRUE(shipped.letters.fused())
      << test::lost("the fused letter scan", shipped.letters.fused_path());
  EXPECT_TRUE(shipped.rows_can_stream) << test::lost("streaming", shipped.streaming_path);
  EXPECT_EQ(first_use_allocations, 0u);
}

}  // namespace
}  // namespace babytalk
