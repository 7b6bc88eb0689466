// The three tables live in this one file, made in this order: each written once as
// constant texts (rule_texts.hpp), from which the table of std::string is made.
//
// Where the compiler can make a std::string at compile time (g++ 12 can; clang 14 with
// libstdc++ 12 cannot), the tables are constant-initialised too, so that a program may
// read them in a global constructor; elsewhere they are made before main, as any global
// with a constructor. A text longer than std::string keeps in place (15 bytes) needs the
// heap, which a constant-initialised table cannot have: the build's check (it compiles
// this file) then makes the tables before main too.
// Tested by: tests/rewrite/rules_test.cpp, before_main_test.cpp; tests/docs/man_tables_test.cpp.
#include "rewrite/rules.hpp"

#include "rewrite/rule_texts.hpp"

#if BABYTALK_CONSTINIT_TABLES
#define BABYTALK_TABLE constinit
#else
#define BABYTALK_TABLE
#endif

namespace babytalk {

constexpr std::array<RuleText, rows_of<letter_rules>> letter_rule_texts{{
    {"(?:r|l)", "w"},
    {"(?:R|L)", "W"},
    {"n([aeiou])", "ny$1"},
    {"N([aeiou])", "Ny$1"},
    {"N([AEIOU])", "Ny$1"},
    {"ove", "uv"},
}};

constexpr std::array<std::string_view, rows_of<endings>> ending_texts{
    "uwu", "iwi", "IwI", "UwU", "uwu", "IwI", ">w<", "Iwi", "X3", ":3", ">:3",
};

constexpr std::array<RuleText, rows_of<word_rules>> word_rule_texts{{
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

BABYTALK_TABLE const std::array<RewriteRule, rows_of<letter_rules>> letter_rules =
    rules_of(letter_rule_texts);
BABYTALK_TABLE const std::array<std::string, rows_of<endings>> endings = strings_of(ending_texts);
BABYTALK_TABLE const std::array<RewriteRule, rows_of<word_rules>> word_rules =
    rules_of(word_rule_texts);

}  // namespace babytalk
