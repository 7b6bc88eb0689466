#pragma once

// A fast path that a test pins, as its failure reads when the path is lost: the path,
// the planner's reason and the row it names (counted from 1, as the tables read).

#include <string>

#include "rewrite/plans/fast_path.hpp"

namespace babytalk::test {

inline std::string lost(const std::string& path_name, const FastPath& path) {
  std::string text = path_name + " lost: " + std::string(path.reason());
  if (path.row()) text += " (row " + std::to_string(*path.row() + 1) + ")";
  return text;
}

// The same, or that the path is taken.
inline std::string verdict(const std::string& path_name, const FastPath& path) {
  return path.taken() ? path_name + " taken" : lost(path_name, path);
}

}  // namespace babytalk::test
