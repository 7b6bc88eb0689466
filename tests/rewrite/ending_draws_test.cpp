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

// The seeding over the whole range of seeds: the smallest ones, and thousands spread over
// the rest, the half read as negative in the generator's words among them; each to a few
// blocks of draws.
TEST(EndingDraws, ThousandsOfSeedsStartAsRandDoes) {
  std::vector<unsigned> seeds;
  for (unsigned seed = 0; seed < 100; ++seed) seeds.push_back(seed);
  for (unsigned k = 1; k <= 4000; ++k) seeds.push_back(k * 1073741u + k * k);
  for (const unsigned seed : seeds) {
    const std::vector<int> expected = rand_after_srand(seed, 400);
    EndingDraws draws(seed);
    ASSERT_EQ(first_difference(draws, expected), expected.size()) << "seed " << seed;
  }
}

// The draws are made ahead in blocks: reseeding and copying are checked at every point of
// the first blocks, the ends of blocks among them, and far on.
constexpr std::size_t points_to_check = 300;

TEST(EndingDraws, SeedStartsTheSequenceAfreshWhereverTheDrawsAre) {
  const std::vector<int> expected = rand_after_srand(42, 1000);
  for (std::size_t drawn = 0; drawn <= points_to_check; ++drawn) {
    EndingDraws draws(7);
    for (std::size_t i = 0; i < drawn; ++i) draws.draw();
    draws.seed(42);
    ASSERT_EQ(first_difference(draws, expected), expected.size()) << "after " << drawn;
  }
  // Reseeded with the seed it has, it starts again too.
  EndingDraws draws(42);
  for (int i = 0; i < 12345; ++i) draws.draw();
  draws.seed(42);
  EXPECT_EQ(first_difference(draws, expected), expected.size());
}

TEST(EndingDraws, CopyGoesOnWithTheSameSequenceOnItsOwn) {
  if (!EndingDraws::own_state) GTEST_SKIP() << "the draws are rand()'s, shared by every copy";
  const std::vector<int> expected = rand_after_srand(99, points_to_check + 20'000);
  EndingDraws original(99);
  EndingDraws assigned(5);
  for (std::size_t drawn = 0; drawn <= points_to_check; ++drawn) {
    const std::vector<int> rest(expected.begin() + static_cast<std::ptrdiff_t>(drawn),
                                expected.end());
    EndingDraws copied(original);
    ASSERT_EQ(first_difference(copied, rest), rest.size()) << "copied after " << drawn;
    assigned = original;
    ASSERT_EQ(first_difference(assigned, rest), rest.size()) << "assigned after " << drawn;
    // The copies' draws left the original where it was.
    ASSERT_EQ(original.draw(), expected[drawn]) << "the original after " << drawn;
  }
}

}  // namespace
}  // namespace babytalk
