#include "rewrite/rewrite.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <optional>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "rewrite/compiled_rule.hpp"
#include "rewrite/rule_chain.hpp"

namespace babytalk {
namespace {

bool is_mark(char c) {
  return c == '.' || c == '!' || c == '?';
}

// A space and a random ending: what goes before a mark and at the end of a text. Kept
// joined so that each costs one append.
const std::string& random_spaced_ending() {
  static const auto spaced = [] {
    std::array<std::string, endings.size()> joined;
    for (std::size_t k = 0; k < endings.size(); ++k) joined[k] = ' ' + endings[k];
    return joined;
  }();
  return spaced[static_cast<std::size_t>(std::rand()) % spaced.size()];
}

std::size_t longest_spaced_ending() {
  std::size_t longest = 0;
  for (const std::string& ending : endings) longest = std::max(longest, 1 + ending.size());
  return longest;
}

// The tables compiled once, on first use.
struct Engine {
  RuleChain words{word_rules};
  RuleChain letters{letter_rules};
  MarkEndings mark_endings{".!?", longest_spaced_ending(), random_spaced_ending};
  // The letter pass can place the endings before the marks as it copies them.
  bool letters_place_endings = letters.places_endings(mark_endings);
  // Bytes that no row can match: a text falls apart at them into pieces that are
  // rewritten independently of each other.
  std::array<bool, 256> separator{};

  Engine() {
    const ByteSet matched = words.match_bytes() | letters.match_bytes();
    for (std::size_t b = 0; b < 256; ++b) separator[b] = !matched.test(b);
  }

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

// Position of the first sentence mark at or after from, or npos.
std::size_t find_mark(std::string_view text, std::size_t from) {
  const char* data = text.data();
  std::size_t at = from;
#if defined(__SSE2__)
  const __m128i stop = _mm_set1_epi8('.');
  const __m128i bang = _mm_set1_epi8('!');
  const __m128i question = _mm_set1_epi8('?');
  for (; at + 16 <= text.size(); at += 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
    const __m128i marks =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(block, stop), _mm_cmpeq_epi8(block, bang)),
                     _mm_cmpeq_epi8(block, question));
    const auto mask = static_cast<unsigned>(_mm_movemask_epi8(marks));
    if (mask != 0) return at + static_cast<std::size_t>(__builtin_ctz(mask));
  }
#endif
  for (; at < text.size(); ++at) {
    if (is_mark(data[at])) return at;
  }
  return std::string_view::npos;
}

// The ending pass without the end-of-text ending, appended to out: the runs between
// marks are copied whole.
void append_with_mark_endings(std::string_view text, std::string& out) {
  std::size_t from = 0;
  for (std::size_t mark = find_mark(text, 0); mark != std::string_view::npos;
       mark = find_mark(text, from)) {
    out.append(text.data() + from, mark - from);
    out += random_spaced_ending();
    out += text[mark];
    from = mark + 1;
  }
  out.append(text.data() + from, text.size() - from);
}

void append_end_ending(std::string& out) {
  out += random_spaced_ending();
}

// The word pass (unless skipped) and the letter pass, on a padded copy of text; with
// place_endings, the letter pass puts the endings before the marks too.
std::string_view rewrite_words_and_letters(std::string_view text, bool skip_words,
                                           bool place_endings, ScratchPair scratch) {
  const Engine& compiled = engine();
  text = padded_copy(text, scratch.first);
  if (!skip_words) text = compiled.words.run(text, scratch);
  if (place_endings) return compiled.letters.run(text, scratch, compiled.mark_endings);
  return compiled.letters.run(text, scratch);
}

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
  std::string out;
  out.reserve(text.size() + 8);
  append_with_mark_endings(text, out);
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

void Rewriter::rewrite(std::string_view text, std::string& out) {
  feed(text, out);
  finish(out);
}

// Up to this size the letter pass places the endings itself, which saves the fixed cost
// of a second pass; on longer texts the block scan runs faster without stopping at every
// mark, and a separate pass that finds the marks 16 bytes at a time wins.
constexpr std::size_t longest_text_with_placed_endings = 256;

void Rewriter::feed(std::string_view piece, std::string& out) {
  const bool place_endings = !skip_endings_ && engine().letters_place_endings &&
                             piece.size() <= longest_text_with_placed_endings;
  const std::string_view text =
      rewrite_words_and_letters(piece, skip_words_, place_endings, {scratch_, spare_});
  if (text.empty()) return;
  if (skip_endings_ || place_endings) {
    out.append(text);
  } else {
    append_with_mark_endings(text, out);
  }
  ends_in_mark_ = is_mark(text.back());
}

void Rewriter::finish(std::string& out) {
  if (!skip_endings_ && !ends_in_mark_) append_end_ending(out);
  ends_in_mark_ = false;
}

std::size_t Rewriter::split_point(std::string_view text) {
  const auto& separator = engine().separator;
  for (std::size_t end = text.size(); end > 0; --end) {
    if (separator[byte_index(text[end - 1])]) return end;
  }
  return 0;
}

}  // namespace babytalk
