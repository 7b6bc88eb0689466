// The program's command line end to end: which words set which options, which are
// only noted on stderr, and what text ends up rewritten.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ending_match.hpp"
#include "program.hpp"

namespace babytalk::cli {
namespace {

// Expected stderr line for one undeclared key. A group such as "-nfw" needs three of them joined
// in order.
std::string notice(const std::string& key) {
  return "unrecognised commandline argument: " + key + "\n";
}

// `plain` is what the program writes with endings off, one '\n'-terminated line per
// text; with endings on every line of `out` must be its line of `plain` with endings.
::testing::AssertionResult output_matches(const std::string& out, const std::string& plain,
                                          bool endings) {
  if (!endings) {
    if (out == plain) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "\"" << out << "\" is not \"" << plain << "\"";
  }
  // Two positions are kept because endings make a line of out longer than its line of plain, so
  // the same offset does not mark the same line in both.
  std::size_t out_at = 0;
  std::size_t plain_at = 0;
  while (plain_at < plain.size()) {
    const std::size_t out_end = out.find('\n', out_at);
    const std::size_t plain_end = plain.find('\n', plain_at);
    // Also catches a last line that was written without its newline.
    if (out_end == std::string::npos) {
      return ::testing::AssertionFailure() << "\"" << out << "\" has too few lines";
    }
    const auto line = std::string_view(out).substr(out_at, out_end - out_at);
    const auto expected = std::string_view(plain).substr(plain_at, plain_end - plain_at);
    if (auto matched = is_with_endings(line, expected); !matched) return matched;
    out_at = out_end + 1;
    // Relies on the final '\n' of plain. Without it plain_end would be npos, adding 1 would wrap
    // to 0, and the comparison would start over from the first line.
    plain_at = plain_end + 1;
  }
  // Reached when every line of plain has been matched. Anything left in out is surplus, even a
  // fragment without a newline; with an empty plain that means any output at all.
  if (out_at != out.size()) {
    return ::testing::AssertionFailure() << "\"" << out << "\" has too many lines";
  }
  return ::testing::AssertionSuccess();
}

// One run of the program. The defaults let a simple row give just words and out, but a row that
// sets endings has to spell out err and in before it, hence the "", "" in front of true.
struct Case {
  std::vector<std::string> words;  // after argv[0]
  std::string out;                 // with endings off; see `endings`
  std::string err = "";
  std::string in = "";
  bool endings = false;  // out is only checked by pattern
};

// Runs the program once per case and compares the whole of stdout and stderr. Status 0 is expected
// throughout, so a command line that should fail does not belong in these tables.
void run_cases(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    std::vector<std::string> args = {"babytalk"};
    args.insert(args.end(), c.words.begin(), c.words.end());
    const Result result = run(args, c.in);
    const std::string row = ::testing::PrintToString(c.words);
    EXPECT_EQ(result.ending.status, 0) << row;
    EXPECT_TRUE(output_matches(result.out, c.out, c.endings)) << row;
    EXPECT_EQ(result.err, c.err) << row;
  }
}

// The ending is random, so exact output needs "--nre"; rows without it set endings and are matched
// by pattern. With no input text the program still writes one empty line, and a word like "-3" is
// text, not a key.
TEST(CommandLine, PlainWordsAndTheInputText) {
  run_cases({
      {{"--nre", "hello"}, "h-hewwo dawe\n"},
      {{"hello"}, "h-hewwo dawe\n", "", "", true},
      {{"--nre", "hello", "world"}, "h-hewwo dawe\n"},
      {{"--nre"}, "\n"},
      {{}, "\n", "", "", true},
      {{"--nre", ""}, "\n"},
      {{"--nre", "-3"}, "-3\n"},
      {{"--nre", "-3abc"}, "-3abc\n"},
      {{"--nre", "-0.5"}, "-0.5\n"},
      {{"hello. bye"}, "h-hewwo dawe. bai\n", "", "", true},
      {{"--nre", "no love here?"}, "nyo wuv hewe?\n"},
  });
}

// The last use of a flag decides: "--nre=false --nre" turns endings off, the reverse order leaves
// them on. "yes" does not count as true, so "--nfw=yes" keeps "h-hewwo dawe" where "--nfw=1" gives
// "hewwo".
TEST(CommandLine, FlagsAndTheirValues) {
  run_cases({
      {{"--nfw", "--nre", "hello"}, "hewwo\n"},
      {{"--nfw", "hello"}, "hewwo\n", "", "", true},
      {{"--nre=false", "--nre", "hello"}, "h-hewwo dawe\n"},
      {{"--nre", "--nre=false", "hello"}, "h-hewwo dawe\n", "", "", true},
      {{"--nre=", "hello"}, "h-hewwo dawe\n", "", "", true},
      {{"--nre=TRUE", "--nfw=yes", "hello"}, "h-hewwo dawe\n"},
      {{"--nre=1", "--nfw=1", "hello"}, "hewwo\n"},
      {{"--help=false", "--nre", "hello"}, "h-hewwo dawe\n"},
  });
}

// With -p the text comes from stdin and a plain word is dropped, whether it stands before or after
// the flag. A stdin line "-nfw hello" is text to rewrite, not options. Empty stdin gives no output
// at all, unlike a missing word outside line mode, which gives an empty line.
TEST(CommandLine, LineModeIgnoresThePlainWord) {
  run_cases({
      {{"--nre", "-p", "hello"}, "wowwd\n", "", "world\n"},
      {{"--nre", "hello", "-p"}, "wowwd\n", "", "world\n"},
      {{"--nre", "--p"}, "wowwd\n", "", "world\n"},
      {{"--nre", "-p=1"}, "wowwd\n", "", "world\n"},
      {{"-p"}, "wowwd\nh-hewwo dawe\n", "", "world\nhello\n", true},
      {{"--nre", "-p"}, "-nfw h-hewwo dawe\n", "", "-nfw hello\n"},
      {{"--nre", "-p"}, "", "", ""},
  });
}

// An undeclared key does not swallow the next word, so "--input text" still rewrites text. Known
// letters in a group keep working: "-px" notes x and reads lines. Keys are case-sensitive, so
// "--NRE" is noted and endings stay on.
TEST(CommandLine, UndeclaredKeysAreNotedAndTheRunGoesOn) {
  run_cases({
      {{"-nfw", "--nre", "hello"}, "h-hewwo dawe\n", notice("n") + notice("f") + notice("w")},
      {{"--input", "text", "--nre"}, "text\n", notice("input")},
      {{"-h", "--nre", "hello"}, "h-hewwo dawe\n", notice("h")},
      {{"-", "--nre", "hello"}, "h-hewwo dawe\n", notice("-")},
      {{"--", "--nre", "hello"}, "h-hewwo dawe\n", notice("")},
      {{"--nre", "-.5"}, "\n", notice(".") + notice("5")},
      {{"--nre", "-P"}, "\n", notice("P")},
      {{"--NRE", "hello"}, "h-hewwo dawe\n", notice("NRE"), "", true},
      {{"-px", "--nre"}, "wowwd\n", notice("x"), "world\n"},
  });
}

TEST(CommandLine, EmptyArgumentVectorRunsWithNoWords) {
  // execve with argv = {NULL}: no program name and no words.
  if (test::runs_emulated()) GTEST_SKIP() << "the emulator always gives the program an argv[0]";
  MemFile in, out, err;
  // The first argument is the complete argv, so the empty list starts the program without even a
  // name.
  Child child({}, {in.fd(), out.fd(), err.fd()});
  const Ending ending = child.wait();
  EXPECT_EQ(ending.signal, 0);
  EXPECT_EQ(ending.status, 0);
  // No words means no "--nre" either, so the single empty line is matched with endings on.
  EXPECT_TRUE(output_matches(out.contents(), "\n", true));
  EXPECT_EQ(err.contents(), "");
}

}  // namespace
}  // namespace babytalk::cli
