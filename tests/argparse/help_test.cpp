/*
 * Checks the help text to the exact byte, and the exit status when help is asked for on the
 * command line. Most tests parse no words, so that the help flag is declared, and then capture
 * what print_help writes to std::cout. The death tests instead let a child process parse a help
 * request and exit, once with a writable output and once with a full one.
 */
#include <gtest/gtest.h>

#include <iostream>
#include <string>

#include "argparse/argparse.hpp"
#include "program_help.hpp"
#include "test_support.hpp"

namespace {

using argparse_test::parse_as_program;
using argparse_test::parse_words;
using argparse_test::ProgramArgs;
using argparse_test::stderr_is;
using argparse_test::StreamCapture;

// Parses no words (which declares the help flag) and returns the help text.
std::string help_after_parse(argparse::Args& args) {
  // EXPECT rather than ASSERT, because ASSERT can only be used in a function that returns void.
  // The capture starts after parsing, so it holds the help text alone.
  EXPECT_EQ(parse_words(args, {}), std::nullopt);
  const StreamCapture output(std::cout);
  args.print_help();
  return output.text();
}

TEST(Help, ProgramOptionSetPrintsItsEightLines) {
  ProgramArgs args;
  EXPECT_EQ(help_after_parse(args), babytalk::program_help("PROG"));
}

TEST(Help, WithoutPositionalsTwoSpacesPrecedeOptions) {
  struct Options : argparse::Args {
    bool& quiet = add_flag("q", "Quiet").bind<bool>();
  } args;
  EXPECT_EQ(help_after_parse(args),
            "Usage: PROG  [options...]\n"
            "\n"
            "Options:\n"
            "               -q : Quiet [implicit: \"true\", default: false]\n"
            "        -?,--help : print help [implicit: \"true\", default: false]\n");
}

TEST(Help, WithoutOptionsUsageEndsInASpaceAndNoOptionList) {
  struct Options : argparse::Args {
    std::string& from = add_positional("from", "Source").bind<std::string>();
    // Only "to", the first of the two names, appears in the usage line and in the list.
    std::string& to = add_positional("to,target", "Target").set_default("out").bind<std::string>();
  } args;
  // Nothing is parsed here, since parsing would add the help flag and with it an option list; the
  // program name is therefore set by hand.
  args.program_name = "copy";
  const StreamCapture output(std::cout);
  args.print_help();
  EXPECT_EQ(output.text(),
            "Usage: copy from to \n"
            "             from : Source [required]\n"
            "               to : Target [default: out]\n");
}

TEST(HelpSuffix, ShowsAllowedImplicitAndDefaultParts) {
  struct Row {
    std::optional<std::string> implicit;
    std::optional<std::string> default_text;
    std::string allowed;
    std::string suffix;
  };
  // An empty implicit value or default still counts as given; only nullopt leaves it out, and
  // without a default the entry is required. One trailing ", " is cut from the allowed values, so
  // "a, b, " shows as <a, b> and ", " as <>.
  const std::vector<Row> rows = {
      {std::nullopt, std::nullopt, "", " [required]"},
      {"yes", std::nullopt, "", " [implicit: \"yes\", required]"},
      {std::nullopt, "", "", " [default: ]"},
      {"", "x y", "", " [implicit: \"\", default: x y]"},
      {std::nullopt, "a", "a, b, ", " [allowed: <a, b>, default: a]"},
      {std::nullopt, std::nullopt, "x", " [allowed: <x>, required]"},
      {std::nullopt, std::nullopt, ", ", " [allowed: <>, required]"},
  };
  for (const Row& row : rows) {
    argparse::Entry entry(argparse::EntryKind::keyed, "k", "K", row.implicit);
    if (row.default_text) entry.set_default(row.default_text->c_str());
    // The allowed values come from the converter, so each row needs one that reports its own list.
    entry.converter =
        std::make_unique<argparse_test::RejectingConverter>([](const std::string&) {}, row.allowed);
    EXPECT_EQ(entry.help_suffix(), row.suffix) << "expected " << row.suffix;
  }
}

TEST(Help, KeyColumnIsSeventeenWideAndLongerKeysPushTheirLineOnly) {
  struct Options : argparse::Args {
    // With its two dashes this key is 16 wide and gets one space of padding. The next is exactly
    // 17 and gets none, and the third, at 22, pushes its own colon to the right without moving the
    // others.
    bool& sixteen = add_flag("abcdefghijklmn", "16").bind<bool>();
    bool& seventeen = add_flag("abcdefghijklmno", "17").bind<bool>();
    bool& many = add_flag("alpha,beta,gamma", "22").bind<bool>();
  } args;
  EXPECT_EQ(help_after_parse(args),
            "Usage: PROG  [options...]\n"
            "\n"
            "Options:\n"
            " --abcdefghijklmn : 16 [implicit: \"true\", default: false]\n"
            "--abcdefghijklmno : 17 [implicit: \"true\", default: false]\n"
            "--alpha,--beta,--gamma : 22 [implicit: \"true\", default: false]\n"
            "        -?,--help : print help [implicit: \"true\", default: false]\n");
}

TEST(Help, OverriddenWelcomeComesBeforeUsage) {
  struct Welcoming : argparse::Args {
    void print_welcome() override { std::cout << "Welcome!" << std::endl; }
  } args;
  const std::string help = help_after_parse(args);
  // "Welcome!" and its newline fill positions 0 to 8, so a search from 9 finds the end of the
  // usage line.
  EXPECT_EQ(help.substr(0, help.find('\n', 9) + 1), "Welcome!\nUsage: PROG  [options...]\n");
}

TEST(Help, LeftAlignedStreamDoesNotMoveTheKeyColumn) {
  ProgramArgs args;
  // The alignment stays set on std::cout until changed, so it is put back before the check, for
  // the tests that follow.
  std::cout << std::left;
  const std::string help = help_after_parse(args);
  std::cout << std::right;
  EXPECT_NE(help.find("\n               -p : Read from stdin"), std::string::npos) << help;
}

TEST(HelpDeathTest, HelpRequestPrintsAndExitsWithZero) {
  // The key is accepted with one dash or two, and help also wins when it stands between other
  // words.
  for (const std::vector<std::string>& words :
       {std::vector<std::string>{"-?"}, {"--help"}, {"--?"}, {"hello", "--help", "-p"}}) {
    SCOPED_TRACE(words.front());
    // The statement runs in a child process, so neither the redirection nor the exit touches the
    // test program.
    EXPECT_EXIT(
        {
          argparse_test::redirect_stdout("/dev/null");
          ProgramArgs args;
          parse_as_program(args, words);
        },
        testing::ExitedWithCode(0), stderr_is(""));
  }
}

TEST(HelpDeathTest, FailedHelpWriteIsReportedWithStatusOne) {
  struct Row {
    std::string program;
    std::string message;
  };
  // The message starts with what follows the last slash of the program path. "bin/" has nothing
  // there, so the name and its colon are left out.
  for (const Row& row : {Row{"/usr/bin/PROG", "PROG: write error: No space left on device\n"},
                         Row{"bin/", "write error: No space left on device\n"}}) {
    SCOPED_TRACE(row.program);
    EXPECT_EXIT(
        {
          argparse_test::redirect_stdout("/dev/full");
          ProgramArgs args;
          parse_as_program(args, {"--help"}, row.program);
        },
        testing::ExitedWithCode(1), stderr_is(row.message));
  }
}

}  // namespace
