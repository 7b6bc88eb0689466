#include "rewrite/literal_search.hpp"

#if defined(__SSE2__)
#include <immintrin.h>

namespace babytalk {

__attribute__((target("avx2"))) std::size_t LiteralFinder::find_avx2(std::string_view text,
                                                                     std::size_t from) const {
  const std::size_t size = needle_.size();
  const char* data = text.data();
  const std::size_t candidates_end = text.size() - size + 1;
  const __m256i first = _mm256_set1_epi8(needle_.front());
  const __m256i second = _mm256_set1_epi8(needle_[1]);
  const __m256i last = _mm256_set1_epi8(needle_.back());
  for (std::size_t at = from; at < candidates_end; at += 32) {
    const __m256i head =
        _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + at)), first);
    const __m256i next = _mm256_cmpeq_epi8(
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + at + 1)), second);
    const __m256i tail = _mm256_cmpeq_epi8(
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + at + size - 1)), last);
    auto mask = static_cast<std::uint32_t>(
        _mm256_movemask_epi8(_mm256_and_si256(_mm256_and_si256(head, next), tail)));
    if (candidates_end - at < 32) mask &= (std::uint32_t{1} << (candidates_end - at)) - 1;
    for (; mask != 0; mask &= mask - 1) {
      const std::size_t candidate = at + static_cast<std::size_t>(__builtin_ctz(mask));
      if (inner_matches(data + candidate)) return candidate;
    }
  }
  return npos;
}

}  // namespace babytalk
#endif
