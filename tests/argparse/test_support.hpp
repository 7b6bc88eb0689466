// Shared helpers for the argparse tests: the program's option set, command-line
// vectors, stream capture and a converter that can be told to reject texts.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <vector>

#include "argparse/argparse.hpp"
#include "driver/args.hpp"
#include "stream_capture.hpp"

namespace argparse_test {

// The program's own declarations.
using ProgramArgs = babytalk::Args;

// An argument vector that owns its texts: the program path, then the words.
class CommandLine {
 public:
  CommandLine(std::string program, std::vector<std::string> words) : texts_(std::move(words)) {
    texts_.insert(texts_.begin(), std::move(program));
    for (const std::string& text : texts_) pointers_.push_back(text.c_str());
    pointers_.push_back(nullptr);
  }
  int argc() const { return static_cast<int>(texts_.size()); }
  const char* const* argv() const { return pointers_.data(); }

 private:
  std::vector<std::string> texts_;
  std::vector<const char*> pointers_;
};

// Parses with errors thrown; returns the reported error, if any.
inline std::optional<std::string> parse_words(argparse::Args& args,
                                              const std::vector<std::string>& words,
                                              const std::string& program = "PROG") {
  const CommandLine line(program, words);
  const bool raise_on_error = true;
  try {
    args.parse(line.argc(), line.argv(), raise_on_error);
  } catch (const std::runtime_error& reported) {
    return reported.what();
  }
  return std::nullopt;
}

// Parses as the program does: errors end the process. For death tests.
inline void parse_as_program(argparse::Args& args, const std::vector<std::string>& words,
                             const std::string& program = "PROG") {
  const CommandLine line(program, words);
  const bool raise_on_error = false;
  args.parse(line.argc(), line.argv(), raise_on_error);
}

// Sends standard output to `device`, so that a death test's help goes there.
inline void redirect_stdout(const char* device) {
  if (std::freopen(device, "w", stdout) == nullptr) std::abort();
}

// Exactly this text on standard error, for EXPECT_EXIT.
inline testing::Matcher<const std::string&> stderr_is(const std::string& text) {
  return testing::Matcher<const std::string&>(text);
}

// A text converter that rejects chosen texts the way a stricter converter would.
class RejectingConverter : public argparse::ConvertBase {
 public:
  explicit RejectingConverter(std::function<void(const std::string&)> check,
                              std::string allowed = "")
      : check_(std::move(check)), allowed_(std::move(allowed)) {}

  void convert(const std::string& text) override {
    check_(text);
    data = text;
  }
  void apply_default(const std::unique_ptr<argparse::ConvertBase>&,
                     const std::string& text) override {
    convert(text);
  }
  std::size_t type_hash() const override { return typeid(RejectingConverter).hash_code(); }
  std::string allowed_values() const override { return allowed_; }

  std::string data;

 private:
  std::function<void(const std::string&)> check_;
  std::string allowed_;
};

inline void reject_as_invalid(const std::string& text) {
  if (text == "bad") throw std::invalid_argument("not shown");
}

inline void reject_with_reason(const std::string& text) {
  if (text == "bad") throw std::runtime_error("not a number");
}

}  // namespace argparse_test
