#include "rewrite/plans/dead_rows.hpp"

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "chain_support.hpp"
#include "reference.hpp"
#include "rewrite/passes/rule_chain.hpp"
#include "rewrite/rules.hpp"

namespace babytalk {
namespace {

// Rows counted from 1, as the tables read.
std::vector<std::size_t> dead_row_numbers(const RuleChain& chain) {
  std::vector<std::size_t> dead;
  for (std::size_t row = 0; row < chain.dead_rows().size(); ++row) {
    if (chain.dead_rows()[row]) dead.push_back(row + 1);
  }
  return dead;
}

TEST(DeadRows, WordRowsAfterTheAreNeverReached) {
  const RuleChain words(word_rules);
  EXPECT_EQ(dead_row_numbers(words), (std::vector<std::size_t>{15, 16, 17, 18, 20}));
  // Each is dead after row 12, "the", whose pattern it holds.
  for (const auto& dead_after : words.dead_rows()) {
    if (dead_after) {
      EXPECT_EQ(*dead_after, 11u);
    }
  }
  EXPECT_TRUE(dead_row_numbers(RuleChain(letter_rules)).empty());
}

// Each made-up table with the rows the analysis must (or must not) find dead; skipping
// them never changes a result.
TEST(DeadRows, AreSkippedOnlyWhenNoTextCanReachThem) {
  struct Case {
    const char* why;
    std::vector<RewriteRule> table;
    std::vector<std::size_t> dead;
  };
  const Case cases[] = {
      {"contains a cleared pattern", {{"ab", "x"}, {"abc", "y"}}, {2}},
      {"a later row recreates it", {{"ab", "x"}, {"c", "a"}, {"abd", "y"}}, {}},
      {"the replacement recreates it", {{"ab", "b"}, {"abc", "y"}}, {}},
      {"the context would have held it", {{"the", "da"}, {"that", "dat"}, {"thee", "x"}}, {3}},
      {"a deletion joins its neighbours", {{"ab", "x"}, {"c", ""}, {"abd", "y"}}, {}},
      {"a byte set may create anything", {{"ab", "x"}, {"[cd]", "b"}, {"abd", "y"}}, {}},
      {"a dead row creates nothing", {{"ab", "x"}, {"abc", "b"}, {"abd", "y"}}, {2, 3}},
  };
  for (const Case& c : cases) {
    const RuleChain chain(c.table);
    EXPECT_EQ(dead_row_numbers(chain), c.dead) << c.why;
    // In these tables the first row is what leaves a dead row nothing to match.
    for (const auto& dead_after : chain.dead_rows()) {
      if (dead_after) {
        EXPECT_EQ(*dead_after, 0u) << c.why;
      }
    }
    for (const std::string& text : test::texts_over(
             {"a", "b", "c", "d", "x", "y", "t", "h", "e", "th", "the", "da"}, 3000, 3)) {
      ASSERT_EQ(test::run_chain(chain, text), reference::apply_table(text, c.table))
          << c.why << ": '" << text << "'";
    }
  }
}

// Each way a pattern can share bytes with a text, as the parts of the pattern outside it.
TEST(Overlaps, GiveWhatLiesBeforeAndAfterTheText) {
  struct Case {
    const char* pattern;
    const char* text;
    std::vector<std::pair<std::string, std::string>> expected;
  };
  const Case cases[] = {
      {"your", "u", {{"yo", "r"}}},
      {"the", "h-hello there", {{"", ""}}},
      {"aba", "ab", {{"ab", ""}, {"", "a"}}},
      {"ab", "aba", {{"", ""}, {"", "b"}}},
      {"xyz", "abc", {}},
  };
  for (const Case& c : cases) {
    std::vector<std::pair<std::string, std::string>> found;
    for (const Overlap& overlap : overlaps(c.pattern, c.text)) {
      found.emplace_back(overlap.before, overlap.after);
    }
    EXPECT_EQ(found, c.expected) << c.pattern << " over " << c.text;
  }
}

}  // namespace
}  // namespace babytalk
