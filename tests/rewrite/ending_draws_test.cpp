#include "rewrite/passes/ending_draws.hpp"

#include <climits>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace babytalk {
namespace {

// A million endings' worth of draws from each seed: enough to show the sequences equal,
// few enough to stay quick under an emulator, where every rand() call is slow.
constexpr std::size_t draws_per_seed = 1'000'000;

// The edges of the seed's range (glibc takes 0 as 1, and a seed above INT_MAX is
// negative in its state), a few past times, and the clock's seconds around now, narrowed
// as the driver narrows them.
std::vector<unsigned> seeds_to_check() {
  std::vector<unsigned> seeds = {0u,          1u,          INT_MAX + 1u, UINT_MAX,
                                 1000000000u, 1234567890u, 1700000000u};
  const auto now = static_cast<unsigned>(std::time(nullptr));
  for (unsigned offset = 0; offset <= 4; ++offset) seeds.push_back(now - 2 + offset);
  return seeds;
}

// What rand() gives after srand(seed).
std::vector<int> rand_after_srand(unsigned seed, std::size_t count) {
  std::srand(seed);
  std::vector<int> values(count);
  for (int& value : values) value = std::rand();
  return values;
}

// The first index at which draws gives other than expected, or expected.size().
std::size_t first_difference(EndingDraws& draws, const std::vector<int>& expected) {
  for (std::size_t i = 0; i < expected.size(); ++i) {
    if (draws.draw() != expected[i]) return i;
  }
  return expected.size();
}

TEST(EndingDraws, GivesWhatRandGivesAfterSrandForEverySeed) {
  if (!EndingDraws::own_state) std::cout << "[   NOTE   ] the draws are rand()'s own here\n";
  for (const unsigned seed : seeds_to_check()) {
    const std::vector<int> expected = rand_after_srand(seed, draws_per_seed);
    EndingDraws draws(seed);
    EXPECT_EQ(first_difference(draws, expected), expected.size())
        << "the first draw that differs, for seed " << seed;
  }
}

TEST(EndingDraws, SeedStartsTheSequenceAfresh) {
  const std::vector<int> expected = rand_after_srand(42, 1000);
  EndingDraws draws(7);
  for (int i = 0; i < 123; ++i) draws.draw();
  draws.seed(42);
  EXPECT_EQ(first_difference(draws, expected), expected.size());
}

TEST(EndingDraws, CopyGoesOnWithTheSameSequenceOnItsOwn) {
  if (!EndingDraws::own_state) GTEST_SKIP() << "the draws are rand()'s, shared by every copy";
  const std::vector<int> expected = rand_after_srand(99, 2000);
  EndingDraws original(99);
  for (std::size_t i = 0; i < 1000; ++i) original.draw();
  const std::vector<int> rest(expected.begin() + 1000, expected.end());

  EndingDraws copied(original);
  EndingDraws assigned(5);
  assigned = original;
  EXPECT_EQ(first_difference(copied, rest), rest.size());
  EXPECT_EQ(first_difference(assigned, rest), rest.size());
  // The copies' draws left the original where it was.
  EXPECT_EQ(first_difference(original, rest), rest.size());
}

}  // namespace
}  // namespace babytalk
