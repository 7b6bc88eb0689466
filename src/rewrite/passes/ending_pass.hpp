#pragma once

// Internal to the engine: the ending pass. A space and a random ending go before every
// sentence mark, and one more at the end of a text that does not end in a mark.
// Tested by: tests/rewrite/rewrite_test.cpp, differential_test.cpp, line_rewriter_test.cpp;
// fuzz/fuzz_rewrite.cpp.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "rewrite/buffers/padded_text.hpp"

namespace babytalk {

// '.', '!' or '?'.
inline bool is_mark(char c) {
  return c == '.' || c == '!' || c == '?';
}

class EndingDraws;

// While one lives, the endings drawn on its thread come from `draws` (when not null)
// instead of rand(): the same numbers in the same order when draws was seeded as rand()
// was, without rand()'s lock. Scopes nest; each restores what was in force before it.
class DrawsFrom {
 public:
  explicit DrawsFrom(EndingDraws* draws);
  ~DrawsFrom();
  DrawsFrom(const DrawsFrom&) = delete;
  DrawsFrom& operator=(const DrawsFrom&) = delete;

 private:
  EndingDraws* previous_;
};

// The longest space-and-ending that random_spaced_ending can return.
std::size_t longest_spaced_ending();
// A space and the next random ending: one draw, from rand() unless a DrawsFrom says otherwise.
const std::string& random_spaced_ending();

// Appends text to out with an ending before every mark; the end-of-text ending is left to
// the caller.
void append_with_mark_endings(PaddedText text, std::string& out);
// Appends the end-of-text ending.
void append_end_ending(std::string& out);

// Writes whole lines, each ended by '\n', to the start of out with an ending before every
// mark and each line's end-of-text ending before its '\n', and returns their size; where
// each line ends in out goes to line_ends. out only grows: what lies past the size
// returned is left over.
std::size_t write_lines_with_endings(PaddedText lines, std::string& out,
                                     std::vector<std::size_t>& line_ends);

}  // namespace babytalk
