#include "rewrite/passes/letter_scan.hpp"

#include <algorithm>
#include <array>
#include <cstring>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "rewrite/kernels/bit_positions.hpp"
#include "rewrite/plans/literal_search.hpp"

namespace babytalk {
namespace {

bool is_byte_map(const CompiledRule& row) {
  const auto& replacement = row.fixed_replacement();
  if (!replacement || replacement->size() != 1) return false;
  return row.shape() == CompiledRule::Shape::byte_set ||
         (row.shape() == CompiledRule::Shape::literal && row.literal().size() == 1);
}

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

// Why a row stops the fused shape (maps, insertions, one literal): after_literal when
// the literal came before it.
FastPath out_of_order(const CompiledRule& row, bool after_literal) {
  if (is_byte_map(row)) return FastPath::lost("a byte map after an insertion or the literal");
  if (row.shape() == CompiledRule::Shape::literal_then_class && row.literal().size() == 1) {
    return FastPath::lost("an insertion after the literal");
  }
  if (after_literal && row.shape() == CompiledRule::Shape::literal && row.fixed_replacement()) {
    return FastPath::lost("a second literal row");
  }
  return FastPath::lost(
      "a row that is no byte map, no insertion after one byte and no literal with fixed text");
}

// Bytes that the map neither changes nor produces from another byte.
ByteSet untouched_by(const std::array<unsigned char, 256>& map) {
  ByteSet touched;
  for (std::size_t b = 0; b < 256; ++b) {
    if (map[b] != b) {
      touched.set(b);
      touched.set(map[b]);
    }
  }
  return ~touched;
}

}  // namespace

MarkEndings::MarkEndings(std::string_view mark_bytes, std::size_t longest_text,
                         const std::string& (*draw_text)())
    : longest(longest_text), draw(draw_text) {
  for (char mark : mark_bytes) {
    marks.set(byte_index(mark));
    is_mark[byte_index(mark)] = true;
  }
  std::size_t listed = 0;
  for (std::size_t b = 0; b < 256 && listed < max_marks; ++b) {
    if (marks.test(b)) mark_list[listed++] = static_cast<char>(b);
  }
  for (std::size_t k = listed; k < max_marks && listed > 0; ++k) mark_list[k] = mark_list[0];
}

std::optional<FusedLetterScan> FusedLetterScan::derive(const std::vector<CompiledRule>& rows,
                                                       FastPath& refusal) {
  FusedLetterScan scan;
  for (std::size_t b = 0; b < 256; ++b) scan.map_[b] = static_cast<unsigned char>(b);
  std::size_t row = 0;
  for (; row < rows.size() && is_byte_map(rows[row]); ++row) {
    const ByteSet from = mapped_from(rows[row]);
    const auto to = static_cast<unsigned char>(rows[row].fixed_replacement()->front());
    for (auto& image : scan.map_) {
      if (from.test(image)) image = to;
    }
  }
  const std::size_t first_insertion = row;
  std::vector<Insertion> insertions;
  for (; row < rows.size() && rows[row].shape() == CompiledRule::Shape::literal_then_class &&
         rows[row].literal().size() == 1;
       ++row) {
    const char after = rows[row].literal().front();
    const auto kept = rows[row].text_before_capture();
    if (!kept || kept->empty() || kept->front() != after) {
      refusal = FastPath::lost(
          "an insertion's replacement is not its leading byte, fixed text and the captured byte",
          row);
      return std::nullopt;
    }
    insertions.push_back({after, rows[row].byte_class(), kept->substr(1)});
  }
  const std::size_t literal_row = row;
  if (row < rows.size() && rows[row].shape() == CompiledRule::Shape::literal &&
      rows[row].fixed_replacement()) {
    scan.literal_ = rows[row].literal();
    scan.literal_replacement_ = *rows[row].fixed_replacement();
    ++row;
  }
  if (row != rows.size()) {
    refusal = out_of_order(rows[row], literal_row < row).at_row(row);
    return std::nullopt;
  }
  const ByteSet fixed = untouched_by(scan.map_);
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
    const std::size_t after = byte_index(insertion.after);
    if (insertion.followers.test(after)) {
      return FastPath::lost("an insertion's leading byte is in its own class", k);
    }
    if (!fixed.test(after)) {
      return FastPath::lost(map_[after] != after
                                ? "a byte map changes an insertion's leading byte"
                                : "a byte map makes an insertion's leading byte of another byte",
                            k);
    }
    if ((insertion.followers & ~fixed).any()) {
      return FastPath::lost("a byte map changes or makes a byte of an insertion's class", k);
    }
    leader_bytes_.set(after);
    followers_of_any_ |= insertion.followers;
    inserted_bytes_ |= bytes_of(insertion.text);
  }
  if ((inserted_bytes_ & (leader_bytes_ | followers_of_any_)).any()) {
    return FastPath::lost("an inserted text holds a leading byte or a class byte of an insertion");
  }
  // An insertion of nothing changes nothing; leaving it out keeps it from shadowing a
  // later row with the same leading byte.
  for (const Insertion& insertion : insertions) {
    if (insertion.text.empty()) continue;
    if (texts_.size() == 255 || followers_.size() == 255) {
      return FastPath::lost("more than 255 insertions");
    }
    std::uint8_t& slot = insertion_slot_[byte_index(insertion.after)];
    if (slot == 0) {
      followers_.emplace_back();
      followers_.back().fill(0);
      slot = static_cast<std::uint8_t>(followers_.size());
    }
    texts_.push_back(insertion.text);
    longest_text_ = std::max(longest_text_, insertion.text.size());
    for (std::size_t next = 0; next < 256; ++next) {
      std::uint8_t& text = followers_[slot - 1][next];
      if (insertion.followers.test(next) && text == 0)
        text = static_cast<std::uint8_t>(texts_.size());
    }
  }
  return {};
}

FastPath FusedLetterScan::accept_literal(const ByteSet& fixed) const {
  if (literal_.empty()) return {};
  const ByteSet bytes = bytes_of(literal_);
  if ((bytes & ~fixed).any()) {
    return FastPath::lost("a byte map changes or makes a byte of the literal");
  }
  if ((bytes & (leader_bytes_ | inserted_bytes_)).any()) {
    return FastPath::lost("the literal holds a leading byte or an inserted byte of an insertion");
  }
  return {};
}

void FusedLetterScan::prepare_vector_filters() {
#if defined(__SSE2__)
  const auto lose_vector_path = [this](const char* reason) {
    vector_refusal_ = FastPath::lost(reason);
    nibble_refusal_ = follower_refusal_ = common_shape_refusal_ =
        FastPath::lost("the scan has no vector path");
  };
  static_assert(max_map_changes == 4 && max_leaders == 2 && max_followers == 5,
                "the reasons below give the limits");
  std::size_t changes = 0;
  std::size_t leaders = 0;
  for (std::size_t b = 0; b < 256; ++b) {
    const auto byte = static_cast<char>(b);
    if (map_[b] != b) {
      if (changes == max_map_changes) {
        lose_vector_path("the byte maps change more than 4 bytes (max_map_changes)");
        return;
      }
      map_from_[changes] = byte;
      map_flip_[changes++] = static_cast<char>(map_[b] ^ b);
    }
    if (insertion_slot_[b] != 0) {
      if (leaders == max_leaders) {
        lose_vector_path("the insertions have more than 2 leading bytes (max_leaders)");
        return;
      }
      leaders_[leaders++] = byte;
    }
  }
  prepare_nibble_map(changes);
  // Unused places repeat a real entry (or flip nothing), so the loops can run in full.
  for (std::size_t k = leaders; k < max_leaders && leaders > 0; ++k) leaders_[k] = leaders_[0];
  has_leaders_ = leaders > 0;
  // The followers folded to lower case for the compares, and exactly, by half bytes, for
  // the lookups: a byte's low half gives a bit for each high half it is a follower with,
  // which its high half picks out. The lookups take only bytes below 0x80, whose high
  // halves fit in the eight bits.
  ByteSet folded;
  class_followers_ = true;
  follower_low_.fill(0);
  for (const auto& table : followers_) {
    for (std::size_t next = 0; next < 256; ++next) {
      if (table[next] == 0) continue;
      folded.set(next | 0x20);
      if (next >= 0x80) class_followers_ = false;
      follower_low_[next & 15] = static_cast<char>(follower_low_[next & 15] | 1 << (next >> 4 & 7));
    }
  }
  std::size_t followers = 0;
  for (std::size_t b = 0; b < 256 && folded.count() <= max_followers; ++b) {
    if (folded.test(b)) folded_followers_[followers++] = static_cast<char>(b);
  }
  for (std::size_t k = followers; k < max_followers && followers > 0; ++k) {
    folded_followers_[k] = folded_followers_[0];
  }
  filter_followers_ = followers > 0;
  follower_refusal_ =
      filter_followers_ ? FastPath()
      : followers_.empty()
          ? FastPath::lost("no insertion")
          : FastPath::lost("more than 5 followers, folded to lower case (max_followers)");
  common_shape_ = nibble_map_ && high_nibble_ && has_leaders_ && class_followers_ &&
                  literal_.size() == 3 && literal_replacement_.size() <= 16 && longest_text_ <= 16;
  common_shape_refusal_ = [this] {
    if (!nibble_map_ || !high_nibble_) {
      return FastPath::lost("two bytes that the map changes share their high half");
    }
    if (!has_leaders_) return FastPath::lost("no insertion");
    if (!class_followers_) return FastPath::lost("a follower at or above 0x80");
    if (literal_.size() != 3) return FastPath::lost("the literal is not 3 bytes long");
    if (literal_replacement_.size() > 16 || longest_text_ > 16) {
      return FastPath::lost("a replacement or an inserted text longer than 16 bytes");
    }
    return FastPath();
  }();
  if (common_shape_) {
    text_blocks_.assign(texts_.size() + 1, {});
    text_sizes_.assign(texts_.size() + 1, 0);
    for (std::size_t k = 0; k < texts_.size(); ++k) {
      std::memcpy(text_blocks_[k + 1].data(), texts_[k].data(), texts_[k].size());
      text_sizes_[k + 1] = static_cast<std::uint8_t>(texts_[k].size());
    }
    std::memcpy(literal_block_.data(), literal_replacement_.data(), literal_replacement_.size());
  }
  // A 64-byte window of the runs loop reads the literal's length and 64 bytes past its start.
  vector_path_ = literal_.size() + 64 <= padding;
  if (vector_path_) {
    vector_refusal_ = {};
  } else {
    lose_vector_path("a literal longer than the padding after a 64-byte window");
  }
#endif
}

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
      distinct = distinct && !taken[half(map_from_[k])];
      taken[half(map_from_[k])] = true;
    }
    if (!distinct) continue;
    // A half that no changed byte has flips nothing, whatever it is compared with.
    nibble_from_.fill(0);
    nibble_flip_.fill(0);
    for (std::size_t k = 0; k < changes; ++k) {
      nibble_from_[half(map_from_[k])] = map_from_[k];
      nibble_flip_[half(map_from_[k])] = map_flip_[k];
    }
    nibble_map_ = true;
    high_nibble_ = high;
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
  const ByteSet rewritten = ~untouched_by(map_) | leader_bytes_ | inserted_bytes_ |
                            bytes_of(literal_) | bytes_of(literal_replacement_);
  if ((endings.marks & rewritten).any()) {
    return FastPath::lost("a row touches, makes, consumes or starts at a sentence mark");
  }
  return {};
}

std::size_t FusedLetterScan::max_output(std::size_t size, const MarkEndings* endings) const {
  // A follower is never a leader, so text goes after one byte in two at most.
  if (endings == nullptr && literal_replacement_.size() <= literal_.size() &&
      !(leader_bytes_ & followers_of_any_).any()) {
    return size + size / 2 * longest_text_;
  }
  std::size_t per_byte = 1 + longest_text_;
  if (endings != nullptr) per_byte = std::max(per_byte, 1 + endings->longest);
  if (!literal_.empty()) {
    per_byte =
        std::max(per_byte, (literal_replacement_.size() + literal_.size() - 1) / literal_.size());
  }
  return size * per_byte;
}

inline bool FusedLetterScan::literal_at(std::string_view text, std::size_t at) const {
  if (text.size() - at < literal_.size()) return false;
  for (std::size_t i = 0; i < literal_.size(); ++i) {
    if (text[at + i] != literal_[i]) return false;
  }
  return true;
}

namespace {

// Writes text at out and moves out past it: for the few bytes of an insertion, a
// replacement or an ending, a loop inline costs less than a call to memcpy.
inline void put(char*& out, const std::string& text) {
  if (text.size() > 16) {
    std::memcpy(out, text.data(), text.size());
    out += text.size();
    return;
  }
  for (const char c : text) *out++ = c;
}

}  // namespace

// Rewrites what starts at `at` (a mark and its ending, the literal, or one byte and what
// goes after it).
template <bool place_endings>
inline std::size_t FusedLetterScan::step(std::string_view text, std::size_t at, char*& out,
                                         const MarkEndings* endings) const {
  if (place_endings && endings->is_mark[byte_index(text[at])]) {
    put(out, endings->draw());
    *out++ = text[at];
    return at + 1;
  }
  if (!literal_.empty() && literal_at(text, at)) {
    put(out, literal_replacement_);
    return at + literal_.size();
  }
  const std::size_t byte = byte_index(text[at]);
  *out++ = static_cast<char>(map_[byte]);
  const std::uint8_t slot = insertion_slot_[byte];
  if (slot != 0 && at + 1 < text.size()) {
    const std::uint8_t inserted = followers_[slot - 1][byte_index(text[at + 1])];
    if (inserted != 0) {
      put(out, texts_[inserted - 1u]);
    }
  }
  return at + 1;
}

#if defined(__SSE2__)
// For each high half of a byte below 0x80, its bit in the follower lookup; none above.
constexpr std::array<char, 16> high_half_bits = {1, 2, 4, 8, 16, 32, 64, static_cast<char>(128),
                                                 0, 0, 0, 0, 0,  0,  0,  0};

// The vector loops below are written once as macros, for 16-byte SSE2 and 32-byte AVX2
// blocks. V names the operations of one width (see BABYTALK_SSE2 and BABYTALK_AVX2).
//
// The filters as vectors. Everything the loops read is copied to locals first: stores
// through out may alias any member, which would force reloads.
#define BABYTALK_LETTER_FILTERS(V)                                                                \
  /* Written through a local: stores through out_end could change out_end itself. */              \
  char* out = out_end;                                                                            \
  const char* data = text.data();                                                                 \
  const std::size_t size = text.size();                                                           \
  const std::size_t literal_size = literal_.size();                                               \
  const V##_VEC lower = V##_SPLAT(0x20);                                                          \
  const V##_VEC literal_first = V##_SPLAT(literal_size > 0 ? literal_[0] : 0);                    \
  const V##_VEC literal_second = V##_SPLAT(literal_size > 1 ? literal_[1] : 0);                   \
  const V##_VEC literal_last = V##_SPLAT(literal_size > 0 ? literal_.back() : 0);                 \
  V##_VEC map_from[max_map_changes];                                                              \
  V##_VEC map_flip[max_map_changes];                                                              \
  for (std::size_t k = 0; k < max_map_changes; ++k) {                                             \
    map_from[k] = V##_SPLAT(map_from_[k]);                                                        \
    map_flip[k] = V##_SPLAT(map_flip_[k]);                                                        \
  }                                                                                               \
  const V##_VEC low_half = V##_SPLAT(15);                                                         \
  const V##_VEC nibble_from = V##_TABLE(nibble_from_.data());                                     \
  const V##_VEC nibble_flip = V##_TABLE(nibble_flip_.data());                                     \
  const bool high_nibble = common_shape || high_nibble_;                                          \
  V##_VEC leaders[max_leaders];                                                                   \
  for (std::size_t k = 0; k < max_leaders; ++k) leaders[k] = V##_SPLAT(leaders_[k]);              \
  V##_VEC followers[max_followers];                                                               \
  for (std::size_t k = 0; k < max_followers; ++k) followers[k] = V##_SPLAT(folded_followers_[k]); \
  V##_VEC marks[MarkEndings::max_marks];                                                          \
  for (std::size_t k = 0; k < MarkEndings::max_marks; ++k) {                                      \
    marks[k] = V##_SPLAT(place_endings ? endings->mark_list[k] : 0);                              \
  }                                                                                               \
  const bool has_leaders = common_shape || has_leaders_;                                          \
  const bool class_followers = common_shape || class_followers_;                                  \
  const V##_VEC follower_low = V##_TABLE(follower_low_.data());                                   \
  const V##_VEC follower_high = V##_TABLE(high_half_bits.data());                                 \
  const bool filter_followers = filter_followers_;

// mapped = the block at p through the byte map: looked up by half bytes where the
// function is built with nibble_map, else compared with each changed byte.
#define BABYTALK_LETTER_MAP(V, mapped, p)                                               \
  do {                                                                                  \
    const V##_VEC source = V##_LOAD(p);                                                 \
    if (nibble_map) {                                                                   \
      const V##_VEC half =                                                              \
          V##_AND(high_nibble ? V##_SHIFT_RIGHT_16(source, 4) : source, low_half);      \
      const V##_VEC changed = V##_CMPEQ(source, V##_LOOKUP(nibble_from, half));         \
      mapped = V##_XOR(source, V##_AND(changed, V##_LOOKUP(nibble_flip, half)));        \
    } else {                                                                            \
      mapped = source;                                                                  \
      for (std::size_t k = 0; k < max_map_changes; ++k) {                               \
        mapped = V##_XOR(mapped, V##_AND(V##_CMPEQ(source, map_from[k]), map_flip[k])); \
      }                                                                                 \
    }                                                                                   \
  } while (false)

// mask = the bytes of the block at `at` that the scalar step must handle: one that may
// start the literal or be followed by an insertion, and a mark when the endings are
// placed. Bytes past the end of the text may be set.
#define BABYTALK_LETTER_SPECIALS(V, mask, at)                                                   \
  do {                                                                                          \
    const V##_VEC block = V##_LOAD(data + (at));                                                \
    const V##_VEC next = V##_LOAD(data + (at) + 1);                                             \
    V##_VEC special = V##_ZERO();                                                               \
    if (has_leaders) {                                                                          \
      for (std::size_t k = 0; k < max_leaders; ++k) {                                           \
        special = V##_OR(special, V##_CMPEQ(block, leaders[k]));                                \
      }                                                                                         \
      if (nibble_map && class_followers) {                                                      \
        const V##_VEC high_half = V##_AND(V##_SHIFT_RIGHT_16(next, 4), low_half);               \
        const V##_VEC classes =                                                                 \
            V##_AND(V##_LOOKUP(follower_low, next), V##_LOOKUP(follower_high, high_half));      \
        special = V##_ANDNOT(V##_CMPEQ(classes, V##_ZERO()), special);                          \
      } else if (filter_followers) {                                                            \
        const V##_VEC folded = V##_OR(next, lower);                                             \
        V##_VEC follows = V##_ZERO();                                                           \
        for (std::size_t k = 0; k < max_followers; ++k) {                                       \
          follows = V##_OR(follows, V##_CMPEQ(folded, followers[k]));                           \
        }                                                                                       \
        special = V##_AND(special, follows);                                                    \
      }                                                                                         \
    }                                                                                           \
    if (common_shape || literal_size > 0) {                                                     \
      V##_VEC starts = V##_CMPEQ(block, literal_first);                                         \
      if (common_shape || literal_size > 1)                                                     \
        starts = V##_AND(starts, V##_CMPEQ(next, literal_second));                              \
      if (common_shape || literal_size > 2)                                                     \
        starts =                                                                                \
            V##_AND(starts, V##_CMPEQ(V##_LOAD(data + (at) + literal_size - 1), literal_last)); \
      special = V##_OR(special, starts);                                                        \
    }                                                                                           \
    if (place_endings) {                                                                        \
      for (std::size_t k = 0; k < MarkEndings::max_marks; ++k) {                                \
        special = V##_OR(special, V##_CMPEQ(block, marks[k]));                                  \
      }                                                                                         \
    }                                                                                           \
    mask = static_cast<std::uint32_t>(V##_MOVEMASK(special));                                   \
  } while (false)

// Maps a block of bytes at a time and stores it; a block holding a byte that the step
// must handle is stored only up to that byte, which the scalar step then rewrites. The
// text is followed by the padding, so the last block is loaded whole too. Returns where
// it stopped.
#define BABYTALK_LETTER_BLOCKS(V)                                                              \
  BABYTALK_LETTER_FILTERS(V)                                                                   \
  /* The mapped block, and room for loads from anywhere in it; zeroed, so that no load         \
     reads unset bytes. */                                                                     \
  alignas(32) char mapped_copy[2 * V##_WIDTH] = {};                                            \
  std::size_t at = 0;                                                                          \
  while (at < size) {                                                                          \
    V##_VEC mapped;                                                                            \
    BABYTALK_LETTER_MAP(V, mapped, data + at);                                                 \
    V##_STORE(out, mapped);                                                                    \
    std::uint32_t mask;                                                                        \
    BABYTALK_LETTER_SPECIALS(V, mask, at);                                                     \
    const std::size_t left = size - at;                                                        \
    if (left < V##_WIDTH) mask &= (std::uint32_t{1} << left) - 1;                              \
    if (mask == 0) {                                                                           \
      const std::size_t done = std::min<std::size_t>(V##_WIDTH, left);                         \
      at += done;                                                                              \
      out += done;                                                                             \
      continue;                                                                                \
    }                                                                                          \
    /* The specials of the block are rewritten one by one; after each, the rest of the         \
       mapped block is stored again from a copy, rather than mapping it anew. */               \
    V##_STORE(mapped_copy, mapped);                                                            \
    const std::size_t block_at = at;                                                           \
    const std::size_t block_end = block_at + std::min<std::size_t>(V##_WIDTH, left);           \
    for (;;) {                                                                                 \
      const std::size_t special_at = block_at + static_cast<std::size_t>(__builtin_ctz(mask)); \
      out += special_at - at;                                                                  \
      at = step<place_endings>(text, special_at, out, endings);                                \
      if (at >= block_end) break;                                                              \
      mask &= ~std::uint32_t{0} << (at - block_at);                                            \
      V##_STORE(out, V##_LOAD(mapped_copy + (at - block_at)));                                 \
      if (mask == 0) {                                                                         \
        out += block_end - at;                                                                 \
        at = block_end;                                                                        \
        break;                                                                                 \
      }                                                                                        \
    }                                                                                          \
  }                                                                                            \
  out_end = out;                                                                               \
  return at;

// Maps and stores the text from `from` in blocks, up to `blocks` bytes or a block more.
#define BABYTALK_LETTER_MAPPED_BLOCKS(V, from, blocks)             \
  for (std::size_t done = 0; done < (blocks); done += V##_WIDTH) { \
    V##_VEC mapped;                                                \
    BABYTALK_LETTER_MAP(V, mapped, data + (from) + done);          \
    V##_STORE(out + done, mapped);                                 \
  }
// The same for a run of text: a short one in a fixed number of blocks, so that its
// length costs no branch. Reads and writes up to short_run bytes from both starts,
// within the padding.
#define BABYTALK_LETTER_MAPPED_RUN(V, from, run)        \
  do {                                                  \
    const std::size_t run_size = (run);                 \
    if (run_size > short_run) {                         \
      BABYTALK_LETTER_MAPPED_BLOCKS(V, from, run_size)  \
    } else {                                            \
      BABYTALK_LETTER_MAPPED_BLOCKS(V, from, short_run) \
    }                                                   \
    out += run_size;                                    \
  } while (false)

// The same scan in two steps over each stretch of the text: first the positions of the
// bytes the step must handle are found 64 at a time; then the runs between them are
// mapped and stored, a short run in a fixed number of blocks whatever its length, and
// the step rewrites each such byte. On long texts this beats stopping the block loop at
// every special byte, whose place no branch predictor can learn. Returns where it
// stopped: the end of the text.
#define BABYTALK_LETTER_STRETCHES(V)                                                             \
  BABYTALK_LETTER_FILTERS(V)                                                                     \
  const std::uint8_t* insertion_slots = insertion_slot_.data();                                  \
  const std::array<std::uint8_t, 256>* follower_texts = followers_.data();                       \
  const unsigned char* byte_map = map_.data();                                                   \
  const std::array<char, 16>* text_blocks = text_blocks_.data();                                 \
  const std::uint8_t* text_sizes = text_sizes_.data();                                           \
  const std::array<char, 16>& literal_block = literal_block_;                                    \
  const std::size_t literal_replacement_size = literal_replacement_.size();                      \
  std::array<std::uint32_t, letter_stretch + 4> specials;                                        \
  std::size_t from = 0;                                                                          \
  for (std::size_t stretch_at = 0; stretch_at < size; stretch_at += letter_stretch) {            \
    const std::size_t stretch_end = std::min(size, stretch_at + letter_stretch);                 \
    std::size_t count = 0;                                                                       \
    for (std::size_t at = stretch_at; at < stretch_end; at += 64) {                              \
      std::uint64_t mask = 0;                                                                    \
      for (std::size_t offset = 0; offset < 64; offset += V##_WIDTH) {                           \
        std::uint32_t block_mask;                                                                \
        BABYTALK_LETTER_SPECIALS(V, block_mask, at + offset);                                    \
        mask |= std::uint64_t{block_mask} << offset;                                             \
      }                                                                                          \
      if (stretch_end - at < 64) mask &= (std::uint64_t{1} << (stretch_end - at)) - 1;           \
      /* English has one such byte every 90 bytes or so. */                                      \
      count += positions_of<2>(mask, static_cast<std::uint32_t>(at - stretch_at),                \
                               specials.data() + count);                                         \
    }                                                                                            \
    /* Where the runs are short, blocks up to each run's end cost less than the fixed            \
       number. */                                                                                \
    const bool dense = count * dense_run > stretch_end - stretch_at;                             \
    for (std::size_t i = 0; i < count; ++i) {                                                    \
      const std::size_t special_at = stretch_at + specials[i];                                   \
      /* Inside what the step before rewrote. */                                                 \
      if (special_at < from) continue;                                                           \
      if (dense) {                                                                               \
        BABYTALK_LETTER_MAPPED_BLOCKS(V, from, special_at - from)                                \
        out += special_at - from;                                                                \
      } else {                                                                                   \
        BABYTALK_LETTER_MAPPED_RUN(V, from, special_at - from);                                  \
      }                                                                                          \
      if (common_shape && !place_endings) {                                                      \
        const std::size_t byte = byte_index(data[special_at]);                                   \
        const std::uint8_t slot = insertion_slots[byte];                                         \
        if (slot != 0) {                                                                         \
          /* What goes after the byte: an empty text where the next byte is a follower           \
             of another leading byte only, or where the text ends. */                            \
          const std::size_t k = special_at + 1 < size                                            \
                                    ? follower_texts[slot - 1][byte_index(data[special_at + 1])] \
                                    : 0;                                                         \
          *out = static_cast<char>(byte_map[byte]);                                              \
          std::memcpy(out + 1, text_blocks[k].data(), 16);                                       \
          out += 1 + text_sizes[k];                                                              \
          from = special_at + 1;                                                                 \
          continue;                                                                              \
        }                                                                                        \
        if (special_at + literal_size <= size) {                                                 \
          std::memcpy(out, literal_block.data(), 16);                                            \
          out += literal_replacement_size;                                                       \
          from = special_at + literal_size;                                                      \
          continue;                                                                              \
        }                                                                                        \
      }                                                                                          \
      from = step<place_endings>(text, special_at, out, endings);                                \
    }                                                                                            \
  }                                                                                              \
  BABYTALK_LETTER_MAPPED_RUN(V, from, size - from);                                              \
  out_end = out;                                                                                 \
  return size;

#define BABYTALK_SSE2_WIDTH 16
#define BABYTALK_SSE2_VEC __m128i
#define BABYTALK_SSE2_LOAD(p) _mm_loadu_si128(reinterpret_cast<const __m128i*>(p))
#define BABYTALK_SSE2_STORE(p, v) _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v)
#define BABYTALK_SSE2_SPLAT _mm_set1_epi8
#define BABYTALK_SSE2_CMPEQ _mm_cmpeq_epi8
#define BABYTALK_SSE2_AND _mm_and_si128
#define BABYTALK_SSE2_OR _mm_or_si128
#define BABYTALK_SSE2_ANDNOT _mm_andnot_si128
#define BABYTALK_SSE2_XOR _mm_xor_si128
#define BABYTALK_SSE2_ZERO _mm_setzero_si128
#define BABYTALK_SSE2_MOVEMASK _mm_movemask_epi8
#define BABYTALK_SSE2_SHIFT_RIGHT_16 _mm_srli_epi16
#define BABYTALK_SSE2_TABLE BABYTALK_SSE2_LOAD
// SSE2 has no byte lookup; its loops are built without nibble_map and never get here.
#define BABYTALK_SSE2_LOOKUP(table, index) (static_cast<void>(index), (table))
#define BABYTALK_AVX2_WIDTH 32
#define BABYTALK_AVX2_VEC __m256i
#define BABYTALK_AVX2_LOAD(p) _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p))
#define BABYTALK_AVX2_STORE(p, v) _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v)
#define BABYTALK_AVX2_SPLAT _mm256_set1_epi8
#define BABYTALK_AVX2_CMPEQ _mm256_cmpeq_epi8
#define BABYTALK_AVX2_AND _mm256_and_si256
#define BABYTALK_AVX2_OR _mm256_or_si256
#define BABYTALK_AVX2_ANDNOT _mm256_andnot_si256
#define BABYTALK_AVX2_XOR _mm256_xor_si256
#define BABYTALK_AVX2_ZERO _mm256_setzero_si256
#define BABYTALK_AVX2_MOVEMASK _mm256_movemask_epi8
#define BABYTALK_AVX2_SHIFT_RIGHT_16 _mm256_srli_epi16
#define BABYTALK_AVX2_TABLE(p) \
  _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)))
#define BABYTALK_AVX2_LOOKUP _mm256_shuffle_epi8

template <bool place_endings>
std::size_t FusedLetterScan::run_blocks(std::string_view text, char*& out_end,
                                        const MarkEndings* endings) const {
  constexpr bool nibble_map = false;
  constexpr bool common_shape = false;
  BABYTALK_LETTER_BLOCKS(BABYTALK_SSE2)
}

template <bool place_endings, bool nibble_map, bool common_shape>
__attribute__((target("avx2"))) std::size_t FusedLetterScan::run_blocks_avx2(
    std::string_view text, char*& out_end, const MarkEndings* endings) const {
  BABYTALK_LETTER_BLOCKS(BABYTALK_AVX2)
}

template <bool place_endings>
std::size_t FusedLetterScan::run_stretches(std::string_view text, char*& out_end,
                                           const MarkEndings* endings) const {
  constexpr bool nibble_map = false;
  constexpr bool common_shape = false;
  BABYTALK_LETTER_STRETCHES(BABYTALK_SSE2)
}

template <bool place_endings, bool nibble_map, bool common_shape>
__attribute__((target("avx2"))) std::size_t FusedLetterScan::run_stretches_avx2(
    std::string_view text, char*& out_end, const MarkEndings* endings) const {
  BABYTALK_LETTER_STRETCHES(BABYTALK_AVX2)
}
#else
template <bool place_endings>
std::size_t FusedLetterScan::run_blocks(std::string_view, char*&, const MarkEndings*) const {
  return 0;
}
#endif

std::size_t FusedLetterScan::run(std::string_view text, std::string& out) const {
  return run_scan<false>(text, out, nullptr);
}

std::size_t FusedLetterScan::run(std::string_view text, std::string& out,
                                 const MarkEndings& endings) const {
  return run_scan<true>(text, out, &endings);
}

template <bool place_endings>
std::size_t FusedLetterScan::run_scan(std::string_view text, std::string& out,
                                      const MarkEndings* endings) const {
  char* const begin = writable(out, max_output(text.size(), endings));
  char* end = begin;
  std::size_t at = 0;
#if defined(__SSE2__)
  const bool avx2 = vector_path_ && cpu_has_avx2();
  if (vector_path_ && text.size() > longest_text_for_blocks) {
    if (!avx2) {
      at = run_stretches<place_endings>(text, end, endings);
    } else if (common_shape_) {
      at = run_stretches_avx2<place_endings, true, true>(text, end, endings);
    } else if (nibble_map_) {
      at = run_stretches_avx2<place_endings, true, false>(text, end, endings);
    } else {
      at = run_stretches_avx2<place_endings, false, false>(text, end, endings);
    }
  } else if (vector_path_) {
    if (!avx2) {
      at = run_blocks<place_endings>(text, end, endings);
    } else if (common_shape_) {
      at = run_blocks_avx2<place_endings, true, true>(text, end, endings);
    } else if (nibble_map_) {
      at = run_blocks_avx2<place_endings, true, false>(text, end, endings);
    } else {
      at = run_blocks_avx2<place_endings, false, false>(text, end, endings);
    }
  }
#endif
  while (at < text.size()) at = step<place_endings>(text, at, end, endings);
  return static_cast<std::size_t>(end - begin);
}

}  // namespace babytalk
