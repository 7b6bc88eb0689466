#pragma once

// Internal to the engine: RuleChain, a table of rules compiled once and applied one after
// another, and RowGroup, literal rows that share one scan.
// Tested by: tests/rewrite/row_group_test.cpp, dead_rows_test.cpp, sparse_pass_test.cpp,
// letter_scan_test.cpp, engine_plan_test.cpp; fuzz/fuzz_rewrite.cpp.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "rewrite/passes/letter_scan.hpp"
#include "rewrite/plans/compiled_rule.hpp"
#include "rewrite/plans/dead_rows.hpp"
#include "rewrite/plans/fast_path.hpp"
#include "rewrite/plans/plan_storage.hpp"
#include "rewrite/rules.hpp"

namespace babytalk {

// Whether a literal row `later`, run right after a literal row `earlier`, can share
// one left-to-right scan with it: their patterns can never overlap in any text (so their
// occurrences are disjoint and each row picks the same ones in the shared scan), and
// `later`'s pattern can never overlap `earlier`'s replacement (so what `earlier` writes
// neither makes nor breaks a match of `later`, and an empty replacement, which would
// join its neighbours, is refused). Both replacements must be fixed text.
bool shares_scan(const CompiledRule& earlier, const CompiledRule& later);
// The same, saying why not.
FastPath scan_sharing(const CompiledRule& earlier, const CompiledRule& later);

// What a RowGroup is made of (see below).
struct RowGroupData {
  struct Member {
    std::size_t pattern_size;
    PlanText replacement;
    // A replacement of up to 16 bytes, copied as one block (the output has padding).
    std::array<char, 16> block;
    bool in_block;
    friend bool operator==(const Member&, const Member&) = default;
  };
  PlanVector<Member> rows_;
  PlanVector<PlanText> patterns_;
  // One search for all the rows' patterns.
  LiteralFinder finder_;
  std::size_t shortest_pattern_ = 0;
  std::size_t longest_replacement_ = 0;
  friend bool operator==(const RowGroupData&, const RowGroupData&) = default;
};

// Consecutive live rows done in one scan: at each match the earliest occurrence of any of
// their patterns is replaced, and the copying between matches is done once for all.
class RowGroup : private RowGroupData {
 public:
  static constexpr std::size_t max_rows = 8;

  RowGroup() = default;
  constexpr RowGroup(Borrow, RowGroupData data) : RowGroupData(std::move(data)) {}
  const RowGroupData& data() const { return *this; }
  friend bool operator==(const RowGroup& a, const RowGroup& b) { return a.data() == b.data(); }

  void add(const CompiledRule& row);
  // Prepares the search once the last row is added.
  void seal();
  std::size_t size() const { return rows_.size(); }

  // As CompiledRule::apply, for the rows in order.
  bool apply(std::string_view text, std::string& out, std::size_t& out_size) const;
};

// Two scratch buffers that the rows of a chain write into in turn.
struct ScratchPair {
  std::string& first;
  std::string& second;

  // The buffer that `text` does not lie in, so it can be written while text is read.
  std::string& other_than(std::string_view text) const {
    return text.data() == first.data() ? second : first;
  }
};

// What a RuleChain is made of (see below), gathered so that the build can write a chain
// out as constant data (passes/engine_source.cpp).
struct RuleChainData {
  using RowMask = std::uint64_t;

  // A live row and what is known about the patterns of the other rows when it runs.
  struct LiveRow {
    const CompiledRule* rule;
    // The row's bit; for a group, those of all its rows.
    RowMask bit;
    // Rows whose patterns hold this row's pattern: absent when it is.
    RowMask contained_in;
    // Rows whose patterns this row may create when it matches.
    RowMask may_create;
    // After it has run, its own pattern is gone.
    bool clears_itself;
    // The index in groups_ when the row stands for a group of rows, or -1.
    int group = -1;
  };
  // For each literal row, the bits of a 64-bit filter that each pair of adjacent bytes
  // of its pattern sets: a short text whose filter misses one of them lacks the pattern.
  struct PairFilter {
    std::uint64_t bits;
    RowMask row;
    friend bool operator==(const PairFilter&, const PairFilter&) = default;
  };

  // The live rows as one search and the facts that decide which of their matches can be
  // replaced where they stand.
  //
  // One way the pattern of the live row `later` can overlap a replacement: the bytes of
  // the pattern before it and after it.
  struct Meeting {
    std::size_t later;
    PlanText before;
    PlanText after;
    friend bool operator==(const Meeting&, const Meeting&) = default;
  };
  struct SparseRow {
    std::size_t pattern_size;
    PlanText replacement;
    // The replacement in a 16-byte block, when it fits, to copy it in one move.
    std::array<char, 16> block;
    bool in_block;
    // How far past the replacement the longest pattern of a later row that can overlap it
    // can reach (0: none, the replacement never meets a later row).
    std::size_t reach;
    // The ways those patterns can overlap the replacement.
    PlanVector<Meeting> meetings;
    // The replacement fits its block and is no longer than the pattern.
    bool shrinks;
    // A quick test before the meetings: the byte before the replacement that a meeting
    // needs there, or, for one that needs none there, the byte after it; or that one
    // needs neither (a later pattern inside the replacement).
    std::array<bool, 256> byte_before;
    std::array<bool, 256> byte_after;
    bool meets_anywhere;
    friend bool operator==(const SparseRow&, const SparseRow&) = default;
  };
  struct SparsePlan {
    LiteralFinder finder;
    PlanVector<SparseRow> rows;
    // Bytes in no live pattern: no match spans one.
    std::array<bool, 256> outside{};
    // The largest reach of any row.
    std::size_t max_reach = 0;
    friend bool operator==(const SparsePlan&, const SparsePlan&) = default;
  };

  // Consecutive rows done by one fused scan, or one row done by its own matcher where no
  // fused scan takes it.
  struct Stage {
    std::size_t first_row = 0;
    std::size_t rows = 0;
    std::optional<FusedLetterScan> scan;
    friend bool operator==(const Stage&, const Stage&) = default;
  };

  PlanVector<CompiledRule> rows_;
  PlanVector<DeadAfter> dead_;
  PlanVector<LiveRow> live_;
  PlanVector<RowGroup> groups_;
  PlanVector<PairFilter> pair_filters_;
  RowMask pair_checked_rows_ = 0;
  std::optional<FusedLetterScan> fused_;
  ByteSet match_bytes_;
  std::optional<SparsePlan> sparse_;
  // The chain split into fused scans, when one scan cannot do it all.
  PlanVector<Stage> stages_;

  // What the planners found where a fast path does not apply.
  PlanVector<FastPath> joins_;
  FastPath fused_path_;
  FastPath sparse_path_;
  FastPath split_path_;
};

// A table of rules applied one after another, compiled once: each row into its
// matcher, rows that can never match left out, and the whole chain done in one fused
// scan when its rows have a shape that allows it.
class RuleChain : private RuleChainData {
 public:
  using Stage = RuleChainData::Stage;

  explicit RuleChain(std::span<const RewriteRule> rules);
  // A chain compiled by the build into the program.
  constexpr RuleChain(Borrow, RuleChainData data) : RuleChainData(std::move(data)) {}
  const RuleChainData& data() const { return *this; }

  const PlanVector<CompiledRule>& rows() const { return rows_; }
  // For each row, the earlier row after which it can never match (see find_dead_rows).
  const PlanVector<DeadAfter>& dead_rows() const { return dead_; }
  // The sizes of the groups of rows that share one scan, in row order.
  std::vector<std::size_t> group_sizes() const;
  // For each row, whether it joined the group of the live row before it, and if not, why
  // (the row named is the one in the group that it could not join).
  const PlanVector<FastPath>& group_joins() const { return joins_; }
  bool fused() const { return fused_.has_value(); }
  // Whether the chain is done in one fused scan (taking the rows in its own order where
  // they commute, see split_stages.cpp), and if not, why.
  const FastPath& fused_path() const { return fused_path_; }
  const std::optional<FusedLetterScan>& fused_scan() const { return fused_; }
  // Every byte that can be part of a match of some row.
  const ByteSet& match_bytes() const { return match_bytes_; }

  // Applies the chain to text, which must be followed by the padding (as in a scratch
  // buffer). The result is text itself when nothing matched, or lies at the start of one
  // of the scratch buffers, valid until they are written again.
  std::string_view run(std::string_view text, ScratchPair scratch) const;
  // Whether run() can do the ending pass as well (see FusedLetterScan::places_endings): in
  // the one fused scan, or in the last stage, a fused scan, when no stage changes a mark.
  FastPath places_endings(const MarkEndings& endings) const;
  // run() followed by the ending pass without the end-of-text ending, when
  // places_endings(endings).
  std::string_view run(std::string_view text, ScratchPair scratch,
                       const MarkEndings& endings) const;
  // The same, row by row, ignoring the fused scan and the sparse pass.
  std::string_view run_rows(std::string_view text, ScratchPair scratch) const;
  // Whether run() does the rows from one search for all their patterns (see
  // sparse_pass.cpp).
  bool sparse() const { return sparse_.has_value(); }
  // The same, and if not, why.
  const FastPath& sparse_path() const { return sparse_path_; }
  // When one fused scan cannot do the whole chain: the fewest consecutive stages, each a
  // fused scan or a row that no fused scan takes (see split_stages.cpp), that do it.
  const PlanVector<Stage>& stages() const { return stages_; }
  // Whether run() goes through stages(), and if not, why.
  const FastPath& split_path() const { return split_path_; }
  // The bytes of the buffers that the sparse pass keeps for this thread's next text, and
  // a way to free them.
  static std::size_t thread_buffer_bytes();
  static void release_thread_buffers();

 private:
  void plan_live_rows();
  void group_live_rows();
  FastPath joins_group(const std::vector<const CompiledRule*>& members,
                       const CompiledRule& row) const;
  void add_pair_filter(std::string_view pattern, RowMask row);
  RowMask absent_in_short_text(std::string_view text) const;

  FastPath plan_stages();
  FastPath stages_place_endings(const MarkEndings& endings) const;
  // The first `count` stages, all by default.
  std::string_view run_stages(std::string_view text, ScratchPair scratch,
                              std::size_t count = static_cast<std::size_t>(-1)) const;

  struct Cluster;
  FastPath plan_sparse();
  std::string_view run_sparse(std::string_view text, ScratchPair scratch) const;
  bool replaceable_in_place(std::string_view text, const Cluster& cluster) const;
  static bool meets_later_row(std::string_view text, const LiteralFinder::Hit& hit,
                              const SparseRow& row);
  bool meets_around(std::string_view text, const Cluster& cluster, const LiteralFinder::Hit* hit,
                    const Meeting& meeting) const;
};

}  // namespace babytalk
