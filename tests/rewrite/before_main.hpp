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

// The same calls each time: rand() seeded with 17, then rewrite_text("Hello. Thank you,
// these are the love!", endings on), replace_words("thank you there"), add_endings("Wait!
// What"), apply_rule("na ne no", letter row 3); then, rand() seeded with 17 again, a
// LineRewriter drawing its own endings from 17 given "these\nthose are. no love" and its
// end, then rewrite_whole("you are the love").
LibraryCalls make_library_calls();

// make_library_calls() as a global constructor made it.
extern const LibraryCalls calls_before_main;

}  // namespace babytalk::test
