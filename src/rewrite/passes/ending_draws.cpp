// EndingDraws: rand()'s numbers after srand(seed) from a state of its own (random_r, with the
// GNU C library), or from rand() itself elsewhere.
// Tested by: tests/rewrite/ending_draws_test.cpp, line_rewriter_test.cpp;
// tests/driver/driver_test.cpp.
#include "rewrite/passes/ending_draws.hpp"

#include <cstring>

namespace babytalk {

#if defined(__GLIBC__)

EndingDraws::EndingDraws(unsigned seed) {
  // Fills the table as srand(seed) fills rand()'s: the same type, then the same seeding.
  initstate_r(seed, reinterpret_cast<char*>(table_), table_bytes, &data_);
}

EndingDraws::EndingDraws(const EndingDraws& other) {
  copy_pointing_here(other);
}

EndingDraws& EndingDraws::operator=(const EndingDraws& other) {
  if (this != &other) copy_pointing_here(other);
  return *this;
}

void EndingDraws::seed(unsigned seed) {
  srandom_r(seed, &data_);
}

void EndingDraws::copy_pointing_here(const EndingDraws& other) {
  std::memcpy(table_, other.table_, table_bytes);
  data_ = other.data_;
  const auto here = [&](std::int32_t* there) { return table_ + (there - other.table_); };
  data_.fptr = here(other.data_.fptr);
  data_.rptr = here(other.data_.rptr);
  data_.state = here(other.data_.state);
  data_.end_ptr = here(other.data_.end_ptr);
}

#else

EndingDraws::EndingDraws(unsigned seed) {
  std::srand(seed);
}

EndingDraws::EndingDraws(const EndingDraws&) = default;
EndingDraws& EndingDraws::operator=(const EndingDraws&) = default;

void EndingDraws::seed(unsigned seed) {
  std::srand(seed);
}

#endif

}  // namespace babytalk
