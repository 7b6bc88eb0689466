#pragma once

// Internal to the engine: the texts of the three tables as constant data. The tables
// themselves (rules.hpp) hold std::string, which not every compiler can make at compile
// time (see rules.cpp); these are constant in every build, so what the engine reads while
// the program runs comes from here and is ready before any code runs, a global
// constructor's included.
// Tested by: tests/rewrite/before_main_test.cpp, rules_test.cpp.

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "rewrite/rules.hpp"

namespace babytalk {

struct RuleText {
  std::string_view pattern;
  std::string_view replacement;
};

// As many rows as the tables declare: a table edit changes its count in rules.hpp only.
template <const auto& table>
inline constexpr std::size_t rows_of = std::tuple_size_v<std::remove_cvref_t<decltype(table)>>;

extern const std::array<RuleText, rows_of<letter_rules>> letter_rule_texts;
extern const std::array<std::string_view, rows_of<endings>> ending_texts;
extern const std::array<RuleText, rows_of<word_rules>> word_rule_texts;

// The tables made from their texts, at compile time where the compiler can. Each
// std::string is made in its place in the table: a table built in a local and returned
// would hold texts that point into that local.
template <std::size_t rows, std::size_t... row>
constexpr std::array<RewriteRule, rows> rules_of(const std::array<RuleText, rows>& texts,
                                                 std::index_sequence<row...>) {
  return {{{std::string(texts[row].pattern), std::string(texts[row].replacement)}...}};
}

template <std::size_t rows>
constexpr std::array<RewriteRule, rows> rules_of(const std::array<RuleText, rows>& texts) {
  return rules_of(texts, std::make_index_sequence<rows>());
}

template <std::size_t rows, std::size_t... row>
constexpr std::array<std::string, rows> strings_of(const std::array<std::string_view, rows>& texts,
                                                   std::index_sequence<row...>) {
  return {std::string(texts[row])...};
}

template <std::size_t rows>
constexpr std::array<std::string, rows> strings_of(
    const std::array<std::string_view, rows>& texts) {
  return strings_of(texts, std::make_index_sequence<rows>());
}

}  // namespace babytalk
