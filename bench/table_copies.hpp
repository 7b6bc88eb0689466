#pragma once

// The copies of the rule tables that live outside the program, each written from the
// tables themselves (rules.cpp) in its file's language: the rows for Perl (rules.pl) and
// for sed (rules.sed), the endings for Perl and for Python (compare), and the tables'
// texts for the fuzz dictionary. In each file a copy stands between two marker lines,
//   <comment> BEGIN <name> ...
//   <comment> END <name>
// and babytalk_tables (print_tables.cpp) checks or rewrites what stands there.

#include <string>
#include <vector>

namespace babytalk::tables {

// One copy: the file it stands in (from the top of the source tree), the name its
// markers carry, and what the tables give for it now.
struct Copy {
  std::string file;
  std::string name;
  std::string text;
};

// Every copy, from the tables as the program has them.
std::vector<Copy> copies();

}  // namespace babytalk::tables
