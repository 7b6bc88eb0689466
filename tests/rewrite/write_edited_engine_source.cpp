// write_edited_engine_source FILE: the engine of edited_engine_tables.hpp as source, its
// function named edited_engine, for engine_source_test.
#include <cstdio>
#include <fstream>

#include "edited_engine_tables.hpp"
#include "rewrite/passes/engine_source.hpp"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out << babytalk::engine_source(babytalk::test::derive_edited_plan(), "edited_engine");
  out.close();
  return out ? 0 : 1;
}
