#pragma once

#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "rewrite/kernels/kernel_set.hpp"
#include "rewrite/kernels/kernel_table.hpp"

namespace babytalk::kernels {

// The set's name in test parameters.
inline void PrintTo(KernelSet set, std::ostream* out) {
  *out << kernel_set_name(set);
}

}  // namespace babytalk::kernels

namespace babytalk::test {

// A test run once per kernel set this build has, with that set in use. A set that this
// processor cannot run is skipped, and says so: no other set stands in for it.
class KernelSets : public testing::TestWithParam<kernels::KernelSet> {
 protected:
  void SetUp() override {
    if (!kernels::cpu_runs(GetParam())) {
      GTEST_SKIP() << "this CPU cannot run " << kernels::kernel_set_name(GetParam());
    }
    kernels::select_kernel_set(GetParam());
    ASSERT_EQ(kernels::kernels().set, GetParam()) << "another kernel set is in use";
  }
  void TearDown() override { kernels::select_kernel_set(previous_); }

 private:
  kernels::KernelSet previous_ = kernels::active_kernel_set();
};

inline std::string kernel_set_test_name(const testing::TestParamInfo<kernels::KernelSet>& info) {
  return std::string(kernels::kernel_set_name(info.param));
}

}  // namespace babytalk::test

// Instantiates the tests of `suite`, a KernelSets, for every kernel set of the build.
#define BABYTALK_FOR_EVERY_KERNEL_SET(suite)                                                 \
  INSTANTIATE_TEST_SUITE_P(Kernels, suite,                                                   \
                           testing::ValuesIn(babytalk::kernels::built_kernel_sets().begin(), \
                                             babytalk::kernels::built_kernel_sets().end()),  \
                           babytalk::test::kernel_set_test_name)
