// One text after another through the word, letter and ending passes: whole, in pieces
// cut at split points, streamed, or many lines at once.
// Tested by: tests/rewrite/rewrite_test.cpp, differential_test.cpp, line_rewriter_test.cpp,
// memory_test.cpp; tests/driver/driver_test.cpp; fuzz/fuzz_rewrite.cpp.
#include "rewrite/lines/rewriter.hpp"

#include <algorithm>
#include <cstring>

#include "rewrite/passes/ending_pass.hpp"
#include "rewrite/passes/engine.hpp"
#include "rewrite/passes/row_stream.hpp"
#include "rewrite/passes/rule_chain.hpp"

namespace babytalk {
namespace {

// What a pass over text returned: text itself when nothing matched, or a text at the
// start of one of the scratch buffers. The buffers are asked first: text may itself lie
// at the start of one (a padded copy), and rows run one by one can leave a result of
// another size there.
PaddedText pass_result(std::string_view result, PaddedText text, ScratchPair scratch) {
  if (result.data() == scratch.first.data()) return PaddedText::in_buffer(scratch.first, result);
  if (result.data() == scratch.second.data()) return PaddedText::in_buffer(scratch.second, result);
  return text.first(result.size());
}

// The word pass (unless skipped) and the letter pass on text; with place_endings, the
// letter pass puts the endings before the marks too. Inlined: for a short line its call
// would cost as much as the rest of the Rewriter's work.
[[gnu::always_inline]] inline PaddedText rewrite_padded_words_and_letters(PaddedText text,
                                                                          bool skip_words,
                                                                          bool place_endings,
                                                                          ScratchPair scratch) {
  const Engine& compiled = engine();
  if (!skip_words) text = pass_result(compiled.words.run(text, scratch), text, scratch);
  if (place_endings) {
    return pass_result(compiled.letters.run(text, scratch, compiled.mark_endings), text, scratch);
  }
  return pass_result(compiled.letters.run(text, scratch), text, scratch);
}

// The same on a padded copy of text.
PaddedText rewrite_words_and_letters(std::string_view text, bool skip_words, bool place_endings,
                                     ScratchPair scratch) {
  const PaddedText copy = PaddedText::in_buffer(scratch.first, padded_copy(text, scratch.first));
  return rewrite_padded_words_and_letters(copy, skip_words, place_endings, scratch);
}

// From this length on, a text is rewritten where it lies up to a split point near its
// end, and only the rest is copied: the bytes after the split point stand in for the
// padding, which saves copying the whole text first.
constexpr std::size_t shortest_text_rewritten_in_place = 4096;
// How far before the padding at the end a split point is looked for.
constexpr std::size_t split_search = 1024;

// Up to this size the letter pass places the endings itself, which saves the fixed cost
// of a second pass; on longer texts the block scan runs faster without stopping at every
// mark, and a separate pass that finds the marks 64 bytes at a time wins.
constexpr std::size_t longest_text_with_placed_endings = 256;

}  // namespace

Rewriter::Rewriter(bool skip_words, bool skip_endings)
    : skip_words_(skip_words), skip_endings_(skip_endings) {}

Rewriter::~Rewriter() = default;
Rewriter::Rewriter(Rewriter&&) noexcept = default;
Rewriter& Rewriter::operator=(Rewriter&&) noexcept = default;

void Rewriter::feed(std::string_view piece, std::string& out) {
  if (streaming_) {
    stream(piece, out);
    return;
  }
  if (piece.size() >= shortest_text_rewritten_in_place) piece = feed_body_in_place(piece, out);
  const bool place_endings = !skip_endings_ && engine().letters_place_endings &&
                             piece.size() <= longest_text_with_placed_endings;
  append_piece(rewrite_words_and_letters(piece, skip_words_, place_endings, {scratch_, spare_}),
               place_endings, out);
}

void Rewriter::rewrite_in_parts(std::string_view text, std::string& out) {
  const std::size_t start = out.size();
  const std::size_t size = text.size();
  while (text.size() > longest_text_at_once) {
    const std::string_view part = text.substr(0, longest_text_at_once);
    std::size_t cut = streaming_ ? 0 : split_point(part);
    if (cut > 0) {
      feed(part.substr(0, cut), out);
    } else if (can_stream()) {
      stream(part, out);
      cut = part.size();
    } else {
      break;  // rows that cannot stream take the rest of the text at once
    }
    text.remove_prefix(cut);
    if (size - text.size() == cut) reserve_for_rest(out, out.size() - start, cut, text.size());
  }
  feed(text, out);
  finish(out);
}

void Rewriter::reserve_for_rest(std::string& out, std::size_t rewritten, std::size_t done,
                                std::size_t rest) {
  // As much longer as the first part came out, if longer, and an eighth more; with room
  // for a part besides, which feed() asks for before it rewrites one. A first part of a
  // few bytes (a split point near the start) says nothing of the rest: one mark and its
  // ending would ask for several times the text.
  constexpr std::size_t shortest_sample = 4096;
  const double growth =
      done < shortest_sample
          ? 1.0
          : std::max(1.0, static_cast<double>(rewritten) / static_cast<double>(done));
  out.reserve(out.size() + static_cast<std::size_t>(growth * 1.125 * static_cast<double>(rest)) +
              2 * longest_text_at_once);
}

void Rewriter::drop_stream() {
  stream_.reset();
}

void Rewriter::release_large_buffers() {
  const std::size_t held = scratch_.capacity() + spare_.capacity() +
                           (stream_ ? stream_->buffer_bytes() : 0) +
                           RuleChain::thread_buffer_bytes();
  if (held <= kept_buffers) return;
  std::string().swap(scratch_);
  std::string().swap(spare_);
  stream_.reset();
  RuleChain::release_thread_buffers();
}

std::string_view Rewriter::feed_body_in_place(std::string_view piece, std::string& out) {
  const std::size_t search_from = piece.size() - padding - split_search;
  const std::size_t split = split_point(piece.substr(search_from, split_search));
  if (split == 0) return piece;
  const PaddedText body = PaddedText::prefix_of(piece, search_from + split);
  // Room for the rest as well, so that appending it does not move the body's rewrite
  // (the rewrite of English text is about as long as the text).
  out.reserve(out.size() + piece.size() + piece.size() / 8);
  append_piece(rewrite_padded_words_and_letters(body, skip_words_, false, {scratch_, spare_}),
               false, out);
  return piece.substr(body.size());
}

void Rewriter::append_piece(PaddedText rewritten, bool endings_placed, std::string& out) {
  if (rewritten.empty()) return;
  if (skip_endings_ || endings_placed) {
    out.append(rewritten.view());
  } else {
    append_with_mark_endings(rewritten, out);
  }
  ends_in_mark_ = is_mark(rewritten.back());
}

bool Rewriter::can_stream() {
  return engine().rows_can_stream;
}

void Rewriter::stream(std::string_view piece, std::string& out) {
  if (!stream_) {
    const Engine& compiled = engine();
    const auto& rows = skip_words_ ? compiled.letter_rows : compiled.all_rows;
    stream_ =
        std::make_unique<RowStream>(std::vector<const CompiledRule*>(rows.begin(), rows.end()));
  }
  streaming_ = true;
  append_piece(stream_->feed(piece), false, out);
}

void Rewriter::append_end_ending_to(std::string& out) {
  append_end_ending(out);
}

void Rewriter::finish_stream(std::string& out) {
  append_piece(stream_->finish(), false, out);
  streaming_ = false;
}

bool Rewriter::rewrites_lines_together() {
  return engine().lines_together;
}

std::string_view Rewriter::rewrite_lines(PaddedText lines, std::vector<std::size_t>& line_ends) {
  line_ends.clear();
  const ScratchPair scratch{scratch_, spare_};
  const PaddedText rewritten = rewrite_padded_words_and_letters(lines, skip_words_, false, scratch);
  if (!skip_endings_) {
    // The rewritten lines lie in one of the scratch buffers or where they were read, and
    // what the word pass wrote into the other buffer is read no more.
    std::string& out = scratch.other_than(rewritten);
    const std::size_t size = write_lines_with_endings(rewritten, out, line_ends);
    return {out.data(), size};
  }
  const char* const begin = rewritten.data();
  const char* const end = begin + rewritten.size();
  for (const char* at = begin; at != end;) {
    const void* newline = std::memchr(at, '\n', static_cast<std::size_t>(end - at));
    if (newline == nullptr) break;
    at = static_cast<const char*>(newline) + 1;
    line_ends.push_back(static_cast<std::size_t>(at - begin));
  }
  return rewritten;
}

std::size_t Rewriter::split_point(std::string_view text) {
  const auto& separator = engine().separator;
  for (std::size_t end = text.size(); end > 0; --end) {
    if (separator[byte_index(text[end - 1])]) return end;
  }
  return 0;
}

}  // namespace babytalk
