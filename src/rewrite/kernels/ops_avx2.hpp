// Internal to the rewrite engine. The block operations of the AVX2 kernel set: 32-byte
// blocks in AVX2 registers. Included only by kernels_avx2.cpp, inside the region that
// builds its functions for AVX2.
// Tested by: tests/rewrite/ending_events_test.cpp, letter_scan_test.cpp, literal_search_test.cpp,
// sparse_pass_test.cpp, differential_test.cpp, each run in this set; skipped, saying so, on a
// CPU without AVX2.
#pragma once

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

namespace babytalk::kernels::avx2 {

struct Ops {
  using Vec = __m256i;
  static constexpr std::size_t width = 32;
  static constexpr bool has_lookup = true;

  static Vec load(const char* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
  static void store(char* p, Vec v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
  static Vec splat(char c) { return _mm256_set1_epi8(c); }
  static Vec zero() { return _mm256_setzero_si256(); }
  static Vec eq(Vec a, Vec b) { return _mm256_cmpeq_epi8(a, b); }
  static Vec and_(Vec a, Vec b) { return _mm256_and_si256(a, b); }
  static Vec or_(Vec a, Vec b) { return _mm256_or_si256(a, b); }
  static Vec xor_(Vec a, Vec b) { return _mm256_xor_si256(a, b); }
  static Vec andnot(Vec a, Vec b) { return _mm256_andnot_si256(a, b); }
  static Vec low_nibbles(Vec v) { return _mm256_and_si256(v, _mm256_set1_epi8(15)); }
  static Vec high_nibbles(Vec v) {
    return _mm256_and_si256(_mm256_srli_epi16(v, 4), _mm256_set1_epi8(15));
  }
  // The same table in both 16-byte lanes, since the lookup works within each lane.
  static Vec table(const char* sixteen) {
    return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(sixteen)));
  }
  static Vec lookup(Vec table, Vec index) { return _mm256_shuffle_epi8(table, index); }
  static std::uint64_t mask(Vec v) { return static_cast<std::uint32_t>(_mm256_movemask_epi8(v)); }
};

}  // namespace babytalk::kernels::avx2
