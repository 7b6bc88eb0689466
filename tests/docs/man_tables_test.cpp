// The manual's three tables, read from its roff source, are the program's own tables
// row for row, so that the manual cannot drift from what the program does.
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "rewrite/rules.hpp"

namespace babytalk::docs {
namespace {

std::string manual_source() {
  std::ifstream file(BABYTALK_MANUAL);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// What a line of roff source prints between .EX and .EE; nothing when it holds an
// escape that the tables have no use for, so that such a row fails instead of being
// read wrong.
std::optional<std::string> printed_text(std::string_view source) {
  struct Escape {
    std::string_view written;
    std::string_view printed;
  };
  static constexpr Escape kEscapes[] = {{"\\-", "-"}, {"\\e", "\\"}, {"\\(aq", "'"}, {"\\&", ""}};
  std::string text;
  while (!source.empty()) {
    if (source.front() != '\\') {
      text += source.front();
      source.remove_prefix(1);
      continue;
    }
    const Escape* known = nullptr;
    for (const Escape& escape : kEscapes) {
      if (source.starts_with(escape.written)) known = &escape;
    }
    if (known == nullptr) return std::nullopt;
    text += known->printed;
    source.remove_prefix(known->written.size());
  }
  return text;
}

// The printed lines of the first .EX block after the comment line that names the table
// (`.\" name: ...`), or an empty list when there is none.
std::vector<std::string> table_rows(const std::string& manual, std::string_view name) {
  std::istringstream lines(manual);
  const std::string marker = ".\\\" " + std::string(name) + ":";
  bool marked = false;
  bool in_block = false;
  std::vector<std::string> rows;
  for (std::string line; std::getline(lines, line);) {
    if (!marked) {
      marked = line.starts_with(marker);
    } else if (!in_block) {
      in_block = line == ".EX";
    } else if (line == ".EE") {
      return rows;
    } else {
      const std::optional<std::string> printed = printed_text(line);
      rows.push_back(printed ? *printed : "unknown escape in: " + line);
    }
  }
  return {};
}

// A row's columns: runs of two or more spaces part them, as the table is laid out.
std::vector<std::string> columns(std::string_view row) {
  std::vector<std::string> found;
  std::size_t at = row.find_first_not_of(' ');
  while (at != std::string_view::npos) {
    std::size_t end = row.find("  ", at);
    if (end == std::string_view::npos) end = row.size();
    found.emplace_back(row.substr(at, end - at));
    at = row.find_first_not_of(' ', end);
  }
  return found;
}

// Every word of the rows, split at spaces.
std::vector<std::string> words(const std::vector<std::string>& rows) {
  std::vector<std::string> found;
  for (const std::string& row : rows) {
    std::istringstream text(row);
    for (std::string word; text >> word;) found.push_back(word);
  }
  return found;
}

class ManualTables : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { manual_ = manual_source(); }
  void SetUp() override { ASSERT_NE(manual_, "") << "cannot read " << BABYTALK_MANUAL; }

  static std::vector<std::string> rows(std::string_view name) { return table_rows(manual_, name); }

 private:
  static inline std::string manual_;
};

TEST_F(ManualTables, WordTableIsTheWordRulesInOrder) {
  const std::vector<std::string> shown = rows("word_rules");
  ASSERT_EQ(shown.size(), word_rules.size());
  for (std::size_t i = 0; i < shown.size(); ++i) {
    const std::vector<std::string> expected{std::to_string(i + 1), word_rules[i].pattern,
                                            word_rules[i].replacement};
    EXPECT_EQ(columns(shown[i]), expected) << "manual row \"" << shown[i] << "\"";
  }
}

TEST_F(ManualTables, LetterRulesAreTheLetterRulesInOrder) {
  const std::vector<std::string> shown = rows("letter_rules");
  ASSERT_EQ(shown.size(), letter_rules.size());
  for (std::size_t i = 0; i < shown.size(); ++i) {
    const std::vector<std::string> row = columns(shown[i]);
    // The third column says in words what the rule does.
    ASSERT_EQ(row.size(), 3u) << "manual row \"" << shown[i] << "\"";
    EXPECT_EQ(row[0], letter_rules[i].pattern) << "row " << i + 1;
    EXPECT_EQ(row[1], letter_rules[i].replacement) << "row " << i + 1;
  }
}

TEST_F(ManualTables, EndingsAreTheEndingsByIndex) {
  const std::vector<std::string> shown = words(rows("endings"));
  ASSERT_EQ(shown.size(), 2 * endings.size()) << "expected index and ending pairs";
  for (std::size_t i = 0; i < endings.size(); ++i) {
    EXPECT_EQ(shown[2 * i], std::to_string(i));
    EXPECT_EQ(shown[2 * i + 1], endings[i]) << "index " << i;
  }
}

}  // namespace
}  // namespace babytalk::docs
