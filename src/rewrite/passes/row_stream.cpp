// RowStream: rows applied to a text given in pieces cut anywhere, each row holding back only
// what could still start a match.
// Tested by: tests/rewrite/row_stream_test.cpp, line_rewriter_test.cpp, differential_test.cpp;
// fuzz/fuzz_rewrite.cpp.
#include "rewrite/passes/row_stream.hpp"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "rewrite/passes/rule_chain.hpp"

namespace babytalk {

bool RowStream::can_stream(const std::vector<const CompiledRule*>& rows) {
  return std::all_of(rows.begin(), rows.end(),
                     [](const CompiledRule* row) { return row->match_size().has_value(); });
}

RowStream::RowStream(std::vector<const CompiledRule*> rows) {
  if (!can_stream(rows)) throw std::invalid_argument("a row without a fixed match size");
  for (const CompiledRule* row : rows) stages_.push_back({row, *row->match_size() - 1, {}});
}

PaddedText RowStream::feed(std::string_view piece) {
  return run(piece, false);
}

PaddedText RowStream::finish() {
  return run({}, true);
}

std::size_t RowStream::held() const {
  std::size_t bytes = 0;
  for (const Stage& stage : stages_) bytes += stage.held.size();
  return bytes;
}

std::size_t RowStream::buffer_bytes() const {
  std::size_t bytes = first_.capacity() + second_.capacity();
  for (const Stage& stage : stages_) bytes += stage.held.capacity();
  return bytes;
}

// Each stage sees what it held back followed by what the stage before it settled. Every
// match it finds there is complete, and so is one of the whole text: its scan reached
// that point with the same matches behind it. What follows the last match is copied
// unchanged; of it, the bytes from which a match would run past the end are held back,
// unless this is the end of the text.
PaddedText RowStream::run(std::string_view piece, bool last) {
  const ScratchPair scratch{first_, second_};
  std::string_view text = padded_copy(piece, first_);
  for (Stage& stage : stages_) {
    std::string& in = scratch.other_than(text);
    if (!stage.held.empty()) {
      char* data = writable(in, stage.held.size() + text.size());
      std::memcpy(data, stage.held.data(), stage.held.size());
      if (!text.empty()) std::memcpy(data + stage.held.size(), text.data(), text.size());
      text = {data, stage.held.size() + text.size()};
      stage.held.clear();
    }
    std::string& out = scratch.other_than(text);
    std::size_t size = text.size();
    std::size_t last_match_end = 0;
    std::string_view rewritten = text;
    if (stage.row->apply(text, out, size, last_match_end)) rewritten = {out.data(), size};
    if (last) {
      text = rewritten;
      continue;
    }
    const std::size_t open_from =
        std::max(last_match_end, text.size() - std::min(text.size(), stage.held_at_most));
    const std::size_t held = text.size() - open_from;
    stage.held.assign(text.substr(open_from));
    text = rewritten.substr(0, rewritten.size() - held);
  }
  // Every stage leaves its output at the start of one of the two buffers.
  return PaddedText::in_buffer(text.data() == first_.data() ? first_ : second_, text);
}

}  // namespace babytalk
