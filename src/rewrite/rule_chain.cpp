#include "rewrite/rule_chain.hpp"

#include "rewrite/dead_rows.hpp"

namespace babytalk {

RuleChain::RuleChain(std::span<const RewriteRule> rules) {
  rows_.reserve(rules.size());
  for (const RewriteRule& rule : rules) rows_.emplace_back(rule);
  dead_ = find_dead_rows(rows_);
  for (std::size_t row = 0; row < rows_.size(); ++row) {
    match_bytes_ |= rows_[row].match_bytes();
    if (!dead_[row]) live_.push_back(&rows_[row]);
  }
  fused_ = FusedLetterScan::derive(rows_);
}

std::string_view RuleChain::run(std::string_view text, ScratchPair scratch) const {
  if (!fused_) return run_rows(text, scratch);
  if (text.empty()) return text;
  std::string& out = scratch.other_than(text);
  const std::size_t size = fused_->run(text, out);  // may move out's bytes
  return {out.data(), size};
}

std::string_view RuleChain::run_rows(std::string_view text, ScratchPair scratch) const {
  for (const CompiledRule* row : live_) {
    std::string& out = scratch.other_than(text);
    std::size_t size = 0;
    if (row->apply(text, out, size)) text = {out.data(), size};
  }
  return text;
}

}  // namespace babytalk
