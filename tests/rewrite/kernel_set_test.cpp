/*
 * Checks how a kernel set is named, chosen and put in use. The choice is tested as a plain
 * function of made-up builds and processors, then against the real ones. Selecting a set changes
 * what kernels() returns to later callers, so the last test puts back the set it found.
 */
#include "rewrite/kernels/kernel_set.hpp"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

#include "kernel_sets.hpp"
#include "rewrite/kernels/kernel_table.hpp"

namespace babytalk::kernels {
namespace {

constexpr std::array every_set = {KernelSet::scalar, KernelSet::sse2, KernelSet::avx2,
                                  KernelSet::neon};

bool is_built(KernelSet set) {
  const auto built = built_kernel_sets();
  return std::find(built.begin(), built.end(), set) != built.end();
}

TEST(KernelSwitch, NamesEachSet) {
  // The round trip also shows that the names differ: two sets sharing one could not both come
  // back.
  for (const KernelSet set : every_set) EXPECT_EQ(kernel_set_named(kernel_set_name(set)), set);
  EXPECT_EQ(kernel_set_name(KernelSet::avx2), "avx2");
  // Matching is exact: wrong case, a shortened name or a trailing space gives no set.
  for (const char* name : {"", "AVX2", "sse", "neon "}) {
    EXPECT_EQ(kernel_set_named(name), std::nullopt) << name;
  }
}

// The choice is a function of what the build has and what the processor has, here made
// up, so that it is checked for processors other than this one.
TEST(KernelSwitch, ChoosesTheBestSetThatRuns) {
  struct Case {
    std::vector<KernelSet> built;
    bool avx2;
    KernelSet chosen;
  };
  // The third row has AVX2 in the processor but not in the build, so scalar is chosen; the fourth
  // prefers NEON to scalar without AVX2.
  const Case cases[] = {
      {{KernelSet::scalar, KernelSet::sse2, KernelSet::avx2}, true, KernelSet::avx2},
      {{KernelSet::scalar, KernelSet::sse2, KernelSet::avx2}, false, KernelSet::sse2},
      {{KernelSet::scalar}, true, KernelSet::scalar},
      {{KernelSet::scalar, KernelSet::neon}, false, KernelSet::neon},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(best_kernel_set(c.built, CpuFeatures{.avx2 = c.avx2}), c.chosen)
        << kernel_set_name(c.chosen) << ", avx2 " << c.avx2;
  }
  EXPECT_FALSE(runs_with(KernelSet::avx2, CpuFeatures{.avx2 = false}));
  EXPECT_TRUE(runs_with(KernelSet::sse2, CpuFeatures{.avx2 = false}));
}

TEST(KernelSwitch, BuildsTheScalarSetFirstAndUsesTheBest) {
  // Stops the test here if the list is empty, since front() below needs an element.
  ASSERT_FALSE(built_kernel_sets().empty());
  EXPECT_EQ(built_kernel_sets().front(), KernelSet::scalar);
  EXPECT_EQ(active_kernel_set(), best_kernel_set(built_kernel_sets(), cpu_features()));
  EXPECT_TRUE(cpu_runs(active_kernel_set()));
}

// What a test selects is what runs, and a set that cannot run is refused, not replaced.
TEST(KernelSwitch, SelectsEachSetItCanRun) {
  const KernelSet best = active_kernel_set();
  for (const KernelSet set : every_set) {
    if (!cpu_runs(set)) {
      EXPECT_THROW(select_kernel_set(set), std::invalid_argument) << kernel_set_name(set);
      // A set can be built and still not run here; kernel_table_of must throw only for one not
      // built.
      if (!is_built(set)) {
        EXPECT_THROW(kernel_table_of(set), std::invalid_argument);
      }
      continue;
    }
    select_kernel_set(set);
    EXPECT_EQ(active_kernel_set(), set);
    EXPECT_EQ(&kernels(), &kernel_table_of(set));
    // Scalar reports 16 too, like SSE2 and NEON.
    EXPECT_EQ(kernels().width, set == KernelSet::avx2 ? 32u : 16u) << kernel_set_name(set);
  }
  select_kernel_set(best);
}

}  // namespace
}  // namespace babytalk::kernels
