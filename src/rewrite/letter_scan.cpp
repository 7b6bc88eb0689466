/*
 * Folds a list of rewrite rows into one left-to-right pass over a text. derive accepts byte maps,
 * then insertions after a leading byte, then at most one literal, and checks that insertions and
 * literal cannot match bytes an earlier row wrote; otherwise it gives nullopt. step is the scalar
 * rule for one position. Where the filters fit, block loops copy mapped bytes in bulk and hand the
 * special positions to step, so both routes share its decisions. places_endings must hold before a
 * run with endings.
 */
#include "rewrite/letter_scan.hpp"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "rewrite/literal_search.hpp"

namespace babytalk {
namespace {

// Rows accepted here can share one 256-entry table: they match a single byte and write exactly
// one, so no position shifts. A one-byte literal replaced by two bytes fails the size test, but
// may still serve as the final literal in derive.
bool is_byte_map(const CompiledRule& row) {
  const auto& replacement = row.fixed_replacement();
  if (!replacement || replacement->size() != 1) return false;
  return row.shape() == CompiledRule::Shape::byte_set ||
         (row.shape() == CompiledRule::Shape::literal && row.literal().size() == 1);
}

// Expects a row that is_byte_map accepted: taking the front of the literal relies on it having one
// byte.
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

// Bytes that the map neither changes nor produces from another byte.
ByteSet untouched_by(const std::array<unsigned char, 256>& map) {
  ByteSet touched;
  for (std::size_t b = 0; b < 256; ++b) {
    if (map[b] != b) {
      touched.set(b);
      // The image counts as touched too: after a map of a to b, a b in the mapped text may stand
      // for an a in the input, so testing input bytes for b would miss it.
      touched.set(map[b]);
    }
  }
  return ~touched;
}

}  // namespace

// Duplicate marks collapse in the set. Marks beyond max_marks stay in marks and is_mark but do not
// reach mark_list, which is all the block filter compares with; places_endings refuses such a set.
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
  // The filter compares a block with the whole list, so a spare place holding some other byte
  // would send that byte to step for nothing. With room for three, the marks . and ! give ! . !
  // because the listing goes in byte order.
  for (std::size_t k = listed; k < max_marks && listed > 0; ++k) mark_list[k] = mark_list[0];
}

// One index walks the rows through three stages, so their order decides what fits: a byte-set row
// placed after an insertion row is taken by no later stage, and the result is nullopt.
std::optional<FusedLetterScan> FusedLetterScan::derive(const std::vector<CompiledRule>& rows) {
  FusedLetterScan scan;
  for (std::size_t b = 0; b < 256; ++b) scan.map_[b] = static_cast<unsigned char>(b);
  std::size_t row = 0;
  for (; row < rows.size() && is_byte_map(rows[row]); ++row) {
    const ByteSet from = mapped_from(rows[row]);
    const auto to = static_cast<unsigned char>(rows[row].fixed_replacement()->front());
    // Changes the images, not the source bytes, which composes the rows in order. With a to b and
    // then b to c, the entry of a goes a, b, c; with the two rows swapped it ends at b.
    for (auto& image : scan.map_) {
      if (from.test(image)) image = to;
    }
  }
  std::vector<Insertion> insertions;
  for (; row < rows.size() && rows[row].shape() == CompiledRule::Shape::literal_then_class &&
         rows[row].literal().size() == 1;
       ++row) {
    const char after = rows[row].literal().front();
    const auto kept = rows[row].text_before_capture();
    // The text written before the captured byte must begin with the leading byte, so that the row
    // purely inserts. A row led by n that writes ny before the capture is kept as the insertion of
    // y after n.
    if (!kept || kept->empty() || kept->front() != after) return std::nullopt;
    insertions.push_back({after, rows[row].byte_class(), kept->substr(1)});
  }
  if (row < rows.size() && rows[row].shape() == CompiledRule::Shape::literal &&
      rows[row].fixed_replacement()) {
    scan.literal_ = rows[row].literal();
    scan.literal_replacement_ = *rows[row].fixed_replacement();
    ++row;
  }
  // Taken once the map is complete: the checks below need the bytes that mean the same in the
  // input as after the whole map.
  const ByteSet fixed = untouched_by(scan.map_);
  // A row left over does not fit the three stages. accept_insertions has to run before
  // accept_literal, which reads the leading and inserted bytes it collects.
  if (row != rows.size() || !scan.accept_insertions(insertions, fixed) ||
      !scan.accept_literal(fixed)) {
    return std::nullopt;
  }
  // Reads the slots and follower tables that accept_insertions filled, so it has to come after the
  // checks.
  scan.prepare_vector_filters();
  return scan;
}

// Checks the rows first and builds the tables after. A false return may leave members partly
// filled, which does no harm because derive then drops the scan.
bool FusedLetterScan::accept_insertions(const std::vector<Insertion>& insertions,
                                        const ByteSet& fixed) {
  ByteSet classes;
  for (const Insertion& insertion : insertions) {
    const std::size_t after = byte_index(insertion.after);
    // If a leading byte followed itself, one byte could end a match and start the next, while the
    // scan looks at each position on its own. It must also be fixed, so that finding it in the
    // input equals finding it in the mapped text.
    if (insertion.followers.test(after) || !fixed.test(after)) return false;
    // step tests the next byte as it stands in the input. That equals testing its mapped form only
    // if no follower is changed by the map or produced by it.
    if ((insertion.followers & ~fixed).any()) return false;
    leader_bytes_.set(after);
    classes |= insertion.followers;
    inserted_bytes_ |= bytes_of(insertion.text);
  }
  // Inserted text must not create matches for other rows. If one row inserted y and another had y
  // as its leading byte, running the rows in turn could match the new y, but the scan reads the
  // input alone and would miss it.
  if ((inserted_bytes_ & (leader_bytes_ | classes)).any()) return false;
  // An insertion of nothing changes nothing; leaving it out keeps it from shadowing a
  // later row with the same leading byte.
  for (const Insertion& insertion : insertions) {
    if (insertion.text.empty()) continue;
    // Slots and text indexes are stored in one byte as 1 plus the position, with 0 for none, so
    // 255 is the largest that fits.
    if (texts_.size() == 255 || followers_.size() == 255) return false;
    // Rows with the same leading byte share one follower table; the first of them creates it.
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
      // The earliest row keeps a follower that several rows name. Once it has inserted its text,
      // the leading byte is followed by an inserted byte, which is in no class, so a later row
      // would not match there either.
      if (insertion.followers.test(next) && text == 0)
        text = static_cast<std::uint8_t>(texts_.size());
    }
  }
  return true;
}

bool FusedLetterScan::accept_literal(const ByteSet& fixed) const {
  if (literal_.empty()) return true;
  const ByteSet bytes = bytes_of(literal_);
  // With these bytes fixed, not inserted and not leading, the literal stands in the rewritten text
  // exactly where it stands in the input: no map creates or destroys it and no insertion splits
  // it.
  return (bytes & ~fixed).none() && (bytes & (leader_bytes_ | inserted_bytes_)).none();
}

void FusedLetterScan::prepare_vector_filters() {
#if defined(__SSE2__)
  std::size_t changes = 0;
  std::size_t leaders = 0;
  for (std::size_t b = 0; b < 256; ++b) {
    const auto byte = static_cast<char>(b);
    if (map_[b] != b) {
      // More changed bytes than the filter has places. Returning here skips setting vector_path_
      // below, so the half-filled arrays are not put to use.
      if (changes == max_map_changes) return;
      map_from_[changes] = byte;
      // Stored as an xor so that a block is mapped without a branch: the comparison result masks
      // the flip, and bytes that do not match are xored with 0.
      map_flip_[changes++] = static_cast<char>(map_[b] ^ b);
    }
    if (insertion_slot_[b] != 0) {
      if (leaders == max_leaders) return;
      leaders_[leaders++] = byte;
    }
  }
  // Unused places repeat a real entry (or flip nothing), so the loops can run in full.
  for (std::size_t k = leaders; k < max_leaders && leaders > 0; ++k) leaders_[k] = leaders_[0];
  has_leaders_ = leaders > 0;
  ByteSet folded;
  for (const auto& table : followers_) {
    for (std::size_t next = 0; next < 256; ++next) {
      // Setting bit 0x20 joins the two cases of a letter: A (0x41) and a (0x61) both become 0x61
      // and take one place. Other pairs join as well, which costs at most a needless step, since
      // step looks up the exact byte.
      if (table[next] != 0) folded.set(next | 0x20);
    }
  }
  std::size_t followers = 0;
  // With too many folded followers the loop does not run and followers stays 0. The filter then
  // flags each leading byte whatever comes next, and step decides.
  for (std::size_t b = 0; b < 256 && folded.count() <= max_followers; ++b) {
    if (folded.test(b)) folded_followers_[followers++] = static_cast<char>(b);
  }
  for (std::size_t k = followers; k < max_followers && followers > 0; ++k) {
    folded_followers_[k] = folded_followers_[0];
  }
  filter_followers_ = followers > 0;
  // The loads at the last byte of the text reach furthest: the next-byte load ends 32 bytes past
  // the text with 32-byte blocks, and the load for the last literal byte ends literal size plus 30
  // past it. Both must stay inside the padding.
  vector_path_ = literal_.size() + 32 <= padding;
#endif
}

bool FusedLetterScan::places_endings(const MarkEndings& endings) const {
  if (endings.marks.none() || endings.marks.count() > MarkEndings::max_marks) return false;
  // A mark must not be changed, created or consumed by the rows. It may still be a follower: the
  // insertion is written with the leading byte, and the ending and the mark come after it.
  const ByteSet rewritten = ~untouched_by(map_) | leader_bytes_ | inserted_bytes_ |
                            bytes_of(literal_) | bytes_of(literal_replacement_);
  return (endings.marks & rewritten).none();
}

// An upper bound found by charging each input byte with the worst case. A position takes just one
// of the branches of step, so the largest of the three rates is enough, not their sum.
std::size_t FusedLetterScan::max_output(std::size_t size, const MarkEndings* endings) const {
  std::size_t per_byte = 1 + longest_text_;
  if (endings != nullptr) per_byte = std::max(per_byte, 1 + endings->longest);
  if (!literal_.empty()) {
    // Rounded up, as the literal's bytes share its replacement: 3 bytes replaced by 7 give (7 + 2)
    // / 3 = 3 per byte, so 9 covers 7.
    per_byte =
        std::max(per_byte, (literal_replacement_.size() + literal_.size() - 1) / literal_.size());
  }
  return size * per_byte;
}

inline bool FusedLetterScan::literal_at(std::string_view text, std::size_t at) const {
  // Needs at no greater than the text size, or the subtraction wraps. It also turns down a
  // candidate from the block filter whose tail lies in the padding.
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
  // place_endings is a template constant, so without endings the null pointer is not read.
  if (place_endings && endings->is_mark[byte_index(text[at])]) {
    // One draw for each mark, made as the scan reaches it, so the draws follow text order.
    put(out, endings->draw());
    *out++ = text[at];
    return at + 1;
  }
  // Trying the literal before the map loses nothing: its bytes are unchanged by the map and lead
  // no insertion.
  if (!literal_.empty() && literal_at(text, at)) {
    put(out, literal_replacement_);
    return at + literal_.size();
  }
  const std::size_t byte = byte_index(text[at]);
  *out++ = static_cast<char>(map_[byte]);
  const std::uint8_t slot = insertion_slot_[byte];
  // The last byte of the text has no follower, so nothing is inserted after it; without the size
  // test a padding byte would be taken for one.
  if (slot != 0 && at + 1 < text.size()) {
    const std::uint8_t inserted = followers_[slot - 1][byte_index(text[at + 1])];
    if (inserted != 0) {
      put(out, texts_[inserted - 1u]);
    }
  }
  // The follower is looked at but not consumed, so it can itself be a leading byte, a mark or the
  // start of the literal.
  return at + 1;
}

// Maps a block of bytes at a time and stores it; a block holding a byte that may start
// the literal or be followed by an insertion is stored only up to that byte, which the
// scalar step then handles. The text is followed by the padding, so the last block is
// loaded whole too and only its bytes inside the text count. Returns where it stopped.
// The same loop is written twice, for 16-byte SSE2 and 32-byte AVX2 blocks.
#if defined(__SSE2__)
#define BABYTALK_LETTER_BLOCKS(WIDTH, VEC, LOAD, STORE, SPLAT, CMPEQ, AND, OR, XOR, ZERO,      \
                               MOVEMASK)                                                       \
  /* Everything the loop reads is copied to locals first: stores through out may alias         \
     any member, which would force reloads. */                                                 \
  const char* data = text.data();                                                              \
  const std::size_t size = text.size();                                                        \
  const std::size_t literal_size = literal_.size();                                            \
  const VEC lower = SPLAT(0x20);                                                               \
  const VEC literal_first = SPLAT(literal_size > 0 ? literal_[0] : 0);                         \
  const VEC literal_second = SPLAT(literal_size > 1 ? literal_[1] : 0);                        \
  const VEC literal_last = SPLAT(literal_size > 0 ? literal_.back() : 0);                      \
  VEC map_from[max_map_changes];                                                               \
  VEC map_flip[max_map_changes];                                                               \
  for (std::size_t k = 0; k < max_map_changes; ++k) {                                          \
    map_from[k] = SPLAT(map_from_[k]);                                                         \
    map_flip[k] = SPLAT(map_flip_[k]);                                                         \
  }                                                                                            \
  VEC leaders[max_leaders];                                                                    \
  for (std::size_t k = 0; k < max_leaders; ++k) leaders[k] = SPLAT(leaders_[k]);               \
  VEC followers[max_followers];                                                                \
  for (std::size_t k = 0; k < max_followers; ++k) followers[k] = SPLAT(folded_followers_[k]);  \
  VEC marks[MarkEndings::max_marks];                                                           \
  for (std::size_t k = 0; k < MarkEndings::max_marks; ++k) {                                   \
    marks[k] = SPLAT(place_endings ? endings->mark_list[k] : 0);                               \
  }                                                                                            \
  /* The mapped block, and room for loads from anywhere in it; zeroed, so that no load         \
     reads unset bytes. */                                                                     \
  alignas(32) char mapped_copy[2 * (WIDTH)] = {};                                              \
  const bool has_leaders = has_leaders_;                                                       \
  const bool filter_followers = filter_followers_;                                             \
  std::size_t at = 0;                                                                          \
  while (at < size) {                                                                          \
    const VEC block = LOAD(data + at);                                                         \
    const VEC next = LOAD(data + at + 1);                                                      \
    VEC mapped = block;                                                                        \
    for (std::size_t k = 0; k < max_map_changes; ++k) {                                        \
      mapped = XOR(mapped, AND(CMPEQ(block, map_from[k]), map_flip[k]));                       \
    }                                                                                          \
    STORE(out, mapped);                                                                        \
    VEC special = ZERO();                                                                      \
    if (has_leaders) {                                                                         \
      for (std::size_t k = 0; k < max_leaders; ++k) {                                          \
        special = OR(special, CMPEQ(block, leaders[k]));                                       \
      }                                                                                        \
      if (filter_followers) {                                                                  \
        const VEC folded = OR(next, lower);                                                    \
        VEC follows = ZERO();                                                                  \
        for (std::size_t k = 0; k < max_followers; ++k) {                                      \
          follows = OR(follows, CMPEQ(folded, followers[k]));                                  \
        }                                                                                      \
        special = AND(special, follows);                                                       \
      }                                                                                        \
    }                                                                                          \
    if (literal_size > 0) {                                                                    \
      VEC starts = CMPEQ(block, literal_first);                                                \
      if (literal_size > 1) starts = AND(starts, CMPEQ(next, literal_second));                 \
      if (literal_size > 2)                                                                    \
        starts = AND(starts, CMPEQ(LOAD(data + at + literal_size - 1), literal_last));         \
      special = OR(special, starts);                                                           \
    }                                                                                          \
    if (place_endings) {                                                                       \
      for (std::size_t k = 0; k < MarkEndings::max_marks; ++k) {                               \
        special = OR(special, CMPEQ(block, marks[k]));                                         \
      }                                                                                        \
    }                                                                                          \
    const std::size_t left = size - at;                                                        \
    auto mask = static_cast<std::uint32_t>(MOVEMASK(special));                                 \
    if (left < WIDTH) mask &= (std::uint32_t{1} << left) - 1;                                  \
    if (mask == 0) {                                                                           \
      const std::size_t done = std::min<std::size_t>(WIDTH, left);                             \
      at += done;                                                                              \
      out += done;                                                                             \
      continue;                                                                                \
    }                                                                                          \
    /* The specials of the block are rewritten one by one; after each, the rest of the         \
       mapped block is stored again from a copy, rather than mapping it anew. */               \
    STORE(mapped_copy, mapped);                                                                \
    const std::size_t block_at = at;                                                           \
    const std::size_t block_end = block_at + std::min<std::size_t>(WIDTH, left);               \
    for (;;) {                                                                                 \
      const std::size_t special_at = block_at + static_cast<std::size_t>(__builtin_ctz(mask)); \
      out += special_at - at;                                                                  \
      at = step<place_endings>(text, special_at, out, endings);                                \
      if (at >= block_end) break;                                                              \
      mask &= ~std::uint32_t{0} << (at - block_at);                                            \
      STORE(out, LOAD(mapped_copy + (at - block_at)));                                         \
      if (mask == 0) {                                                                         \
        out += block_end - at;                                                                 \
        at = block_end;                                                                        \
        break;                                                                                 \
      }                                                                                        \
    }                                                                                          \
  }                                                                                            \
  return at;

#define BABYTALK_LOAD128(p) _mm_loadu_si128(reinterpret_cast<const __m128i*>(p))
// Unaligned forms are needed: after a special byte, the positions in the text and in the output
// move on by arbitrary amounts.
#define BABYTALK_STORE128(p, v) _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v)
#define BABYTALK_LOAD256(p) _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p))
#define BABYTALK_STORE256(p, v) _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v)

// Bits of the mask are special positions, taken lowest first. step may write more or fewer bytes
// than it reads, so the mapped rest of the block is stored again at the new output position, and
// bits below the new text position are cleared because step has consumed them.
template <bool place_endings>
std::size_t FusedLetterScan::run_blocks(std::string_view text, char*& out,
                                        const MarkEndings* endings) const {
  // A literal may run over the end of a block: three bytes starting at offset 14 make step return
  // offset 17, the inner loop ends, and the next block is loaded from there. In a last block with
  // 5 bytes left, the mask is cut with 31, so padding bytes are not rewritten.
  BABYTALK_LETTER_BLOCKS(16, __m128i, BABYTALK_LOAD128, BABYTALK_STORE128, _mm_set1_epi8,
                         _mm_cmpeq_epi8, _mm_and_si128, _mm_or_si128, _mm_xor_si128,
                         _mm_setzero_si128, _mm_movemask_epi8)
}

// The attribute builds this one function for AVX2, so it may be called only after cpu_has_avx2 has
// said yes; elsewhere its instructions would fault.
template <bool place_endings>
__attribute__((target("avx2"))) std::size_t FusedLetterScan::run_blocks_avx2(
    std::string_view text, char*& out, const MarkEndings* endings) const {
  BABYTALK_LETTER_BLOCKS(32, __m256i, BABYTALK_LOAD256, BABYTALK_STORE256, _mm256_set1_epi8,
                         _mm256_cmpeq_epi8, _mm256_and_si256, _mm256_or_si256, _mm256_xor_si256,
                         _mm256_setzero_si256, _mm256_movemask_epi8)
}
#else
template <bool place_endings>
std::size_t FusedLetterScan::run_blocks(std::string_view, char*&, const MarkEndings*) const {
  // Zero means that no byte was handled, and out has not moved.
  return 0;
}
#endif

std::size_t FusedLetterScan::run(std::string_view text, std::string& out) const {
  return run_scan<false>(text, out, nullptr);
}

// Requires that places_endings accepted these endings; the scan does not check it again.
std::size_t FusedLetterScan::run(std::string_view text, std::string& out,
                                 const MarkEndings& endings) const {
  return run_scan<true>(text, out, &endings);
}

template <bool place_endings>
std::size_t FusedLetterScan::run_scan(std::string_view text, std::string& out,
                                      const MarkEndings* endings) const {
  // The bound covers the bytes that count. The block loop stores whole blocks, so it may also
  // write past the final end, by less than one block.
  char* const begin = writable(out, max_output(text.size(), endings));
  char* end = begin;
  std::size_t at = 0;
#if defined(__SSE2__)
  // The block loops run to the end of the text, short last block included, so the scalar loop
  // below finds work only when they were not taken.
  if (vector_path_) {
    at = cpu_has_avx2() ? run_blocks_avx2<place_endings>(text, end, endings)
                        : run_blocks<place_endings>(text, end, endings);
  }
#endif
  while (at < text.size()) at = step<place_endings>(text, at, end, endings);
  // The result is the length of the rewritten text at the start of out; out is not cut to it here.
  return static_cast<std::size_t>(end - begin);
}

}  // namespace babytalk
