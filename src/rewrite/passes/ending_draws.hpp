#pragma once

// Internal to the rewrite engine, not part of its interface. EndingDraws: the endings' draws
// without rand()'s lock.
// Tested by: tests/rewrite/ending_draws_test.cpp, line_rewriter_test.cpp;
// tests/driver/driver_test.cpp.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace babytalk {

// The numbers rand() gives after srand(seed), without rand()'s cost. rand() locks the C
// library's one process-wide generator on every call, which costs about 10 ns, far more
// than the arithmetic. With the GNU C library the same generator is available on a state
// of one's own (random_r), so this keeps such a state, of the size and type rand()'s
// has, and seeds it exactly as srand() seeds rand()'s: the two sequences are the same
// number for number. Elsewhere this is rand() itself.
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
  explicit EndingDraws(unsigned seed);
  // A copy goes on with the same sequence, independently of the original.
  EndingDraws(const EndingDraws& other);
  EndingDraws& operator=(const EndingDraws& other);

  // Starts the sequence of srand(seed) afresh.
  void seed(unsigned seed);

  // The next number, from 0 to RAND_MAX: the one rand() would give.
  int draw() {
#if defined(__GLIBC__)
    std::int32_t value;
    random_r(&data_, &value);
    return value;
#else
    return std::rand();
#endif
  }

 private:
#if defined(__GLIBC__)
  // Makes data_ a copy of other's, pointing into table_ where other's points into its own.
  void copy_pointing_here(const EndingDraws& other);

  // rand()'s state in the GNU C library: 128 bytes, which random_r reads as its type-3
  // generator (an additive feedback over 31 words).
  static constexpr std::size_t table_bytes = 128;
  std::int32_t table_[table_bytes / sizeof(std::int32_t)]{};
  // Zeroed before initstate_r, which writes through a state pointer it finds set.
  random_data data_{};
#endif
};

}  // namespace babytalk
