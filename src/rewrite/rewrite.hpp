#pragma once

// The rewriting library: apply_rule, replace_words, add_endings, rewrite_text and
// LineRewriter, over the tables of rules.hpp.
//
// Threads. The free functions may be called from any number of threads at once; each
// thread keeps buffers of its own between calls (under 1 MiB). A LineRewriter is for one
// thread at a time: two threads may each use their own object at once, but one object
// used from two threads at once is a data race. An object may pass from one thread to
// another between calls, as any object may.
//
// Endings. add_endings and rewrite_text (with endings on) draw the endings from rand(),
// one draw per ending in text order, and so does a LineRewriter until
// draw_endings_from() gives it a generator of its own. rand() is the process's: call
// std::srand() first (with the time, say), or every run draws the same endings, as
// after srand(1). Several threads then take their draws from the one sequence, in
// whatever order they reach it.
//
// Memory. While rewrite_text or rewrite_whole runs, it holds room for the text's rewrite
// and about 1 MiB besides, a long text being rewritten a part at a time; after it, under
// 1 MiB stays with the thread or the object for the next text, however long the text was.
//
// Before main. The functions and LineRewriter may be called from a global constructor
// of another program, before main: all they read is constant data or made on first use.
// For the tables themselves, see rules.hpp.
//
// Errors. A breach of a LineRewriter's contract throws, in every build: more input added
// than input_space() held is a std::length_error, input_space() while output is waiting
// and any use of an object moved from are a std::logic_error. Running out of memory is a
// std::bad_alloc, as anywhere.

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "rules.hpp"

namespace babytalk {

// Every non-overlapping match of rule.pattern in text, left to right, replaced by
// rule.replacement, exactly as std::regex_replace (ECMAScript) would do it.
//
// A row of the tables runs on its compiled matcher. A rule of the caller's own runs on a
// matcher of its own when it is a plain string, a set of single bytes or a string then
// one captured class; any other pattern is compiled into a std::regex at every call and
// takes std::regex's limits with it: a pattern std::regex rejects (such as "a(") throws
// std::regex_error, and std::regex matches some patterns by recursing once per byte,
// so that "a*" over 100 KB of 'a' overflows the stack and ends the program. Keep such
// patterns away from long or untrusted text.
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
// comes back as one line too. One object per thread (see the top of this file).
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

  // Where the next bytes read go. Only once next_output() has returned empty (else a
  // std::logic_error): the space may take the place of output not yet handed back.
  std::span<char> input_space();
  // The first `count` bytes of input_space() now hold input. More than it held is a
  // std::length_error, and nothing is added.
  void add_input(std::size_t count);
  // There is no more input.
  void end_input();

  // The next output: a whole line's rewrite with its '\n', or a part of a long line's.
  // Empty when no more output can come before more input does, or, after end_input(),
  // when all has come. Valid until the next call of a member.
  std::string_view next_output();

  // The rewrite of one text given whole, not through input_space(), '\n's and all: one
  // output with one '\n' after it. Valid until the next call of a member, which frees
  // it. Any line pending from input_space() is left as it was. The text is read where it
  // lies, and not past its end.
  std::string_view rewrite_whole(std::string_view text);

 private:
  struct Lines;
  // The state, or a std::logic_error naming member when the object was moved from.
  Lines& lines(const char* member);
  std::unique_ptr<Lines> lines_;
};

}  // namespace babytalk
