// write_engine_source FILE: derives the plan of the shipped tables and writes it to FILE
// as C++ source (see engine_source.hpp). The build runs it, under the emulator for a
// cross build, so the plan is the target's own.
// Tested by: tests/rewrite/engine_source_test.cpp.
#include <cstdio>
#include <exception>
#include <fstream>
#include <string>

#include "rewrite/passes/engine_source.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: write_engine_source FILE\n", stderr);
    return 2;
  }
  try {
    const std::string source = babytalk::engine_source(babytalk::derive_shipped_plan());
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out << source;
    out.close();
    if (!out) {
      std::fprintf(stderr, "write_engine_source: cannot write %s\n", argv[1]);
      return 1;
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "write_engine_source: %s\n", error.what());
    return 1;
  }
  return 0;
}
