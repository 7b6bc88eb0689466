/*
 * Pins the rule tables as data: their sizes, that no row is blank, chosen endings by index, and
 * how letter rows treat case, running single rows through the std::regex reference rather than the
 * engine.
 */
#include "rewrite/rules.hpp"

#include <gtest/gtest.h>

#include "reference.hpp"

namespace babytalk {
namespace {

TEST(RuleTables, HaveTheirRowCounts) {
  EXPECT_EQ(letter_rules.size(), 6u);
  // This count is also the modulus of the reference's draw: a rand() value of 15 picks index 15 %
  // 11 = 4.
  EXPECT_EQ(endings.size(), 11u);
  EXPECT_EQ(word_rules.size(), 20u);
}

// A count in rules.hpp larger than the rows written gives empty rows, which compile.
TEST(RuleTables, HaveNoEmptyRow) {
  for (std::size_t row = 0; row < letter_rules.size(); ++row) {
    EXPECT_NE(letter_rules[row].pattern, "") << "letter row " << row + 1;
  }
  for (std::size_t row = 0; row < word_rules.size(); ++row) {
    EXPECT_NE(word_rules[row].pattern, "") << "word row " << row + 1;
  }
  for (std::size_t index = 0; index < endings.size(); ++index) {
    EXPECT_NE(endings[index], "") << "ending " << index;
  }
}

// Order matters because endings are drawn by index, and a repeat such as "uwu" at 0 and 4 takes a
// share of the draws for each place.
TEST(RuleTables, EndingsByIndex) {
  const std::pair<std::size_t, const char*> cases[] = {
      {0, "uwu"}, {1, "iwi"}, {2, "IwI"}, {4, "uwu"}, {5, "IwI"}, {7, "Iwi"},
  };
  for (const auto& [index, ending] : cases) EXPECT_EQ(endings[index], ending) << "index " << index;
}

TEST(RuleTables, LetterRowsKeepTheCaseTheyAreWrittenFor) {
  struct Case {
    std::size_t row;  // counted from 1, as the table reads
    const char* text;
    const char* result;
  };
  // Each row runs alone, so "Na" passes row 3 unchanged but becomes "Nya" under row 4.
  const Case cases[] = {
      {2, "R", "W"},    {2, "L", "W"},    {2, "rl", "rl"}, {4, "Na", "Nya"},
      {5, "NA", "NyA"}, {4, "na", "na"},  {5, "nA", "nA"}, {3, "Na", "Na"},
      {3, "NA", "NA"},  {3, "na", "nya"}, {1, "RL", "RL"}, {6, "OVE", "OVE"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(reference::apply_rule(c.text, letter_rules[c.row - 1]), c.result)
        << "letter row " << c.row << " on '" << c.text << "'";
  }
}

}  // namespace
}  // namespace babytalk
