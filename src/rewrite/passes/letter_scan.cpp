// The fused letter scan's plan: whether a chain's letter rows can be done in one scan, the
// tables its kernel (kernels/letter_scan.inc) reads, and which of its loops apply.
// Tested by: tests/rewrite/letter_scan_test.cpp, engine_plan_test.cpp, rewrite_test.cpp
// (ReusedBuffers: a reused buffer at the scan's bound).
#include "rewrite/passes/letter_scan.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "rewrite/buffers/padding.hpp"
#include "rewrite/kernels/kernel_set.hpp"
#include "rewrite/kernels/kernel_table.hpp"

namespace babytalk {
namespace {

// Only a replacement of exactly one byte qualifies, because derive folds these rows into a
// 256-entry table with one image per byte; a deletion or a longer text has no place there.
bool is_byte_map(const CompiledRule& row) {
  const auto& replacement = row.fixed_replacement();
  if (!replacement || replacement->size() != 1) return false;
  return row.shape() == CompiledRule::Shape::byte_set ||
         (row.shape() == CompiledRule::Shape::literal && row.literal().size() == 1);
}

// Needs a row that is_byte_map accepted: any shape but byte_set is read as a one-byte literal, and
// its first byte is taken unchecked.
ByteSet mapped_from(const CompiledRule& row) {
  if (row.shape() == CompiledRule::Shape::byte_set) return row.byte_class();
  ByteSet single;
  single.set(byte_index(row.literal().front()));
  return single;
}

ByteSet bytes_of(std::string_view text) {
  ByteSet set;
  for (char c : text) set.set(byte_index(c));
  return set;
}

bool is_insertion(const CompiledRule& row) {
  return row.shape() == CompiledRule::Shape::literal_then_class &&
         row.text_before_capture().has_value();
}

// Why a row stops the fused shape (maps, insertions, one literal): after_literal when
// the literal came before it.
FastPath out_of_order(const CompiledRule& row, bool after_literal) {
  if (is_byte_map(row)) return FastPath::lost("a byte map after an insertion or the literal");
  if (is_insertion(row)) return FastPath::lost("an insertion after the literal");
  if (after_literal && row.shape() == CompiledRule::Shape::literal && row.fixed_replacement()) {
    return FastPath::lost("a second literal row");
  }
  return FastPath::lost(
      "a row that is no byte map, no insertion (fixed text and a captured class, to text and "
      "the captured byte) and no literal with fixed text");
}

// Whether the map sends every byte of set into set, and no other byte.
bool keeps_membership(const std::array<unsigned char, 256>& map, const ByteSet& set) {
  for (std::size_t b = 0; b < 256; ++b) {
    if (set.test(b) != set.test(map[b])) return false;
  }
  return true;
}

// Bytes that the map neither changes nor produces from another byte.
ByteSet untouched_by(const std::array<unsigned char, 256>& map) {
  ByteSet touched;
  for (std::size_t b = 0; b < 256; ++b) {
    if (map[b] != b) {
      touched.set(b);
      // The image is marked along with its source. With only r mapped to w, a w after the map may
      // have been an r, so a test for w on the input would miss some; neither byte counts as
      // untouched.
      touched.set(map[b]);
    }
  }
  return ~touched;
}

}  // namespace

std::optional<FusedLetterScan> FusedLetterScan::derive(std::span<const CompiledRule> rows,
                                                       FastPath& refusal) {
  std::vector<const CompiledRule*> in_order;
  in_order.reserve(rows.size());
  for (const CompiledRule& row : rows) in_order.push_back(&row);
  return derive(std::span<const CompiledRule* const>(in_order), refusal);
}

std::optional<FusedLetterScan> FusedLetterScan::derive(std::span<const CompiledRule* const> rows,
                                                       FastPath& refusal) {
  FusedLetterScan scan;
  for (std::size_t b = 0; b < 256; ++b) scan.tables_.map[b] = static_cast<unsigned char>(b);
  std::size_t row = 0;
  for (; row < rows.size() && is_byte_map(*rows[row]); ++row) {
    const ByteSet from = mapped_from(*rows[row]);
    const auto to = static_cast<unsigned char>(rows[row]->fixed_replacement()->front());
    for (auto& image : scan.tables_.map) {
      if (from.test(image)) image = to;
    }
  }
  const std::size_t first_insertion = row;
  std::vector<Insertion> insertions;
  for (; row < rows.size() && is_insertion(*rows[row]); ++row) {
    const std::string prefix(rows[row]->literal());
    std::string text = *rows[row]->text_before_capture();
    const bool keeps_leader = prefix.size() == 1 && !text.empty() && text.front() == prefix[0];
    insertions.push_back({prefix, rows[row]->byte_class(), std::move(text), keeps_leader});
  }
  const std::size_t literal_row = row;
  if (row < rows.size() && rows[row]->shape() == CompiledRule::Shape::literal &&
      rows[row]->fixed_replacement()) {
    scan.tables_.literal = rows[row]->literal();
    scan.tables_.literal_replacement = *rows[row]->fixed_replacement();
    ++row;
  }
  if (row != rows.size()) {
    refusal = out_of_order(*rows[row], literal_row < row).at_row(row);
    return std::nullopt;
  }
  const ByteSet fixed = untouched_by(scan.tables_.map);
  refusal = scan.accept_insertions(insertions, fixed);
  if (!refusal.taken()) {
    if (refusal.row()) refusal = refusal.at_row(first_insertion + *refusal.row());
    return std::nullopt;
  }
  refusal = scan.accept_literal(fixed);
  if (!refusal.taken()) {
    refusal = refusal.at_row(literal_row);
    return std::nullopt;
  }
  scan.prepare_vector_filters();
  return scan;
}

FastPath FusedLetterScan::accept_insertions(const std::vector<Insertion>& insertions,
                                            const ByteSet& fixed) {
  for (std::size_t k = 0; k < insertions.size(); ++k) {
    const Insertion& insertion = insertions[k];
    const std::size_t after = byte_index(insertion.prefix[0]);
    // A match's captured byte starts no match of its own row: the scan passes it over
    // when it is the leading byte again, which no other row may then start with.
    if (insertion.followers.test(after)) {
      for (std::size_t other = 0; other < insertions.size(); ++other) {
        if (other != k && insertions[other].prefix[0] == insertion.prefix[0]) {
          return FastPath::lost(
              "an insertion's leading byte is in its own class, and another insertion starts "
              "with it",
              k);
        }
      }
    }
    if (!fixed.test(after)) {
      return FastPath::lost(tables_.map[after] != after
                                ? "a byte map changes an insertion's leading byte"
                                : "a byte map makes an insertion's leading byte of another byte",
                            k);
    }
    if ((bytes_of(insertion.prefix) & ~fixed).any()) {
      return FastPath::lost("a byte map changes or makes a byte of an insertion's fixed text", k);
    }
    if (!keeps_membership(tables_.map, insertion.followers)) {
      return FastPath::lost("a byte map moves a byte into or out of an insertion's class", k);
    }
    if (!insertion.keeps_leader && insertion.text.empty()) {
      return FastPath::lost("an insertion deletes its fixed text, joining its neighbours", k);
    }
    for (std::size_t earlier = 0; earlier < k; ++earlier) {
      const Insertion& before = insertions[earlier];
      if (before.prefix[0] == insertion.prefix[0] && before.prefix != insertion.prefix) {
        return FastPath::lost("insertions with one leading byte and different fixed texts", k);
      }
      if ((bytes_of(before.written()) & (bytes_of(insertion.prefix) | insertion.followers)).any()) {
        return FastPath::lost("an inserted text holds a byte that a later insertion matches", k);
      }
      if (!before.keeps_leader && insertion.followers.test(byte_index(before.prefix[0]))) {
        return FastPath::lost(
            "an insertion's class holds the leading byte of an earlier insertion that replaces "
            "it",
            k);
      }
    }
    leader_bytes_.set(after);
    fixed_text_bytes_ |= bytes_of(insertion.prefix);
    followers_of_any_ |= insertion.followers;
    inserted_bytes_ |= bytes_of(insertion.written());
  }
  for (const Insertion& insertion : insertions) {
    if ((bytes_of(std::string_view(insertion.prefix).substr(1)) & leader_bytes_).any()) {
      return FastPath::lost("an insertion's fixed text holds a leading byte past its first");
    }
  }
  // An insertion of nothing changes nothing; leaving it out keeps it from shadowing a
  // later row with the same leading byte.
  for (const Insertion& insertion : insertions) {
    if (insertion.keeps_leader && insertion.text.size() == 1) continue;
    if (tables_.texts.size() == 255 || tables_.followers.size() == 255) {
      return FastPath::lost("more than 255 insertions");
    }
    std::uint8_t& slot = tables_.insertion_slot[byte_index(insertion.prefix[0])];
    if (slot == 0) {
      tables_.followers.emplace_back();
      tables_.followers.back().fill(0);
      tables_.tails.push_back(std::string_view(insertion.prefix).substr(1));
      slot = static_cast<std::uint8_t>(tables_.followers.size());
    }
    tables_.texts.push_back(insertion.text);
    const std::size_t replaced = std::min(insertion.text.size(), insertion.prefix.size());
    longest_gain_ = std::max(longest_gain_, insertion.text.size() - replaced);
    for (std::size_t next = 0; next < 256; ++next) {
      std::uint8_t& text = tables_.followers[slot - 1][next];
      if (insertion.followers.test(next) && text == 0)
        text = static_cast<std::uint8_t>(tables_.texts.size());
    }
  }
  return {};
}

// These tests make the literal findable in the input itself: the maps leave its bytes alone, no
// insertion can split it, and no inserted byte can complete it. A class byte in it is allowed,
// since the text then goes in before that byte. An empty literal means the chain has no literal
// row.
FastPath FusedLetterScan::accept_literal(const ByteSet& fixed) const {
  if (tables_.literal.empty()) return {};
  const ByteSet bytes = bytes_of(tables_.literal);
  if ((bytes & ~fixed).any()) {
    return FastPath::lost("a byte map changes or makes a byte of the literal");
  }
  if ((bytes & (leader_bytes_ | inserted_bytes_)).any()) {
    return FastPath::lost("the literal holds a leading byte or an inserted byte of an insertion");
  }

  return {};
}

void FusedLetterScan::prepare_vector_filters() {
  const auto lose_vector_path = [this](const char* reason) {
    vector_refusal_ = FastPath::lost(reason);
    nibble_refusal_ = follower_refusal_ = common_shape_refusal_ =
        FastPath::lost("the scan has no vector path");
  };
  static_assert(max_map_changes == 4 && max_leaders == 4 && max_followers == 5,
                "the reasons below give the limits");
  std::size_t changes = 0;
  std::size_t leaders = 0;
  std::size_t tailed = 0;
  for (std::size_t b = 0; b < 256; ++b) {
    const auto byte = static_cast<char>(b);
    if (tables_.map[b] != b) {
      if (changes == max_map_changes) {
        lose_vector_path("the byte maps change more than 4 bytes (max_map_changes)");
        return;
      }
      tables_.map_from[changes] = byte;
      tables_.map_flip[changes++] = static_cast<char>(tables_.map[b] ^ b);
    }
    if (const std::uint8_t slot = tables_.insertion_slot[b]; slot != 0) {
      if (leaders + tailed == max_leaders) {
        lose_vector_path("the insertions have more than 4 leading bytes (max_leaders)");
        return;
      }
      // A fixed text of more bytes is told by its second byte, compared exactly.
      const PlanText& tail = tables_.tails[slot - 1];
      if (tail.empty()) {
        tables_.leaders[leaders++] = byte;
      } else {
        tables_.tail_firsts[tailed] = tail[0];
        tables_.tailed_leaders[tailed++] = byte;
      }
    }
  }
  prepare_nibble_map(changes);
  // Unused places repeat a real entry (or flip nothing), so the loops can run in full.
  for (std::size_t k = leaders; k < max_leaders && leaders > 0; ++k)
    tables_.leaders[k] = tables_.leaders[0];
  for (std::size_t k = tailed; k < max_leaders && tailed > 0; ++k) {
    tables_.tailed_leaders[k] = tables_.tailed_leaders[0];
    tables_.tail_firsts[k] = tables_.tail_firsts[0];
  }
  tables_.has_leaders = leaders > 0;
  tables_.has_tailed_leaders = tailed > 0;
  // The followers folded to lower case for the compares, and exactly, by half bytes, for
  // the lookups: a byte's low half gives a bit for each high half it is a follower with,
  // which its high half picks out. The lookups take only bytes below 0x80, whose high
  // halves fit in the eight bits; with another follower (no row's class holds one today:
  // classes are printable bytes), the map is compared instead, and the followers with it.
  // Fixed texts of more than one byte are filtered by their second byte instead.
  ByteSet folded;
  bool class_followers = true;
  tables_.follower_low.fill(0);
  const auto add_follower = [&](std::size_t next) {
    folded.set(next | 0x20);
    if (next >= 0x80) class_followers = false;
    tables_.follower_low[next & 15] =
        static_cast<char>(tables_.follower_low[next & 15] | 1 << (next >> 4 & 7));
  };
  for (std::size_t slot = 0; slot < tables_.followers.size(); ++slot) {
    if (!tables_.tails[slot].empty()) continue;
    for (std::size_t next = 0; next < 256; ++next) {
      if (tables_.followers[slot][next] != 0) add_follower(next);
    }
  }
  std::size_t followers = 0;
  for (std::size_t b = 0; b < 256 && folded.count() <= max_followers; ++b) {
    if (folded.test(b)) tables_.folded_followers[followers++] = static_cast<char>(b);
  }
  for (std::size_t k = followers; k < max_followers && followers > 0; ++k) {
    tables_.folded_followers[k] = tables_.folded_followers[0];
  }
  tables_.filter_followers = followers > 0;
  follower_refusal_ =
      tables_.filter_followers ? FastPath()
      : tables_.followers.empty()
          ? FastPath::lost(without_insertions)
          : FastPath::lost("more than 5 followers, folded to lower case (max_followers)");
  if (tables_.nibble_map && !class_followers) {
    nibble_refusal_ = FastPath::lost("a follower at or above 0x80");
  }
  tables_.nibble_map = tables_.nibble_map && class_followers;
  prepare_common_shape(leaders, tailed);
  // A 64-byte window of the runs loop reads the literal's length and 64 bytes past its start.
  tables_.vector_path = tables_.literal.size() + 64 <= padding;
  if (tables_.vector_path) {
    vector_refusal_ = {};
  } else {
    lose_vector_path("a literal longer than the padding after a 64-byte window");
  }
}

FastPath FusedLetterScan::common_shape_refusal(std::size_t leaders, std::size_t tailed) const {
  static_assert(kernels::LetterScanTables::common_shape_leaders == 2 &&
                    kernels::LetterScanTables::common_shape_tailed_leaders == 2,
                "the reasons below give the limits");
  if (!tables_.nibble_map) return FastPath::lost("the map is not looked up by half bytes");
  if (!tables_.high_nibble) {
    return FastPath::lost("two bytes that the map changes share their high half");
  }
  if (leaders == 0 && tailed == 0) return FastPath::lost(without_insertions);
  if (leaders == 0) return FastPath::lost("no insertion with a one-byte fixed text");
  if (leaders > kernels::LetterScanTables::common_shape_leaders ||
      tailed > kernels::LetterScanTables::common_shape_tailed_leaders) {
    return FastPath::lost(
        "more than 2 leading bytes of one-byte fixed texts, or more than 2 of longer ones");
  }
  for (const PlanText& tail : tables_.tails) {
    if (tail.size() > 1) return FastPath::lost("an insertion's fixed text longer than 2 bytes");
  }
  if (tables_.literal.size() != 3) return FastPath::lost("the literal is not 3 bytes long");
  if (tables_.literal_replacement.size() > 16) {
    return FastPath::lost("a replacement or an inserted text longer than 16 bytes");
  }
  return {};
}

void FusedLetterScan::prepare_common_shape(std::size_t leaders, std::size_t tailed) {
  common_shape_refusal_ = common_shape_refusal(leaders, tailed);
  if (!common_shape_refusal_.taken()) return;
  const std::size_t entries = tables_.texts.size() + 1;
  tables_.text_blocks.assign(entries, {});
  tables_.text_starts.assign(entries, 1);
  tables_.text_sizes.assign(entries, 1);
  for (std::size_t b = 0; b < 256; ++b) {
    const std::uint8_t slot = tables_.insertion_slot[b];
    if (slot == 0) continue;
    const std::size_t fixed_size = 1 + tables_.tails[slot - 1].size();
    for (const std::uint8_t k : tables_.followers[slot - 1]) {
      if (k == 0) continue;
      // The loop writes the leading byte itself (no map changes it), and the text from
      // text_starts: after the leading byte where the insertion keeps it, else over it.
      const std::string_view text = tables_.texts[k - 1].view();
      const bool keeps_leader = fixed_size == 1 && text.front() == static_cast<char>(b);
      const std::string_view written = text.substr(keeps_leader ? 1 : 0);
      if (written.size() > 16) {
        tables_.text_blocks.assign(0, {});
        tables_.text_starts.assign(0, {});
        tables_.text_sizes.assign(0, {});
        common_shape_refusal_ =
            FastPath::lost("a replacement or an inserted text longer than 16 bytes");
        return;
      }
      std::memcpy(tables_.text_blocks[k].data(), written.data(), written.size());
      tables_.text_starts[k] = keeps_leader ? 1 : 0;
      tables_.text_sizes[k] = static_cast<std::uint8_t>(text.size());
    }
  }
  std::memcpy(tables_.literal_block.data(), tables_.literal_replacement.data(),
              tables_.literal_replacement.size());
  tables_.common_shape = true;
  tables_.common_shape_tails = static_cast<std::uint8_t>(tailed);
}

// Looks for a half byte that tells all changed bytes apart, the high half first because
// common_shape requires it. r, l, R and L (0x72, 0x6c, 0x52, 0x4c) differ in the high half; a and
// b (0x61, 0x62) only in the low one. With no changes the high half is taken and nothing is
// flipped.
void FusedLetterScan::prepare_nibble_map(std::size_t changes) {
  nibble_refusal_ = FastPath::lost(
      "two bytes that the map changes share their high half, and two their low half");
  for (const bool high : {true, false}) {
    const auto half = [high](char byte) {
      const auto value = static_cast<unsigned char>(byte);
      return static_cast<std::size_t>(high ? value >> 4 : value & 15);
    };
    std::array<bool, 16> taken{};
    bool distinct = true;
    for (std::size_t k = 0; k < changes; ++k) {
      distinct = distinct && !taken[half(tables_.map_from[k])];
      taken[half(tables_.map_from[k])] = true;
    }
    if (!distinct) continue;
    // A half that no changed byte has flips nothing, whatever it is compared with.
    tables_.nibble_from.fill(0);
    tables_.nibble_flip.fill(0);
    for (std::size_t k = 0; k < changes; ++k) {
      // The whole byte is kept, since others share its half: by high half, s (0x73) finds r (0x72)
      // at entry 7, differs from it and is left alone.
      tables_.nibble_from[half(tables_.map_from[k])] = tables_.map_from[k];
      tables_.nibble_flip[half(tables_.map_from[k])] = tables_.map_flip[k];
    }
    tables_.nibble_map = true;
    tables_.high_nibble = high;
    nibble_refusal_ = {};
    return;
  }
}

FastPath FusedLetterScan::places_endings(const MarkEndings& endings) const {
  if (endings.marks.none()) return FastPath::lost("no sentence marks");
  static_assert(MarkEndings::max_marks == 3, "the reason below gives the limit");
  if (endings.marks.count() > MarkEndings::max_marks) {
    return FastPath::lost("more than 3 sentence marks (MarkEndings::max_marks)");
  }
  const ByteSet rewritten = ~untouched_by(tables_.map) | fixed_text_bytes_ | inserted_bytes_ |
                            bytes_of(tables_.literal) | bytes_of(tables_.literal_replacement);
  if ((endings.marks & rewritten).any()) {
    return FastPath::lost("a row touches, makes, consumes or starts at a sentence mark");
  }
  return {};
}

std::size_t FusedLetterScan::max_output(std::size_t size, const MarkEndings* endings) const {
  // Each insertion replaces at least one byte and adds at most longest_gain_; when no
  // follower is a leading byte, a match starts at one byte in two at most.
  if (endings == nullptr && tables_.literal_replacement.size() <= tables_.literal.size() &&
      !(leader_bytes_ & followers_of_any_).any()) {
    return size + size / 2 * longest_gain_;
  }
  std::size_t per_byte = 1 + longest_gain_;
  if (endings != nullptr) per_byte = std::max(per_byte, 1 + endings->longest);
  if (!tables_.literal.empty()) {
    per_byte =
        std::max(per_byte, (tables_.literal_replacement.size() + tables_.literal.size() - 1) /
                               tables_.literal.size());
  }
  return size * per_byte;
}

namespace {

[[noreturn, gnu::cold, gnu::noinline]] void abort_past_bound(std::size_t size, std::size_t bound) {
  std::fprintf(stderr, "babytalk: the letter scan wrote %zu bytes where at most %zu fit\n", size,
               bound);
  std::abort();
}

// A scan that wrote more than its bound has written past its buffer: nothing after that
// can be trusted, in any build.
std::size_t within_bound(std::size_t size, std::size_t bound) {
  if (size > bound) [[unlikely]]
    abort_past_bound(size, bound);
  return size;
}

}  // namespace

std::size_t FusedLetterScan::run(std::string_view text, std::string& out) const {
  const std::size_t bound = max_output(text.size(), nullptr);
  char* const begin = writable(out, bound);
  return within_bound(kernels::kernels().letter_scan(tables_, text, begin), bound);
}

std::size_t FusedLetterScan::run(std::string_view text, std::string& out,
                                 const MarkEndings& endings) const {
  const std::size_t bound = max_output(text.size(), &endings);
  char* const begin = writable(out, bound);
  return within_bound(kernels::kernels().letter_scan_with_endings(tables_, text, begin, endings),
                      bound);
}

}  // namespace babytalk
