#include "rewrite/rule_chain.hpp"

#include "rewrite/dead_rows.hpp"

namespace babytalk {

RuleChain::RuleChain(std::span<const RewriteRule> rules) {
  rows_.reserve(rules.size());
  for (const RewriteRule& rule : rules) rows_.emplace_back(rule);
  dead_ = find_dead_rows(rows_);
  for (const CompiledRule& row : rows_) match_bytes_ |= row.match_bytes();
  plan_live_rows();
  fused_ = FusedLetterScan::derive(rows_);
}

void RuleChain::plan_live_rows() {
  // With more rows than mask bits nothing is tracked: every live row always runs.
  const bool tracked = rows_.size() <= 64;
  for (std::size_t row = 0; row < rows_.size(); ++row) {
    if (dead_[row]) continue;
    const CompiledRule& rule = rows_[row];
    const bool literal = rule.shape() == CompiledRule::Shape::literal;
    LiveRow live{&rule, tracked ? RowMask{1} << row : 0, 0, ~RowMask{0},
                 tracked && clears_itself(rule)};
    if (tracked) {
      live.may_create = 0;
      for (std::size_t later = row + 1; later < rows_.size(); ++later) {
        const CompiledRule& other = rows_[later];
        const bool other_literal = other.shape() == CompiledRule::Shape::literal;
        if (!other_literal || !cannot_create(other.literal(), rule)) {
          live.may_create |= RowMask{1} << later;
        }
        if (literal && other_literal && other.literal().find(rule.literal()) != std::string::npos) {
          live.contained_in |= RowMask{1} << later;
        }
      }
    }
    if (tracked && literal && rule.literal().size() >= 2) {
      first_byte_rows_[byte_index(rule.literal()[0])] |= live.bit;
      second_byte_rows_[byte_index(rule.literal()[1])] |= live.bit;
      pair_checked_rows_ |= live.bit;
    }
    live_.push_back(live);
  }
}

// The rows whose patterns a short text cannot hold, since it lacks their first two bytes
// side by side. Long texts hold nearly every pair, so they are not looked at.
RuleChain::RowMask RuleChain::absent_in_short_text(std::string_view text) const {
  if (text.size() > 256) return 0;
  RowMask present = 0;
  for (std::size_t at = 0; at + 1 < text.size(); ++at) {
    present |= first_byte_rows_[byte_index(text[at])] & second_byte_rows_[byte_index(text[at + 1])];
  }
  return pair_checked_rows_ & ~present;
}

std::string_view RuleChain::run(std::string_view text, ScratchPair scratch) const {
  if (!fused_) return run_rows(text, scratch);
  if (text.empty()) return text;
  std::string& out = scratch.other_than(text);
  const std::size_t size = fused_->run(text, out);  // may move out's bytes
  return {out.data(), size};
}

// A row runs unless its pattern is known to be absent: the text lacked it (or a pattern
// it holds) and no row that matched since then could have created it.
std::string_view RuleChain::run_rows(std::string_view text, ScratchPair scratch) const {
  RowMask absent = absent_in_short_text(text);
  for (const LiveRow& row : live_) {
    if ((absent & row.bit) != 0) continue;
    std::string& out = scratch.other_than(text);
    std::size_t size = 0;
    if (row.rule->apply(text, out, size)) {
      text = {out.data(), size};
      absent &= ~row.may_create;
      if (row.clears_itself) absent |= row.bit | row.contained_in;
    } else {
      absent |= row.bit | row.contained_in;
    }
  }
  return text;
}

}  // namespace babytalk
