// The library used from a global constructor (before_main_calls.cpp) gives what the
// regex-only reference gives once main has started. Under AddressSanitizer's
// initialisation-order checks, a read of anything not yet initialised fails the run before
// main.
#include <cstdlib>

#include <gtest/gtest.h>

#include "before_main.hpp"
#include "reference.hpp"
#include "rewrite/rules.hpp"

namespace babytalk::test {
namespace {

// What make_library_calls() must give, from the reference with the same draws.
LibraryCalls expected_calls() {
  LibraryCalls calls;
  std::srand(17);
  calls.rewritten = reference::rewrite_text("Hello. Thank you, these are the love!", false, false);
  calls.words = reference::replace_words("thank you there");
  calls.endings_added = reference::add_endings("Wait! What");
  calls.row_applied = reference::apply_rule("na ne no", letter_rules[2]);
  std::srand(17);
  for (const char* line : {"these", "those are. no love"}) {
    calls.lines += reference::rewrite_text(line, false, false) + '\n';
  }
  calls.whole = reference::rewrite_text("you are the love", false, false) + '\n';
#if BABYTALK_CONSTINIT_TABLES
  calls.table_texts = "hellouv>:3";
#endif
  return calls;
}

TEST(BeforeMain, TheLibraryGivesWhatTheReferenceGives) {
  const LibraryCalls& before = calls_before_main;
  const LibraryCalls expected = expected_calls();
  EXPECT_EQ(before.rewritten, expected.rewritten);
  EXPECT_EQ(before.words, expected.words);
  EXPECT_EQ(before.endings_added, expected.endings_added);
  EXPECT_EQ(before.row_applied, expected.row_applied);
  EXPECT_EQ(before.lines, expected.lines);
  EXPECT_EQ(before.whole, expected.whole);
  EXPECT_EQ(before.table_texts, expected.table_texts);
}

TEST(BeforeMain, TheTablesAreConstantData) {
#if !BABYTALK_CONSTINIT_TABLES
  GTEST_SKIP() << "this compiler cannot make the tables' std::string texts at compile time "
                  "(or a text needs the heap): the tables are made before main, and a global "
                  "constructor must not read them";
#endif
  EXPECT_EQ(calls_before_main.table_texts, "hellouv>:3");
}

}  // namespace
}  // namespace babytalk::test
