// Differential fuzzing of the engine that edited tables give.
//
// The input draws a word table of up to 64 literal rows and a letter table of up to 16
// rows of every parsed shape, and texts made of their pieces (tests/rewrite/
// random_tables.hpp): each draw takes the input's next byte, two for a bound past 256,
// and once the input is used up, a generator's seeded with all of it; what is left of the
// input is one more text. The engine derived for those tables must give, in every kernel
// set the machine runs, what std::regex_replace gives row after row: each chain, each row
// alone, and the letter chain placing the endings where it places them. Any difference
// prints both sides and the tables, and aborts.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "random_tables.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Once the input is used up, the draws go on from a generator seeded with all of it, so
  // that a short input still draws tables of many rows.
  std::uint64_t state = 1469598103934665603u;
  for (std::size_t k = 0; k < size; ++k) state = (state ^ data[k]) * 1099511628211u;
  std::size_t at = 0;
  const auto next_byte = [&]() -> std::size_t {
    if (at < size) return data[at++];
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return static_cast<std::size_t>(state >> 56);
  };
  babytalk::test::TableMaker maker([&](std::size_t bound) -> std::size_t {
    if (bound <= 1) return 0;
    std::size_t value = next_byte();
    if (bound > 256) value = value << 8 | next_byte();
    return value % bound;
  });
  babytalk::test::RandomTables tables = maker.make(4, 24);
  if (at < size) tables.texts.emplace_back(reinterpret_cast<const char*>(data) + at, size - at);
  if (const auto difference = babytalk::test::TableCheck(tables).run()) {
    std::fprintf(stderr, "MISMATCH: %s\n", difference->c_str());
    std::abort();
  }
  return 0;
}
