#include "rewrite/plans/compiled_rule.hpp"

#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "chain_support.hpp"
#include "rewrite/rewrite.hpp"
#include "rewrite/rules.hpp"

namespace babytalk {
namespace {

using Shape = CompiledRule::Shape;

TEST(CompiledRule, ShippedRowsNeedNoRegex) {
  for (const auto& rule : word_rules) {
    EXPECT_EQ(CompiledRule(rule).shape(), Shape::literal) << rule.pattern;
  }
  const Shape letter_shapes[] = {Shape::byte_set,           Shape::byte_set,
                                 Shape::literal_then_class, Shape::literal_then_class,
                                 Shape::literal_then_class, Shape::literal};
  for (std::size_t row = 0; row < letter_rules.size(); ++row) {
    EXPECT_EQ(CompiledRule(letter_rules[row]).shape(), letter_shapes[row])
        << letter_rules[row].pattern;
  }
}

// Made-up rows of every shape, and rows that must fall back to the regex, each applied
// with apply_rule and with std::regex_replace to the same texts.
TEST(CompiledRule, AgreesWithRegexReplaceOnEveryShapeAndFormat) {
  struct Case {
    RewriteRule rule;
    Shape shape;
  };
  const Case cases[] = {
      {{"ab", "x"}, Shape::literal},
      {{"a", ""}, Shape::literal},
      {{"ab", "$"}, Shape::literal},
      {{"ab", "a$b$"}, Shape::literal},
      {{"ab", "<$&$&>"}, Shape::literal},
      {{"ab", "$$1"}, Shape::literal},
      {{"ab ' b", "-"}, Shape::literal},
      {{"[xyz]", "<$&>"}, Shape::byte_set},
      {{"(?:q|r)", "$$"}, Shape::byte_set},
      {{"k([aeiou])", "$1k"}, Shape::literal_then_class},
      {{"k(a|b)", "[$1$&$1]"}, Shape::literal_then_class},
      {{"ab", "$`"}, Shape::regex},
      {{"ab", "$'"}, Shape::regex},
      {{"ab", "$0"}, Shape::regex},
      {{"ab", "$1"}, Shape::regex},
      {{"k([ab])", "$10"}, Shape::regex},
      {{"k([ab])", "$2"}, Shape::regex},
      {{"a.c", "X"}, Shape::regex},
      {{"[a-c]", "X"}, Shape::regex},
      {{"[^a]", "X"}, Shape::regex},
      {{"a+", "X"}, Shape::regex},
      {{"a|b", "X"}, Shape::regex},
      {{"(ab)", "$1"}, Shape::regex},
      {{"x*", "-"}, Shape::regex},
      {{"k(?:a|b)", "X"}, Shape::regex},
  };
  const auto texts = test::texts_over(
      {"a", "b", "c", "k", "q", "r", "x", "y", "e", "$", " ", "'", "ab", "ka"}, 400, 17);
  for (const Case& c : cases) {
    EXPECT_EQ(CompiledRule(c.rule).shape(), c.shape)
        << c.rule.pattern << " -> " << c.rule.replacement;
    const std::regex pattern(c.rule.pattern);
    for (const std::string& text : texts) {
      ASSERT_EQ(apply_rule(text, c.rule), std::regex_replace(text, pattern, c.rule.replacement))
          << c.rule.pattern << " -> " << c.rule.replacement << " on '" << text << "'";
    }
  }
}

TEST(CompiledRule, MatchBytesAreThePatternBytesOrAllForARegex) {
  const ByteSet you_are = CompiledRule({"you are", "ur"}).match_bytes();
  EXPECT_EQ(you_are.count(), 7u);  // y o u, space, a r e
  EXPECT_TRUE(you_are.test(' '));
  const ByteSet vowels_after_n = CompiledRule({"n([aeiou])", "ny$1"}).match_bytes();
  EXPECT_EQ(vowels_after_n.count(), 6u);
  EXPECT_TRUE(CompiledRule({"a.c", "x"}).match_bytes().all());
}

}  // namespace
}  // namespace babytalk
