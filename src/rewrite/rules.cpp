// The three tables live in this one file, built in this order at start-up.
// Tested by: tests/rewrite/rules_test.cpp; tests/docs/man_tables_test.cpp.
#include "rewrite/rules.hpp"

namespace babytalk {

const std::array<RewriteRule, 6> letter_rules{{
    {"(?:r|l)", "w"},
    {"(?:R|L)", "W"},
    {"n([aeiou])", "ny$1"},
    {"N([aeiou])", "Ny$1"},
    {"N([AEIOU])", "Ny$1"},
    {"ove", "uv"},
}};

const std::array<std::string, 11> endings{
    "uwu", "iwi", "IwI", "UwU", "uwu", "IwI", ">w<", "Iwi", "X3", ":3", ">:3",
};

const std::array<RewriteRule, 20> word_rules{{
    {"hello", "h-hello there"},
    {"goodbye", "bai"},
    {"bye", "bai"},
    {"please", "p-pwease"},
    {"thanks", "t-thank u"},
    {"thank you", "t-thank u"},
    {"you", "u"},
    {"your", "ur"},
    {"you're", "ur"},
    {"you are", "ur"},
    {"are", "r"},
    {"the", "da"},
    {"this", "dis"},
    {"that", "dat"},
    {"there", "dere"},
    {"they", "dey"},
    {"their", "dere"},
    {"them", "dem"},
    {"those", "dose"},
    {"these", "deez"},
}};

}  // namespace babytalk
