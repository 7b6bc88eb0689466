// babytalk_plan --run and --bench, run as child processes: an engine of edited tables
// rewrites standard input as the program rewrites it with the shipped ones, and --bench
// ends in its ratio. (Its figures are the machine's, and no test reads them.)
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "program.hpp"
#include "reference.hpp"
#include "rewrite/rules.hpp"
#include "scratch_dir.hpp"
#include "text_cases.hpp"

namespace babytalk::cli {
namespace {

using namespace std::string_literals;

constexpr const char* kPlan = BABYTALK_PLAN;

Result run_plan(std::vector<std::string> args, std::string_view stdin_text = "") {
  args.insert(args.begin(), "babytalk_plan");
  return run_built(kPlan, args, stdin_text);
}

// Lines of every kind the line policy tells apart: short ones glued from what the rules
// match, an empty one, '\r's, every byte value, a line long enough to be cut at its split
// points and one of rule letters only, which has none and is streamed; the last line
// without its '\n'.
std::string lines_of_every_kind() {
  std::string text;
  for (const std::string& line : test::random_texts(test::rule_alphabet(), 300, 30, 23)) {
    text += line + '\n';
  }
  text += "\nthank you.\r\n";
  for (int byte = 0; byte < 256; ++byte) text += static_cast<char>(byte);
  text += '\n';
  std::string cut;
  while (cut.size() < (3u << 20)) cut += "hello there, you are lovely. ";
  text += cut + '\n';
  std::string unsplittable;
  while (unsplittable.size() < (3u << 20)) unsplittable += "rollnavenOvE";
  text += unsplittable + "\nno love at the end";
  return text;
}

TEST(PlanRun, ShippedTablesRewriteAsTheProgramDoesWithoutEndings) {
  const std::string input = lines_of_every_kind();
  const Result program = run({"babytalk", "-p", "--nre"}, input);
  const Result plan = run_plan({"--run"}, input);
  ASSERT_EQ(program.ending.status, 0) << program.err;
  EXPECT_EQ(plan.ending.status, 0);
  EXPECT_EQ(plan.err, "");
  // Compared whole, but not printed whole: the texts are megabytes long.
  EXPECT_TRUE(plan.out == program.out) << "babytalk_plan --run wrote " << plan.out.size()
                                       << " bytes, babytalk -p --nre " << program.out.size();
}

// A file of rows as babytalk_plan reads them.
std::string write_rows(const ScratchDir& dir, const std::string& name,
                       const std::vector<RewriteRule>& rows) {
  const std::string path = dir.path() + "/" + name;
  std::ofstream file(path, std::ios::binary);
  for (const RewriteRule& row : rows) file << row.pattern << '\t' << row.replacement << '\n';
  EXPECT_TRUE(file.flush()) << "cannot write " << path;
  return path;
}

// Each line alone through the rows, first to last, with its '\n': std::regex_replace
// row by row, as the tables read.
std::string expected_lines(const std::string& input, const std::vector<RewriteRule>& words,
                           const std::vector<RewriteRule>& letters) {
  std::string out;
  std::size_t at = 0;
  while (at < input.size()) {
    std::size_t end = input.find('\n', at);
    if (end == std::string::npos) end = input.size();
    const std::string line = input.substr(at, end - at);
    out += reference::apply_table(reference::apply_table(line, words), letters) + '\n';
    at = end + 1;
  }
  return out;
}

TEST(PlanRun, EditedTablesRewriteAsTheirRowsReadOneAfterAnother) {
  const std::vector<RewriteRule> shipped_words(word_rules.begin(), word_rules.end());
  const std::vector<RewriteRule> shipped_letters(letter_rules.begin(), letter_rules.end());
  std::vector<RewriteRule> more_words = shipped_words;
  more_words.insert(more_words.end(), {{"what", "wut"}, {"with", "wif"}, {"little", "wittle"}});
  std::vector<RewriteRule> range_letters = shipped_letters;
  range_letters.insert(range_letters.begin() + 1, {"th([a-z])", "d$1"});
  const struct {
    const char* edit;
    std::vector<RewriteRule> words;
    std::vector<RewriteRule> letters;
  } edits[] = {
      {"three word rows appended", more_words, shipped_letters},
      {"a letter row with a range second", shipped_words, range_letters},
      {"both", more_words, range_letters},
      // Rows on std::regex, one of which matches no fixed number of bytes, and one that
      // deletes: the line policy loses its split points and its streaming.
      {"rows on std::regex", {{"yo+u", "u"}, {"the", ""}}, {{"[a-e]+", "<$&>"}}},
  };
  const std::vector<std::string> lines = test::random_texts(test::rule_alphabet(), 200, 20, 2024);
  std::string input;
  for (const std::string& line : lines) input += line + '\n';
  input += "what little thing is with you\nno '\\n' at the end";
  const ScratchDir dir;
  for (const auto& edit : edits) {
    const Result plan = run_plan({"--words", write_rows(dir, "words.tsv", edit.words), "--letters",
                                  write_rows(dir, "letters.tsv", edit.letters), "--run"},
                                 input);
    EXPECT_EQ(plan.ending.status, 0) << edit.edit << ": " << plan.err;
    EXPECT_EQ(plan.out, expected_lines(input, edit.words, edit.letters)) << edit.edit;
  }
}

TEST(PlanRun, BadRequestsFailWithTheirReason) {
  const struct {
    std::vector<std::string> args;
    const char* error;
  } cases[] = {
      {{"--words", "/nonexistent/rows.tsv", "--run"},
       "babytalk_plan: cannot read /nonexistent/rows.tsv\n"},
      {{"--bench", "/nonexistent/text"}, "babytalk_plan: cannot read /nonexistent/text\n"},
      {{"--run", "--bench", "/nonexistent/text"}, "usage: babytalk_plan"},
      {{"--bench"}, "usage: babytalk_plan"},
  };
  for (const auto& c : cases) {
    const Result plan = run_plan(c.args, "hello\n");
    EXPECT_EQ(plan.ending.status, 2) << c.args.front();
    EXPECT_EQ(plan.out, "") << c.args.front();
    EXPECT_TRUE(plan.err.starts_with(c.error)) << plan.err;
  }
}

// The figures vary from run to run; the form of the last line, which scripts read, does not.
TEST(PlanBench, EndsInTheThroughputRatio) {
  const ScratchDir dir;
  const std::string text = dir.path() + "/text";
  std::ofstream(text, std::ios::binary) << "hello there. you are lovely\nthank you!\n";
  const Result plan = run_plan(
      {"--words", write_rows(dir, "words.tsv", {{"what", "wut"}, {"you", "u"}}), "--bench", text});
  ASSERT_EQ(plan.ending.status, 0) << plan.err;
  EXPECT_TRUE(
      std::regex_search(plan.out, std::regex("\nthroughput edited/shipped: [0-9]+\\.[0-9]+\n$")))
      << plan.out;
}

}  // namespace
}  // namespace babytalk::cli
