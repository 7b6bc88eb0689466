#pragma once

// Tables no shipped table looks like, for the engine written out as source: a row on the
// std::regex fallback in each table, texts with quotes, backslashes, control and high
// bytes, a group of rows sharing one scan and letter rows that one fused scan cannot do
// (split into stages: two scans, the second of rows in another order, and a row between).

#include <array>

#include "rewrite/passes/ending_pass.hpp"
#include "rewrite/passes/engine_plan.hpp"
#include "rewrite/rules.hpp"

namespace babytalk::test {

inline const std::array<RewriteRule, 6> edited_word_rules = {{
    {"hello", "h-hello there"},
    {"[0-9]+", "#"},
    {"q\"uote", "\\back\"slash\\"},
    {"bell", std::string("\a\x01\0\xff?", 5)},
    {"cat", "kitty"},
    {"dog", "puppy"},
}};

inline const std::array<RewriteRule, 5> edited_letter_rules = {{
    {"(?:r|l)", "w"},
    {"n([aeiou])", "ny$1"},
    {"\\bth", "d"},
    {"ove", "uv"},
    {"(?:R|L)", "W"},
}};

inline EnginePlan derive_edited_plan() {
  return EnginePlan(edited_word_rules, edited_letter_rules,
                    MarkEndings(".!?", longest_spaced_ending(), random_spaced_ending));
}

}  // namespace babytalk::test
