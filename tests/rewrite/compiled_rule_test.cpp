/*
 * Checks which rewrite rules get a matcher of their own, which fall back to std::regex, and that
 * either way the text comes out as std::regex_replace gives it. One table pins the shape of each
 * made-up rule and runs it over a shared set of texts; a second pins the reason own_matcher()
 * reports for a fallback. The other tests hold the shipped tables to their matchers, a copied rule
 * to a regex of its own, and match_bytes() to the bytes of the pattern.
 */
#include "rewrite/plans/compiled_rule.hpp"

#include <iterator>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "chain_support.hpp"
#include "lost_path.hpp"
#include "rewrite/rewrite.hpp"
#include "rewrite/rules.hpp"

namespace babytalk {
namespace {

using Shape = CompiledRule::Shape;

// A shipped row that slipped to the regex would still give the right text, so comparing results
// could not show it; the shape and own_matcher() do.
TEST(CompiledRule, ShippedRowsNeedNoRegex) {
  for (const auto& rule : word_rules) {
    const CompiledRule compiled(rule);
    EXPECT_EQ(compiled.shape(), Shape::literal)
        << rule.pattern << ": " << test::verdict("its own matcher", compiled.own_matcher());
  }
  // Matched by position with the first six letter rows, so reordering or inserting among those
  // rows means changing this list too.
  const Shape letter_shapes[] = {Shape::byte_set,           Shape::byte_set,
                                 Shape::literal_then_class, Shape::literal_then_class,
                                 Shape::literal_then_class, Shape::literal};
  for (std::size_t row = 0; row < letter_rules.size(); ++row) {
    const CompiledRule compiled(letter_rules[row]);
    EXPECT_TRUE(compiled.own_matcher().taken())
        << letter_rules[row].pattern << ": "
        << test::lost("its own matcher", compiled.own_matcher());
    // Rows past the list are held only to having their own matcher, so a row added at the end of
    // letter_rules needs no entry here.
    if (row < std::size(letter_shapes)) {
      EXPECT_EQ(compiled.shape(), letter_shapes[row]) << letter_rules[row].pattern;
    }
  }
}

// Made-up rows of every shape, and rows that must fall back to the regex, each applied
// with apply_rule and with std::regex_replace to the same texts.
TEST(CompiledRule, AgreesWithRegexReplaceOnEveryShapeAndFormat) {
  // The shape is pinned beside the rule because a row that wrongly fell back would agree with
  // std::regex_replace without trying any matcher.
  struct Case {
    RewriteRule rule;
    Shape shape;
  };
  // In a replacement $$ writes one dollar sign, so "$$1" gives the text $1 and refers to no group,
  // and a $ that starts no known sequence stands for itself, as in "a$b$". These rows stay
  // literal, while "$1" after a pattern without a group goes to the regex.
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
      // A literal that overlaps itself: a capture that fails moves on by one byte.
      {{"aa([x])", "$1"}, Shape::literal_then_class},
      {{"ab", "$`"}, Shape::regex},
      {{"ab", "$'"}, Shape::regex},
      {{"ab", "$0"}, Shape::regex},
      {{"ab", "$1"}, Shape::regex},
      {{"k([ab])", "$10"}, Shape::regex},
      {{"k([ab])", "$2"}, Shape::regex},
      {{"a.c", "X"}, Shape::regex},
      {{"[a-c]", "X"}, Shape::byte_set},
      {{"[0-9A-F]", "<$&>"}, Shape::byte_set},
      {{"[-a]", "X"}, Shape::byte_set},
      {{"[a-]", "X"}, Shape::byte_set},
      {{"[\\]\\-\\\\]", "X"}, Shape::byte_set},
      {{"[$.*(|?]", "X"}, Shape::byte_set},
      {{"[\\x61\\t]", "X"}, Shape::byte_set},
      {{"[ -$]", "X"}, Shape::byte_set},
      {{"(?:\\.|\\$|a)", "X"}, Shape::byte_set},
      {{"\\$\\.a\\x62", "X"}, Shape::literal},
      {{"a\\(b([a-c])", "$1"}, Shape::literal_then_class},
      {{"k(\\$|a)", "$1"}, Shape::literal_then_class},
      {{"[\\--z]", "X"}, Shape::byte_set},
      {{"[a-c-e]", "X"}, Shape::regex},
      {{"[\\d]", "X"}, Shape::regex},
      {{"a\\bc", "X"}, Shape::regex},
      {{"[^a]", "X"}, Shape::regex},
      {{"a+", "X"}, Shape::regex},
      {{"a|b", "X"}, Shape::regex},
      {{"(ab)", "$1"}, Shape::regex},
      {{"x*", "-"}, Shape::regex},
      {{"k(?:a|b)", "X"}, Shape::regex},
  };
  // The pieces include bytes that are special in a regex, since some patterns match them escaped
  // or in a bracket, and whole runs such as "ab" and "a(b" so that longer patterns meet more
  // often.
  auto texts =
      test::texts_over({"a",  "b", "c", "k", "q",  "r", "x", "y", "e",  "$", " ", "'", "ab",
                        "ka", ".", "-", "]", "\\", "(", "A", "9", "\t", "*", "|", "z", "a(b"},
                       400, 17);
  // On "aaax" the pattern aa([x]) fails at byte 0, where the third byte is a, and matches at byte
  // 1, giving "ax". Skipping both bytes of the failed literal would miss that match, though not
  // the one in "aaaax".
  for (const char* text : {"aaax", "aaaax", "kkab", "abab", "aax"}) texts.emplace_back(text);
  for (const Case& c : cases) {
    EXPECT_EQ(CompiledRule(c.rule).shape(), c.shape)
        << c.rule.pattern << " -> " << c.rule.replacement;
    const std::regex pattern(c.rule.pattern);
    for (const std::string& text : texts) {
      // The first text that differs ends the whole test, so one broken row does not report
      // hundreds of texts, but later rows then go unchecked.
      ASSERT_EQ(apply_rule(text, c.rule), std::regex_replace(text, pattern, c.rule.replacement))
          << c.rule.pattern << " -> " << c.rule.replacement << " on '" << text << "'";
    }
  }
}

// A row that falls back to the regex says what in it the matchers do not take.
TEST(CompiledRule, SaysWhyARowFallsBackToTheRegex) {
  const struct {
    RewriteRule rule;
    // Compared in full, so rewording a reason where it is produced means rewording it here.
    std::string_view reason;
  } cases[] = {
      {{"[a-c-e]", "#"},
       "a range with an end above 0x7f, an end below its start, or a '-' right after it"},
      {{"[^a]", "X"}, "a negated bracket"},
      {{"[a\\d]", "X"}, "a class escape in a bracket, which is more than single bytes"},
      {{"[a\\b]", "X"}, "an escape in a bracket that is not one byte"},
      {{"[a[]", "X"}, "a '[' in a bracket"},
      {{"a.c", "X"}, "'.', any byte but a line end"},
      {{"a+", "X"}, "a repetition"},
      {{"a|b", "X"}, "alternatives outside a group"},
      {{"\\bab", "X"}, "an escape that is not one byte"},
      {{"(ab)", "$1"}, "a group with no fixed text before it"},
      {{"(?:ab|c)", "X"}, "a group (?:...) that is not single bytes separated by '|'"},
      {{"k(?:a|b)", "X"}, "a group after the fixed text that does not capture"},
      {{"k(a)b", "X"}, "text after the captured group"},
      {{"k(ab)", "X"},
       "a captured group that is not one byte of a class (a bracket or bytes separated by '|')"},
      {{"k([^a-c])", "X"}, "a negated bracket"},
      {{"ab", "$`"}, "the replacement uses $` or $' (the text before or after the match)"},
      {{"ab", "$0"}, "the replacement uses $0"},
      {{"k([ab])", "$10"}, "the replacement uses a two-digit group reference ($10 and up)"},
      {{"ab", "$1"}, "the replacement refers to a group that the pattern does not capture"},
  };
  for (const auto& c : cases) {
    const CompiledRule compiled(c.rule);
    EXPECT_EQ(compiled.shape(), Shape::regex) << c.rule.pattern << " -> " << c.rule.replacement;
    EXPECT_EQ(compiled.own_matcher().reason(), c.reason)
        << c.rule.pattern << " -> " << c.rule.replacement;
  }
  // The opposite case: without it, a matcher that was never taken could still pass the loop above.
  for (const auto& rule : word_rules) EXPECT_TRUE(CompiledRule(rule).own_matcher().taken());
  for (const auto& rule : letter_rules) EXPECT_TRUE(CompiledRule(rule).own_matcher().taken());
}

// A row on the regex owns its compiled regex: a copy compiles its own and outlives the
// original, and a pattern std::regex refuses is refused where the row is made.
TEST(CompiledRule, ARegexRowIsCompiledWhereItIsMadeAndCopiedWhole) {
  // Held in an optional so that the original can be destroyed while the copy lives on; the + is
  // what puts this row on the regex.
  std::optional<CompiledRule> original(std::in_place, RewriteRule{"[0-9]+", "#"});
  const CompiledRule copy = *original;
  // Must come before the reset, while both regexes exist. It also fails if neither row holds one,
  // since two null pointers are equal.
  ASSERT_NE(copy.data().regex_.get(), original->data().regex_.get());
  original.reset();
  std::string out;
  std::size_t size = 0;
  std::string buffer;
  ASSERT_TRUE(copy.apply(padded_copy("call 555 0199", buffer), out, size));
  // Only the first size bytes of out are the result. Each run of digits becomes one #, and the
  // space between them stays.
  EXPECT_EQ(out.substr(0, size), "call # #");
  EXPECT_THROW(CompiledRule({"a(b", "x"}), std::regex_error);
}

TEST(CompiledRule, MatchBytesAreThePatternBytesOrAllForARegex) {
  const ByteSet you_are = CompiledRule({"you are", "ur"}).match_bytes();
  EXPECT_EQ(you_are.count(), 7u);  // y o u, space, a r e
  EXPECT_TRUE(you_are.test(' '));
  const ByteSet vowels_after_n = CompiledRule({"n([aeiou])", "ny$1"}).match_bytes();
  // The n and the five vowels; the y comes only from the replacement and is not counted.
  EXPECT_EQ(vowels_after_n.count(), 6u);
  // The set is full although '.' does not match a line end: for a regex row it may hold more bytes
  // than a match can.
  EXPECT_TRUE(CompiledRule({"a.c", "x"}).match_bytes().all());
}

}  // namespace
}  // namespace babytalk
