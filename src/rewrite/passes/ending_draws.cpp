// EndingDraws: rand()'s numbers after srand(seed) from a state of its own (the GNU C
// library's type-3 generator, seeded by the library and stepped here), or from rand() itself
// elsewhere.
// Tested by: tests/rewrite/ending_draws_test.cpp, line_rewriter_test.cpp;
// tests/driver/driver_test.cpp.
#include "rewrite/passes/ending_draws.hpp"

#include <cstring>

namespace babytalk {

#if defined(__GLIBC__)

void EndingDraws::seed(unsigned seed) {
  // rand()'s state: 128 bytes, which the library takes as its type-3 generator (31 words
  // after the word that records the type), seeded as srand() seeds rand()'s.
  std::int32_t table[32];
  random_data data{};  // zeroed: initstate_r writes through a state pointer it finds set
  initstate_r(seed, reinterpret_cast<char*>(table), sizeof table, &data);
  // random_r adds the word at rptr to the word at fptr, which is the oldest of the 31 and
  // which rptr follows by `short_lag`: from fptr on, the state's words are oldest first.
  const auto oldest = static_cast<std::size_t>(data.fptr - data.state);
  for (std::size_t k = 0; k < lag; ++k) {
    words_[k] = static_cast<std::uint32_t>(data.state[(oldest + k) % lag]);
  }
  make_words_after_state();
}

void EndingDraws::step_ahead() {
  std::memcpy(words_, words_ + words - lag, lag * sizeof words_[0]);
  make_words_after_state();
}

void EndingDraws::make_words_after_state() {
  // Unsigned: the sums wrap, as the library's do.
  for (std::size_t k = lag; k < words; ++k) words_[k] = words_[k - lag] + words_[k - short_lag];
  next_ = lag;
}

#else

void EndingDraws::seed(unsigned seed) {
  std::srand(seed);
}

#endif

}  // namespace babytalk
