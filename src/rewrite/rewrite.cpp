#include "rewrite/rewrite.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "rewrite/kernels/bit_positions.hpp"
#include "rewrite/passes/engine_plan.hpp"
#include "rewrite/passes/row_stream.hpp"
#include "rewrite/passes/rule_chain.hpp"
#include "rewrite/plans/compiled_rule.hpp"
#include "rewrite/plans/literal_search.hpp"

namespace babytalk {
namespace {

bool is_mark(char c) {
  return c == '.' || c == '!' || c == '?';
}

// A space and an ending: what goes before a mark and at the end of a text. Kept joined
// so that each costs one append, and also in a block of 16 bytes that the ending pass
// copies with one 16-byte store. After the endings comes an empty entry, `none`, for an
// event that takes no ending.
struct SpacedEndings {
  static constexpr std::size_t block = 16;
  static constexpr std::size_t none = endings.size();
  std::array<std::string, endings.size() + 1> texts;
  std::array<std::array<char, block>, endings.size() + 1> blocks{};
  std::size_t longest = 0;

  SpacedEndings() {
    for (std::size_t k = 0; k < endings.size(); ++k) {
      texts[k] = ' ' + endings[k];
      longest = std::max(longest, texts[k].size());
      std::memcpy(blocks[k].data(), texts[k].data(), std::min(block, texts[k].size()));
    }
  }

  bool fit_blocks() const { return longest <= block; }
};

const SpacedEndings& spaced_endings() {
  static const SpacedEndings spaced;
  return spaced;
}

// One rand() draw: the index of the next ending.
std::size_t draw_ending() {
  return static_cast<std::size_t>(std::rand()) % endings.size();
}

const std::string& random_spaced_ending() {
  return spaced_endings().texts[draw_ending()];
}

// The tables compiled once, on first use.
struct Engine : EnginePlan {
  Engine()
      : EnginePlan(word_rules, letter_rules,
                   MarkEndings(".!?", spaced_endings().longest, random_spaced_ending)) {}

  // The compiled form of a table row, or nullptr when rule is not one.
  const CompiledRule* compiled_row(const RewriteRule& rule) const {
    if (const auto* row = row_in(word_rules, words, rule)) return row;
    return row_in(letter_rules, letters, rule);
  }

 private:
  template <std::size_t rows>
  static const CompiledRule* row_in(const std::array<RewriteRule, rows>& table,
                                    const RuleChain& chain, const RewriteRule& rule) {
    for (std::size_t row = 0; row < rows; ++row) {
      if (&table[row] == &rule) return &chain.rows()[row];
    }
    return nullptr;
  }
};

const Engine& engine() {
  static const Engine compiled;
  return compiled;
}

}  // namespace

const EnginePlan& engine_plan() {
  return engine();
}

namespace {

// The sentence marks, and with newlines the '\n's too, among the 16 bytes at data, one
// bit each.
template <bool newlines>
unsigned events_in_block(const char* data) {
#if defined(__SSE2__)
  const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data));
  __m128i events = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(block, _mm_set1_epi8('.')),
                                             _mm_cmpeq_epi8(block, _mm_set1_epi8('!'))),
                                _mm_cmpeq_epi8(block, _mm_set1_epi8('?')));
  if (newlines) events = _mm_or_si128(events, _mm_cmpeq_epi8(block, _mm_set1_epi8('\n')));
  return static_cast<unsigned>(_mm_movemask_epi8(events));
#else
  unsigned mask = 0;
  for (unsigned i = 0; i < 16; ++i) {
    mask |= static_cast<unsigned>(is_mark(data[i]) || (newlines && data[i] == '\n')) << i;
  }
  return mask;
#endif
}

// The same among the 64 bytes at data; only the first size bytes count.
template <bool newlines>
std::uint64_t events_in_window(const char* data, std::size_t size) {
  std::uint64_t mask = 0;
  for (unsigned block = 0; block < 4; ++block) {
    mask |= std::uint64_t{events_in_block<newlines>(data + 16 * block)} << (16 * block);
  }
  return size < 64 ? mask & ((std::uint64_t{1} << size) - 1) : mask;
}

#if defined(__SSE2__)
// The event bytes by their low half: each has a low half of its own, so a table that
// holds, for each low half, the one event byte with it (or a byte with another low half,
// which no byte looked up there equals) finds them all with one lookup and one compare.
// A byte with its top bit set looks up 0, which it does not equal either.
template <bool newlines>
constexpr std::array<char, 16> event_table() {
  std::array<char, 16> table{};
  for (std::size_t low = 0; low < 16; ++low) table[low] = static_cast<char>(low ^ 1);
  for (const char event : {'.', '!', '?', '\n'}) {
    if (event != '\n' || newlines) table[static_cast<std::size_t>(event & 15)] = event;
  }
  return table;
}
static_assert(('.' & 15) != ('!' & 15) && ('.' & 15) != ('?' & 15) && ('!' & 15) != ('?' & 15) &&
                  ('\n' & 15) != ('.' & 15) && ('\n' & 15) != ('!' & 15) &&
                  ('\n' & 15) != ('?' & 15),
              "every event byte has a low half of its own");

// The same with two 32-byte AVX2 blocks.
template <bool newlines>
__attribute__((target("avx2"))) std::uint64_t events_in_window_avx2(const char* data,
                                                                    std::size_t size) {
  static constexpr std::array<char, 16> table = event_table<newlines>();
  const __m256i lookup =
      _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(table.data())));
  std::uint64_t mask = 0;
  for (unsigned block = 0; block < 2; ++block) {
    const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + 32 * block));
    const __m256i events = _mm256_cmpeq_epi8(_mm256_shuffle_epi8(lookup, bytes), bytes);
    mask |= std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(events))} << (32 * block);
  }
  return size < 64 ? mask & ((std::uint64_t{1} << size) - 1) : mask;
}

template <bool newlines>
__attribute__((target("avx2"))) std::size_t find_events_avx2(std::string_view text,
                                                             std::size_t from, std::size_t to,
                                                             std::uint32_t* positions) {
  std::size_t count = 0;
  // English has a mark every 70 to 140 bytes (prose, or notes full of dotted names and
  // numbers): most windows of 64 have none, one or two.
  const auto list = [&](std::size_t at, std::size_t size) __attribute__((target("avx2"))) {
    count += positions_of<2>(events_in_window_avx2<newlines>(text.data() + at, size),
                             static_cast<std::uint32_t>(at - from), positions + count);
  };
  // The whole windows first: they need no mask for the end.
  std::size_t at = from;
  for (; to - at >= 64; at += 64) list(at, 64);
  if (at < to) list(at, to - at);
  return count;
}
#endif

// Writes the positions of the sentence marks (and with newlines the '\n's) in
// text[from, to), counted from `from`, to positions, which has room for to - from + 4
// entries, and returns their count.
template <bool newlines>
std::size_t find_events(std::string_view text, std::size_t from, std::size_t to,
                        std::uint32_t* positions) {
#if defined(__SSE2__)
  if (cpu_has_avx2()) return find_events_avx2<newlines>(text, from, to, positions);
#endif
  std::size_t count = 0;
  for (std::size_t at = from; at < to; at += 64) {
    count += positions_of<2>(events_in_window<newlines>(text.data() + at, to - at),
                             static_cast<std::uint32_t>(at - from), positions + count);
  }
  return count;
}

// Writes the ending pass over text to out from `written` on, and returns where it ends:
// an ending before every mark and, with lines (text being whole lines, each ended by
// '\n'), each line's end-of-text ending before its '\n', whose end in out then goes to
// line_ends. Without lines the text's own end-of-text ending is left to the caller. The
// text must have the padding after it. The marks and newlines of a stretch of text are
// found first, and their endings drawn; then the run before each is copied, in eight
// 16-byte steps when it is at most 128 bytes long (most are), then its ending and the
// byte itself. out only grows, and is kept long enough for the steps' overrun: what lies
// past the end returned is left over, so that a buffer reused for many texts is not
// cleared for each.
template <bool lines>
std::size_t write_with_endings(std::string_view text, std::string& out, std::size_t written,
                               std::vector<std::size_t>* line_ends) {
  constexpr std::size_t step = 16;
  constexpr std::size_t stretch = 4096;
  const SpacedEndings& spaced = spaced_endings();
  const std::size_t most_per_event = short_run + std::max(step, spaced.longest) + 1;
  const auto events_from = [&](std::size_t at, std::uint32_t* events) {
    return find_events<lines>(text, at, std::min(at + stretch, text.size()), events);
  };
  std::array<std::uint32_t, stretch + 4> events;
  static_assert(SpacedEndings::none <= 255, "an ending's index fits in a byte");
  std::array<std::uint8_t, stretch + 4> drawn;
  std::size_t count = events_from(0, events.data());
  // Most short texts have no mark at all (a batch of lines always has its newlines).
  if (count == 0 && text.size() <= stretch) {
    out.replace(written, std::string::npos, text);
    return written + text.size();
  }
  const auto make_room = [&](std::size_t bytes) {
    if (out.size() - written < bytes) grow_buffer(out, written + bytes);
  };
  // A first guess that holds an ending every 64 bytes; denser events grow it.
  make_room(text.size() + text.size() / 16 + most_per_event);
  const char* data = text.data();
  // A line that ends in a mark has had its ending before it; an empty line ends right
  // after the '\n' before it.
  const auto takes_ending = [&](std::size_t event) {
    return !lines || data[event] != '\n' || event == 0 || !is_mark(data[event - 1]);
  };
  std::size_t from = 0;
  for (std::size_t stretch_at = 0; stretch_at < text.size(); stretch_at += stretch) {
    if (stretch_at > 0) count = events_from(stretch_at, events.data());
    // The stretch's endings are drawn, in text order, before any of it is written: each
    // draw takes the generator's lock, whose atomic steps wait until every pending store
    // is done, and here few are pending.
    for (std::size_t i = 0; i < count; ++i) {
      drawn[i] = static_cast<std::uint8_t>(
          takes_ending(stretch_at + events[i]) ? draw_ending() : SpacedEndings::none);
    }
    if (count == 0) continue;
    // Room for the stretch once: its text up to its last event, an ending before each
    // event, and the overrun of the last steps.
    const std::size_t last_event = stretch_at + events[count - 1];
    make_room(last_event + 1 - from + count * spaced.longest + most_per_event);
    char* const start = out.data() + written;
    char* to = start;
    for (std::size_t i = 0; i < count; ++i) {
      const std::size_t event = stretch_at + events[i];
      copy_run(to, data + from, event - from);
      to += event - from;
      const std::size_t k = drawn[i];
      if (spaced.fit_blocks()) {
        std::memcpy(to, spaced.blocks[k].data(), step);
      } else {
        std::memcpy(to, spaced.texts[k].data(), spaced.texts[k].size());
      }
      to += spaced.texts[k].size();
      const char byte = data[event];
      *to++ = byte;
      from = event + 1;
      if (lines && byte == '\n')
        line_ends->push_back(written + static_cast<std::size_t>(to - start));
    }
    written += static_cast<std::size_t>(to - start);
  }
  const std::size_t rest = text.size() - from;
  make_room(rest + step);
  copy_with_overrun(out.data() + written, data + from, rest);
  return written + rest;
}

void append_with_mark_endings(std::string_view text, std::string& out) {
  out.resize(write_with_endings<false>(text, out, out.size(), nullptr));
}

void append_end_ending(std::string& out) {
  out += random_spaced_ending();
}

// The word pass (unless skipped) and the letter pass on text, which must be followed by
// the padding; with place_endings, the letter pass puts the endings before the marks too.
std::string_view rewrite_padded_words_and_letters(std::string_view text, bool skip_words,
                                                  bool place_endings, ScratchPair scratch) {
  const Engine& compiled = engine();
  if (!skip_words) text = compiled.words.run(text, scratch);
  if (place_endings) return compiled.letters.run(text, scratch, compiled.mark_endings);
  return compiled.letters.run(text, scratch);
}

// The same on a padded copy of text.
std::string_view rewrite_words_and_letters(std::string_view text, bool skip_words,
                                           bool place_endings, ScratchPair scratch) {
  return rewrite_padded_words_and_letters(padded_copy(text, scratch.first), skip_words,
                                          place_endings, scratch);
}

// From this length on, a text is rewritten where it lies up to a split point near its
// end, and only the rest is copied: the bytes after the split point stand in for the
// padding, which saves copying the whole text first.
constexpr std::size_t shortest_text_rewritten_in_place = 4096;
// How far before the padding at the end a split point is looked for.
constexpr std::size_t split_search = 1024;

}  // namespace

std::string apply_rule(std::string text, const RewriteRule& rule) {
  std::optional<CompiledRule> own;
  const CompiledRule* compiled = engine().compiled_row(rule);
  if (compiled == nullptr) compiled = &own.emplace(rule);
  std::string padded;
  std::string out;
  std::size_t size = 0;
  if (!compiled->apply(padded_copy(text, padded), out, size)) return text;
  out.resize(size);
  return out;
}

std::string replace_words(std::string text) {
  std::string first;
  std::string second;
  return std::string(engine().words.run(padded_copy(text, first), {first, second}));
}

std::string add_endings(std::string text) {
  std::string padded;
  std::string out;
  append_with_mark_endings(padded_copy(text, padded), out);
  if (out.empty() || !is_mark(out.back())) append_end_ending(out);
  return out;
}

std::string rewrite_text(std::string text, bool skip_words, bool skip_endings) {
  thread_local Rewriter with_words(false, false);
  thread_local Rewriter without_words(true, false);
  thread_local Rewriter with_words_no_endings(false, true);
  thread_local Rewriter without_words_no_endings(true, true);
  Rewriter& rewriter = skip_endings
                           ? (skip_words ? without_words_no_endings : with_words_no_endings)
                           : (skip_words ? without_words : with_words);
  std::string out;
  rewriter.rewrite(text, out);
  return out;
}

Rewriter::Rewriter(bool skip_words, bool skip_endings)
    : skip_words_(skip_words), skip_endings_(skip_endings) {}

Rewriter::~Rewriter() = default;
Rewriter::Rewriter(Rewriter&&) noexcept = default;
Rewriter& Rewriter::operator=(Rewriter&&) noexcept = default;

void Rewriter::rewrite(std::string_view text, std::string& out) {
  feed(text, out);
  finish(out);
}

// Up to this size the letter pass places the endings itself, which saves the fixed cost
// of a second pass; on longer texts the block scan runs faster without stopping at every
// mark, and a separate pass that finds the marks 64 bytes at a time wins.
constexpr std::size_t longest_text_with_placed_endings = 256;

void Rewriter::feed(std::string_view piece, std::string& out) {
  if (streaming_) {
    stream(piece, out);
    return;
  }
  if (piece.size() >= shortest_text_rewritten_in_place) piece = feed_body_in_place(piece, out);
  const bool place_endings = !skip_endings_ && engine().letters_place_endings &&
                             piece.size() <= longest_text_with_placed_endings;
  const std::string_view text =
      rewrite_words_and_letters(piece, skip_words_, place_endings, {scratch_, spare_});
  append_piece(text, place_endings, out);
}

std::string_view Rewriter::feed_body_in_place(std::string_view piece, std::string& out) {
  const std::size_t search_from = piece.size() - padding - split_search;
  const std::size_t split = split_point(piece.substr(search_from, split_search));
  if (split == 0) return piece;
  const std::string_view body = piece.substr(0, search_from + split);
  // Room for the rest as well, so that appending it does not move the body's rewrite
  // (the rewrite of English text is about as long as the text).
  out.reserve(out.size() + piece.size() + piece.size() / 8);
  append_piece(rewrite_padded_words_and_letters(body, skip_words_, false, {scratch_, spare_}),
               false, out);
  return piece.substr(body.size());
}

void Rewriter::append_piece(std::string_view rewritten, bool endings_placed, std::string& out) {
  if (rewritten.empty()) return;
  if (skip_endings_ || endings_placed) {
    out.append(rewritten);
  } else {
    append_with_mark_endings(rewritten, out);
  }
  ends_in_mark_ = is_mark(rewritten.back());
}

bool Rewriter::streams() {
  return engine().rows_stream;
}

void Rewriter::stream(std::string_view piece, std::string& out) {
  if (!stream_) {
    const Engine& compiled = engine();
    stream_ = std::make_unique<RowStream>(skip_words_ ? compiled.letter_rows : compiled.all_rows);
  }
  streaming_ = true;
  append_piece(stream_->feed(piece), false, out);
}

void Rewriter::finish(std::string& out) {
  if (streaming_) {
    append_piece(stream_->finish(), false, out);
    streaming_ = false;
  }
  if (!skip_endings_ && !ends_in_mark_) append_end_ending(out);
  ends_in_mark_ = false;
}

bool Rewriter::rewrites_lines_together() {
  return engine().lines_together;
}

std::string_view Rewriter::rewrite_padded_lines_before_endings(std::string_view lines) {
  return rewrite_padded_words_and_letters(lines, skip_words_, false, {scratch_, spare_});
}

std::string_view Rewriter::lines_with_endings(std::string_view lines,
                                              std::vector<std::size_t>& line_ends) {
  if (!skip_endings_) {
    // The lines lie in one of the scratch buffers (the letter pass wrote them there), and
    // the other is free: what the word pass wrote into it is read no more.
    std::string& out = ScratchPair{scratch_, spare_}.other_than(lines);
    const std::size_t size = write_with_endings<true>(lines, out, 0, &line_ends);
    return {out.data(), size};
  }
  const char* const begin = lines.data();
  const char* const end = begin + lines.size();
  for (const char* at = begin; at != end;) {
    const void* newline = std::memchr(at, '\n', static_cast<std::size_t>(end - at));
    if (newline == nullptr) break;
    at = static_cast<const char*>(newline) + 1;
    line_ends.push_back(static_cast<std::size_t>(at - begin));
  }
  return lines;
}

std::size_t Rewriter::split_point(std::string_view text) {
  const auto& separator = engine().separator;
  for (std::size_t end = text.size(); end > 0; --end) {
    if (separator[byte_index(text[end - 1])]) return end;
  }
  return 0;
}

}  // namespace babytalk
