#pragma once

// Internal to the engine: FusedLetterScan, the letter rows done in one left-to-right scan.
// Tested by: tests/rewrite/letter_scan_test.cpp, engine_plan_test.cpp.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "rewrite/kernels/letter_scan_tables.hpp"
#include "rewrite/plans/compiled_rule.hpp"
#include "rewrite/plans/fast_path.hpp"

namespace babytalk {

// What a FusedLetterScan is made of (see below).
struct FusedLetterScanData {
  // The loops that read these are in kernels/letter_scan.inc.
  kernels::LetterScanTables tables_;
  // The most bytes an insertion writes past the fixed text it replaces.
  std::size_t longest_gain_ = 0;
  ByteSet leader_bytes_;
  // Every byte of the insertions' fixed texts.
  ByteSet fixed_text_bytes_;
  ByteSet followers_of_any_;
  ByteSet inserted_bytes_;

  // Why the block filter or a part of it is not used; prepare_vector_filters sets each.
  FastPath vector_refusal_ = FastPath::lost("not planned");
  FastPath nibble_refusal_ = vector_refusal_;
  FastPath follower_refusal_ = vector_refusal_;
  FastPath common_shape_refusal_ = vector_refusal_;
  friend bool operator==(const FusedLetterScanData&, const FusedLetterScanData&) = default;
};

// A chain of rows of three kinds, in this order, done in one left-to-right scan:
//   byte maps     a one-byte set to one byte ("(?:r|l)" -> "w"), composed into one table;
//   insertions    a fixed text P, then a captured class C, to text Z and the captured
//                 byte ("n([aeiou])" -> "ny$1", "th([a-z])" -> "d$1"): Z goes in place of
//                 every P followed by a byte of C, and that byte stays to be scanned;
//   one literal   a fixed string to fixed text ("ove" -> "uv").
// An insertion keeps its leading byte X when P is X alone and Z begins with it; what it
// writes is then the rest of Z, Y. derive() accepts a chain only where the scan provably
// equals the rows one after another:
//   - the maps neither touch nor produce a byte of any P or of the literal, and map no
//     byte into or out of any C (the captured byte is mapped where it stays);
//   - no P's first byte is in its C, or in another P past its first byte; insertions
//     that share a first byte share all of P;
//   - what an insertion writes (Y, or all of Z) holds no byte that a later insertion
//     matches, nor one of the literal; a later C holds no first byte of an earlier
//     insertion that does not keep it; and the literal holds no first byte of a P.
// Then every row finds its matches at the same places of the original text as it would
// in the output of the rows before it. Where insertions share their P, the first whose
// class holds the next byte inserts; its Y then keeps the later ones from matching.
class FusedLetterScan : private FusedLetterScanData {
 public:
  // A scan compiled by the build into the program.
  constexpr FusedLetterScan(Borrow, FusedLetterScanData data)
      : FusedLetterScanData(std::move(data)) {}
  const FusedLetterScanData& data() const { return *this; }
  friend bool operator==(const FusedLetterScan& a, const FusedLetterScan& b) {
    return a.data() == b.data();
  }

  // The scan for rows, or nothing, with refusal set to why (the row named is the one
  // that breaks the shape, or for a check between rows, the later row).
  static std::optional<FusedLetterScan> derive(std::span<const CompiledRule> rows,
                                               FastPath& refusal);
  // The same for rows given in the order the scan takes them.
  static std::optional<FusedLetterScan> derive(std::span<const CompiledRule* const> rows,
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
  // The reason the parts made for insertions give in a scan without one: they do not
  // apply to it, rather than being lost.
  static constexpr const char without_insertions[] = "no insertion";

  // What the scan's kernel reads: tests ask which of its loops a table takes.
  const kernels::LetterScanTables& tables() const { return tables_; }

 private:
  struct Insertion {
    std::string prefix;
    ByteSet followers;
    // Z, all that is written in place of the prefix.
    std::string text;
    // The prefix is one byte, and Z begins with it.
    bool keeps_leader;
    // What the insertion adds to the text: Y, or all of Z.
    std::string_view written() const {
      return keeps_leader ? std::string_view(text).substr(1) : std::string_view(text);
    }
  };

  static constexpr std::size_t max_map_changes = kernels::LetterScanTables::max_map_changes;
  static constexpr std::size_t max_leaders = kernels::LetterScanTables::max_leaders;
  static constexpr std::size_t max_followers = kernels::LetterScanTables::max_followers;

  FusedLetterScan() = default;
  // accept_insertions names the insertion at fault by its index in insertions.
  FastPath accept_insertions(const std::vector<Insertion>& insertions, const ByteSet& fixed);
  FastPath accept_literal(const ByteSet& fixed) const;
  void prepare_vector_filters();
  void prepare_nibble_map(std::size_t changes);
  // leaders and tailed count the leading bytes of one-byte and of longer fixed texts.
  FastPath common_shape_refusal(std::size_t leaders, std::size_t tailed) const;
  void prepare_common_shape(std::size_t leaders, std::size_t tailed);
  std::size_t max_output(std::size_t size, const MarkEndings* endings) const;
};

}  // namespace babytalk
