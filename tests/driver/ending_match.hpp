#pragma once

#include <string_view>

#include <gtest/gtest.h>

#include "rewrite/rules.hpp"

namespace babytalk {

inline bool is_ending(std::string_view text) {
  for (const auto& ending : endings) {
    if (text == ending) return true;
  }
  return false;
}

inline bool is_mark(char c) {
  return c == '.' || c == '!' || c == '?';
}

// Success when `out` is `plain` with a space and an ending before every mark, and a
// space and an ending at the end unless `plain` ends in a mark. Endings are random, so
// this is how a result with endings on is checked.
inline ::testing::AssertionResult is_with_endings(std::string_view out, std::string_view plain) {
  auto mismatch = [&](std::size_t at) {
    return ::testing::AssertionFailure()
           << "\"" << out.substr(0, 120) << "\" is not \"" << plain.substr(0, 120)
           << "\" with endings (first difference at byte " << at << ")";
  };
  // A space at `at`, then an ending that runs up to `to`.
  auto ending_between = [&](std::size_t at, std::size_t to) {
    return at < out.size() && out[at] == ' ' && is_ending(out.substr(at + 1, to - at - 1));
  };
  std::size_t at = 0;
  for (const char c : plain) {
    if (is_mark(c)) {
      const std::size_t mark = out.find_first_of(".!?", at);
      if (mark == std::string_view::npos || out[mark] != c || !ending_between(at, mark)) {
        return mismatch(at);
      }
      at = mark;
    }
    if (at >= out.size() || out[at] != c) return mismatch(at);
    ++at;
  }
  const bool needs_final_ending = plain.empty() || !is_mark(plain.back());
  if (needs_final_ending ? !ending_between(at, out.size()) : at != out.size()) {
    return mismatch(at);
  }
  return ::testing::AssertionSuccess();
}

}  // namespace babytalk
