#pragma once

// What the library gives to a program that calls it from a global constructor, before
// main: made by before_main_calls.cpp, checked by before_main_test.cpp.

#include <string>

namespace babytalk::test {

struct LibraryCalls {
  std::string rewritten;
  std::string words;
  std::string endings_added;
  std::string row_applied;
  std::string lines;
  std::string whole;
  // Texts read from the tables themselves, where they are constant data.
  std::string table_texts;
};

// The same calls each time, rand() seeded first.
LibraryCalls make_library_calls();

// make_library_calls() as a global constructor made it.
extern const LibraryCalls calls_before_main;

}  // namespace babytalk::test
