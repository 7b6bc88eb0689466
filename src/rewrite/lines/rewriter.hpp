#pragma once

// Internal to the engine: the rewrite of one text after another with buffers kept
// across texts, able to take one long text in pieces so that memory stays bounded, and
// to rewrite many whole lines at once. The line policy (line_rewriter.cpp) decides which
// of these a line goes through.
// Tested by: tests/rewrite/rewrite_test.cpp, differential_test.cpp, line_rewriter_test.cpp,
// memory_test.cpp; tests/driver/driver_test.cpp; fuzz/fuzz_rewrite.cpp.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "rewrite/buffers/padded_text.hpp"

namespace babytalk {

class RowStream;

// A text may be fed in several pieces as long as every piece but the last ends at a
// split point (see split_point); the result is then byte for byte that of the whole
// text. finish() closes the text (the end-of-text ending) and starts the next one.
//
// A text with no split point for a long way can be streamed instead (when can_stream()),
// in pieces cut anywhere, at some cost in speed but with memory bounded by the pieces.
class Rewriter {
 public:
  Rewriter(bool skip_words, bool skip_endings);
  ~Rewriter();
  Rewriter(Rewriter&&) noexcept;
  Rewriter& operator=(Rewriter&&) noexcept;

  // Appends the rewrite of the next piece of the current text to out.
  void feed(std::string_view piece, std::string& out);
  // Appends what the end of the current text needs and starts a new text. Inline, as
  // is rewrite(): on a short line a call costs as much as what they do.
  void finish(std::string& out) {
    if (streaming_) finish_stream(out);
    if (!skip_endings_ && !ends_in_mark_) append_end_ending_to(out);
    ends_in_mark_ = false;
  }

  // Appends the rewrite of one whole text to out. A long one goes through the passes a
  // part at a time (see rewrite_in_parts), so that the working buffers stay the size of a
  // part, not of the text.
  void rewrite(std::string_view text, std::string& out) {
    if (text.size() > longest_text_at_once) {
      rewrite_in_parts(text, out);
      return;
    }
    feed(text, out);
    finish(out);
  }
  // The same for a text given on its own, not as a line of a stream: after a long one,
  // the working buffers are freed when they have grown large, so that memory goes back to
  // its base level. A stream's lines keep them for its next long line.
  void rewrite_alone(std::string_view text, std::string& out) {
    rewrite(text, out);
    if (text.size() > longest_text_at_once) release_large_buffers();
  }

  // The options for the texts from now on; only between texts. Inline: a short text
  // costs little more than the call.
  void set_options(bool skip_words, bool skip_endings) {
    if (skip_words != skip_words_) drop_stream();
    skip_words_ = skip_words;
    skip_endings_ = skip_endings;
  }

  // What the working buffers may hold between texts: a text of up to
  // longest_text_at_once bytes of English leaves them about 600 KiB, which is kept; after
  // a longer text, more is freed.
  static constexpr std::size_t kept_buffers = 768 * 1024;

  // Whether a text can be streamed: every row matches a fixed number of bytes.
  static bool can_stream();
  // Appends the rewrite of the next piece of the current text, as far as it is settled;
  // the piece may end anywhere. The rest of the text goes through stream() or feed(),
  // which then streams as well, and finish() appends what was held back.
  void stream(std::string_view piece, std::string& out);
  // Whether the current text is being streamed.
  bool is_streaming() const { return streaming_; }

  // The length of the longest prefix of text after which a text may be split without
  // changing its rewrite; 0 when there is none.
  static std::size_t split_point(std::string_view text);

  // Whether many lines can be rewritten at once: no row matches a '\n' and no
  // replacement writes one, so the result holds the lines' '\n's, one for one, with each
  // line's own rewrite between them.
  static bool rewrites_lines_together();
  // The rewrite of whole lines, each ended by '\n', at once (only when
  // rewrites_lines_together()): each line's rewrite with its '\n', valid until the next
  // call. line_ends is set to where each line ends in it. The endings are drawn in the
  // order they would be with every line rewritten alone.
  std::string_view rewrite_lines(PaddedText lines, std::vector<std::size_t>& line_ends);

 private:
  // From this length on rewrite() takes a text a part at a time: a part is long enough
  // that its own cost is lost in the cost of its bytes.
  static constexpr std::size_t longest_text_at_once = 64 * 1024;
  // Appends the rewrite of a long text, cut into parts of at most longest_text_at_once
  // bytes at split points, or streamed from where a part has none.
  void rewrite_in_parts(std::string_view text, std::string& out);
  // The working buffers, this Rewriter's and its thread's, freed when they hold more
  // than kept_buffers.
  void release_large_buffers();
  // The row stream is made for one set of rows: another needs another stream.
  void drop_stream();
  // Reserves room in out for the rewrite of the rest of a text, estimated from its first
  // part's (`done` bytes, rewritten to `rewritten`), so that the parts are appended
  // without moving what came before.
  static void reserve_for_rest(std::string& out, std::size_t rewritten, std::size_t done,
                               std::size_t rest);
  // Appends the rewrite of a long piece up to a split point near its end, read where it
  // lies, and returns the rest.
  std::string_view feed_body_in_place(std::string_view piece, std::string& out);
  // Appends what the row stream held back, and ends the streaming.
  void finish_stream(std::string& out);
  static void append_end_ending_to(std::string& out);
  // Appends the rewrite of a piece before its endings, and the endings before its marks
  // unless they are placed already.
  void append_piece(PaddedText rewritten, bool endings_placed, std::string& out);

  bool skip_words_;
  bool skip_endings_;
  // The rewritten text so far ends in a sentence mark.
  bool ends_in_mark_ = false;
  bool streaming_ = false;
  // Made on the first text that is streamed.
  std::unique_ptr<RowStream> stream_;
  // Working buffers of the passes, kept so that a reused Rewriter stops allocating; what
  // rewrite_lines returns lies in one of them too. They only grow, so that they are not
  // cleared for every batch of lines, until release_large_buffers().
  std::string scratch_;
  std::string spare_;
};

}  // namespace babytalk
