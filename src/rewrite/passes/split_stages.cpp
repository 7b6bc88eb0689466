// A chain that one fused scan cannot do, split into the fewest stages that do it in order:
// runs of consecutive rows that one fused scan takes, and rows that none takes, each
// done by its own matcher.
// Tested by: tests/rewrite/letter_scan_test.cpp, differential_test.cpp (random tables);
// fuzz/fuzz_rewrite.cpp.
//
// A fused scan takes its rows in the order byte maps, insertions, one literal (see
// FusedLetterScan). Rows of a run written in another order are taken in that order when
// every two of them that change places commute: neither can match a byte that the other
// matches or writes, and neither writes nothing. Then each finds, in the other's output,
// exactly the matches it finds in its input, so either order gives the text that both
// rewriting their own matches at once gives. Each stage is made as long as it can be, the
// first from the first row, each next one from where the one before ended; a run that
// one scan takes, less a row at either end, is taken by one scan too, so no split into
// fewer stages exists.
#include <algorithm>
#include <optional>
#include <vector>

#include "rewrite/passes/rule_chain.hpp"

namespace babytalk {
namespace {

// Where a row goes in the order a fused scan takes its rows.
int fused_order(const CompiledRule& row) {
  const auto& replacement = row.fixed_replacement();
  const bool one_byte = replacement && replacement->size() == 1;
  if (one_byte && (row.shape() == CompiledRule::Shape::byte_set ||
                   (row.shape() == CompiledRule::Shape::literal && row.literal().size() == 1))) {
    return 0;
  }
  if (row.shape() == CompiledRule::Shape::literal_then_class && row.text_before_capture()) {
    return 1;
  }
  return 2;
}

// Every byte a row can write, or nothing when it can write no byte at all (a deletion).
std::optional<ByteSet> written_bytes(const CompiledRule& row) {
  ByteSet bytes;
  bool writes = false;
  for (const CompiledRuleData::Piece& piece : row.data().pieces_) {
    if (piece.group < 0) {
      for (const char c : piece.text) bytes.set(byte_index(c));
      writes = writes || !piece.text.empty();
    } else {
      bytes |= piece.group == 0 ? row.match_bytes() : row.byte_class();
      writes = true;
    }
  }
  if (!writes) return std::nullopt;
  return bytes;
}

// Whether two rows give the same text in either order (see above).
bool commute(const CompiledRule& a, const CompiledRule& b) {
  if (a.shape() == CompiledRule::Shape::regex || b.shape() == CompiledRule::Shape::regex) {
    return false;
  }
  const auto a_writes = written_bytes(a);
  const auto b_writes = written_bytes(b);
  if (!a_writes || !b_writes) return false;
  return (a.match_bytes() & (b.match_bytes() | *b_writes)).none() &&
         (b.match_bytes() & *a_writes).none();
}

// The scan of rows, taken in the fused scan's order where they commute to it.
std::optional<FusedLetterScan> scan_of(std::span<const CompiledRule> rows) {
  std::vector<const CompiledRule*> in_order;
  for (const CompiledRule& row : rows) in_order.push_back(&row);
  std::stable_sort(in_order.begin(), in_order.end(),
                   [](const CompiledRule* a, const CompiledRule* b) {
                     return fused_order(*a) < fused_order(*b);
                   });
  for (std::size_t i = 0; i < rows.size(); ++i) {
    for (std::size_t j = i + 1; j < rows.size(); ++j) {
      if (fused_order(rows[i]) > fused_order(rows[j]) && !commute(rows[i], rows[j])) {
        return std::nullopt;
      }
    }
  }
  FastPath refusal;
  return FusedLetterScan::derive(std::span<const CompiledRule* const>(in_order), refusal);
}

}  // namespace

FastPath RuleChain::plan_stages() {
  std::vector<Stage> stages;
  bool joined = false;
  for (std::size_t first = 0; first < rows_.size();) {
    Stage stage{first, 1, std::nullopt};
    for (std::size_t end = first + 1; end <= rows_.size(); ++end) {
      auto scan = scan_of({rows_.data() + first, end - first});
      if (!scan) break;
      stage.rows = end - first;
      stage.scan = std::move(scan);
    }
    joined = joined || stage.rows > 1;
    first += stage.rows;
    stages.push_back(std::move(stage));
  }
  if (!joined) return FastPath::lost("no two consecutive rows share a fused scan");
  stages_ = PlanVector<Stage>(std::move(stages));
  return {};
}

FastPath RuleChain::stages_place_endings(const MarkEndings& endings) const {
  if (!stages_.back().scan) return FastPath::lost("the last stage is not a fused scan");
  for (const Stage& stage : stages_) {
    if (stage.scan) {
      const FastPath placed = stage.scan->places_endings(endings);
      if (!placed.taken()) return placed.at_row(stage.first_row);
      continue;
    }
    const CompiledRule& row = rows_[stage.first_row];
    const auto writes = written_bytes(row);
    if ((row.match_bytes() & endings.marks).any() || !writes || (*writes & endings.marks).any()) {
      return FastPath::lost("a row touches, makes, consumes or starts at a sentence mark",
                            stage.first_row);
    }
  }
  return {};
}

std::string_view RuleChain::run_stages(std::string_view text, ScratchPair scratch,
                                       std::size_t count) const {
  const std::size_t stages = std::min(count, stages_.size());
  for (std::size_t k = 0; k < stages; ++k) {
    const Stage& stage = stages_[k];
    std::string& out = scratch.other_than(text);
    if (stage.scan) {
      if (text.empty()) continue;
      const std::size_t size = stage.scan->run(text, out);  // may move out's bytes
      text = {out.data(), size};
      continue;
    }
    std::size_t size = 0;
    if (!dead_[stage.first_row] && rows_[stage.first_row].apply(text, out, size)) {
      text = {out.data(), size};
    }
  }
  return text;
}

}  // namespace babytalk
