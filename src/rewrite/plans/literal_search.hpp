// Internal to the rewrite engine. LiteralFinder: the search for up to 64 fixed strings at
// once, which builds the tables that the finder kernels (kernels/literal_finder.inc) run on.
// Tested by: tests/rewrite/literal_search_test.cpp, sparse_pass_test.cpp, row_group_test.cpp.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "rewrite/buffers/padding.hpp"
#include "rewrite/kernels/finder_tables.hpp"

namespace babytalk {

// The tables of a literal search for the needles: at most max_needles, none empty (but
// one empty needle, which never matches).
kernels::FinderTables finder_tables_for(std::vector<std::string> needles);

// Finds the occurrences of any of up to 64 fixed byte strings (the needles) in one pass.
// Each window of 64 positions is filtered by comparing three of every needle's bytes
// with the text's at those distances, or, where the kernel set has a one-instruction
// byte lookup and for four filter keys or more, through bucket tables, at a cost that
// does not grow with the needles; only the survivors are compared in full. Blocks are
// loaded whole, reading into the padding after the text; candidates past its end are
// masked off. The searches are the kernels of literal_finder.inc; this class builds
// their tables.
class LiteralFinder {
 public:
  static constexpr std::size_t npos = std::string_view::npos;
  static constexpr std::size_t max_needles = kernels::max_needles;

  // An occurrence: where it starts and which needle it is.
  using Hit = kernels::FinderHit;

  // No needle: never matches, and costs no allocation.
  LiteralFinder() = default;
  explicit LiteralFinder(std::string needle);
  // At most max_needles, none empty (but one empty needle, which never matches).
  explicit LiteralFinder(std::vector<std::string> needles);

  // A search made from tables compiled into the program.
  constexpr LiteralFinder(Borrow, kernels::FinderTables tables) : tables_(std::move(tables)) {}

  // The first needle.
  std::string_view needle() const {
    return tables_.needles.empty() ? std::string_view() : tables_.needles.front().view();
  }
  // What the finder kernels read.
  const kernels::FinderTables& tables() const { return tables_; }
  friend bool operator==(const LiteralFinder& a, const LiteralFinder& b) {
    return a.tables_ == b.tables_;
  }

  // Position of the first occurrence in text at or after from, or npos. The text must be
  // followed by the padding.
  std::size_t find(std::string_view text, std::size_t from) const {
    Hit hit;
    return find_all(text, from, &hit, 1) == 1 ? hit.at : npos;
  }
  // Stores the occurrences of every needle that start at or after from, in text order, up
  // to `capacity` of them, and returns how many it stored: fewer than capacity means there
  // are no more. Occurrences may overlap; when two needles start at the same place, the one
  // listed first is given. Searching in batches keeps the cost of setting up a search off
  // texts where the needles are frequent.
  std::size_t find_all(std::string_view text, std::size_t from, Hit* hits,
                       std::size_t capacity) const;

  // Calls visit(hit) for the occurrences in text order, found in batches; visit returns
  // the position from which later occurrences count (those starting before it are passed
  // over), which gives the leftmost non-overlapping matches of a replacement.
  template <class Visit>
  void for_each(std::string_view text, Visit visit) const {
    constexpr std::size_t batch = 32;
    Hit hits[batch];
    std::size_t from = 0;
    std::size_t counted_from = 0;
    for (;;) {
      const std::size_t count = find_all(text, from, hits, batch);
      for (std::size_t k = 0; k < count; ++k) {
        if (hits[k].at >= counted_from) counted_from = visit(hits[k]);
      }
      if (count < batch) return;
      from = std::max(counted_from, hits[batch - 1].at + 1);
    }
  }

 private:
  kernels::FinderTables tables_;
};

}  // namespace babytalk
