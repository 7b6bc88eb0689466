// The help text, as the program prints it for every way of asking for it.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "program.hpp"
#include "program_help.hpp"

namespace babytalk::cli {
namespace {

TEST(Help, EveryWayOfAskingPrintsTheSameTextAndNothingElse) {
  // Covers the long and short keys, a group, and help between other words and flags. In the last
  // row "--help=false" asks for nothing, but it must not block the "-?" after it.
  const std::vector<std::vector<std::string>> requests = {
      {"--help"},
      {"-?"},
      {"--?"},
      {"-p?"},
      {"hello", "--help", "world"},
      {"--nre", "--nfw", "-p", "--help"},
      {"--help=false", "-?"},
  };
  for (const auto& words : requests) {
    std::vector<std::string> args = {"babytalk"};
    args.insert(args.end(), words.begin(), words.end());
    // Help must come before any input is read: stdin holds a line that would show.
    const Result result = run(args, "hello\n");
    const std::string row = ::testing::PrintToString(words);
    EXPECT_EQ(result.ending.status, 0) << row;
    EXPECT_EQ(result.out, program_help("babytalk")) << row;
    // Stderr must stay empty as well: the plain words and declared flags around the request give
    // no notices.
    EXPECT_EQ(result.err, "") << row;
  }
}

TEST(Help, ProgramNameIsTheStemOfArgvZero) {
  struct Case {
    std::string argv0;
    std::string name;
  };
  // The name appears inside the help text, so each row compares against help built for its own
  // name. "bin/" and "" have no stem, and help must still print with an empty name.
  const Case cases[] = {
      {"/some/dir/PROG.exe", "PROG"}, {"./tool.bin", "tool"}, {"archive.tar.gz", "archive.tar"},
      {".profile", ".profile"},       {"bin/", ""},           {"", ""},
  };
  for (const auto& c : cases) {
    // The name must not depend on how help was asked for, so each path is tried with the long key,
    // the short key and a group.
    for (const char* request : {"--help", "-?", "-p?"}) {
      const Result result = run({c.argv0, request});
      EXPECT_EQ(result.ending.status, 0) << c.argv0 << " " << request;
      EXPECT_EQ(result.out, program_help(c.name)) << c.argv0 << " " << request;
      EXPECT_EQ(result.err, "") << c.argv0 << " " << request;
    }
  }
}

TEST(Help, UndeclaredKeyBeforeTheRequestIsNotedFirst) {
  const Result result = run({"babytalk", "-x", "-?"});
  EXPECT_EQ(result.ending.status, 0);
  // The notice goes to stderr and the help to stdout. The unknown key must change neither the help
  // text nor the status.
  EXPECT_EQ(result.err, "unrecognised commandline argument: x\n");
  EXPECT_EQ(result.out, program_help("babytalk"));
}

}  // namespace
}  // namespace babytalk::cli
