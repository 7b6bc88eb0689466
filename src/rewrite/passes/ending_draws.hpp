#pragma once

// Internal to the rewrite engine, not part of its interface. EndingDraws: the endings' draws
// without rand()'s lock or call.
// Tested by: tests/rewrite/ending_draws_test.cpp, line_rewriter_test.cpp;
// tests/driver/driver_test.cpp.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace babytalk {

// The numbers rand() gives after srand(seed), without rand()'s cost. rand() locks the C
// library's one process-wide generator on every call, which costs about 10 ns, far more
// than the arithmetic. The GNU C library's rand() is its type-3 additive feedback
// generator: each word is the sum of the words 31 and 3 before it, and a number is a word
// without its lowest bit. This object seeds such a state exactly as srand() seeds rand()'s
// and steps it, many words at a time into a buffer, so that a draw is an inline load: the
// two sequences are the same number for number (the tests hold it to rand() itself).
// Elsewhere this is rand() itself.
class EndingDraws {
 public:
  // Whether the draws come from a state of this object's own; otherwise they are rand()'s,
  // and every object draws from, and seeds, the process-wide generator.
#if defined(__GLIBC__)
  static constexpr bool own_state = true;
#else
  static constexpr bool own_state = false;
#endif

  // The sequence of srand(seed).
  explicit EndingDraws(unsigned seed) {
    this->seed(seed);
  }
  // A copy (the implicit one) goes on with the same sequence, independently of the
  // original: the state is the object's own words and an index into them.

  // Starts the sequence of srand(seed) afresh.
  void seed(unsigned seed);

  // The next number, from 0 to RAND_MAX: the one rand() would give.
  int draw() {
#if defined(__GLIBC__)
    if (next_ == words) [[unlikely]]
      step_ahead();
    return static_cast<int>(words_[next_++] >> 1);
#else
    return std::rand();
#endif
  }

 private:
#if defined(__GLIBC__)
  // The generator's lags: a word is the sum of the words `lag` and `short_lag` before it.
  static constexpr std::size_t lag = 31;
  static constexpr std::size_t short_lag = 3;
  // The buffer: the `lag` words before the block (the generator's state), then the block
  // of words made ahead of the draws.
  static constexpr std::size_t words = 128;

  // Moves the last `lag` words to the front and makes the words after them.
  void step_ahead();
  // Makes words_[lag] to the end from the `lag` words before them.
  void make_words_after_state();

  std::uint32_t words_[words];
  // The index in words_ of the next word to draw.
  std::size_t next_;
#endif
};

}  // namespace babytalk
