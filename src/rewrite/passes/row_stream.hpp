#pragma once

// Internal to the engine: rows applied to a text that arrives in pieces (a streamed text).
// Tested by: tests/rewrite/row_stream_test.cpp, line_rewriter_test.cpp, differential_test.cpp;
// fuzz/fuzz_rewrite.cpp.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rewrite/buffers/padded_text.hpp"
#include "rewrite/plans/compiled_rule.hpp"

namespace babytalk {

// Rows applied one after another to a text that arrives in pieces cut anywhere, with
// memory bounded by the pieces instead of the text.
//
// Each row matches a fixed number of bytes, so of what it has seen it can settle every
// byte but the few at the end that could still begin a match; it passes on what it has
// settled and holds the rest back until the next piece or the end of the text. The
// rows' matches are then exactly those of each row run over the whole text.
class RowStream {
 public:
  // Every row must have a fixed match size (see can_stream()).
  explicit RowStream(std::vector<const CompiledRule*> rows);

  // Whether every row matches a fixed number of bytes, which streaming needs.
  static bool can_stream(const std::vector<const CompiledRule*>& rows);

  // The rows' output for the next piece of the text, as far as it is settled. The result
  // stays valid until the next call.
  PaddedText feed(std::string_view piece);
  // The rest of the output, at the end of the text; the stream is then ready for the
  // next text.
  PaddedText finish();
  // How many bytes of the current text the rows hold back, all told: never more than the
  // sum of their match sizes less one each.
  std::size_t held() const;
  // The bytes its buffers hold, used or not.
  std::size_t buffer_bytes() const;

 private:
  struct Stage {
    const CompiledRule* row;
    // Bytes at the end of what the row has seen that could begin a match: at most
    // match_size - 1.
    std::size_t held_at_most;
    std::string held;
  };

  PaddedText run(std::string_view piece, bool last);

  std::vector<Stage> stages_;
  // A stage reads one buffer and writes the other.
  std::string first_;
  std::string second_;
};

}  // namespace babytalk
