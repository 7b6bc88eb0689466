#pragma once

#include <string>

#include "argparse/argparse.hpp"

namespace babytalk {

// The program's command line: three flags and the text to rewrite.
struct Args : argparse::Args {
  bool& nfw = add_flag("nfw", "Don't replace full words").bind<bool>();
  bool& nre = add_flag("nre", "Don't add random ending").bind<bool>();
  bool& p = add_flag("p", "Read from stdin").bind<bool>();
  std::string& input = add_positional("input", "Input string").set_default("").bind<std::string>();
};

}  // namespace babytalk
