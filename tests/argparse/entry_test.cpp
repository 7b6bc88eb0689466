/*
 * Checks how options are declared and how a single entry turns text into a value. The declaring
 * calls return references to entries the option set keeps, and those are compared with the set's
 * lists and its key map. Binding an entry gives it a typed place for its value, which a later
 * convert fills, so the tests bind first and convert second. Only the duplicate-key tests and the
 * last one parse a command line, as their results show only after defaults are filled in and the
 * help entry is added.
 */
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "argparse/argparse.hpp"
#include "test_support.hpp"

namespace {

using argparse::Entry;
using argparse::EntryKind;
using argparse_test::parse_words;
using argparse_test::ProgramArgs;
using argparse_test::RejectingConverter;
using argparse_test::StreamCapture;

// An empty piece counts as a key unless it is the last one: ",a" gives an empty key and "a", while
// "a," gives only "a" and "," a single empty key. Spaces are kept as part of the key. The row with
// NUL bytes is built with an explicit length, since a plain literal would stop at the first NUL;
// one NUL at the end of each key is dropped, so "b" with two NULs keeps one.
TEST(SplitKeys, SplitsAtCommasKeepingInnerEmptyKeys) {
  struct Row {
    std::string list;
    std::vector<std::string> keys;
  };
  const std::vector<Row> rows = {
      {"?,help", {"?", "help"}},
      {"nfw", {"nfw"}},
      {"a,", {"a"}},
      {",a", {"", "a"}},
      {"a,,b", {"a", "", "b"}},
      {",", {""}},
      {"", {}},
      {" a , b", {" a ", " b"}},
      {std::string("a\0,b\0\0", 6), {"a", std::string("b\0", 2)}},
  };
  for (const Row& row : rows)
    EXPECT_EQ(argparse::split_keys(row.list), row.keys) << "list '" << row.list << "'";
}

// A key longer than one character gets two dashes and anything shorter gets one, so the empty key
// inside "a,,b" shows as a lone dash. An empty keyed list has no keys and shows nothing. A
// positional name is not split at commas.
TEST(DisplayKeys, DashesKeyedEntriesByKeyLengthAndLeavesPositionalBare) {
  struct Row {
    EntryKind kind;
    std::string list;
    std::string shown;
  };
  const std::vector<Row> rows = {
      {EntryKind::positional, "input", "input"},
      {EntryKind::keyed, "nfw", "--nfw"},
      {EntryKind::keyed, "p", "-p"},
      {EntryKind::keyed, "?,help", "-?,--help"},
      {EntryKind::keyed, "a,,b", "-a,-,-b"},
      {EntryKind::keyed, "", ""},
      {EntryKind::positional, "in,put", "in,put"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(Entry(row.kind, row.list, "help").display_keys(), row.shown)
        << "list '" << row.list << "'";
  }
}

// The addresses are compared, not the contents: the references returned by earlier calls must
// still point at the listed entries after later ones are added. The map holds one item per key, so
// "n,name" and "p" make three items for two entries.
TEST(Declarations, RegisterEntriesInTheirListsAndKeysInTheMap) {
  argparse::Args args;
  Entry& input = args.add_positional("input", "Input string");
  Entry& name = args.add_keyed("n,name", "Name");
  Entry& flag = args.add_flag("p", "Read from stdin");

  ASSERT_EQ(args.entries.size(), 3u);
  EXPECT_EQ(args.entries[0].get(), &input);
  EXPECT_EQ(args.entries[1].get(), &name);
  EXPECT_EQ(args.entries[2].get(), &flag);
  ASSERT_EQ(args.positional_entries.size(), 1u);
  EXPECT_EQ(args.positional_entries[0].get(), &input);
  EXPECT_EQ(args.keyed_entries.size(), 3u) << "a positional name is no key";
  EXPECT_EQ(args.keyed_entries.at("n").get(), &name);
  EXPECT_EQ(args.keyed_entries.at("name").get(), &name);
  EXPECT_EQ(input.kind, EntryKind::positional);
  EXPECT_FALSE(input.implicit_value);
  EXPECT_FALSE(name.implicit_value);
  // True before any parsing, so it means something only afterwards: an entry that fell back to its
  // default then has false here.
  EXPECT_TRUE(name.set_by_user);
  EXPECT_FALSE(name.value);
  EXPECT_FALSE(args.valid);
}

TEST(Declarations, FlagIsImplicitlyTrueWithTypedDefaultFalse) {
  argparse::Args args;
  Entry& flag = args.add_flag("nfw", "Don't replace full words");
  EXPECT_EQ(flag.kind, EntryKind::keyed);
  EXPECT_EQ(flag.implicit_value, "true");
  EXPECT_EQ(flag.default_text, "false");
  // The default is held through a base pointer. The cast gives null if it was stored as some type
  // other than bool, and the check below must stop the test before that null is read.
  const auto* typed = dynamic_cast<const argparse::ConvertType<bool>*>(flag.default_value.get());
  ASSERT_NE(typed, nullptr);
  EXPECT_FALSE(typed->data);
}

// A default given as text fills only default_text, while one given as a bool also stores a typed
// value and fills the text with "true" or "false".
TEST(SetDefault, TextDefaultKeepsNoTypedValueAndTypedDefaultPrintsItsWord) {
  argparse::Args args;
  Entry& text = args.add_positional("input", "Input string").set_default("");
  EXPECT_EQ(text.default_text, "");
  EXPECT_EQ(text.default_value, nullptr);

  Entry& flag = args.add_keyed("k", "K").set_default(true);
  EXPECT_EQ(flag.default_text, "true");
  ASSERT_NE(flag.default_value, nullptr);

  flag.set_default("later text");
  EXPECT_EQ(flag.default_text, "later text");
  EXPECT_NE(flag.default_value, nullptr) << "a text default leaves the typed one in place";
}

TEST(Bind, ReturnsTheConvertersValueAndLeavesTheDefaultAlone) {
  argparse::Args args;
  Entry& entry = args.add_flag("p", "Read from stdin");
  // The reference points at the converter's own storage, so the convert call below changes it
  // without a second lookup. The entry's value keeps the text as typed, "TRUE", and not a
  // normalised word.
  bool& bound = entry.bind<bool>();
  entry.convert("TRUE");
  EXPECT_TRUE(bound);
  EXPECT_EQ(entry.value, "TRUE");
  EXPECT_EQ(entry.default_text, "false");
}

// A second bind would replace the storage the first reference points into: it is refused,
// whatever the type, and the first reference goes on receiving the entry's value.
TEST(Bind, SecondBindIsRefusedAndTheFirstReferenceStaysValid) {
  argparse::Args args;
  Entry& entry = args.add_keyed("n,name", "Name");
  std::string& bound = entry.bind<std::string>();
  // One attempt with the same type and one with another, so that a refusal based on a type
  // mismatch alone would fail the first.
  const std::function<void()> second_binds[] = {[&] { entry.bind<std::string>(); },
                                                [&] { entry.bind<bool>(); }};
  for (const auto& bind_again : second_binds) {
    try {
      bind_again();
      ADD_FAILURE() << "a second bind was accepted";
    } catch (const std::logic_error& refused) {
      EXPECT_STREQ(refused.what(), "argument bound a second time: -n,--name");
    }
  }
  // Converting after both refusals shows that neither attempt had already replaced the storage
  // before throwing.
  entry.convert("kept");
  EXPECT_EQ(bound, "kept");

  Entry& custom = args.add_keyed("c", "Custom");
  custom.converter = std::make_unique<RejectingConverter>([](const std::string&) {});
  EXPECT_THROW(custom.bind<std::string>(), std::logic_error) << "a set converter counts as bound";
}

// Members are initialised in the order they are declared, so second takes the key "x" in the map
// and first can no longer be reached from the command line. It falls back to false and counts as
// not set by the user. The three entries are the two flags and the help flag that parse adds.
TEST(DuplicateKeys, LaterDeclarationWinsAndEarlierKeepsItsDefault) {
  struct Options : argparse::Args {
    bool& first = add_flag("x", "first").bind<bool>();
    bool& second = add_flag("x", "second").bind<bool>();
  } args;
  const StreamCapture errors(std::cerr);
  EXPECT_EQ(parse_words(args, {"--x"}), std::nullopt);
  EXPECT_TRUE(args.second);
  EXPECT_FALSE(args.first);
  EXPECT_FALSE(args.entries[0]->set_by_user);
  EXPECT_EQ(args.entries.size(), 3u) << "the earlier entry stays listed";
  EXPECT_EQ(errors.text(), "");
}

// The value goes to the later entry, leaving the earlier one with neither a value nor a default.
// Parsing therefore reports -x as missing although -x was given, and second still receives "v".
TEST(DuplicateKeys, EarlierEntryWithoutDefaultIsReportedMissing) {
  struct Options : argparse::Args {
    std::string& first = add_keyed("x", "first").bind<std::string>();
    std::string& second = add_keyed("x", "second").bind<std::string>();
  } args;
  EXPECT_EQ(parse_words(args, {"-x", "v"}), "Argument missing: -x (first)");
  EXPECT_EQ(args.second, "v");
}

// The text is stored whether or not the converter accepts it. The error is not cleared by a later
// success, so an entry can hold a good value and still carry the error of an earlier one.
TEST(EntryConvert, RejectedTextIsKeptAndRecordedInTheErrorText) {
  struct Row {
    std::function<void(const std::string&)> check;
    std::string error;
  };
  const std::vector<Row> rows = {
      {argparse_test::reject_as_invalid,
       "Invalid argument, could not convert \"bad\" for -n,--name (Name)"},
      {argparse_test::reject_with_reason,
       "Invalid argument \"bad\" for -n,--name (Name). Error: not a number"},
  };
  for (const Row& row : rows) {
    Entry entry(EntryKind::keyed, "n,name", "Name");
    entry.converter = std::make_unique<RejectingConverter>(row.check);
    entry.convert("bad");
    EXPECT_EQ(entry.value, "bad");
    EXPECT_EQ(entry.error, row.error);
    entry.convert("good");
    EXPECT_EQ(entry.value, "good");
    EXPECT_EQ(entry.error, row.error) << "a later success leaves the error";
  }
}

TEST(EntryConvert, NewErrorReplacesEarlierAndOtherExceptionsPassThrough) {
  Entry entry(EntryKind::positional, "count", "Count");
  // The three exceptions separate what convert turns into an error text from what it lets out.
  // std::out_of_range and std::invalid_argument both derive from std::logic_error, so a handler
  // widened to that base would swallow "odd" and fail the last check.
  entry.converter = std::make_unique<RejectingConverter>([](const std::string& text) {
    if (text == "bad") throw std::invalid_argument("");
    if (text == "worse") throw std::runtime_error("too big");
    if (text == "odd") throw std::out_of_range("odd");
  });
  entry.convert("bad");
  entry.convert("worse");
  EXPECT_EQ(entry.error, "Invalid argument \"worse\" for count (Count). Error: too big");
  EXPECT_THROW(entry.convert("odd"), std::out_of_range);
}

// With no converter set there is nowhere to put a value, and convert must throw instead of going
// through a null pointer.
TEST(EntryConvert, UnboundEntryIsAProgrammingErrorNotACrash) {
  Entry entry(EntryKind::keyed, "k", "K");
  EXPECT_THROW(entry.convert("x"), std::logic_error);
}

TEST(ProgramDeclarations, DisplayTheirKeys) {
  ProgramArgs args;
  const StreamCapture errors(std::cerr);
  // Parsing comes first because it adds the help entry, which is expected at the end of the list,
  // after the entries in the order they were declared.
  ASSERT_EQ(parse_words(args, {}), std::nullopt);
  std::vector<std::string> shown;
  for (const auto& entry : args.entries) shown.push_back(entry->display_keys());
  EXPECT_EQ(shown, (std::vector<std::string>{"--nfw", "--nre", "-p", "input", "-?,--help"}));
}

}  // namespace
