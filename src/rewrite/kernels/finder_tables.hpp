// Internal to the rewrite engine. The tables a literal search runs on: built once per
// set of needles by LiteralFinder (plans/literal_search.cpp), read by the finder
// kernels (literal_finder.inc).
// Tested by: tests/rewrite/literal_search_test.cpp.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "rewrite/plans/plan_storage.hpp"

namespace babytalk::kernels {

// At most this many needles in one search: one bit each in a 64-bit word.
inline constexpr std::size_t max_needles = 64;
// The key filter is unrolled for up to this many keys, then for many_keys, then for
// max_needles; the list of keys is padded with repeats to the count its filter runs over.
inline constexpr std::size_t unrolled_keys = 4;
inline constexpr std::size_t many_keys = 16;
// The key filters: one per unrolled count, one for many_keys and one for max_needles.
inline constexpr std::size_t key_filters = unrolled_keys + 2;

// How many keys the filter for `keys` distinct ones runs over.
constexpr std::size_t padded_key_count(std::size_t keys) {
  if (keys <= unrolled_keys) return keys;
  return keys <= many_keys ? many_keys : max_needles;
}

// That filter's place among the key filters.
constexpr std::size_t key_filter_index(std::size_t keys) {
  if (keys <= unrolled_keys) return keys - 1;
  return keys <= many_keys ? unrolled_keys : unrolled_keys + 1;
}

// An occurrence: where it starts and which needle it is.
struct FinderHit {
  std::size_t at = std::string::npos;
  std::size_t needle = 0;
};

// A filter key: bytes at three distances that a needle has. Every needle has the bytes of
// one key.
struct FilterKey {
  char first;
  char second;
  char last;
  // Distances of the second and the last byte (0 for a needle of one byte).
  std::uint32_t second_at;
  std::uint32_t last_at;
  friend bool operator==(const FilterKey&, const FilterKey&) = default;
};

// A needle's first 16 bytes (or fewer) as two words of text, with a mask of the bytes
// that count, so that a candidate is checked with two loads; a longer needle is checked
// in full after them.
struct NeedleWords {
  std::array<std::uint64_t, 2> word;
  std::array<std::uint64_t, 2> mask;
  std::size_t size;
  friend bool operator==(const NeedleWords&, const NeedleWords&) = default;
};

// The filter for many needles: each needle belongs to one of 8 buckets (needles that
// begin alike share one), and for each of the first three distances two 16-entry tables
// give, for the low and the high half of a byte, the buckets whose needles may have it
// there. A position is a candidate for the buckets left after ANDing all six lookups, at
// a cost that does not grow with the number of needles.
struct BucketTables {
  static constexpr std::size_t count = 8;
  std::array<std::array<char, 16>, 3> low{};
  std::array<std::array<char, 16>, 3> high{};
  // For each of the first four distances and each byte, the needles (one bit each) that
  // have that byte there, or end before it: they tell a candidate's needles apart.
  static_assert(max_needles <= 64, "one bit per needle in 64");
  std::array<std::array<std::uint64_t, 256>, 4> needles_with{};
  // The needles that needles_with compares whole.
  std::uint64_t short_needles = 0;
  friend bool operator==(const BucketTables&, const BucketTables&) = default;
};

struct FinderTables {
  PlanVector<PlanText> needles;
  std::size_t shortest = 0;
  std::size_t longest = 0;
  // The distinct keys; past unrolled_keys the list is padded with repeats to many_keys,
  // or past that to max_needles.
  std::size_t keys = 0;
  PlanVector<FilterKey> key;
  PlanVector<NeedleWords> needle_words;
  // One, made only for enough keys that the lookups cost less than comparing each; none
  // for the many one-needle finders, which stay small.
  PlanVector<BucketTables> buckets;
  friend bool operator==(const FinderTables&, const FinderTables&) = default;
};

}  // namespace babytalk::kernels
