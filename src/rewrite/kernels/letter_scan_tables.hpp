#pragma once
// Internal to the rewrite engine.
//
// What the fused letter scan's kernel (letter_scan.inc) reads: the tables that
// FusedLetterScan (passes/letter_scan.cpp) derives from its rows, and the marks before
// which the scan places the endings. Plain data, filled once; the kernel reads it only.
// Tested by: tests/rewrite/letter_scan_test.cpp (which loops a table takes), engine_plan_test.cpp.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "rewrite/plans/plan_storage.hpp"

namespace babytalk {

// The ending pass folded into a scan: before each sentence mark it copies, the scan
// writes a freshly drawn text (a space and an ending), in text order.
struct MarkEndings {
  static constexpr std::size_t max_marks = 3;
  ByteSet marks;
  std::array<bool, 256> is_mark{};
  // The marks for the block filter; unused places repeat one.
  std::array<char, max_marks> mark_list{};
  // The longest text that draw can return.
  std::size_t longest = 0;
  const std::string& (*draw)() = nullptr;

  constexpr MarkEndings(std::string_view mark_bytes, std::size_t longest_text,
                        const std::string& (*draw_text)())
      : longest(longest_text), draw(draw_text) {
    for (const char mark : mark_bytes) {
      marks.set(static_cast<unsigned char>(mark));
      is_mark[static_cast<unsigned char>(mark)] = true;
    }
    std::size_t listed = 0;
    for (std::size_t b = 0; b < 256 && listed < max_marks; ++b) {
      if (marks.test(b)) mark_list[listed++] = static_cast<char>(b);
    }
    for (std::size_t k = listed; k < max_marks && listed > 0; ++k) mark_list[k] = mark_list[0];
  }
  friend bool operator==(const MarkEndings&, const MarkEndings&) = default;
};

namespace kernels {

// The byte map, the insertions and the literal of a fused letter scan (see
// FusedLetterScan), as the scalar step reads them, and the same as the block filters
// read them where vector_path.
struct LetterScanTables {
  // The block filter takes up to this many changed bytes, leading bytes and followers:
  // more map changes or leading bytes leave only the scalar step; more followers leave
  // the block filter without them.
  static constexpr std::size_t max_map_changes = 4;
  static constexpr std::size_t max_leaders = 4;
  // The build for the common shape compares this many one-byte fixed texts, and this
  // many of two bytes.
  static constexpr std::size_t common_shape_leaders = 2;
  static constexpr std::size_t common_shape_tailed_leaders = 2;
  static constexpr std::size_t max_followers = 5;
  // Texts up to this long go through the block loop; longer ones in stretches of
  // letter_stretch bytes through the gaps between the special bytes.
  static constexpr std::size_t longest_text_for_blocks = 256;
  static constexpr std::size_t letter_stretch = 4096;
  // Special bytes closer together than this on average make a stretch dense.
  static constexpr std::size_t dense_gap = 32;

  // What the scalar step reads.
  std::array<unsigned char, 256> map{};
  // For each byte: 0, or 1 + its slot when an insertion's fixed text starts with it.
  std::array<std::uint8_t, 256> insertion_slot{};
  // [slot]: the rest of the fixed text that starts with the slot's byte.
  PlanVector<PlanText> tails;
  // [slot][byte after the fixed text]: 0, or 1 + the index in texts of what is written in
  // place of the fixed text (the captured byte after it stays where it is).
  PlanVector<std::array<std::uint8_t, 256>> followers;
  PlanVector<PlanText> texts;
  PlanText literal;
  PlanText literal_replacement;

  // The block filter: the map as bytes and the xor to their images (unused places flip
  // nothing), the leading bytes, and the followers folded to lower case (a superset, so
  // never a miss). Unused places repeat a real entry.
  bool vector_path = false;
  bool has_leaders = false;
  bool filter_followers = false;
  std::array<char, max_map_changes> map_from{};
  std::array<char, max_map_changes> map_flip{};
  // The same map as two tables of 16 looked up by one half of a byte, the high half when
  // no two changed bytes share it, else the low half when none share that: the changed
  // byte with that half and its xor. Looking a block up costs fewer instructions than comparing
  // it with every changed byte; the kernel sets with a byte lookup do it, and look the
  // followers up too.
  bool nibble_map = false;
  bool high_nibble = false;
  std::array<char, 16> nibble_from{};
  std::array<char, 16> nibble_flip{};
  std::array<char, max_leaders> leaders{};
  // The leading bytes of fixed texts of more than one byte, and their second bytes.
  bool has_tailed_leaders = false;
  std::array<char, max_leaders> tailed_leaders{};
  std::array<char, max_leaders> tail_firsts{};
  std::array<char, max_followers> folded_followers{};
  // For each low half of the next byte, the high halves it is a follower with, one bit
  // each: where nibble_map, the followers are looked up this way (every one is below 0x80).
  std::array<char, 16> follower_low{};
  // The shape the letter rules have, and the edits of it a maintainer is likely to make
  // (a two-byte fixed text such as "th", replaced by its text): up to common_shape_leaders one-byte
  // fixed texts, whose followers are looked up by half bytes, and up to common_shape_tailed_leaders
  // of two bytes, a literal of three bytes, the map looked up by high halves, and every text no
  // longer than a 16-byte block. The kernels with a byte lookup have a build for it that knows
  // this, which takes its tests out of every block; and since its filter finds exactly the places
  // to rewrite (but for the followers of a two-byte fixed text), its stretches rewrite each without
  // the step's checks: the leading byte, and over it from text_starts the text that followers gives
  // for the byte after the fixed text, or the literal's replacement. For that the texts are kept in
  // blocks, each with where it goes and how many bytes are written in all, after one for index 0
  // (no match: the leading byte alone); a text that keeps its leading byte goes after it, any other
  // over it.
  bool common_shape = false;
  // How many two-byte fixed texts the common shape's filter compares: it has a build for each.
  std::uint8_t common_shape_tails = 0;
  PlanVector<std::array<char, 16>> text_blocks;
  PlanVector<std::uint8_t> text_starts;
  PlanVector<std::uint8_t> text_sizes;
  std::array<char, 16> literal_block{};
  friend bool operator==(const LetterScanTables&, const LetterScanTables&) = default;
};

}  // namespace kernels
}  // namespace babytalk
