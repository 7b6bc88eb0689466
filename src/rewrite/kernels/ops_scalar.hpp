// Internal to the rewrite engine. The block operations of the scalar kernel set, for any
// processor: a block is 16 bytes held in two 64-bit words, compared eight bytes at a
// time. Included only by kernels_scalar.cpp.
// Tested by: tests/rewrite/ending_events_test.cpp, letter_scan_test.cpp, literal_search_test.cpp,
// sparse_pass_test.cpp, differential_test.cpp, each run in this set.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace babytalk::kernels::scalar {

struct Ops {
  // Byte i of the block is byte i % 8 of word i / 8 counted from the least significant
  // end, whatever the machine's byte order.
  struct Vec {
    std::uint64_t word[2];
  };
  static constexpr std::size_t width = 16;
  static constexpr bool has_lookup = false;

  static Vec load(const char* p) { return {{load_word(p), load_word(p + 8)}}; }
  static void store(char* p, Vec v) {
    store_word(p, v.word[0]);
    store_word(p + 8, v.word[1]);
  }
  static Vec splat(char c) {
    const std::uint64_t word = ones * static_cast<unsigned char>(c);
    return {{word, word}};
  }
  static Vec zero() { return {{0, 0}}; }
  static Vec eq(Vec a, Vec b) {
    return {{equal_bytes(a.word[0], b.word[0]), equal_bytes(a.word[1], b.word[1])}};
  }
  static Vec and_(Vec a, Vec b) { return {{a.word[0] & b.word[0], a.word[1] & b.word[1]}}; }
  static Vec or_(Vec a, Vec b) { return {{a.word[0] | b.word[0], a.word[1] | b.word[1]}}; }
  static Vec xor_(Vec a, Vec b) { return {{a.word[0] ^ b.word[0], a.word[1] ^ b.word[1]}}; }
  static Vec andnot(Vec a, Vec b) { return {{~a.word[0] & b.word[0], ~a.word[1] & b.word[1]}}; }
  static Vec low_nibbles(Vec v) { return and_(v, splat(15)); }
  static Vec high_nibbles(Vec v) {
    return {{v.word[0] >> 4 & ones * 15, v.word[1] >> 4 & ones * 15}};
  }
  static Vec table(const char* sixteen) { return load(sixteen); }
  // A loop over the bytes: no single instruction does it here.
  static Vec lookup(Vec table, Vec index) {
    Vec out = zero();
    for (std::size_t w = 0; w < 2; ++w) {
      for (unsigned shift = 0; shift < 64; shift += 8) {
        const auto at = static_cast<unsigned>(index.word[w] >> shift & 0xff);
        if (at >= 0x80) continue;
        const std::uint64_t entry = table.word[(at & 15) / 8] >> ((at & 7) * 8) & 0xff;
        out.word[w] |= entry << shift;
      }
    }
    return out;
  }
  static std::uint64_t mask(Vec v) { return top_bits(v.word[0]) | top_bits(v.word[1]) << 8; }

 private:
  static constexpr std::uint64_t ones = 0x0101010101010101;
  static constexpr std::uint64_t tops = 0x8080808080808080;

  static std::uint64_t load_word(const char* p) {
    std::uint64_t word;
    std::memcpy(&word, p, sizeof word);
    return std::endian::native == std::endian::little ? word : __builtin_bswap64(word);
  }
  static void store_word(char* p, std::uint64_t word) {
    if constexpr (std::endian::native != std::endian::little) word = __builtin_bswap64(word);
    std::memcpy(p, &word, sizeof word);
  }
  // 0xFF in each byte where a and b are equal, else 0. Adding 0x7F to the low seven bits
  // of each byte of a ^ b sets its top bit unless they are all 0, and no carry crosses
  // into the next byte.
  static std::uint64_t equal_bytes(std::uint64_t a, std::uint64_t b) {
    const std::uint64_t differ = a ^ b;
    const std::uint64_t same = ~(((differ & ~tops) + ~tops) | differ) & tops;
    return same | (same - (same >> 7));
  }
  // The top bit of byte i to bit i: the multiplication gathers the eight top bits, each
  // shifted by a distinct amount, into the top byte without carries.
  static std::uint64_t top_bits(std::uint64_t word) {
    return ((word & tops) >> 7) * 0x0102040810204080 >> 56;
  }
};

}  // namespace babytalk::kernels::scalar
