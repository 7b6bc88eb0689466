#pragma once

// The three rule tables (letter_rules, endings, word_rules), part of the public interface.
// They are never written to, so any number of threads may read them at once.
//
// Whether a global constructor of another program may read them depends on the compiler
// the library was built with. Where it can make a std::string at compile time (g++ 12
// and later, as the packages are built) and no text is longer than 15 bytes, the tables
// are constant data, ready before any code runs. Elsewhere (clang 14 with libstdc++ 12)
// they are made before main as any global with a constructor is, in an order between
// files that nothing fixes: such a build's tables must not be read before main. The
// functions of rewrite.hpp may be called before main either way, since they never read
// these tables; a row of them passed to apply_rule is read, and the same rule holds for it.

#include <array>
#include <string>

namespace babytalk {

// One rewrite rule: an ECMAScript regular expression (case-sensitive, unanchored)
// and its replacement format, in which $1 stands for the first captured group.
struct RewriteRule {
  std::string pattern;
  std::string replacement;
};

// Applied to every text, first row to last.
extern const std::array<RewriteRule, 6> letter_rules;
// Chosen at random, by index, for each sentence mark and for the end of a text.
extern const std::array<std::string, 11> endings;
// Whole-word swaps, applied first row to last; row order matters.
extern const std::array<RewriteRule, 20> word_rules;

}  // namespace babytalk
