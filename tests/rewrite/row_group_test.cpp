#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "chain_support.hpp"
#include "reference.hpp"
#include "rewrite/passes/rule_chain.hpp"
#include "rewrite/rules.hpp"

namespace babytalk {
namespace {

TEST(RowGroup, SharesAScanOnlyWhenNeitherRowCanAffectTheOther) {
  struct Case {
    RewriteRule earlier;
    RewriteRule later;
    bool shares;
  };
  const Case cases[] = {
      {{"the", "da"}, {"this", "dis"}, true},
      {{"are", "r"}, {"the", "da"}, true},
      {{"bye", "bai"}, {"please", "p-pwease"}, true},
      {{"this", "dis"}, {"that", "dat"}, false},    // "thathis": a suffix starts the other
      {{"that", "dat"}, {"this", "dis"}, false},    // "thathis", the other way round
      {{"goodbye", "bai"}, {"bye", "bai"}, false},  // one holds the other
      {{"you", "u"}, {"you", "x"}, false},          // the same pattern
      {{"ab", "xc"}, {"cd", "y"}, false},           // the replacement ends where it starts
      {{"ab", "dx"}, {"cd", "y"}, false},           // the replacement starts where it ends
      {{"ab", "x"}, {"cd", "cdcd"}, true},          // only the later replacement holds it
      {{"ab", "zcdz"}, {"cd", "y"}, false},         // the replacement holds it
      {{"ab", "c"}, {"xcx", "y"}, false},           // it holds the replacement
      {{"ab", ""}, {"cd", "y"}, false},             // a deletion joins its neighbours
      {{"(?:a|b)", "x"}, {"cd", "y"}, false},       // not a literal row
      {{"ab", "x"}, {"c(d)", "$1"}, false},         // not a literal row
  };
  for (const Case& c : cases) {
    EXPECT_EQ(shares_scan(CompiledRule(c.earlier), CompiledRule(c.later)), c.shares)
        << c.earlier.pattern << " then " << c.later.pattern;
  }
}

TEST(RowGroup, WordRowsFormTheGroupsTheTableAllows) {
  // Rows 1-2, 3-6, 8-10 and 11-13 ("thanks" and "thank you" part before they could
  // overlap); the others overlap their neighbours.
  const RuleChain words(word_rules);
  EXPECT_EQ(words.group_sizes(), (std::vector<std::size_t>{2, 4, 3, 3}));
  EXPECT_TRUE(RuleChain(letter_rules).group_sizes().empty());
  // Each row that starts a scan of its own says why, naming the row it overlaps.
  const std::string_view overlap = "its pattern can overlap the pattern of a row of the group";
  const struct {
    std::size_t row;
    std::string_view reason;
    std::optional<std::size_t> cause;
  } starts[] = {{1, "the first live row", std::nullopt},
                {3, overlap, 2},     // "bye" in "goodbye"
                {7, overlap, 6},     // "you" in "thank you"
                {8, overlap, 7},     // "your" after "you"
                {11, overlap, 10},   // "are" in "you are"
                {14, overlap, 12},   // "thathe"
                {19, overlap, 14}};  // "thathose"
  std::vector<std::size_t> rows_starting;
  for (std::size_t row = 0; row < word_rules.size(); ++row) {
    if (!words.dead_rows()[row] && !words.group_joins()[row].taken()) {
      rows_starting.push_back(row + 1);
    }
  }
  std::vector<std::size_t> expected;
  for (const auto& start : starts) {
    expected.push_back(start.row);
    const FastPath& joins = words.group_joins()[start.row - 1];
    EXPECT_EQ(joins.reason(), start.reason) << "row " << start.row;
    EXPECT_EQ(joins.row(), start.cause ? std::optional(*start.cause - 1) : std::nullopt)
        << "row " << start.row;
  }
  EXPECT_EQ(rows_starting, expected);
}

// Edited tables: a group gives the rows' result, one after another, on texts where their
// patterns and replacements meet and overlap.
TEST(RowGroup, EqualsTheRowsOneAfterAnother) {
  struct Case {
    const char* why;
    std::vector<RewriteRule> table;
    std::vector<std::size_t> groups;
  };
  const Case cases[] = {
      {"two rows", {{"ab", "x"}, {"cd", "y"}}, {2}},
      {"a longer replacement", {{"ab", "xyzxyz"}, {"cd", "q"}, {"e", "ab"}}, {3}},
      {"a group, then a row it must not join",
       {{"the", "da"}, {"this", "dis"}, {"that", "dat"}},
       {2}},
      {"overlapping patterns stay apart", {{"ab", "x"}, {"bc", "y"}}, {}},
      {"a replacement that would start a match", {{"ab", "c"}, {"cd", "y"}}, {}},
      {"a deletion stays apart", {{"ab", ""}, {"cd", "y"}}, {}},
      {"a dead row between", {{"ab", "x"}, {"abc", "z"}, {"cd", "y"}}, {2}},
      {"the first row is absent", {{"zz", "x"}, {"cd", "y"}, {"ab", "c"}}, {3}},
  };
  for (const Case& c : cases) {
    const RuleChain chain(c.table);
    EXPECT_EQ(chain.group_sizes(), c.groups) << c.why;
    for (const std::string& text :
         test::texts_over({"a", "b", "c", "d", "e", "x", "y", "z", "t", "h", "i", "s", "ab", "cd",
                           "the", "this", "that", "thathis", "zz"},
                          3000, 5)) {
      ASSERT_EQ(test::run_chain(chain, text), reference::apply_table(text, c.table))
          << c.why << ": '" << text << "'";
    }
  }
}

}  // namespace
}  // namespace babytalk
