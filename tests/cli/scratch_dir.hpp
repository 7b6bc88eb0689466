#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "program.hpp"

namespace babytalk::cli {

// A fresh directory under the system's temporary directory, removed with all it holds.
class ScratchDir {
 public:
  ScratchDir() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "babytalk-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
    EXPECT_NE(path_, "") << "cannot make a directory like " << pattern;
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  ~ScratchDir() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }

  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Where the shell of run_shell finds `name`, or nothing when it is not installed.
inline std::string tool_on_path(const std::string& name) {
  const Result found = run_shell("command -v " + name);
  if (found.ending.status != 0 || found.out.empty()) return {};
  return found.out.substr(0, found.out.find('\n'));
}

}  // namespace babytalk::cli
