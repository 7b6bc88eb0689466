/*
 * Runs whole command lines through option sets and checks the values, the notices on std::cerr and
 * the error that parsing reports. An unknown key only causes a notice and leaves the set valid; a
 * missing value makes it invalid. A set can be parsed once, so the table tests build a new one for
 * each row. Cases in which help ends the process run as death tests, in a child process whose exit
 * code and standard error are matched.
 */
#include <gtest/gtest.h>

#include <iostream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "argparse/argparse.hpp"
#include "test_support.hpp"

namespace {

using argparse_test::parse_as_program;
using argparse_test::parse_words;
using argparse_test::ProgramArgs;
using argparse_test::stderr_is;
using argparse_test::StreamCapture;

// The key appears without its dashes, so the word "--" gives a notice with nothing after the
// colon.
std::string notice(const std::string& key) {
  return "unrecognised commandline argument: " + key + "\n";
}

// The brackets keep empty words visible in failure messages: an empty word followed by "a" reads
// "[][a]", and no words at all read "(none)".
std::string words_of(const std::vector<std::string>& words) {
  std::string joined;
  for (const std::string& word : words) joined += "[" + word + "]";
  return joined.empty() ? "(none)" : joined;
}

// Only the last extension is removed, so "archive.tar.gz" becomes "archive.tar". A leading dot
// does not start an extension, and a path that ends in a slash has an empty name.
TEST(ParseProgramName, IsTheStemOfTheProgramPath) {
  struct Row {
    std::string path;
    std::string name;
  };
  const std::vector<Row> rows = {
      {"/usr/local/bin/textfilter", "textfilter"},
      {"./tool.bin", "tool"},
      {"archive.tar.gz", "archive.tar"},
      {".profile", ".profile"},
      {"bin/", ""},
      {"", ""},
      {"dir/..", ".."},
      {"PROG", "PROG"},
  };
  for (const Row& row : rows) {
    ProgramArgs args;
    EXPECT_EQ(parse_words(args, {}, row.path), std::nullopt);
    EXPECT_EQ(args.program_name, row.name) << "path '" << row.path << "'";
  }
}

// The words are kept as given, the empty one and the unknown "-x" included; the program path is
// not among them.
TEST(ParseProgramLine, RawArgumentsAreTheWordsAfterTheProgramPath) {
  ProgramArgs args;
  const StreamCapture errors(std::cerr);
  EXPECT_EQ(parse_words(args, {"-x", "", "hello"}), std::nullopt);
  EXPECT_EQ(args.raw_arguments, (std::vector<std::string>{"-x", "", "hello"}));
  EXPECT_TRUE(args.valid);
  EXPECT_EQ(args.entries.back()->display_keys(), "-?,--help") << "the help flag is declared last";
}

// After one dash every byte is a key of its own, so "-nfw" gives three notices and does not set
// the nfw flag. After two dashes the whole word up to the first "=" is one key, and a one-letter
// key works there too. A dash followed by a digit makes a plain word: "-3abc" is input, while
// "-.5" is read as two unknown keys. A bare "--" does not end the options, so a "-p" after it
// still counts.
TEST(ParseProgramLine, WordsGiveFlagsInputAndNotices) {
  struct Row {
    std::vector<std::string> words;
    bool nfw, nre, p;
    std::string input;
    std::string errors;
  };
  const std::string long_plain(1 << 20, 'w');
  // Flags read "true", "TRUE" and "1" as true, and "yes", "0" and an empty value as false. The
  // value starts after the first "=", so "-p==" passes "=" and gives false. When a flag is
  // repeated the last one wins. A second plain word is dropped without a notice, and
  // "--help=false" lets the program go on.
  const std::vector<Row> rows = {
      {{}, false, false, false, "", ""},
      {{"hello"}, false, false, false, "hello", ""},
      {{"hello", "world"}, false, false, false, "hello", ""},
      {{"hello", "-p"}, false, false, true, "hello", ""},
      {{"-p", "hello"}, false, false, true, "hello", ""},
      {{"-p"}, false, false, true, "", ""},
      {{"--nfw"}, true, false, false, "", ""},
      {{"-nfw"}, false, false, false, "", notice("n") + notice("f") + notice("w")},
      {{"--p"}, false, false, true, "", ""},
      {{"--help=false"}, false, false, false, "", ""},
      {{"--nre=true"}, false, true, false, "", ""},
      {{"--nre=false"}, false, false, false, "", ""},
      {{"--nre="}, false, false, false, "", ""},
      {{"-p=1"}, false, false, true, "", ""},
      {{"--nfw=TRUE", "--nre=1"}, true, true, false, "", ""},
      {{"--nfw=yes", "--nre=0"}, false, false, false, "", ""},
      {{"--nfw", "text"}, true, false, false, "text", ""},
      {{"--input", "text"}, false, false, false, "text", notice("input")},
      {{"-h"}, false, false, false, "", notice("h")},
      {{"-"}, false, false, false, "", notice("-")},
      {{"--"}, false, false, false, "", notice("")},
      {{"--", "-p", "x"}, false, false, true, "x", notice("")},
      {{"-3"}, false, false, false, "-3", ""},
      {{"-3abc"}, false, false, false, "-3abc", ""},
      {{"-0.5"}, false, false, false, "-0.5", ""},
      {{"-.5"}, false, false, false, "", notice(".") + notice("5")},
      {{""}, false, false, false, "", ""},
      {{"-P"}, false, false, false, "", notice("P")},
      {{"--nre=false", "--nre"}, false, true, false, "", ""},
      {{"-x", "-pz", "y"}, false, false, true, "y", notice("x") + notice("z")},
      {{"-=x"}, false, false, false, "", notice("-")},
      {{"-="}, false, false, false, "", notice("-")},
      {{"--=x"}, false, false, false, "", notice("")},
      {{"-p=="}, false, false, false, "", ""},
      {{"-\xff\xfe", "\xc3\xa9"}, false, false, false, "\xc3\xa9", notice("\xff") + notice("\xfe")},
      {{"--\xc3\xa9=1"}, false, false, false, "", notice("\xc3\xa9")},
      {{long_plain}, false, false, false, long_plain, ""},
      {{"-" + std::string(100000, 'p')}, false, false, true, "", ""},
  };
  for (const Row& row : rows) {
    // Cut to 80 characters, because two rows hold words of 100,000 bytes and more, which would
    // flood a failure message.
    const std::string name = words_of(row.words).substr(0, 80);
    ProgramArgs args;
    const StreamCapture errors(std::cerr);
    EXPECT_EQ(parse_words(args, row.words), std::nullopt) << name;
    EXPECT_EQ(args.nfw, row.nfw) << name;
    EXPECT_EQ(args.nre, row.nre) << name;
    EXPECT_EQ(args.p, row.p) << name;
    EXPECT_EQ(args.input, row.input) << name;
    EXPECT_EQ(errors.text(), row.errors) << name;
    EXPECT_TRUE(args.valid) << name;
  }
}

// An empty word and no word at all both leave input empty; set_by_user is what tells them apart.
TEST(ParseProgramLine, OnlyAPositionalWordMarksInputAsGiven) {
  for (const auto& [words, given] : std::vector<std::pair<std::vector<std::string>, bool>>{
           {{""}, true}, {{}, false}, {{"-p"}, false}}) {
    ProgramArgs args;
    ASSERT_EQ(parse_words(args, words), std::nullopt);
    EXPECT_EQ(args.positional_entries.front()->set_by_user, given) << words_of(words);
  }
}

TEST(ParseProgramLine, ManyAndLongWordsAreEachHandled) {
  std::vector<std::string> words;
  // Even numbers make plain words and odd ones "-p", so input must keep the first plain word,
  // "w0", out of 5000.
  for (int i = 0; i < 10000; ++i) words.push_back(i % 2 ? "-p" : "w" + std::to_string(i));
  words.push_back("-" + std::string(10000, 'z'));
  words.push_back("--" + std::string(100000, 'a') + "=v");

  ProgramArgs args;
  const StreamCapture errors(std::cerr);
  ASSERT_EQ(parse_words(args, words), std::nullopt);
  EXPECT_TRUE(args.p);
  EXPECT_EQ(args.input, "w0");
  // The word of 10,000 z's gives one notice per letter, while the long key after two dashes gives
  // a single notice that leaves out "=v".
  std::string expected;
  for (int i = 0; i < 10000; ++i) expected += notice("z");
  expected += notice(std::string(100000, 'a'));
  EXPECT_EQ(errors.text(), expected);
}

TEST(ParseProgramLine, EmptyArgumentVectorReadsAsNoNameAndNoWords) {
  const char* const only_terminator[] = {nullptr};
  // The null pointer comes before the end that argc claims. Reading must stop there, so the "-p"
  // behind it is never seen.
  const char* const stops_early[] = {"PROG", nullptr, "-p"};
  struct Row {
    int argc;
    const char* const* argv;
    std::string name;
  };
  for (const Row& row : {Row{0, only_terminator, ""}, Row{0, nullptr, ""}, Row{-1, nullptr, ""},
                         Row{3, stops_early, "PROG"}}) {
    ProgramArgs args;
    // With errors raised, a problem found in these odd vectors would throw and fail the test
    // instead of passing unseen.
    const bool raise_on_error = true;
    args.parse(row.argc, row.argv, raise_on_error);
    EXPECT_EQ(args.program_name, row.name) << "argc " << row.argc;
    EXPECT_TRUE(args.raw_arguments.empty()) << "argc " << row.argc;
    EXPECT_FALSE(args.p) << "argc " << row.argc;
    EXPECT_EQ(args.input, "") << "argc " << row.argc;
    EXPECT_TRUE(args.valid) << "argc " << row.argc;
  }
}

// The vector has the type that main receives, char* and not const char*, and must be accepted
// without a cast.
TEST(ParseProgramLine, AcceptsAMutableArgumentVector) {
  char program[] = "PROG";
  char word[] = "--nfw";
  char* argv[] = {program, word, nullptr};
  ProgramArgs args;
  const bool raise_on_error = false;
  args.parse(2, argv, raise_on_error);
  EXPECT_TRUE(args.nfw);
}

// An option set reads one command line. Later calls, with errors raised or not, are
// refused with no help entry added and nothing changed, however many there are.
TEST(ParseTwice, LaterCallsAreRefusedAndChangeNothing) {
  ProgramArgs args;
  ASSERT_EQ(parse_words(args, {"--nfw", "hello"}), std::nullopt);
  // Counted after the first parse, so the help entry is already included and a second one added by
  // a refused call would show.
  const std::size_t entries = args.entries.size();
  const std::size_t keys = args.keyed_entries.size();
  const argparse_test::CommandLine other("OTHER", {"-p", "bye"});
  int refused = 0;
  for (int call = 0; call < 100000; ++call) {
    const bool raise_on_error = call % 2 == 0;
    try {
      args.parse(other.argc(), other.argv(), raise_on_error);
      // Reached only if a call is accepted; the count of refusals checked after the loop then
      // falls short.
      break;
    } catch (const std::logic_error& error) {
      // Every refusal is counted, but the message is compared only on the first, which keeps a
      // wrong text from being reported 100,000 times.
      if (refused++ == 0) {
        EXPECT_STREQ(error.what(),
                     "Args::parse called a second time: an option set reads one command line");
      }
    }
  }
  EXPECT_EQ(refused, 100000);
  EXPECT_EQ(args.entries.size(), entries);
  EXPECT_EQ(args.keyed_entries.size(), keys);
  EXPECT_EQ(args.program_name, "PROG");
  EXPECT_EQ(args.raw_arguments, (std::vector<std::string>{"--nfw", "hello"}));
  EXPECT_TRUE(args.nfw);
  EXPECT_FALSE(args.p);
  EXPECT_EQ(args.input, "hello");
  EXPECT_TRUE(args.valid);
}

// Separate option sets share nothing: parsed on separate threads at once, each reads its
// own command line (and a thread sanitizer sees no race).
TEST(ParseThreads, SeparateOptionSetsParseOnSeparateThreadsAtOnce) {
  constexpr int kThreads = 8;
  std::vector<std::unique_ptr<ProgramArgs>> sets;
  for (int i = 0; i < kThreads; ++i) sets.push_back(std::make_unique<ProgramArgs>());
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    // The loop counter is copied because it changes while the threads run. The option set is
    // captured by reference to the object itself, which stays in place on the heap until the
    // threads are joined.
    threads.emplace_back([&args = *sets[i], i] {
      const std::vector<std::string> words = {"text " + std::to_string(i), i % 2 ? "-p" : "--nre"};
      EXPECT_EQ(parse_words(args, words), std::nullopt);
    });
  }
  // The results may be read only after every thread has finished writing its own set.
  for (std::thread& thread : threads) thread.join();
  for (int i = 0; i < kThreads; ++i) {
    EXPECT_EQ(sets[i]->input, "text " + std::to_string(i));
    EXPECT_EQ(sets[i]->p, i % 2 == 1) << i;
    EXPECT_EQ(sets[i]->nre, i % 2 == 0) << i;
    EXPECT_TRUE(sets[i]->valid) << i;
  }
}

// A keyed option that needs a value, beside a flag and a positional word.
struct NameArgs : argparse::Args {
  // The name member is declared first, so its entry is registered before the others. The helper
  // called here uses only the base class, which is already built at that point, and none of the
  // members that follow.
  explicit NameArgs(const char* name_default) : name(declare_name(name_default)) {}

  std::string& name;
  bool& p = add_flag("p", "Read from stdin").bind<bool>();
  bool& nre = add_flag("nre", "Don't add random ending").bind<bool>();
  std::string& rest = add_positional("rest", "Rest").set_default("").bind<std::string>();

 private:
  // A null default leaves the entry without one, which makes the option required: parsing then
  // reports it missing if it never gets a value.
  std::string& declare_name(const char* name_default) {
    argparse::Entry& entry = add_keyed("n,name", "Name", std::nullopt);
    if (name_default) entry.set_default(name_default);
    return entry.bind<std::string>();
  }
};

// The value is what follows the first "=", so "--name=a=b" gives "a=b". Without "=", the next word
// is taken, but only if the key is the last in its word and the next word does not look like an
// option: "-pn v" gives name "v", while in "-np v" the n gets nothing and "v" goes to rest. "-5"
// counts as a value, and so does an empty word.
TEST(ParseKeyedValue, TakesItsValueFromEqualsOrTheNextWord) {
  struct Row {
    const char* name_default;
    std::vector<std::string> words;
    std::string name;
    std::optional<std::string> error;
    bool p, nre;
    std::string rest;
  };
  // Which error is reported depends on how the entry ends up. With neither a value nor a default
  // it is missing. If it has one of them, an earlier use without a value is still an error, worded
  // with the key as typed, "name" or "n". So "--name --nre --name v" stores "v" and still leaves
  // the set invalid.
  const std::string missing = "Argument missing: -n,--name (Name)";
  const std::string no_value_name = "No value provided for: name";
  const std::string no_value_n = "No value provided for: n";
  const std::vector<Row> rows = {
      {nullptr, {"--name", "v"}, "v", std::nullopt, false, false, ""},
      {nullptr, {"--name=v"}, "v", std::nullopt, false, false, ""},
      {nullptr, {"-n", "v"}, "v", std::nullopt, false, false, ""},
      {nullptr, {"-n=v"}, "v", std::nullopt, false, false, ""},
      {nullptr, {"--name=a=b"}, "a=b", std::nullopt, false, false, ""},
      {nullptr, {"--name="}, "", std::nullopt, false, false, ""},
      {nullptr, {"--name", ""}, "", std::nullopt, false, false, ""},
      {nullptr, {"--name", "-5"}, "-5", std::nullopt, false, false, ""},
      {nullptr, {"--name", "--nre"}, "", missing, false, true, ""},
      {nullptr, {"--name"}, "", missing, false, false, ""},
      {nullptr, {"-n"}, "", missing, false, false, ""},
      {nullptr, {"-pn", "v"}, "v", std::nullopt, true, false, ""},
      {nullptr, {"-np", "v"}, "", missing, true, false, "v"},
      {nullptr, {"--name", "--nre", "--name", "v"}, "v", no_value_name, false, true, ""},
      {nullptr, {"--name=x", "-n", "y"}, "y", std::nullopt, false, false, ""},
      {"dflt", {}, "dflt", std::nullopt, false, false, ""},
      {"dflt", {"--name", "--nre"}, "dflt", no_value_name, false, true, ""},
      {"dflt", {"--name"}, "dflt", no_value_name, false, false, ""},
      {"dflt", {"-np", "v"}, "dflt", no_value_n, true, false, "v"},
      {"dflt", {"-n", "v"}, "v", std::nullopt, false, false, ""},
  };
  for (const Row& row : rows) {
    const std::string name =
        words_of(row.words) + (row.name_default ? " with default" : " without default");
    NameArgs args(row.name_default);
    const StreamCapture errors(std::cerr);
    EXPECT_EQ(parse_words(args, row.words), row.error) << name;
    EXPECT_EQ(args.name, row.name) << name;
    EXPECT_EQ(args.p, row.p) << name;
    EXPECT_EQ(args.nre, row.nre) << name;
    EXPECT_EQ(args.rest, row.rest) << name;
    EXPECT_EQ(args.valid, !row.error) << name;
    EXPECT_EQ(errors.text(), "") << name;
  }
}

// The row with "-?" before "-x" still expects the notice for x, so help takes effect only after
// all the words have been read. GoogleTest runs suites whose names end in DeathTest before the
// others, and so before the test above that starts threads.
TEST(ParseDeathTest, HelpAnywhereEndsWithZeroAfterEarlierNotices) {
  struct Row {
    std::vector<std::string> words;
    std::string errors;
  };
  for (const Row& row : {Row{{"-p?"}, ""}, Row{{"-x", "-?"}, notice("x")},
                         Row{{"-?", "-x"}, notice("x")}, Row{{"hello", "--help"}, ""}}) {
    SCOPED_TRACE(words_of(row.words));
    // Standard output is redirected inside the child process, so the help text is discarded there
    // and the test's own output is untouched.
    EXPECT_EXIT(
        {
          argparse_test::redirect_stdout("/dev/null");
          ProgramArgs args;
          parse_as_program(args, row.words);
        },
        testing::ExitedWithCode(0), stderr_is(row.errors));
  }
}

// The word "-?" looks like an option and is not taken as the name, which would otherwise be
// reported as missing. Help must end the process with 0 before that, with nothing on standard
// error.
TEST(ParseDeathTest, HelpBeatsAMissingValue) {
  EXPECT_EXIT(
      {
        argparse_test::redirect_stdout("/dev/null");
        NameArgs args(nullptr);
        parse_as_program(args, {"--name", "-?"});
      },
      testing::ExitedWithCode(0), stderr_is(""));
}

TEST(ParseDeathTest, OwnHelpKeyIsTakenByTheBuiltInFlag) {
  EXPECT_EXIT(
      {
        argparse_test::redirect_stdout("/dev/null");
        struct Options : argparse::Args {
          // Declared before parse adds the built-in flag, so the later declaration takes over the
          // key "help", as with any duplicate key. "--help" then ends the process instead of
          // setting this flag.
          bool& mine = add_flag("help", "mine").bind<bool>();
        } args;
        parse_as_program(args, {"--help"});
      },
      testing::ExitedWithCode(0), stderr_is(""));
}

}  // namespace
