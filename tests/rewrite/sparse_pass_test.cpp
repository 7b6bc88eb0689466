#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "kernel_sets.hpp"

#include "chain_support.hpp"
#include "lost_path.hpp"
#include "reference.hpp"
#include "rewrite/passes/rule_chain.hpp"
#include "rewrite/plans/literal_search.hpp"
#include "rewrite/rules.hpp"

namespace babytalk {
namespace {

TEST(SparsePass, TakesChainsOfLiteralRowsWithFixedReplacements) {
  struct Case {
    const char* why;
    std::vector<RewriteRule> table;
    // Empty when the pass is taken.
    std::string_view refusal;
    std::optional<std::size_t> row = std::nullopt;
  };
  // Sixty-five rows of two bytes each, none in another: "aa", "ab", ... "cm".
  std::vector<RewriteRule> sixty_five;
  for (int k = 0; k < 65; ++k) {
    sixty_five.push_back({{static_cast<char>('a' + k / 26), static_cast<char>('a' + k % 26)}, "x"});
  }
  // Row 3 holds row 1's pattern and is dead after it: sixty-four live rows.
  std::vector<RewriteRule> sixty_four_live = sixty_five;
  sixty_four_live[2] = {"aab", "y"};
  const Case cases[] = {
      {"the word rows", {word_rules.begin(), word_rules.end()}, ""},
      {"the letter rows",
       {letter_rules.begin(), letter_rules.end()},
       "the fused scan does these rows"},
      {"a deletion",
       {{"ab", "x"}, {"cd", ""}},
       "a live row deletes what it matches, joining its neighbours",
       1},
      {"a capture",
       {{"ab", "x"}, {"c(d)", "$1"}},
       "a live row is not a literal row with a fixed replacement",
       1},
      {"sixty-five live rows", sixty_five,
       "more live rows than one search takes (LiteralFinder::max_needles = 64)"},
      {"sixty-four live rows of sixty-five", sixty_four_live, ""},
  };
  for (const Case& c : cases) {
    const RuleChain chain(c.table);
    EXPECT_EQ(chain.sparse(), c.refusal.empty()) << c.why;
    EXPECT_EQ(chain.sparse_path().reason(), c.refusal) << c.why;
    EXPECT_EQ(chain.sparse_path().row(), c.row) << c.why;
  }
}

// Each table makes matches meet in one way; the pass must give the rows' result, one
// after another, on texts where they do, in short texts and in texts long enough to hold
// many batches of hits and many vector steps.
using SparsePassTables = test::KernelSets;

TEST_P(SparsePassTables, EqualsTheRowsOneAfterAnother) {
  struct Case {
    const char* why;
    std::vector<RewriteRule> table;
    std::vector<std::string> pieces;
  };
  const std::vector<Case> cases = {
      {"a replacement that makes a later row's pattern",
       {{"ab", "c"}, {"cd", "X"}},
       {"a", "b", "c", "d", "ab", "cd", ".", " "}},
      {"two replacements that make a later row's pattern together",
       {{"ab", "c"}, {"zz", "d"}, {"cd", "X"}},
       {"a", "b", "z", "c", "d", "ab", "zz", " "}},
      {"a replacement that makes one with a later row's own occurrence beside it",
       {{"ab", "c"}, {"cc", "Z"}},
       {"a", "b", "c", "ab", "cc", " "}},
      {"a replacement that makes one with what a neighbour's row turns it into",
       {{"ab", "c"}, {"zz", "d"}, {"cxd", "X"}, {"x", "y"}},
       {"a", "b", "z", "x", "c", "d", "ab", "zz", " "}},
      {"a replacement that holds a later row's one-byte pattern",
       {{"L", "9o"}, {"9", "x"}},
       {"L", "9", "o", "x", " ", "LL"}},
      {"a replacement that makes a later row's pattern with text a still later row's hits "
       "hold, beyond hits that reach no further",
       {{"RR\\.qy", "qq"}, {"qqq", "q$$"}, {"q", "rN"}},
       {"q", "qq", "RR.qy", "R", ".", "y", " "}},
      {"a replacement that a later row turns into one that a still later row's pattern "
       "meets, reaching back past a hit replaced before it",
       {{"o", "ooo"}, {"o", "\\\\"}, {"\\\\\\\\\\\\", "X"}, {"\\x5c", "n"}},
       {"\\", "o", "\\\\o", " "}},
      {"a replacement that holds a later row's pattern whole",
       {{"abcd", "xy"}, {"xy", "Z"}},
       {"abcd", "x", "y", "ab", " ", "."}},
      {"a replacement that makes one only with what follows it",
       {{"that", "dat"}, {"the", "da"}, {"those", "dose"}},
       {"that", "hose", "the", "t", "h", "o", "se", " ", ","}},
      {"patterns that start alike and overlap",
       {{"you", "u"}, {"your", "ur"}, {"you are", "ur"}, {"are", "r"}},
       {"yo", "you", "u", "r", "are", " ", "your", "x"}},
      {"a pattern that overlaps itself", {{"aa", "b"}, {"ba", "c"}}, {"a", "b", "c", "."}},
      {"overlapping occurrences of rows that meet no later row",
       {{"aa", "x"}, {"ab", "y"}, {"bc", "z"}},
       {"a", "b", "c", "x", " "}},
      {"a replacement longer than a block that holds a later pattern",
       {{"ab", "0123456789abcdefcd"}, {"cd", "X"}, {"d", "Y"}},
       {"a", "b", "c", "d", "ab", "."}},
      {"sixteen rows, in buckets by their first byte alone",
       {{"a1", "b"},
        {"b2", "c"},
        {"c3", "d"},
        {"d4", "e"},
        {"e5", "f"},
        {"f6", "g"},
        {"g7", "h"},
        {"h8", "i"},
        {"i9", "j"},
        {"j0", "k"},
        {"k1", "l"},
        {"l2", "m"},
        {"m3", "n"},
        {"n4", "o"},
        {"o5", "p"},
        {"p6", "q"}},
       {"a", "b", "c", "d", "1", "2", "3", "4", "a1", "b2", "n4", "p6", " ", "z"}},
      {"the word table",
       std::vector<RewriteRule>(word_rules.begin(), word_rules.end()),
       {"the", "you", "are", "that", "those", "this", "hello", "thank", "s", " you", "yo",
        "r",   "'re", "th",  "ose",  "e",     "bye",  "good",  " ",     ".", "x"}},
  };
  // Every needle bit of one search, past 16 and 32: patterns "a0" to "p3", in buckets by
  // their first byte alone.
  Case sixty_four{"sixty-four rows", {}, {" ", "x"}};
  for (int k = 0; k < 64; ++k) {
    const std::string pattern{static_cast<char>('a' + k % 16), static_cast<char>('0' + k / 16)};
    sixty_four.table.push_back({pattern, std::string(1, static_cast<char>('a' + (k + 5) % 16))});
    if (k % 3 == 0) sixty_four.pieces.push_back(pattern);
    if (k < 16) sixty_four.pieces.push_back(std::string(1, static_cast<char>('a' + k)));
    if (k < 4) sixty_four.pieces.push_back(std::string(1, static_cast<char>('0' + k)));
  }
  std::vector<Case> all_cases = cases;
  all_cases.push_back(sixty_four);
  for (const Case& c : all_cases) {
    const RuleChain chain(c.table);
    ASSERT_TRUE(chain.sparse()) << c.why << ": "
                                << test::lost("the sparse word pass", chain.sparse_path());
    std::vector<std::string> texts = test::texts_over(c.pieces, 3000, 11);
    // Long texts: many batches of hits, and pieces across vector steps.
    for (const std::string& piece : test::texts_over(c.pieces, 20, 12)) {
      std::string text;
      while (text.size() < 5000) text += piece + c.pieces[text.size() % c.pieces.size()];
      texts.push_back(text);
    }
    for (const std::string& text : texts) {
      ASSERT_EQ(test::run_chain(chain, text), reference::apply_table(text, c.table))
          << c.why << ": '" << text.substr(0, 200) << "'";
    }
  }
}

// More hits than the pass holds at a time: in one piece that will not end, and in
// many short pieces, for the word table and for a table where matches meet; and many
// replacements longer than their patterns, which must not outgrow the output's room.
TEST_P(SparsePassTables, HoldsManyHitsAWindowAtATime) {
  const std::vector<RewriteRule> meeting = {{"ab", "c"}, {"zz", "d"}, {"cd", "X"}};
  const std::vector<RewriteRule> growing = {{"ab", "0123456789"}, {"cd", "X"}};
  const std::vector<std::vector<RewriteRule>> tables = {
      std::vector<RewriteRule>(word_rules.begin(), word_rules.end()), meeting, growing};
  for (const auto& table : tables) {
    const RuleChain chain(table);
    for (const char* unit :
         {"the you ", "are the ", "that, ", "abzz", "ab.", "abzzcd ab ", "please ", "ab"}) {
      std::string text;
      while (text.size() < 60000) text += unit;
      ASSERT_EQ(test::run_chain(chain, text), reference::apply_table(text, table)) << unit;
    }
  }
  // A piece that goes row by row and reaches past the hits held, full of more of them.
  std::string text;
  for (int k = 0; k < 4000; ++k) text += "the, ";
  text += "that the ";
  for (int k = 0; k < 3000; ++k) text += "are ";
  text += ".";
  const std::vector<RewriteRule> words(word_rules.begin(), word_rules.end());
  ASSERT_EQ(test::run_chain(RuleChain(words), text), reference::apply_table(text, words));
}

BABYTALK_FOR_EVERY_KERNEL_SET(SparsePassTables);

}  // namespace
}  // namespace babytalk
