#pragma once

#include <string>

#include <gtest/gtest.h>

#include "rewrite/plans/literal_search.hpp"

namespace babytalk::test {

#if defined(__SSE2__)
// A test run twice: with the AVX2 blocks where the processor has them, and with the SSE2
// blocks alone.
class BlockWidths : public testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    avx2_ = avx2_enabled();
    avx2_enabled() = avx2_ && GetParam();
  }
  void TearDown() override { avx2_enabled() = avx2_; }

 private:
  bool avx2_ = false;
};

inline std::string block_width_name(const testing::TestParamInfo<bool>& info) {
  return info.param ? "Avx2WhenPresent" : "Sse2";
}
#else
// Without SSE2 there are no vector blocks: the tests run once, on the scalar code.
class BlockWidths : public testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    if (GetParam()) GTEST_SKIP() << "this build has no vector blocks, only the scalar code";
  }
};

inline std::string block_width_name(const testing::TestParamInfo<bool>& info) {
  return info.param ? "VectorBlocks" : "Scalar";
}
#endif

}  // namespace babytalk::test

// Instantiates the tests of `suite`, a BlockWidths, for both block widths.
#define BABYTALK_FOR_BOTH_BLOCK_WIDTHS(suite)                           \
  INSTANTIATE_TEST_SUITE_P(Blocks, suite, testing::Values(true, false), \
                           babytalk::test::block_width_name)
