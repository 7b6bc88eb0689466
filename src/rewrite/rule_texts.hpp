#pragma once

// Internal to the engine: the texts of the three tables as constant data. The tables
// themselves (rules.hpp) hold std::string, which not every compiler can make at compile
// time (see rules.cpp); these are constant in every build, so what the engine reads while
// the program runs comes from here and is ready before any code runs, a global
// constructor's included.

#include <array>
#include <string_view>

namespace babytalk {

struct RuleText {
  std::string_view pattern;
  std::string_view replacement;
};

extern const std::array<RuleText, 6> letter_rule_texts;
extern const std::array<std::string_view, 11> ending_texts;
extern const std::array<RuleText, 20> word_rule_texts;

}  // namespace babytalk
