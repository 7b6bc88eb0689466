#include "rewrite/rule_chain.hpp"

#include "rewrite/dead_rows.hpp"

namespace babytalk {
namespace {

// The filter bit of two adjacent bytes.
std::uint64_t pair_bit(unsigned char first, unsigned char second) {
  const std::uint32_t mixed = (first * 131u + second) * 0x9E3779B1u;
  return std::uint64_t{1} << (mixed >> 26);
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
    bits |= pair_bit(static_cast<unsigned char>(pattern[at]),
                     static_cast<unsigned char>(pattern[at + 1]));
  }
  pair_filters_.push_back({bits, row});
  pair_checked_rows_ |= row;
}

// The rows whose patterns a short text cannot hold: the text's filter of adjacent byte
// pairs misses one of their pairs. Long texts set nearly every bit, so they are not
// looked at.
RuleChain::RowMask RuleChain::absent_in_short_text(std::string_view text) const {
  if (text.size() > 128 || pair_filters_.empty()) return 0;
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  // Two accumulators, so that consecutive pairs do not wait on each other.
  std::uint64_t seen_even = 0;
  std::uint64_t seen_odd = 0;
  std::size_t at = 0;
  for (; at + 2 < text.size(); at += 2) {
    seen_even |= pair_bit(bytes[at], bytes[at + 1]);
    seen_odd |= pair_bit(bytes[at + 1], bytes[at + 2]);
  }
  if (at + 1 < text.size()) seen_even |= pair_bit(bytes[at], bytes[at + 1]);
  const std::uint64_t seen = seen_even | seen_odd;
  // Branch-free: whether a row's pairs are all seen is as good as random.
  RowMask absent = 0;
  for (const PairFilter& filter : pair_filters_) {
    absent |= filter.row * static_cast<RowMask>((filter.bits & ~seen) != 0);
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
