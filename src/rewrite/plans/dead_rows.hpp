#pragma once

// Internal to the engine: which rows of a chain are dead, and how patterns can overlap.
// Tested by: tests/rewrite/dead_rows_test.cpp, row_group_test.cpp, sparse_pass_test.cpp.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "rewrite/plans/compiled_rule.hpp"

namespace babytalk {

// Marks the rows of a chain (rules applied one after another) that can never match.
//
// Row j is dead when an earlier literal row i has a pattern contained in j's, row i
// leaves no occurrence of its pattern behind (its replacement cannot overlap it), and
// no live row between them can create one again. A row k creates no occurrence of
// pattern P when, for every way P could overlap k's replacement R, the text around R
// that P would need, put back around k's pattern, already holds P: the input of row k
// has none, so that text cannot have been there. Only literal rows with fixed
// replacements are reasoned about; anything else counts as able to create anything.
//
// For each row: the earlier row i that leaves it nothing to match, or nothing when the
// row is live.
using DeadAfter = std::optional<std::size_t>;
std::vector<DeadAfter> find_dead_rows(std::span<const CompiledRule> rows);
// Why a row is dead, the earlier row being the one find_dead_rows gives.
inline constexpr const char* dead_row_reason =
    "an earlier row leaves no occurrence of its own pattern, which this row's holds, and no "
    "live row between them makes one";

// Whether an occurrence of a and one of b can share at least one byte in some text: one
// holds the other, or a proper suffix of one is a prefix of the other.
bool can_overlap(std::string_view a, std::string_view b);

// One way an occurrence of a pattern can share bytes with a text placed in a longer one:
// the bytes of the pattern that fall before the text and those that fall after it (both
// empty when the text holds the pattern).
struct Overlap {
  std::string before;
  std::string after;
};

// Every way an occurrence of pattern can share at least one byte with text.
std::vector<Overlap> overlaps(std::string_view pattern, std::string_view text);

// Whether a row, once applied, leaves no occurrence of its own pattern.
bool clears_itself(const CompiledRule& row);

// Whether `row`, applied to a text without `pattern`, always leaves a text without it.
bool cannot_create(std::string_view pattern, const CompiledRule& row);

}  // namespace babytalk
