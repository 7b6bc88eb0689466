// The library used from a global constructor (before_main_calls.cpp) gives what it gives
// once main has started. Under AddressSanitizer's initialisation-order checks, a read of
// anything the library has not yet initialised fails the run before main.
#include <gtest/gtest.h>

#include "before_main.hpp"

namespace babytalk::test {
namespace {

TEST(BeforeMain, TheLibraryGivesWhatItGivesInMain) {
  const LibraryCalls& before = calls_before_main;
  const LibraryCalls now = make_library_calls();
  EXPECT_EQ(before.rewritten, now.rewritten);
  EXPECT_EQ(before.words, "t-thank u dare");
  EXPECT_EQ(before.endings_added, now.endings_added);
  EXPECT_EQ(before.row_applied, "nya nye nyo");
  EXPECT_EQ(before.lines, now.lines);
  EXPECT_EQ(before.whole, now.whole);
  EXPECT_EQ(before.table_texts, now.table_texts);
}

TEST(BeforeMain, TheTablesAreConstantData) {
#if !BABYTALK_CONSTINIT_TABLES
  GTEST_SKIP() << "this compiler cannot make a std::string at compile time: the tables are "
                  "made before main, and a global constructor must not read them";
#endif
  EXPECT_EQ(calls_before_main.table_texts, "hellouv>:3");
}

}  // namespace
}  // namespace babytalk::test
