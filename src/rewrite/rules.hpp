#pragma once

// The three rule tables (letter_rules, endings, word_rules), part of the public interface.
// Tested by: tests/rewrite/rules_test.cpp, public_headers_alone.cpp;
// tests/docs/man_tables_test.cpp.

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
