#include "rewrite/rule_chain.hpp"

#include <cstring>

#include "rewrite/dead_rows.hpp"

namespace babytalk {
namespace {

// The filter bit of two adjacent bytes, read as one 16-bit number: one multiply per pair
// of the text.
std::uint64_t pair_bit(std::uint16_t pair) {
  return std::uint64_t{1} << ((pair * 0x9E3779B1u) >> 26);
}

std::uint16_t load_pair(const unsigned char* bytes) {
  std::uint16_t pair;
  std::memcpy(&pair, bytes, sizeof pair);
  return pair;
}

}  // namespace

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
      add_pair_filter(rule.literal(), live.bit);
    }
    live_.push_back(live);
  }
}

void RuleChain::add_pair_filter(std::string_view pattern, RowMask row) {
  std::uint64_t bits = 0;
  for (std::size_t at = 0; at + 1 < pattern.size(); ++at) {
    bits |= pair_bit(load_pair(reinterpret_cast<const unsigned char*>(pattern.data() + at)));
  }
  pair_filters_.push_back({bits, row});
  pair_checked_rows_ |= row;
}

// The rows whose patterns a short text cannot hold: the text's filter of adjacent byte
// pairs misses one of their pairs. Long texts set nearly every bit, so they are not
// looked at.
RuleChain::RowMask RuleChain::absent_in_short_text(std::string_view text) const {
  if (text.size() > 128 || pair_filters_.empty()) return 0;
  // Every filtered pattern has a pair, which a text this short lacks.
  if (text.size() < 2) return pair_checked_rows_;
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  // Four accumulators, so that consecutive pairs do not wait on each other.
  std::uint64_t seen[4] = {0, 0, 0, 0};
  const std::size_t pairs = text.size() - 1;
  std::size_t at = 0;
  for (; at + 4 <= pairs; at += 4) {
    for (std::size_t k = 0; k < 4; ++k) seen[k] |= pair_bit(load_pair(bytes + at + k));
  }
  for (; at < pairs; ++at) seen[0] |= pair_bit(load_pair(bytes + at));
  const std::uint64_t all_seen = seen[0] | seen[1] | seen[2] | seen[3];
  // Branch-free: whether a row's pairs are all seen is as good as random.
  RowMask absent = 0;
  for (const PairFilter& filter : pair_filters_) {
    absent |= filter.row * static_cast<RowMask>((filter.bits & ~all_seen) != 0);
  }
  return absent;
}

std::string_view RuleChain::run(std::string_view text, ScratchPair scratch) const {
  if (!fused_) return run_rows(text, scratch);
  if (text.empty()) return text;
  std::string& out = scratch.other_than(text);
  const std::size_t size = fused_->run(text, out);  // may move out's bytes
  return {out.data(), size};
}

std::string_view RuleChain::run(std::string_view text, ScratchPair scratch,
                                const MarkEndings& endings) const {
  if (text.empty()) return text;
  std::string& out = scratch.other_than(text);
  const std::size_t size = fused_->run(text, out, endings);  // may move out's bytes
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
