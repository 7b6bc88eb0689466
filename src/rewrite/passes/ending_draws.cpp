// EndingDraws: rand()'s numbers after srand(seed) from a state of its own (the GNU C
// library's type-3 generator, seeded and stepped here as the library does it), or from
// rand() itself elsewhere.
// Tested by: tests/rewrite/ending_draws_test.cpp, line_rewriter_test.cpp;
// tests/driver/driver_test.cpp.
#include "rewrite/passes/ending_draws.hpp"

#include <cstring>

namespace babytalk {

#if defined(__GLIBC__)

void EndingDraws::seed(unsigned seed) {
  // What srand(seed) does to rand()'s state, without the C library's 310 calls of its
  // step: 31 words from the seed (0 taken as 1) by the multiplicative generator
  // 16807 * w mod (2^31 - 1), in 32-bit arithmetic as the library does it (Schrage's
  // method), then ten rounds of 31 additive steps whose numbers are thrown away.
  std::uint32_t state[lag];
  std::int32_t word = seed == 0 ? 1 : static_cast<std::int32_t>(seed);
  state[0] = static_cast<std::uint32_t>(word);
  for (std::size_t k = 1; k < lag; ++k) {
    const std::int32_t high = word / 127773;
    const std::int32_t low = word % 127773;
    word = 16807 * low - 2836 * high;
    if (word < 0) word += 2147483647;
    state[k] = static_cast<std::uint32_t>(word);
  }
  // The library's first step adds word 0 to word `short_lag`, the oldest: from there on,
  // round the end, the state's words are oldest first.
  constexpr std::size_t discarded = 10 * lag;
  std::uint32_t steps[lag + discarded];
  for (std::size_t k = 0; k < lag; ++k) steps[k] = state[(short_lag + k) % lag];
  for (std::size_t k = lag; k < lag + discarded; ++k) {
    steps[k] = steps[k - lag] + steps[k - short_lag];
  }
  std::memcpy(words_, steps + discarded, sizeof state);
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
