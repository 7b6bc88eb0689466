// The README's examples: every console block there is run here through the shell, and
// the README must show exactly these blocks, with these commands and outputs.
//
// A block runs in a directory of its own laid out like the source tree's top, with
// build/release/babytalk and examples/ in it, and with babytalk on PATH as an install
// puts it, so that each command runs as the README writes it.
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ending_match.hpp"
#include "program.hpp"
#include "program_help.hpp"
#include "scratch_dir.hpp"

namespace babytalk::cli {
namespace {

namespace fs = std::filesystem;

struct Example {
  std::string command;
  std::string output;      // exact, or a sample when `endings` is on
  std::string plain = "";  // with endings on: the output without them
  bool endings = false;
};

// The commands of one console block, run one after another in the same directory.
struct Block {
  std::string name;
  std::vector<Example> examples;
  std::string tool = "";  // a program the block needs besides babytalk and the shell's tools
};

const std::vector<Block>& blocks() {
  static const std::vector<Block> all = {
      {"try",
       {{"build/release/babytalk --nre 'hello, thank you. bye!'",
         "h-hewwo dawe, t-thank u. bai!\n"}}},
      {"usage",
       {
           {"babytalk 'hello, thank you. bye!'", "h-hewwo dawe, t-thank u >:3. bai Iwi!\n",
            "h-hewwo dawe, t-thank u. bai!", true},
           {"babytalk --nre 'hello, thank you. bye!'", "h-hewwo dawe, t-thank u. bai!\n"},
           {"babytalk --nfw --nre 'hello, thank you. bye!'", "hewwo, thank you. bye!\n"},
           {"printf 'I love you\\nplease, not the rain\\n' | babytalk -p --nre",
            "I wuv u\np-pwease, nyot da wain\n"},
           {"babytalk --nre=false --nre 'are you there?'", "w u dawe?\n"},
       }},
      {"help", {{"babytalk --help", program_help("babytalk")}}},
      {"coprocess",
       {{"printf 'hello\\nthank you, bye!\\n' | python3 examples/coprocess.py --nre",
         "h-hewwo dawe\nt-thank u, bai!\n"}},
       "python3"},
      {"parallel",
       {
           {"seq -f 'line %g: hello, thank you. bye!' 200000 > lines.txt", ""},
           {"parallel --pipe --keep-order --block 1M babytalk -p --nre < lines.txt > out.txt", ""},
           {"babytalk -p --nre < lines.txt | cmp - out.txt && echo same", "same\n"},
       },
       "parallel"},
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

std::string shell_quoted(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// A directory with the paths that the README's commands name, as in the source tree.
class ReadmeTree {
 public:
  ReadmeTree() {
    const fs::path root(dir_.path());
    std::error_code error;
    fs::create_directories(root / "build" / "release", error);
    // The program as the shell finds it: under an emulator, a script that starts it there.
    fs::create_symlink(fs::path(BABYTALK_PATH_DIR) / "babytalk",
                       root / "build" / "release" / "babytalk", error);
    if (!error)
      fs::create_symlink(fs::path(BABYTALK_README).parent_path() / "examples", root / "examples",
                         error);
    EXPECT_FALSE(error) << error.message();
  }

  // The command run from the directory, with HOME there too for tools that keep files.
  std::string in_tree(const std::string& command) const {
    const std::string dir = shell_quoted(dir_.path());
    return "cd " + dir + " && HOME=" + dir + " && export HOME && " + command;
  }

 private:
  ScratchDir dir_;
};

// A block is known by its name, in test names as well.
void PrintTo(const Block& block, std::ostream* out) {
  *out << block.name;
}

class ConsoleBlock : public ::testing::TestWithParam<Block> {};

TEST_P(ConsoleBlock, EveryCommandGivesItsOutput) {
  const Block& block = GetParam();
  if (!block.tool.empty() && tool_on_path(block.tool).empty()) {
    GTEST_SKIP() << block.tool << " is not installed";
  }
  const ReadmeTree tree;
  for (const Example& example : block.examples) {
    const Result result = run_shell(tree.in_tree(example.command));
    EXPECT_EQ(result.ending.status, 0) << example.command;
    EXPECT_TRUE(is_output_of(example, result.out)) << example.command;
    EXPECT_EQ(result.err, "") << example.command;
  }
}

INSTANTIATE_TEST_SUITE_P(Readme, ConsoleBlock, ::testing::ValuesIn(blocks()));

// The "$ command" lines of the README's console blocks, each with the lines shown after
// it, block by block.
std::vector<std::vector<Example>> shown_blocks() {
  std::ifstream file(BABYTALK_README);
  std::vector<std::vector<Example>> shown;
  bool in_console = false;
  for (std::string line; std::getline(file, line);) {
    if (line.starts_with("```")) {
      in_console = line == "```console";
      if (in_console) shown.emplace_back();
    } else if (in_console && line.starts_with("$ ")) {
      shown.back().push_back({line.substr(2), ""});
    } else if (in_console && !shown.back().empty()) {
      shown.back().back().output += line + "\n";
    }
  }
  return shown;
}

TEST(ReadmeUsage, ShowsExactlyTheTestedBlocks) {
  const std::vector<std::vector<Example>> shown = shown_blocks();
  ASSERT_EQ(shown.size(), blocks().size()) << "console blocks in " << BABYTALK_README;
  for (std::size_t b = 0; b < shown.size(); ++b) {
    const std::vector<Example>& tested = blocks()[b].examples;
    ASSERT_EQ(shown[b].size(), tested.size()) << "commands in block " << blocks()[b].name;
    for (std::size_t i = 0; i < tested.size(); ++i) {
      EXPECT_EQ(shown[b][i].command, tested[i].command);
      EXPECT_EQ(shown[b][i].output, tested[i].output) << tested[i].command;
      EXPECT_TRUE(is_output_of(tested[i], shown[b][i].output)) << tested[i].command;
    }
  }
}

}  // namespace
}  // namespace babytalk::cli
