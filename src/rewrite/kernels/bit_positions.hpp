// Internal to the rewrite engine. Where the events of a window lie: the kernels gather
// the events of 64 bytes into one mask, and list the mask's set bits.
// Tested by: tests/rewrite/ending_events_test.cpp, letter_scan_test.cpp, literal_search_test.cpp.
#pragma once

#include <cstddef>
#include <cstdint>

namespace babytalk {

// The bytes of a window: one bit each in a 64-bit mask.
inline constexpr std::size_t window_bytes = 64;

// Writes the positions of the set bits of mask, each plus base, to positions, which has
// room for fixed_slots more than there are, and returns their count. The first
// fixed_slots are written whether there are that many or not, and the count is that of
// the bits, taken once, so that where they fall costs no branch: the scans that find where
// something happens in a stretch of text first, and then handle each place, use it. The
// slots fit how many bits a mask mostly has: more cost instructions in every mask, fewer a
// mispredicted loop in the masks that have more.
template <int fixed_slots = 4>
inline std::size_t positions_of(std::uint64_t mask, std::uint32_t base, std::uint32_t* positions) {
  const auto count = static_cast<std::size_t>(__builtin_popcountll(mask));
  for (int i = 0; i < fixed_slots; ++i) {
    // The top bit stands in for an empty mask: what that writes lies past the count.
    positions[i] =
        base + static_cast<std::uint32_t>(__builtin_ctzll(mask | std::uint64_t{1} << 63));
    mask &= mask - 1;
  }
  for (std::size_t i = fixed_slots; mask != 0; mask &= mask - 1) {
    positions[i++] = base + static_cast<std::uint32_t>(__builtin_ctzll(mask));
  }
  return count;
}

}  // namespace babytalk
