#pragma once

// The public interface: apply_rule, replace_words, add_endings, rewrite_text, LineRewriter.
// Tested by: tests/rewrite/rewrite_test.cpp, line_rewriter_test.cpp, differential_test.cpp,
// compiled_rule_test.cpp, public_headers_alone.cpp; tests/driver/driver_test.cpp;
// fuzz/fuzz_rewrite.cpp.

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "rewrite/rules.hpp"

namespace babytalk {

// Every non-overlapping match of rule.pattern in text, left to right, replaced by
// rule.replacement, exactly as std::regex_replace (ECMAScript) would do it.
std::string apply_rule(std::string text, const RewriteRule& rule);

// The word rules, first to last, over the whole text.
std::string replace_words(std::string text);

// A space and a random ending before every '.', '!' and '?', and one more at the end
// unless the text ends in one of them. One rand() draw per ending, in text order.
std::string add_endings(std::string text);

// Word pass (unless skip_words), letter pass, ending pass (unless skip_endings).
std::string rewrite_text(std::string text, bool skip_words, bool skip_endings);

// Rewrites a stream of lines, each as rewrite_text would with one '\n' after it, and the
// endings drawn in line order: the bytes are read straight into it, and it hands back
// each line's rewrite as soon as the line is complete. A line of over 1 MiB comes back
// in several parts, the first before the line is complete, so that memory stays bounded
// however long a line is. A last line without its '\n' gets one. A text given whole
// comes back as one line too.
//
//   LineRewriter lines(skip_words, skip_endings);
//   for (;;) {
//     for (std::string_view out; !(out = lines.next_output()).empty();) write(out);
//     const std::span<char> space = lines.input_space();
//     const ssize_t count = read(fd, space.data(), space.size());
//     if (count <= 0) break;
//     lines.add_input(count);
//   }
//   lines.end_input();
//   for (std::string_view out; !(out = lines.next_output()).empty();) write(out);
class LineRewriter {
 public:
  LineRewriter(bool skip_words, bool skip_endings);
  ~LineRewriter();
  LineRewriter(LineRewriter&&) noexcept;
  LineRewriter& operator=(LineRewriter&&) noexcept;

  // From now on the endings are drawn from a generator of this object's own, seeded
  // with `seed`: the numbers rand() gives after srand(seed), in the same order, without
  // the lock rand() takes for every draw (where the C library offers such a generator;
  // elsewhere rand() itself, which the caller has seeded). Until then, from rand().
  void draw_endings_from(unsigned seed);

  // Where the next bytes read go. Only once next_output() has returned empty: the space
  // may take the place of output not yet handed back.
  std::span<char> input_space();
  // The first `count` bytes of input_space() now hold input.
  void add_input(std::size_t count);
  // There is no more input.
  void end_input();

  // The next output: a whole line's rewrite with its '\n', or a part of a long line's.
  // Empty when no more output can come before more input does, or, after end_input(),
  // when all has come. Valid until the next call of a member.
  std::string_view next_output();

  // The rewrite of one text given whole, not through input_space(), '\n's and all: one
  // output with one '\n' after it. Valid until the next call of a member.
  std::string_view rewrite_whole(std::string_view text);

 private:
  struct Lines;
  // The state, or a std::logic_error naming member when the object was moved from.
  Lines& lines(const char* member);
  std::unique_ptr<Lines> lines_;
};

}  // namespace babytalk
