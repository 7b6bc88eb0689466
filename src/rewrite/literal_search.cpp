/*
 * Searches for a needle of two or more bytes with AVX2, as the branch that find() takes once it
 * has ruled out shorter needles and texts too short to hold one. A three-byte filter turns each 64
 * positions into a bit mask, and inner_matches settles the survivors in text order.
 */
#include "rewrite/literal_search.hpp"

#if defined(__SSE2__)
#include <immintrin.h>

namespace babytalk {
namespace {

// Candidates among the 32 positions from `at`: first, second and last byte all equal.
__attribute__((target("avx2"))) inline std::uint32_t candidates_avx2(
    const char* at, std::size_t last, __m256i first_byte, __m256i second_byte, __m256i last_byte) {
  const __m256i head = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
  const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 1));
  const __m256i tail = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + last));
  const __m256i all = _mm256_and_si256(
      _mm256_and_si256(_mm256_cmpeq_epi8(head, first_byte), _mm256_cmpeq_epi8(next, second_byte)),
      _mm256_cmpeq_epi8(tail, last_byte));
  // Unsigned before it widens to 64 bits: a candidate at position 31 makes the int negative, and
  // sign extension would set the upper half.
  return static_cast<std::uint32_t>(_mm256_movemask_epi8(all));
}

}  // namespace

// Two 32-byte blocks per step, tested together, so that a text without the needle costs
// a few instructions per 64 bytes.
__attribute__((target("avx2"))) std::size_t LiteralFinder::find_avx2(std::string_view text,
                                                                     std::size_t from) const {
  const std::size_t size = needle_.size();
  const char* data = text.data();
  // One past the last possible start: 10 bytes and a needle of 3 give 8, so starts 0 to 7.
  const std::size_t candidates_end = text.size() - size + 1;
  const __m256i first = _mm256_set1_epi8(needle_.front());
  const __m256i second = _mm256_set1_epi8(needle_[1]);
  const __m256i last = _mm256_set1_epi8(needle_.back());
  for (std::size_t at = from; at < candidates_end; at += 64) {
    std::uint64_t mask = candidates_avx2(data + at, size - 1, first, second, last);
    if (candidates_end - at > 32) {
      mask |= std::uint64_t{candidates_avx2(data + at + 32, size - 1, first, second, last)} << 32;
    }
    // Drops matches that begin too late to fit: with 40 starts left, bits 0 to 39 stay. A full 64
    // skips this, since shifting by 64 is undefined.
    if (candidates_end - at < 64) mask &= (std::uint64_t{1} << (candidates_end - at)) - 1;
    for (; mask != 0; mask &= mask - 1) {
      const std::size_t candidate = at + static_cast<std::size_t>(__builtin_ctzll(mask));
      if (inner_matches(data + candidate)) return candidate;
    }
  }
  return npos;
}

}  // namespace babytalk
#endif
