#include "rewrite/letter_scan.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "chain_support.hpp"
#include "reference.hpp"
#include "rewrite/rule_chain.hpp"
#include "rewrite/rules.hpp"

namespace babytalk {
namespace {

TEST(FusedLetterScan, TakesTheLetterRows) {
  EXPECT_TRUE(RuleChain(letter_rules).fused());
}

// Edited letter tables: the fused scan is used only where it provably equals the rows
// one after another, and either way the chain gives the rows' result.
TEST(FusedLetterScan, FallsBackToRowsWhenAnEditBreaksItsConditions) {
  const std::vector<RewriteRule> shipped(letter_rules.begin(), letter_rules.end());
  struct Case {
    const char* why;
    std::vector<RewriteRule> table;
    bool fused;
  };
  const Case cases[] = {
      {"as shipped", shipped, true},
      {"two maps compose", {{"(?:r|l)", "w"}, {"w", "r"}, {"n([aeiou])", "ny$1"}}, true},
      {"the first insertion wins",
       {{"n([aeiou])", "ny$1"}, {"n([ei])", "nx$1"}, {"N([ae])", "N$1"}, {"N([ae])", "Nz$1"}},
       true},
      {"no literal row", {{"(?:r|l)", "w"}, {"n([aeiou])", "ny$1"}}, true},
      {"a map touches a vowel", {{"(?:r|a)", "w"}, {"n([aeiou])", "ny$1"}}, false},
      {"a map produces a vowel", {{"(?:r|l)", "e"}, {"n([aeiou])", "ny$1"}}, false},
      {"an insertion holds a vowel", {{"n([aeiou])", "na$1"}}, false},
      {"an insertion holds its own byte", {{"n([aeiou])", "nn$1"}}, false},
      {"the byte is in its class", {{"n([na])", "ny$1"}}, false},
      {"the literal holds a leading byte", {{"n([aeiou])", "ny$1"}, {"one", "uv"}}, false},
      {"the literal holds an inserted byte", {{"n([aeiou])", "ny$1"}, {"yo", "q"}}, false},
      {"a map touches the literal", {{"(?:o|l)", "w"}, {"ove", "uv"}}, false},
      {"a map after the literal", {{"ove", "uv"}, {"(?:r|l)", "w"}}, false},
      {"two literals", {{"ove", "uv"}, {"ab", "c"}}, false},
  };
  for (const Case& c : cases) {
    const RuleChain chain(c.table);
    EXPECT_EQ(chain.fused(), c.fused) << c.why;
    for (const std::string& text :
         test::texts_over({"r", "l", "R", "L",   "n", "N", "a", "e", "i",  "o",  "u",
                           "A", "O", "v", "ove", "w", "y", "x", " ", "nn", "one"},
                          3000, 4)) {
      ASSERT_EQ(test::run_chain(chain, text), reference::apply_table(text, c.table))
          << c.why << ": '" << text << "'";
    }
  }
}

}  // namespace
}  // namespace babytalk
