// Fuzzing of the program's command line.
//
// The input bytes, split at NUL, are the argument vector: the first word is the
// program path, the rest are the words (an empty input is the empty vector, argc 0).
// A model of the key syntax, written independently of the parser, predicts every
// flag, the positional text and the notices for undeclared keys; the parse (with
// raise_on_error, and standard error captured) must agree with it exactly, must not
// throw, and must leave no entry with an error.
//
// A help request would end the process, so the option set used here overrides only
// print_help: it writes the real help into a string and then throws, which takes the
// parse back to the fuzzer. The help text itself is checked, and so is everything the
// parse did before it.
#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "driver/args.hpp"
#include "program_help.hpp"
#include "stream_capture.hpp"

namespace {

// What the command line should give, in the order the parser meets it.
struct Expected {
  bool nfw = false;
  bool nre = false;
  bool p = false;
  bool help = false;
  bool nfw_given = false;
  bool nre_given = false;
  bool p_given = false;
  bool help_given = false;
  std::optional<std::string> input;
  std::string notices;
};

bool reads_as_true(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower == "true" || text == "1";
}

// A flag takes "true" when written alone, or the truth value of the text after '='.
void model_key(std::string_view key, const std::optional<std::string_view>& given, Expected& e) {
  const bool value = given ? reads_as_true(*given) : true;
  if (key == "nfw") {
    e.nfw = value;
    e.nfw_given = true;
  } else if (key == "nre") {
    e.nre = value;
    e.nre_given = true;
  } else if (key == "p") {
    e.p = value;
    e.p_given = true;
  } else if (key == "?" || key == "help") {
    e.help = value;
    e.help_given = true;
  } else {
    e.notices += "unrecognised commandline argument: ";
    e.notices += key;
    e.notices += '\n';
  }
}

// The key from `start` to the first '=' of the word (searched from its first byte),
// with the text after that '=' as its value.
void model_key_at(std::string_view word, std::size_t start, Expected& e) {
  const std::size_t equals = word.find('=');
  if (equals == std::string_view::npos) {
    model_key(word.substr(start), std::nullopt, e);
  } else {
    model_key(word.substr(start, equals - start), word.substr(equals + 1), e);
  }
}

bool is_plain(std::string_view word) {
  if (word.empty() || word[0] != '-') return true;
  return word.size() >= 2 && word[1] >= '0' && word[1] <= '9';
}

// Every declared key is a flag and never takes the next word, so each word stands alone.
Expected model(const std::vector<std::string>& words) {
  Expected e;
  for (const std::string& word : words) {
    if (is_plain(word)) {
      if (!e.input) e.input = word;
    } else if (word.size() >= 2 && word[1] == '-') {
      model_key_at(word, 2, e);
    } else {
      const std::size_t last = std::min(word.size(), word.find('=')) - 1;
      for (std::size_t l = 1; l < last; ++l) model_key(word.substr(l, 1), std::nullopt, e);
      model_key_at(word, last, e);
    }
  }
  return e;
}

std::vector<std::string> split_at_nul(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> words;
  if (size == 0) return words;
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  for (;;) {
    const std::size_t nul = rest.find('\0');
    words.emplace_back(rest.substr(0, nul));
    if (nul == std::string_view::npos) return words;
    rest.remove_prefix(nul + 1);
  }
}

[[noreturn]] void fail(const char* what, const std::string& expected, const std::string& actual) {
  std::fprintf(stderr, "MISMATCH: %s\nexpected: [%s]\nactual:   [%s]\n", what, expected.c_str(),
               actual.c_str());
  std::abort();
}

void expect_flag(const char* name, bool expected, bool actual) {
  if (expected != actual) fail(name, expected ? "true" : "false", actual ? "true" : "false");
}

// Thrown in place of ending the process once help has been printed.
struct HelpPrinted {};

// The program's option set, with help that returns to the caller instead of exiting.
struct HelpTrappingArgs : babytalk::Args {
  std::string help_text;
  void print_help() override {
    {
      argparse_test::StreamCapture captured(std::cout);
      babytalk::Args::print_help();
      help_text = captured.text();
    }
    throw HelpPrinted{};
  }
};

void check_entries(const babytalk::Args& args, const Expected& e) {
  const bool given[] = {e.nfw_given, e.nre_given, e.p_given, e.input.has_value(), e.help_given};
  if (args.entries.size() != std::size(given)) {
    fail("entry count", std::to_string(std::size(given)), std::to_string(args.entries.size()));
  }
  for (std::size_t i = 0; i < args.entries.size(); ++i) {
    const argparse::Entry& entry = *args.entries[i];
    if (!entry.error.empty()) fail("entry error", "", entry.error);
    expect_flag("set_by_user", given[i], entry.set_by_user);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> argv_words = split_at_nul(data, size);
  const std::vector<std::string> words(argv_words.begin() + (argv_words.empty() ? 0 : 1),
                                       argv_words.end());
  const Expected expected = model(words);

  std::vector<char*> argv;
  for (std::string& word : argv_words) argv.push_back(word.data());
  argv.push_back(nullptr);
  const int argc = static_cast<int>(argv_words.size());

  HelpTrappingArgs args;
  std::string notices;
  bool help_printed = false;
  {
    argparse_test::StreamCapture captured(std::cerr);
    try {
      const bool raise_on_error = true;
      args.parse(argc, argv.data(), raise_on_error);
    } catch (const HelpPrinted&) {
      help_printed = true;
    } catch (const std::exception& error) {
      fail("parse threw", "no exception", error.what());
    }
    notices = captured.text();
  }

  // The whole command line is read, and its notices written, before help is answered.
  if (notices != expected.notices) fail("notices on standard error", expected.notices, notices);
  if (args.raw_arguments != words) fail("raw_arguments", "argv[1..]", "something else");
  const std::string stem =
      argv_words.empty() ? "" : std::filesystem::path(argv_words[0]).stem().string();
  if (args.program_name != stem) fail("program_name", stem, args.program_name);
  expect_flag("help requested", expected.help, help_printed);
  expect_flag("nfw", expected.nfw, args.nfw);
  expect_flag("nre", expected.nre, args.nre);
  expect_flag("p", expected.p, args.p);
  if (args.input != expected.input.value_or("")) {
    fail("input", expected.input.value_or(""), args.input);
  }
  check_entries(args, expected);
  if (help_printed) {
    if (args.help_text != babytalk::program_help(stem))
      fail("help text", babytalk::program_help(stem), args.help_text);
    if (args.valid) fail("valid after help", "false", "true");
  } else if (!args.valid) {
    fail("valid", "true", "false");
  }
  return 0;
}
