/*
 * Checks how an option gets its default or its error once the command line has been read. The
 * Finalize tests build single entries and call finalize directly: it stores either a value or an
 * error text in the entry and does not throw for a missing or rejected value. The Validate tests
 * run a whole option set, where the first stored error in declaration order is thrown or ends the
 * process, depending on raise_on_error.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "argparse/argparse.hpp"
#include "test_support.hpp"

namespace {

using argparse::Entry;
using argparse::EntryKind;
using argparse_test::parse_as_program;
using argparse_test::parse_words;
using argparse_test::RejectingConverter;
using argparse_test::stderr_is;

TEST(Finalize, TypedDefaultIsAppliedWithoutError) {
  Entry flag(EntryKind::keyed, "p", "Read from stdin", "true");
  flag.set_default(false);
  bool& value = flag.bind<bool>();
  // Set to the opposite of the default, so that false afterwards proves finalize wrote it.
  value = true;
  flag.finalize();
  EXPECT_FALSE(value);
  EXPECT_EQ(flag.value, "false");
  EXPECT_EQ(flag.error, "");
  EXPECT_FALSE(flag.set_by_user);
}

TEST(Finalize, TypedDefaultWinsOverALaterTextDefault) {
  Entry flag(EntryKind::keyed, "p", "P");
  // Reading the text "no" as a flag would give false, so a true result shows which default was
  // used. The entry's value text still follows the later call.
  flag.set_default(true).set_default("no");
  bool& value = flag.bind<bool>();
  flag.finalize();
  EXPECT_TRUE(value) << "the typed value is copied, the text is not read";
  EXPECT_EQ(flag.value, "no");
}

TEST(Finalize, TypedDefaultOfAnotherTypeArrivesAsItsText) {
  Entry entry(EntryKind::keyed, "k", "K");
  // The default is a bool but the bound type is a string, so it cannot be copied and is converted
  // through its text "false".
  entry.set_default(false);
  std::string& value = entry.bind<std::string>();
  entry.finalize();
  EXPECT_EQ(value, "false");
}

TEST(Finalize, EmptyTextDefaultCountsAsPresent) {
  Entry input(EntryKind::positional, "input", "Input string");
  std::string& value = input.set_default("").bind<std::string>();
  // Overwritten first, because a fresh string is already empty and would hide a default that was
  // not applied.
  value = "stale";
  input.finalize();
  EXPECT_EQ(value, "");
  EXPECT_EQ(input.value, "");
  EXPECT_EQ(input.error, "");
}

TEST(Finalize, RejectedTextDefaultIsAConversionError) {
  Entry entry(EntryKind::keyed, "n,name", "Name");
  entry.set_default("bad");
  // Replaces the converter with one that throws for "bad". The text of that exception becomes the
  // part after "Error: ", and the rejected text stays in value.
  entry.converter = std::make_unique<RejectingConverter>(argparse_test::reject_with_reason);
  entry.finalize();
  EXPECT_EQ(entry.error, "Invalid argument \"bad\" for -n,--name (Name). Error: not a number");
  EXPECT_EQ(entry.value, "bad");
}

TEST(Finalize, NoDefaultIsReportedMissingByDisplayedKeys) {
  Entry input(EntryKind::positional, "input", "Input string");
  input.bind<std::string>();
  input.finalize();
  EXPECT_EQ(input.error, "Argument missing: input (Input string)");
  EXPECT_FALSE(input.value);

  // No bind call here: finalize must report a missing value without one. In the message one-letter
  // keys get one dash and longer keys two, while positional names get none.
  Entry keyed(EntryKind::keyed, "?,help", "print help");
  keyed.finalize();
  EXPECT_EQ(keyed.error, "Argument missing: -?,--help (print help)");
}

// Three entries, the first two failing: declared order decides which one is reported.
struct TwoFailures : argparse::Args {
  std::string& sound = add_keyed("s", "Sound").set_default("ok").bind<std::string>();
  std::string& count = add_keyed("count", "Count").bind<std::string>();
  std::string& name = add_positional("name", "Name").bind<std::string>();
};

// "--count" has no word after it, so both count and name are missing. sound has a default and must
// not be reported.
TEST(Validate, ReportsOnlyTheFirstFailedEntryInDeclarationOrder) {
  TwoFailures args;
  // The name is missing first on the command line, but count is declared first.
  EXPECT_EQ(parse_words(args, {"--count"}), "Argument missing: --count (Count)");
  EXPECT_FALSE(args.valid);
  // Index 2 is name, after sound and count. Its error is stored although only count's was
  // reported, so finalizing goes on past the first failure.
  EXPECT_EQ(args.entries[2]->error, "Argument missing: name (Name)");
}

TEST(Validate, ReturnsQuietlyWhenNoEntryFailed) {
  TwoFailures args;
  // count takes "3" as its value, which leaves "n" for the positional name.
  EXPECT_EQ(parse_words(args, {"--count", "3", "n"}), std::nullopt);
  EXPECT_TRUE(args.valid);
  EXPECT_EQ(args.sound, "ok");
}

TEST(ValidateDeathTest, FirstErrorEndsTheProcessWith255AndOneLine) {
  EXPECT_EXIT(
      {
        TwoFailures args;
        parse_as_program(args, {"--count"});
      },
      testing::ExitedWithCode(255), stderr_is("Argument missing: --count (Count)\n"));
}

TEST(ValidateDeathTest, HelpRequestSkipsValidation) {
  EXPECT_EXIT(
      {
        argparse_test::redirect_stdout("/dev/null");
        TwoFailures args;
        parse_as_program(args, {"--count", "-?"});
      },
      testing::ExitedWithCode(0), stderr_is(""));
}

}  // namespace
