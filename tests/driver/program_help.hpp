#pragma once

#include <string>
#include <string_view>

namespace babytalk {

// The help text of the program's own option set, as printed under program_name.
inline std::string program_help(std::string_view program_name) {
  return "Usage: " + std::string(program_name) +
         " input  [options...]\n"
         "            input : Input string [default: ]\n"
         "\n"
         "Options:\n"
         "            --nfw : Don't replace full words [implicit: \"true\", default: false]\n"
         "            --nre : Don't add random ending [implicit: \"true\", default: false]\n"
         "               -p : Read from stdin [implicit: \"true\", default: false]\n"
         "        -?,--help : print help [implicit: \"true\", default: false]\n";
}

}  // namespace babytalk
