// Internal to the rewrite engine. The block operations of the NEON kernel set: 16-byte
// blocks in the Advanced SIMD registers that every aarch64 processor has. Included only
// by kernels_neon.cpp.
// Tested by: tests/rewrite/ending_events_test.cpp, letter_scan_test.cpp, literal_search_test.cpp,
// sparse_pass_test.cpp, differential_test.cpp, each run in this set; on aarch64 only.
#pragma once

#include <arm_neon.h>

#include <cstddef>
#include <cstdint>

namespace babytalk::kernels::neon {

struct Ops {
  using Vec = uint8x16_t;
  static constexpr std::size_t width = 16;
  static constexpr bool has_lookup = true;

  static Vec load(const char* p) { return vld1q_u8(reinterpret_cast<const std::uint8_t*>(p)); }
  static void store(char* p, Vec v) { vst1q_u8(reinterpret_cast<std::uint8_t*>(p), v); }
  static Vec splat(char c) { return vdupq_n_u8(static_cast<std::uint8_t>(c)); }
  static Vec zero() { return vdupq_n_u8(0); }
  static Vec eq(Vec a, Vec b) { return vceqq_u8(a, b); }
  static Vec and_(Vec a, Vec b) { return vandq_u8(a, b); }
  static Vec or_(Vec a, Vec b) { return vorrq_u8(a, b); }
  static Vec xor_(Vec a, Vec b) { return veorq_u8(a, b); }
  static Vec andnot(Vec a, Vec b) { return vbicq_u8(b, a); }
  static Vec low_nibbles(Vec v) { return vandq_u8(v, vdupq_n_u8(15)); }
  static Vec high_nibbles(Vec v) { return vshrq_n_u8(v, 4); }
  static Vec table(const char* sixteen) { return load(sixteen); }
  // tbl gives 0 for an index of 16 or more; keeping only the top bit and the low half
  // of each index gives pshufb's result, which the kernels are written for.
  static Vec lookup(Vec table, Vec index) {
    return vqtbl1q_u8(table, vandq_u8(index, vdupq_n_u8(0x8f)));
  }
  // Each byte's top bit moved to its place among the eight bits of its half, then each
  // half summed across.
  static std::uint64_t mask(Vec v) {
    static constexpr std::int8_t places[16] = {0, 1, 2, 3, 4, 5, 6, 7, 0, 1, 2, 3, 4, 5, 6, 7};
    const uint8x16_t bits = vshlq_u8(vshrq_n_u8(v, 7), vld1q_s8(places));
    return std::uint64_t{vaddv_u8(vget_low_u8(bits))} | std::uint64_t{vaddv_u8(vget_high_u8(bits))}
                                                            << 8;
  }
};

}  // namespace babytalk::kernels::neon
