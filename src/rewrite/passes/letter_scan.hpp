#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rewrite/plans/compiled_rule.hpp"
#include "rewrite/plans/fast_path.hpp"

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

  MarkEndings(std::string_view mark_bytes, std::size_t longest_text,
              const std::string& (*draw_text)());
};

// A chain of rows of three kinds, in this order, done in one left-to-right scan:
//   byte maps     a one-byte set to one byte ("(?:r|l)" -> "w"), composed into one table;
//   insertions    a byte X, then a captured class C, to X, text Y and the captured byte
//                 ("n([aeiou])" -> "ny$1"): Y goes after every X followed by a byte of C;
//   one literal   a fixed string to fixed text ("ove" -> "uv").
// derive() accepts a chain only where the scan provably equals the rows one after
// another: the maps neither touch nor produce any byte of an insertion or of the
// literal, X is outside C, no Y holds an X, a class byte or a literal byte, and the
// literal holds no X. Then every row finds its matches at the same places of the
// original text as it would in the output of the rows before it. Where insertions share
// their X, the first whose class holds the next byte inserts; its Y then keeps the later
// ones from matching.
class FusedLetterScan {
 public:
  // The scan for rows, or nothing, with refusal set to why (the row named is the one
  // that breaks the shape, or for a check between rows, the later row).
  static std::optional<FusedLetterScan> derive(const std::vector<CompiledRule>& rows,
                                               FastPath& refusal);

  // Writes the rewrite of text, which must be followed by the padding, to the start of
  // out (grown as needed); returns its size.
  std::size_t run(std::string_view text, std::string& out) const;
  // The same with the endings put before the marks, when places_endings(endings).
  std::size_t run(std::string_view text, std::string& out, const MarkEndings& endings) const;

  // Whether the scan can put endings before the marks as it goes: no row touches,
  // produces, consumes or starts at a mark, so the marks of its output are those of its
  // input, one for one and in order, and the ending pass would find exactly them.
  FastPath places_endings(const MarkEndings& endings) const;

  // Whether the scan runs its block filter over the text (else it steps byte by byte),
  // and the parts of that filter: the map looked up by half bytes, the followers in the
  // filter, and the build for the common shape (see below); each says why where not.
  const FastPath& vector_path() const { return vector_refusal_; }
  const FastPath& nibble_map_path() const { return nibble_refusal_; }
  const FastPath& follower_filter_path() const { return follower_refusal_; }
  const FastPath& common_shape_path() const { return common_shape_refusal_; }

 private:
  struct Insertion {
    char after;
    ByteSet followers;
    std::string text;
  };

  FusedLetterScan() = default;
  // accept_insertions names the insertion at fault by its index in insertions.
  FastPath accept_insertions(const std::vector<Insertion>& insertions, const ByteSet& fixed);
  FastPath accept_literal(const ByteSet& fixed) const;
  void prepare_vector_filters();
  std::size_t max_output(std::size_t size, const MarkEndings* endings) const;
  // The scan, with the endings when place_endings (then endings is not null). Written
  // twice by the template so that the plain scan pays nothing for the endings.
  template <bool place_endings>
  std::size_t run_scan(std::string_view text, std::string& out, const MarkEndings* endings) const;
  template <bool place_endings>
  std::size_t step(std::string_view text, std::size_t at, char*& out,
                   const MarkEndings* endings) const;
  bool literal_at(std::string_view text, std::size_t at) const;
  template <bool place_endings>
  std::size_t run_blocks(std::string_view text, char*& out, const MarkEndings* endings) const;
  template <bool place_endings, bool nibble_map, bool common_shape>
  std::size_t run_blocks_avx2(std::string_view text, char*& out, const MarkEndings* endings) const;
  template <bool place_endings>
  std::size_t run_stretches(std::string_view text, char*& out, const MarkEndings* endings) const;
  template <bool place_endings, bool nibble_map, bool common_shape>
  std::size_t run_stretches_avx2(std::string_view text, char*& out,
                                 const MarkEndings* endings) const;
  void prepare_nibble_map(std::size_t changes);

  std::array<unsigned char, 256> map_{};
  // For each byte: 0, or 1 + its row in followers_ when text may be inserted after it.
  std::array<std::uint8_t, 256> insertion_slot_{};
  // [slot][next byte]: 0, or 1 + the index in texts_ of what goes between the two.
  std::vector<std::array<std::uint8_t, 256>> followers_;
  std::vector<std::string> texts_;
  std::size_t longest_text_ = 0;
  ByteSet leader_bytes_;
  ByteSet followers_of_any_;
  ByteSet inserted_bytes_;
  std::string literal_;
  std::string literal_replacement_;

  // The block filter, for up to a fixed number of entries: the map as bytes and the xor
  // to their images (unused places flip nothing), the leading bytes, and the followers
  // folded to lower case (a superset, so never a miss). More map changes or leading bytes
  // leave only the scalar path; more followers leave the block filter without them.
  static constexpr std::size_t max_map_changes = 4;
  // Texts up to this long go through the block loop; longer ones in stretches of
  // letter_stretch bytes through the runs between the special bytes.
  static constexpr std::size_t longest_text_for_blocks = 256;
  static constexpr std::size_t letter_stretch = 4096;
  // Special bytes closer together than this on average make a stretch dense.
  static constexpr std::size_t dense_run = 32;
  static constexpr std::size_t max_leaders = 2;
  static constexpr std::size_t max_followers = 5;
  bool vector_path_ = false;
  bool has_leaders_ = false;
  bool filter_followers_ = false;
  std::array<char, max_map_changes> map_from_{};
  std::array<char, max_map_changes> map_flip_{};
  // The same map as two tables of 16 looked up by one half of a byte, the high half when
  // no two changed bytes share it, else the low half when none share that: the changed
  // byte with that half and its xor. Looking a block up costs fewer steps than comparing
  // it with every changed byte; the AVX2 blocks do it.
  bool nibble_map_ = false;
  bool high_nibble_ = false;
  std::array<char, 16> nibble_from_{};
  std::array<char, 16> nibble_flip_{};
  std::array<char, max_leaders> leaders_{};
  std::array<char, max_followers> folded_followers_{};
  // For each low half of the next byte, the high halves it is a follower with, one bit
  // each; the AVX2 blocks look the followers up this way when every one is below 0x80.
  bool class_followers_ = false;
  std::array<char, 16> follower_low_{};
  // The shape the letter rules have: leading bytes whose followers are looked up by half
  // bytes, a literal of three bytes, the map looked up by high halves, and every text no
  // longer than a 16-byte block. The AVX2 loops have a build for it that knows this,
  // which takes its tests out of every block; and since its filter finds exactly the
  // places to rewrite, its stretches rewrite each without the step's checks: a leading
  // byte with what followers_ gives for the next byte, or the literal. For that the texts
  // are kept in blocks, after an empty one for index 0, as is the literal's replacement.
  bool common_shape_ = false;
  std::vector<std::array<char, 16>> text_blocks_;
  std::vector<std::uint8_t> text_sizes_;
  std::array<char, 16> literal_block_{};

  // Why the block filter or a part of it is not used (kept last, out of the way of what
  // the scan reads).
  FastPath vector_refusal_ = FastPath::lost("no vector instructions in this build");
  FastPath nibble_refusal_ = vector_refusal_;
  FastPath follower_refusal_ = vector_refusal_;
  FastPath common_shape_refusal_ = vector_refusal_;
};

}  // namespace babytalk
