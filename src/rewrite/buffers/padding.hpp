#pragma once

// Internal to the engine: the padding after every scanned text, and the copies that read
// and write into it. PaddedText (padded_text.hpp) carries the contract in its type.
// Tested by: tests/rewrite/ending_events_test.cpp, letter_scan_test.cpp, literal_search_test.cpp
// (what lies in the padding is ignored); the copies by sparse_pass_test.cpp, row_group_test.cpp.

#include <cstddef>
#include <cstring>

namespace babytalk {

// Every text the passes scan lies in a scratch buffer with this many readable bytes
// after its end, so that 16-byte loads near the end need no scalar tail.
inline constexpr std::size_t padding = 128;

// Copies size bytes in 16-byte block moves, reading and writing up to 15 bytes past both ends:
// for the short gaps between matches, where a call to memcpy costs more than the copy.
// Both buffers must have the padding after the bytes in question.
inline void copy_with_overrun(char* to, const char* from, std::size_t size) {
  if (size > 256) {
    std::memcpy(to, from, size);
    return;
  }
  for (std::size_t done = 0; done < size; done += 16) std::memcpy(to + done, from + done, 16);
}

// The same for the gaps between frequent matches: a gap of up to 128 bytes (most are)
// takes eight 16-byte block moves whatever its length, so that its length costs no branch
// that the processor could mispredict. Reads and writes up to 128 bytes from both
// starts, within the padding.
inline constexpr std::size_t short_gap = 128;
inline void copy_gap(char* to, const char* from, std::size_t size) {
  if (size > short_gap) {
    std::memcpy(to, from, size);
    return;
  }
  for (std::size_t done = 0; done < short_gap; done += 16) {
    std::memcpy(to + done, from + done, 16);
  }
}

}  // namespace babytalk
