// The README's usage examples: every command line shown there is run here through the
// shell, and the README must show exactly these commands with these outputs.
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ending_match.hpp"
#include "program.hpp"
#include "program_help.hpp"

namespace babytalk::cli {
namespace {

struct Example {
  std::string command;
  std::string output;      // exact, or a sample when `endings` is on
  std::string plain = "";  // with endings on: the output without them
  bool endings = false;
};

const std::vector<Example>& examples() {
  static const std::vector<Example> all = {
      {"babytalk 'hello, thank you. bye!'", "h-hewwo dawe, t-thank u >:3. bai Iwi!\n",
       "h-hewwo dawe, t-thank u. bai!", true},
      {"babytalk --nre 'hello, thank you. bye!'", "h-hewwo dawe, t-thank u. bai!\n"},
      {"babytalk --nfw --nre 'hello, thank you. bye!'", "hewwo, thank you. bye!\n"},
      {"printf 'I love you\\nplease, not the rain\\n' | babytalk -p --nre",
       "I wuv u\np-pwease, nyot da wain\n"},
      {"babytalk --nre=false --nre 'are you there?'", "w u dawe?\n"},
      {"babytalk --help", program_help("babytalk")},
  };
  return all;
}

::testing::AssertionResult is_output_of(const Example& example, const std::string& out) {
  if (!example.endings) {
    if (out == example.output) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "\"" << out << "\" is not \"" << example.output << "\"";
  }
  if (out.empty() || out.back() != '\n') {
    return ::testing::AssertionFailure() << "\"" << out << "\" does not end in a newline";
  }
  return is_with_endings(std::string_view(out).substr(0, out.size() - 1), example.plain);
}

TEST(ReadmeUsage, EveryExampleGivesItsOutput) {
  for (const auto& example : examples()) {
    const Result result = run_shell(example.command);
    EXPECT_EQ(result.ending.status, 0) << example.command;
    EXPECT_TRUE(is_output_of(example, result.out)) << example.command;
    EXPECT_EQ(result.err, "") << example.command;
  }
}

std::string usage_section() {
  std::ifstream file(BABYTALK_README);
  std::stringstream text;
  text << file.rdbuf();
  const std::string readme = text.str();
  const auto start = readme.find("\n## Usage\n");
  if (start == std::string::npos) return {};
  const auto end = readme.find("\n## ", start + 1);
  return readme.substr(start, end == std::string::npos ? end : end - start);
}

// The "$ command" lines of the section's console blocks, each with the lines shown
// after it.
std::vector<Example> shown_examples(const std::string& section) {
  std::vector<Example> shown;
  std::istringstream lines(section);
  bool in_console = false;
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("```")) {
      in_console = line == "```console";
    } else if (in_console && line.starts_with("$ ")) {
      shown.push_back({line.substr(2), ""});
    } else if (in_console && !shown.empty()) {
      shown.back().output += line + "\n";
    }
  }
  return shown;
}

TEST(ReadmeUsage, ShowsExactlyTheTestedExamples) {
  const std::string section = usage_section();
  ASSERT_NE(section, "") << "no \"## Usage\" section in " << BABYTALK_README;
  const std::vector<Example> shown = shown_examples(section);
  ASSERT_EQ(shown.size(), examples().size());
  for (std::size_t i = 0; i < shown.size(); ++i) {
    const Example& tested = examples()[i];
    EXPECT_EQ(shown[i].command, tested.command);
    EXPECT_EQ(shown[i].output, tested.output) << tested.command;
    EXPECT_TRUE(is_output_of(tested, shown[i].output)) << tested.command;
  }
}

}  // namespace
}  // namespace babytalk::cli
