// The shipped engine costs a run nothing to start: it is constant data, ready before any
// code runs, and using it allocates nothing. Its own executable, since it counts every
// allocation the process makes.
#include <cstddef>
#include <cstdlib>
#include <new>

#include <gtest/gtest.h>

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
  const Engine& shipped = engine();
  std::size_t fixed_size_rows = 0;
  for (const CompiledRule* row : shipped.all_rows) fixed_size_rows += row->match_size() ? 1 : 0;
  const bool planned = shipped.words.sparse() && shipped.letters.fused() &&
                       fixed_size_rows == shipped.all_rows.size() &&
                       shipped.words.rows().size() == word_rules.size();
  return planned ? allocations - before : static_cast<std::size_t>(-1);
}
const std::size_t first_use_allocations = allocations_of_first_use();

TEST(EngineStartup, TheEngineIsMadeWithoutAnAllocationBeforeItsFirstUse) {
#if !BABYTALK_COMPILED_ENGINE
  GTEST_SKIP() << "this build derives its engine at run time (BABYTALK_COMPILED_ENGINE=OFF)";
#endif
  EXPECT_EQ(first_use_allocations, 0u);
}

}  // namespace
}  // namespace babytalk
