#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "rewrite/buffers/padding.hpp"

namespace babytalk {

#if defined(__SSE2__)
// Whether the processor runs AVX2 code and the system saves its registers.
bool processor_has_avx2();

// Whether the AVX2 blocks are used: true when the processor has AVX2 (asked once at
// first use). Tests turn it off to run the SSE2 blocks on a machine that has both.
inline bool& avx2_enabled() {
  static bool enabled = processor_has_avx2();
  return enabled;
}

inline bool cpu_has_avx2() {
  return avx2_enabled();
}
#endif

// Finds the occurrences of any of up to 16 fixed byte strings (the needles) in one pass.
// Each step of 64 (AVX2) or 16 (SSE2) positions is filtered by comparing three of every
// needle's bytes with the text's at those distances, or, with AVX2 and four filter keys
// or more, through the bucket tables below, at a cost that does not grow with the
// needles; only the survivors are compared in full. Steps are loaded whole, reading into
// the padding after the text; candidates past its end are masked off.
class LiteralFinder {
 public:
  static constexpr std::size_t npos = std::string_view::npos;
  static constexpr std::size_t max_needles = 16;

  // An occurrence: where it starts and which needle it is.
  struct Hit {
    std::size_t at = npos;
    std::size_t needle = 0;
  };

  // No needle: never matches, and costs no allocation.
  LiteralFinder() = default;
  explicit LiteralFinder(std::string needle);
  // At most max_needles, none empty (but one empty needle, which never matches).
  explicit LiteralFinder(std::vector<std::string> needles);

  // The first needle.
  const std::string& needle() const {
    static const std::string none;
    return needles_.empty() ? none : needles_.front();
  }

  // Position of the first occurrence in text at or after from, or npos. The text must be
  // followed by the padding.
  std::size_t find(std::string_view text, std::size_t from) const {
    Hit hit;
    return find_all(text, from, &hit, 1) == 1 ? hit.at : npos;
  }
  // Stores the occurrences of every needle that start at or after from, in text order, up
  // to `capacity` of them, and returns how many it stored: fewer than capacity means there
  // are no more. Occurrences may overlap; when two needles start at the same place, the one
  // listed first is given. Searching in batches keeps the cost of setting up a search off
  // texts where the needles are frequent.
  std::size_t find_all(std::string_view text, std::size_t from, Hit* hits,
                       std::size_t capacity) const;

  // Calls visit(hit) for the occurrences in text order, found in batches; visit returns
  // the position from which later occurrences count (those starting before it are passed
  // over), which gives the leftmost non-overlapping matches of a replacement.
  template <class Visit>
  void for_each(std::string_view text, Visit visit) const {
    constexpr std::size_t batch = 32;
    Hit hits[batch];
    std::size_t from = 0;
    std::size_t counted_from = 0;
    for (;;) {
      const std::size_t count = find_all(text, from, hits, batch);
      for (std::size_t k = 0; k < count; ++k) {
        if (hits[k].at >= counted_from) counted_from = visit(hits[k]);
      }
      if (count < batch) return;
      from = std::max(counted_from, hits[batch - 1].at + 1);
    }
  }

  // What the block loops compare: a few filter keys (bytes at three distances) that
  // every needle matches one of, then every needle in full. Sized to the needles, so that
  // the many one-needle finders stay small.
  struct Key {
    char first;
    char second;
    char last;
    // Distances of the second and the last byte (0 for a needle of one byte).
    std::uint32_t second_at;
    std::uint32_t last_at;
  };
  struct Needle {
    // The needle, or its first 16 bytes, in a block, and the mask of its bytes when it
    // fits (0 otherwise), to check a candidate with one comparison.
    std::array<char, 16> block;
    std::uint32_t block_mask;
    std::size_t size;
  };
  struct Filter {
    std::size_t keys = 0;
    std::vector<Key> key;
    std::vector<Needle> needle;
  };

  // The filter for many needles: each needle belongs to one of 8 buckets (needles that
  // begin alike share one), and for each of the first three distances two 16-entry tables
  // give, for the low and the high half of a byte, the buckets whose needles may have it
  // there. A position is a candidate for the buckets left after ANDing all six lookups, at
  // a cost that does not grow with the number of needles.
  struct Buckets {
    static constexpr std::size_t count = 8;
    std::array<std::array<std::uint8_t, 16>, 3> low{};
    std::array<std::array<std::uint8_t, 16>, 3> high{};
    // For each of the first four distances and each byte, the needles (one bit each)
    // that have that byte there, or end before it: they tell a candidate's needles apart.
    static_assert(max_needles <= 16, "one bit per needle in 16");
    std::array<std::array<std::uint16_t, 256>, 4> needles_with{};
    // The needles that needles_with compares whole.
    std::uint32_t short_needles = 0;
  };

 private:
  void add_filter_keys();
  void add_buckets();
  std::size_t find_all_scalar(std::string_view text, std::size_t from, Hit* hits,
                              std::size_t capacity) const;

  std::vector<std::string> needles_;
  std::size_t shortest_ = 0;
  std::size_t longest_ = 0;
  Filter filter_;
  // The bucket filter, when it is used (with AVX2, for more filter keys than it pays to
  // compare one by one); shared by copies, and only made where needed, so that the many
  // one-needle finders stay small and start-up stays quick.
  std::shared_ptr<const Buckets> buckets_;
  // Whether the vector steps stay inside the padding for these needles.
  bool sse2_steps_ = false;
  bool avx2_steps_ = false;
};

}  // namespace babytalk
