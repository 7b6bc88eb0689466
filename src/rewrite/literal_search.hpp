#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "rewrite/padding.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace babytalk {

#if defined(__SSE2__)
// Whether the AVX2 blocks are used: true when the processor has AVX2 (asked once at
// first use). Tests turn it off to run the SSE2 blocks on a machine that has both.
inline bool& avx2_enabled() {
  static bool enabled = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return enabled;
}

inline bool cpu_has_avx2() {
  return avx2_enabled();
}
#endif

// Finds a fixed byte string. Each block of 16 (SSE2) or 32 (AVX2) positions is filtered
// by comparing the needle's first, second and last byte with the text's at those
// distances; only the survivors are compared in full. Blocks are loaded whole, reading
// into the padding after the text; candidates past its end are masked off.
class LiteralFinder {
 public:
  static constexpr std::size_t npos = std::string_view::npos;

  explicit LiteralFinder(std::string needle) : needle_(std::move(needle)) {}

  const std::string& needle() const { return needle_; }

  // Position of the first occurrence in text at or after from, or npos. The text must be
  // followed by at least `padding` readable bytes: blocks are loaded whole, and
  // candidates past the end are masked off.
  std::size_t find(std::string_view text, std::size_t from) const {
    const std::size_t size = needle_.size();
    if (size == 0 || from > text.size() || text.size() - from < size) return npos;
    if (size == 1) return find_byte(text, from);
    const char* data = text.data();
    const std::size_t candidates_end = text.size() - size + 1;
    std::size_t at = from;
#if defined(__SSE2__)
    if (cpu_has_avx2() && size + 32 <= padding) return find_avx2(text, from);
    if (size + 16 <= padding) {
      const __m128i first = _mm_set1_epi8(needle_.front());
      const __m128i second = _mm_set1_epi8(needle_[1]);
      const __m128i last = _mm_set1_epi8(needle_.back());
      for (; at < candidates_end; at += 16) {
        const __m128i head = load(data + at);
        const __m128i next = load(data + at + 1);
        const __m128i tail = load(data + at + size - 1);
        auto mask = static_cast<unsigned>(_mm_movemask_epi8(
            _mm_and_si128(_mm_and_si128(_mm_cmpeq_epi8(head, first), _mm_cmpeq_epi8(next, second)),
                          _mm_cmpeq_epi8(tail, last))));
        if (candidates_end - at < 16) mask &= (1u << (candidates_end - at)) - 1;
        for (; mask != 0; mask &= mask - 1) {
          const std::size_t candidate = at + static_cast<std::size_t>(__builtin_ctz(mask));
          if (inner_matches(data + candidate)) return candidate;
        }
      }
      return npos;
    }
#endif
    for (; at < candidates_end; ++at) {
      if (data[at] == needle_.front() && data[at + size - 1] == needle_.back() &&
          std::memcmp(data + at + 1, needle_.data() + 1, size - 2) == 0) {
        return at;
      }
    }
    return npos;
  }

 private:
  std::size_t find_byte(std::string_view text, std::size_t from) const {
    const void* hit = std::memchr(text.data() + from, needle_.front(), text.size() - from);
    return hit == nullptr ? npos
                          : static_cast<std::size_t>(static_cast<const char*>(hit) - text.data());
  }

#if defined(__SSE2__)
  // find() 32 bytes at a time, for processors that have AVX2.
  std::size_t find_avx2(std::string_view text, std::size_t from) const;

  static __m128i load(const char* at) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
  }
#endif

  // Whether the bytes between the second and the last equal the needle's; they are few,
  // so a plain loop beats a call.
  bool inner_matches(const char* candidate) const {
    for (std::size_t i = 2; i + 1 < needle_.size(); ++i) {
      if (candidate[i] != needle_[i]) return false;
    }
    return true;
  }

  std::string needle_;
};

}  // namespace babytalk
