// A table's rows applied one after another: dead rows left out, literal rows grouped into
// shared scans (RowGroup), the chain run by the fused scan, the sparse pass or row by row.
// Tested by: tests/rewrite/row_group_test.cpp, dead_rows_test.cpp, sparse_pass_test.cpp,
// letter_scan_test.cpp, engine_plan_test.cpp; fuzz/fuzz_rewrite.cpp.
#include "rewrite/passes/rule_chain.hpp"

#include <algorithm>
#include <cstring>

#include "rewrite/plans/dead_rows.hpp"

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

bool is_fixed_literal(const CompiledRule& row) {
  return row.shape() == CompiledRule::Shape::literal && row.fixed_replacement().has_value();
}

}  // namespace

bool shares_scan(const CompiledRule& earlier, const CompiledRule& later) {
  return scan_sharing(earlier, later).taken();
}

FastPath scan_sharing(const CompiledRule& earlier, const CompiledRule& later) {
  if (!is_fixed_literal(later)) return FastPath::lost("not a literal row with a fixed replacement");
  if (!is_fixed_literal(earlier)) {
    return FastPath::lost("the row before it is not a literal row with a fixed replacement");
  }
  // Deleting text can join its neighbours into a new match of `later`.
  if (earlier.fixed_replacement()->empty()) {
    return FastPath::lost("a row of the group deletes what it matches, joining its neighbours");
  }
  if (can_overlap(earlier.literal(), later.literal())) {
    return FastPath::lost("its pattern can overlap the pattern of a row of the group");
  }
  if (can_overlap(later.literal(), *earlier.fixed_replacement())) {
    return FastPath::lost("its pattern can overlap the replacement of a row of the group");
  }
  return {};
}

void RowGroup::add(const CompiledRule& row) {
  const PlanText replacement = *row.fixed_replacement();
  const std::size_t pattern_size = row.literal().size();
  shortest_pattern_ = rows_.empty() ? pattern_size : std::min(shortest_pattern_, pattern_size);
  longest_replacement_ = std::max(longest_replacement_, replacement.size());
  Member member{pattern_size, replacement, {}, replacement.size() <= 16};
  if (member.in_block) std::memcpy(member.block.data(), replacement.data(), replacement.size());
  rows_.push_back(member);
  patterns_.push_back(row.literal());
}

void RowGroup::seal() {
  std::vector<std::string> patterns;
  for (const PlanText& pattern : patterns_) patterns.emplace_back(pattern);
  finder_ = LiteralFinder(std::move(patterns));
}

bool RowGroup::apply(std::string_view text, std::string& out, std::size_t& out_size) const {
  char* begin = nullptr;
  char* end = nullptr;
  std::size_t copied = 0;
  // The patterns never overlap each other, so the leftmost occurrence of any of them is
  // the next match of its row.
  finder_.for_each(text, [&](LiteralFinder::Hit hit) {
    if (begin == nullptr) {
      end = begin =
          writable(out, text.size() + (text.size() / shortest_pattern_ + 1) * longest_replacement_);
    }
    const Member& member = rows_[hit.needle];
    copy_gap(end, text.data() + copied, hit.at - copied);
    end += hit.at - copied;
    if (member.in_block) {
      std::memcpy(end, member.block.data(), member.block.size());
    } else {
      std::memcpy(end, member.replacement.data(), member.replacement.size());
    }
    end += member.replacement.size();
    copied = hit.at + member.pattern_size;
    return copied;
  });
  if (begin == nullptr) return false;
  std::memcpy(end, text.data() + copied, text.size() - copied);
  out_size = static_cast<std::size_t>(end - begin) + (text.size() - copied);
  return true;
}

RuleChain::RuleChain(std::span<const RewriteRule> rules) {
  rows_.reserve(rules.size());
  for (const RewriteRule& rule : rules) rows_.emplace_back(rule);
  dead_ = find_dead_rows({rows_.data(), rows_.size()});
  for (const CompiledRule& row : rows_) match_bytes_ |= row.match_bytes();
  plan_live_rows();
  group_live_rows();
  fused_ = FusedLetterScan::derive({rows_.data(), rows_.size()}, fused_path_);
  sparse_path_ = fused_ ? FastPath::lost("the fused scan does these rows") : plan_sparse();
  split_path_ = fused_    ? FastPath::lost("one fused scan does all the rows")
                : sparse_ ? FastPath::lost("the sparse pass does these rows")
                          : plan_stages();
  // One stage of every row is one fused scan, which takes the rows in its own order.
  if (stages_.size() == 1 && stages_.front().scan) {
    fused_ = stages_.front().scan;
    stages_ = {};
    fused_path_ = {};
    sparse_path_ = FastPath::lost("the fused scan does these rows");
    split_path_ = FastPath::lost("one fused scan does all the rows");
  }
}

FastPath RuleChain::places_endings(const MarkEndings& endings) const {
  if (fused_) return fused_->places_endings(endings);
  if (!stages_.empty()) return stages_place_endings(endings);
  return FastPath::lost("the rows are not done in fused scans");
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
        if (literal && other_literal &&
            other.literal().find(rule.literal()) != std::string_view::npos) {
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

// Whether row can join the group of the rows members (one row or more): it shares a
// scan with each of them, and the group has room.
FastPath RuleChain::joins_group(const std::vector<const CompiledRule*>& members,
                                const CompiledRule& row) const {
  if (members.empty()) return FastPath::lost("the first live row");
  if (!is_fixed_literal(row)) return FastPath::lost("not a literal row with a fixed replacement");
  static_assert(RowGroup::max_rows == 8, "the reason below gives the limit");
  if (members.size() == RowGroup::max_rows) {
    return FastPath::lost("the group before it is full (RowGroup::max_rows = 8)");
  }
  for (const CompiledRule* member : members) {
    const FastPath shared = scan_sharing(*member, row);
    if (!shared.taken()) {
      return shared.at_row(static_cast<std::size_t>(member - rows_.data()));
    }
  }
  return {};
}

// Merges runs of consecutive live rows that can share one scan into groups. What the
// chain knows about absent patterns stays conservative: a group runs unless all its
// rows' patterns are absent, and having run it clears no bits.
void RuleChain::group_live_rows() {
  joins_.assign(rows_.size(), FastPath::lost("a dead row, left out"));
  if (rows_.size() > 64) {
    for (std::size_t row = 0; row < rows_.size(); ++row) {
      if (!dead_[row]) joins_[row] = FastPath::lost("more than 64 rows: none are grouped");
    }
    return;
  }
  std::vector<LiveRow> merged;
  std::vector<const CompiledRule*> members;
  for (const LiveRow& row : live_) {
    FastPath& joins = joins_[static_cast<std::size_t>(row.rule - rows_.data())];
    joins = joins_group(members, *row.rule);
    if (joins.taken()) {
      LiveRow& last = merged.back();
      if (last.group < 0) {
        last.group = static_cast<int>(groups_.size());
        groups_.emplace_back().add(*last.rule);
      }
      groups_.back().add(*row.rule);
      members.push_back(row.rule);
      last.bit |= row.bit;
      last.contained_in |= row.contained_in;
      last.may_create |= row.may_create;
      last.clears_itself = false;
      continue;
    }
    members.assign(1, row.rule);
    merged.push_back(row);
  }
  live_ = PlanVector<LiveRow>(std::move(merged));
  for (RowGroup& group : groups_) group.seal();
}

std::vector<std::size_t> RuleChain::group_sizes() const {
  std::vector<std::size_t> sizes;
  for (const RowGroup& group : groups_) sizes.push_back(group.size());
  return sizes;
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
  if (sparse_) return run_sparse(text, scratch);
  if (!stages_.empty()) return run_stages(text, scratch);
  if (!fused_) return run_rows(text, scratch);
  if (text.empty()) return text;
  std::string& out = scratch.other_than(text);
  const std::size_t size = fused_->run(text, out);  // may move out's bytes
  return {out.data(), size};
}

std::string_view RuleChain::run(std::string_view text, ScratchPair scratch,
                                const MarkEndings& endings) const {
  const FusedLetterScan* last = fused_ ? &*fused_ : nullptr;
  if (!fused_) {
    text = run_stages(text, scratch, stages_.size() - 1);
    last = &*stages_.back().scan;
  }
  if (text.empty()) return text;
  std::string& out = scratch.other_than(text);
  const std::size_t size = last->run(text, out, endings);  // may move out's bytes
  return {out.data(), size};
}

// A row runs unless its pattern is known to be absent: the text lacked it (or a pattern
// it holds) and no row that matched since then could have created it.
std::string_view RuleChain::run_rows(std::string_view text, ScratchPair scratch) const {
  RowMask absent = absent_in_short_text(text);
  for (const LiveRow& row : live_) {
    if (row.bit != 0 && (absent & row.bit) == row.bit) continue;
    std::string& out = scratch.other_than(text);
    std::size_t size = 0;
    const bool matched = row.group < 0
                             ? row.rule->apply(text, out, size)
                             : groups_[static_cast<std::size_t>(row.group)].apply(text, out, size);
    if (matched) {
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
