// The proof that a row can never match given the rows before it, and the ways patterns
// overlap, which the row groups and the sparse pass reason with too.
// Tested by: tests/rewrite/dead_rows_test.cpp, row_group_test.cpp, sparse_pass_test.cpp.
#include "rewrite/plans/dead_rows.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace babytalk {
namespace {

using Offset = std::ptrdiff_t;

Offset size_of(std::string_view text) {
  return static_cast<Offset>(text.size());
}

// Whether `pattern` placed at `offset` from the start of `text` agrees with it wherever
// the two overlap (and they overlap at all).
bool agrees_at(std::string_view pattern, std::string_view text, Offset offset) {
  const Offset from = std::max<Offset>(0, offset);
  const Offset to = std::min(size_of(text), offset + size_of(pattern));
  if (from >= to) return false;
  for (Offset at = from; at < to; ++at) {
    if (text[static_cast<std::size_t>(at)] != pattern[static_cast<std::size_t>(at - offset)]) {
      return false;
    }
  }
  return true;
}

}  // namespace

bool can_overlap(std::string_view a, std::string_view b) {
  for (Offset offset = 1 - size_of(a); offset < size_of(b); ++offset) {
    if (agrees_at(a, b, offset)) return true;
  }
  return false;
}

std::vector<Overlap> overlaps(std::string_view pattern, std::string_view text) {
  std::vector<Overlap> found;
  for (Offset offset = 1 - size_of(pattern); offset < size_of(text); ++offset) {
    if (!agrees_at(pattern, text, offset)) continue;
    const auto before = static_cast<std::size_t>(std::max<Offset>(0, -offset));
    const auto inside = static_cast<std::size_t>(size_of(text) - offset);
    const std::string_view after = inside < pattern.size() ? pattern.substr(inside) : "";
    found.push_back({std::string(pattern.substr(0, before)), std::string(after)});
  }
  return found;
}

// A literal row with a fixed replacement: every occurrence in its output would have to
// overlap a replacement.
bool clears_itself(const CompiledRule& row) {
  const auto& replacement = row.fixed_replacement();
  if (row.shape() != CompiledRule::Shape::literal || !replacement || replacement->empty()) {
    return false;
  }
  return !can_overlap(row.literal(), *replacement);
}

bool cannot_create(std::string_view pattern, const CompiledRule& row) {
  const auto& fixed = row.fixed_replacement();
  if (row.shape() != CompiledRule::Shape::literal || !fixed || fixed->empty()) return false;
  const std::string_view replacement(*fixed);
  const Offset width = size_of(replacement);
  // `replacement` here is the leftmost one that an occurrence of `pattern` overlaps, so
  // what lies before it is input copied unchanged; what lies after it is copied input too,
  // unless another replacement could start inside that part.
  for (Offset offset = 1 - size_of(pattern); offset < width; ++offset) {
    if (!agrees_at(pattern, replacement, offset)) continue;
    const std::string_view before =
        pattern.substr(0, static_cast<std::size_t>(std::max<Offset>(0, -offset)));
    const Offset after_from = std::max<Offset>(0, width - offset);
    const std::string_view after = after_from < size_of(pattern)
                                       ? pattern.substr(static_cast<std::size_t>(after_from))
                                       : std::string_view();
    for (std::size_t start = 0; start < after.size(); ++start) {
      if (agrees_at(after.substr(start), replacement, 0)) return false;
    }
    // Short contexts, the usual case, are put together on the stack.
    std::array<char, 64> joined;
    const std::size_t size = before.size() + row.literal().size() + after.size();
    std::string long_context;
    std::string_view context;
    if (size <= joined.size()) {
      // std::copy, not memcpy: an empty part may have no data at all.
      char* end = std::copy(before.begin(), before.end(), joined.data());
      end = std::copy(row.literal().begin(), row.literal().end(), end);
      std::copy(after.begin(), after.end(), end);
      context = std::string_view(joined.data(), size);
    } else {
      long_context = std::string(before) + std::string(row.literal()) + std::string(after);
      context = long_context;
    }
    if (context.find(pattern) == std::string_view::npos) return false;
  }
  return true;
}

namespace {

bool is_dead_after(std::span<const CompiledRule> rows, const std::vector<DeadAfter>& dead,
                   const std::vector<bool>& clears, std::size_t earlier, std::size_t row) {
  const CompiledRule& first = rows[earlier];
  if (dead[earlier] || !clears[earlier]) return false;
  if (rows[row].literal().find(first.literal()) == std::string::npos) return false;
  for (std::size_t between = earlier + 1; between < row; ++between) {
    if (!dead[between] && !cannot_create(first.literal(), rows[between])) return false;
  }
  return true;
}

}  // namespace

std::vector<DeadAfter> find_dead_rows(std::span<const CompiledRule> rows) {
  std::vector<DeadAfter> dead(rows.size());
  std::vector<bool> clears(rows.size(), false);
  for (std::size_t row = 0; row < rows.size(); ++row) clears[row] = clears_itself(rows[row]);
  for (std::size_t row = 0; row < rows.size(); ++row) {
    if (rows[row].shape() != CompiledRule::Shape::literal) continue;
    for (std::size_t earlier = 0; earlier < row && !dead[row]; ++earlier) {
      if (is_dead_after(rows, dead, clears, earlier, row)) dead[row] = earlier;
    }
  }
  return dead;
}

}  // namespace babytalk
