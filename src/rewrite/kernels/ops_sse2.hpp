// Internal to the rewrite engine. The block operations of the SSE2 kernel set: 16-byte
// blocks in SSE2 registers, which every x86-64 processor has. Included only by
// kernels_sse2.cpp.
// Tested by: tests/rewrite/ending_events_test.cpp, letter_scan_test.cpp, literal_search_test.cpp,
// sparse_pass_test.cpp, differential_test.cpp, each run in this set.
#pragma once

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>

namespace babytalk::kernels::sse2 {

struct Ops {
  using Vec = __m128i;
  static constexpr std::size_t width = 16;
  static constexpr bool has_lookup = false;

  static Vec load(const char* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
  static void store(char* p, Vec v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
  static Vec splat(char c) { return _mm_set1_epi8(c); }
  static Vec zero() { return _mm_setzero_si128(); }
  static Vec eq(Vec a, Vec b) { return _mm_cmpeq_epi8(a, b); }
  static Vec and_(Vec a, Vec b) { return _mm_and_si128(a, b); }
  static Vec or_(Vec a, Vec b) { return _mm_or_si128(a, b); }
  static Vec xor_(Vec a, Vec b) { return _mm_xor_si128(a, b); }
  static Vec andnot(Vec a, Vec b) { return _mm_andnot_si128(a, b); }
  static Vec low_nibbles(Vec v) { return _mm_and_si128(v, _mm_set1_epi8(15)); }
  static Vec high_nibbles(Vec v) { return _mm_and_si128(_mm_srli_epi16(v, 4), _mm_set1_epi8(15)); }
  static Vec table(const char* sixteen) { return load(sixteen); }
  // SSE2 has no byte lookup (pshufb came with SSSE3): a loop through memory, for code
  // that needs the result rather than the speed.
  static Vec lookup(Vec table, Vec index) {
    alignas(16) unsigned char entries[16];
    alignas(16) unsigned char at[16];
    alignas(16) unsigned char out[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(entries), table);
    _mm_store_si128(reinterpret_cast<__m128i*>(at), index);
    for (std::size_t i = 0; i < 16; ++i) out[i] = at[i] >= 0x80 ? 0 : entries[at[i] & 15];
    return _mm_load_si128(reinterpret_cast<const __m128i*>(out));
  }
  static std::uint64_t mask(Vec v) { return static_cast<std::uint32_t>(_mm_movemask_epi8(v)); }
};

}  // namespace babytalk::kernels::sse2
