// The library called from a global constructor. This file comes before the library on the
// link line, so its constructor runs before any of the library's own would.
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "before_main.hpp"
#include "rewrite/rewrite.hpp"
#include "rewrite/rules.hpp"

namespace babytalk::test {
namespace {

std::string take_output(LineRewriter& lines) {
  std::string out;
  for (std::string_view part; !(part = lines.next_output()).empty();) out += part;
  return out;
}

}  // namespace

LibraryCalls make_library_calls() {
  LibraryCalls calls;
  std::srand(17);
  calls.rewritten = rewrite_text("Hello. Thank you, these are the love!", false, false);
  calls.words = replace_words("thank you there");
  calls.endings_added = add_endings("Wait! What");
  calls.row_applied = apply_rule("na ne no", letter_rules[2]);
  std::srand(17);
  LineRewriter lines(false, false);
  lines.draw_endings_from(17);
  constexpr std::string_view input = "these\nthose are. no love";
  std::memcpy(lines.input_space().data(), input.data(), input.size());
  lines.add_input(input.size());
  calls.lines = take_output(lines);
  lines.end_input();
  calls.lines += take_output(lines);
  calls.whole = lines.rewrite_whole("you are the love");
#if BABYTALK_CONSTINIT_TABLES
  calls.table_texts = word_rules[0].pattern + letter_rules[5].replacement + endings[10];
#endif
  return calls;
}

const LibraryCalls calls_before_main = make_library_calls();

}  // namespace babytalk::test
