// Internal to the rewrite engine. The entry points of one kernel set, one function
// pointer each: every set fills in the same table from the same generic sources, and
// kernels() (kernel_set.hpp) gives the one in use.
// Tested by: tests/rewrite/kernel_set_test.cpp, ending_events_test.cpp, literal_search_test.cpp.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "rewrite/kernels/finder_tables.hpp"
#include "rewrite/kernels/kernel_set.hpp"
#include "rewrite/kernels/letter_scan_tables.hpp"

namespace babytalk::kernels {

// Writes the positions of the events among the size bytes at text to positions, which
// has room for size + 4, and returns their count. The text must be followed by the
// padding.
using EventSearch = std::size_t (*)(const char* text, std::size_t size, std::uint32_t* positions);

// What the ending pass writes for the events of one stretch: for each event, the text
// from the last event on up to it (its gap), then its space and ending, then the event
// byte itself.
struct EventWrites {
  // The bytes an ending block is moved in.
  static constexpr std::size_t move = 16;
  // The text, followed by the padding, and where its part not yet written starts.
  const char* text;
  std::size_t from;
  // The events, as positions after base in text order, and the index of each one's
  // space and ending.
  std::size_t base;
  const std::uint32_t* events;
  const std::uint8_t* endings;
  std::size_t count;
  // The spaced endings by index, each in a block of ending_stride bytes (a multiple of
  // `move`), and their sizes.
  const char* ending_blocks;
  std::size_t ending_stride;
  const std::size_t* ending_sizes;
  // With line_ends, where each '\n' written ends goes there: room for count.
  const char** line_ends;
};
struct EventsWritten {
  char* end;
  std::size_t line_ends;
};
// Writes the events at `to` and returns where they end. The output must have room for
// the gaps, the endings and short_gap + ending_stride + 1 bytes more, which the block
// moves may overwrite.
using EventWrite = EventsWritten (*)(const EventWrites& writes, char* to);

// Stores the occurrences of the needles in text from `from` on, in text order, up to
// capacity, and returns their count (see LiteralFinder::find_all).
using LiteralSearch = std::size_t (*)(const FinderTables& tables, std::string_view text,
                                      std::size_t from, FinderHit* hits, std::size_t capacity);

// Writes the fused letter scan's rewrite of text, which must be followed by the padding,
// at out, which has room for it, and returns its size; the second puts the endings before
// the marks as well (see FusedLetterScan).
using LetterScan = std::size_t (*)(const LetterScanTables& tables, std::string_view text,
                                   char* out);
using LetterScanWithEndings = std::size_t (*)(const LetterScanTables& tables, std::string_view text,
                                              char* out, const MarkEndings& endings);

struct KernelTable {
  KernelSet set;
  // Bytes per block.
  std::size_t width;

  // The ending pass's events: the sentence marks, and with newlines the '\n's too.
  EventSearch find_marks;
  EventSearch find_marks_and_newlines;
  // Their gaps and endings written.
  EventWrite write_events;

  // The literal search with the key filter, by the number of keys (key_filter_index): 1
  // to unrolled_keys, then many_keys, then max_needles. Their blocks read width - 1 bytes
  // past the last candidate position, plus the needles' reach.
  std::array<LiteralSearch, key_filters> find_by_keys;
  // The search through the bucket tables; nullptr where a byte lookup is not one
  // instruction, and the key filter serves instead.
  LiteralSearch find_by_buckets;
  // The search that tries every needle at every position, for needles too different in
  // length for the blocks to stay inside the padding.
  LiteralSearch find_one_by_one;

  // The fused letter scan.
  LetterScan letter_scan;
  LetterScanWithEndings letter_scan_with_endings;
};

// Each built set's table, defined by its kernels_<set>.cpp.
namespace scalar {
extern const KernelTable kernel_table;
}
namespace sse2 {
extern const KernelTable kernel_table;
}
namespace avx2 {
extern const KernelTable kernel_table;
}
namespace neon {
extern const KernelTable kernel_table;
}
}  // namespace babytalk::kernels
