#pragma once

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace babytalk {

// Finds a fixed byte string. Each 16-byte block is filtered by comparing its bytes with
// the needle's first byte and the bytes needle.size()-1 further on with its last byte;
// only the survivors are compared in full. Loads never reach past the end of the text.
class LiteralFinder {
 public:
  static constexpr std::size_t npos = std::string_view::npos;

  explicit LiteralFinder(std::string needle) : needle_(std::move(needle)) {}

  const std::string& needle() const { return needle_; }

  // Position of the first occurrence in text at or after from, or npos.
  std::size_t find(std::string_view text, std::size_t from) const {
    const std::size_t size = needle_.size();
    if (size == 0 || from > text.size() || text.size() - from < size) return npos;
    if (size == 1) return find_byte(text, from);
    const char* data = text.data();
    std::size_t at = from;
#if defined(__SSE2__)
    const __m128i first = _mm_set1_epi8(needle_.front());
    const __m128i last = _mm_set1_epi8(needle_.back());
    while (at + size - 1 + 16 <= text.size()) {
      const __m128i head = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
      const __m128i tail = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at + size - 1));
      auto mask = static_cast<unsigned>(_mm_movemask_epi8(
          _mm_and_si128(_mm_cmpeq_epi8(head, first), _mm_cmpeq_epi8(tail, last))));
      while (mask != 0) {
        const std::size_t candidate = at + static_cast<std::size_t>(__builtin_ctz(mask));
        if (middle_matches(data + candidate)) return candidate;
        mask &= mask - 1;
      }
      at += 16;
    }
#endif
    for (; at + size <= text.size(); ++at) {
      if (data[at] == needle_.front() && data[at + size - 1] == needle_.back() &&
          middle_matches(data + at)) {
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

  // Whether the bytes between the first and the last equal the needle's.
  bool middle_matches(const char* candidate) const {
    return std::memcmp(candidate + 1, needle_.data() + 1, needle_.size() - 2) == 0;
  }

  std::string needle_;
};

}  // namespace babytalk
