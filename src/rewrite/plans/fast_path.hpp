#pragma once

// Internal to the rewrite engine: what a planner records about one of its fast paths.
// Tested by: tests/rewrite/engine_plan_test.cpp, compiled_rule_test.cpp, letter_scan_test.cpp,
// row_group_test.cpp, sparse_pass_test.cpp; the PlanPrinter tests of tests/rewrite/CMakeLists.txt.

#include <cstddef>
#include <optional>
#include <string_view>

namespace babytalk {

// Whether a fast path applies and, when it does not, why: a fixed English text and,
// where one row is the cause, that row (counted from 0 within its table). The text has
// static storage, so that a plan holds no copy of it and can be written out as constant
// data (passes/engine_source.cpp).
class FastPath {
 public:
  // The path applies.
  constexpr FastPath() = default;

  static constexpr FastPath lost(const char* reason) { return FastPath(reason, no_row); }
  static constexpr FastPath lost(const char* reason, std::size_t row) {
    return FastPath(reason, row);
  }

  // The same reason, with `row` as its cause.
  constexpr FastPath at_row(std::size_t row) const { return FastPath(reason_, row); }

  constexpr bool taken() const { return reason_ == nullptr; }
  // Empty when the path is taken.
  constexpr std::string_view reason() const {
    return reason_ == nullptr ? std::string_view() : std::string_view(reason_);
  }
  constexpr std::optional<std::size_t> row() const {
    if (row_ == no_row) return std::nullopt;
    return row_;
  }
  // The same path, taken or lost for the same reason at the same row.
  friend constexpr bool operator==(const FastPath& a, const FastPath& b) {
    return a.reason() == b.reason() && a.row_ == b.row_;
  }

 private:
  static constexpr std::size_t no_row = static_cast<std::size_t>(-1);

  constexpr FastPath(const char* reason, std::size_t row) : reason_(reason), row_(row) {}

  const char* reason_ = nullptr;
  std::size_t row_ = no_row;
};

}  // namespace babytalk
