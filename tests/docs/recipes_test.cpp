// The README's recipes for using babytalk from other programs: the co-process client in
// examples/ and GNU parallel. Each must give what one babytalk process gives, byte for
// byte; they run with endings off, since endings differ from process to process.
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "program.hpp"
#include "scratch_dir.hpp"

namespace babytalk::docs {
namespace {

using cli::Result;

constexpr std::size_t kMiB = 1024 * 1024;

// Lines of many kinds: empty, with marks, with a carriage return before the '\n', with
// UTF-8, and with what each rule rewrites.
std::string short_lines(int count) {
  static const char* const kPieces[] = {
      "hello", "thank you",   " the other", "Really?", "no love", "NA",    "you are",
      "\r",    "caf\xc3\xa9", "...",        " ",       "please!", "yoyour"};
  std::string text;
  for (int i = 0; i < count; ++i) {
    for (int piece = 0; piece < i % 17; ++piece) text += kPieces[(i + 5 * piece) % 13];
    text += '\n';
  }
  return text;
}

std::string long_line(std::size_t size) {
  static const std::string phrase = "Hello! Thank you, this is the best. you are no love? ";
  std::string line;
  while (line.size() < size) line += phrase;
  line.resize(size);
  return line + '\n';
}

// What one `babytalk -p --nre` writes for the input.
std::string one_process(const std::string& input) {
  const Result result = cli::run({"babytalk", "-p", "--nre"}, input);
  EXPECT_EQ(result.ending.status, 0);
  return result.out;
}

// Runs `command` through the shell with `input` on its standard input; HOME is a fresh
// directory, for tools that keep files there.
Result run_with_home(const std::string& command, const std::string& input) {
  const cli::ScratchDir home;
  return cli::run_shell("HOME='" + home.path() + "' && export HOME && " + command, input);
}

// The client writes each line and reads its answer at the same time. Lines longer than
// 1 MiB are the ones that need it: babytalk starts answering such a line before it has
// all of it, and a client that wrote the whole line first would wait for ever, its
// answer stuck in a full pipe (the driver's tests show the answer starting early). A
// hang here ends at the test's timeout; passing is the whole output, right.
TEST(Coprocess, AnswersThousandsOfLinesAndLongOnesAsOneProcess) {
  if (cli::tool_on_path("python3").empty()) GTEST_SKIP() << "python3 is not installed";
  const std::string input = short_lines(6000) + long_line(4 * kMiB) + short_lines(500) +
                            long_line(kMiB + 1) + long_line(kMiB - 1) + "last, unterminated";
  // The program as the shell finds it: under an emulator, a script that starts it there.
  const std::string command = "python3 '" BABYTALK_EXAMPLES
                              "/coprocess.py' --program '" BABYTALK_PATH_DIR "/babytalk' --nre";
  const Result coprocess = cli::run_shell(command, input);
  EXPECT_EQ(coprocess.ending.status, 0);
  EXPECT_EQ(coprocess.err, "");
  EXPECT_TRUE(coprocess.out == one_process(input)) << "output differs";
}

// Whether every line of parallel's stderr says that it made a block longer to hold a
// whole line, which it does for each line longer than the block.
bool only_longer_record_warnings(const std::string& err) {
  std::istringstream lines(err);
  for (std::string line; std::getline(lines, line);) {
    if (!line.starts_with("parallel: Warning: A record was longer than ")) return false;
  }
  return true;
}

// Blocks end at a '\n', a line longer than a block makes its block longer, and a last
// line without '\n' goes to the last job, which ends it with one.
TEST(ManyCores, ParallelWithKeepOrderGivesOneProcesssOutput) {
  if (cli::tool_on_path("parallel").empty()) GTEST_SKIP() << "GNU parallel is not installed";
  const std::string input =
      short_lines(20000) + long_line(300 * 1024) + short_lines(20000) + "last, unterminated";
  const Result parallel =
      run_with_home("parallel --pipe --keep-order --block 64k -j 4 babytalk -p --nre", input);
  EXPECT_EQ(parallel.ending.status, 0);
  EXPECT_TRUE(only_longer_record_warnings(parallel.err)) << parallel.err;
  EXPECT_TRUE(parallel.out == one_process(input)) << "output differs";
}

}  // namespace
}  // namespace babytalk::docs
