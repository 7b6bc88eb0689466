#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <stdexcept>

#include "argparse/args.hpp"
#include "argparse/entry.hpp"

namespace argparse {

namespace {

constexpr int kHelpStatus = 0;
constexpr int kWriteErrorStatus = 1;

std::string stem_of(const char* path) {
  if (path == nullptr) return {};
  return std::filesystem::path(path).stem().string();
}

// The words after the program path. A null pointer ends the vector early, as it
// would for an argc that overstates the words actually passed.
std::vector<std::string> words_after_program(int argc, const char* const* argv) {
  std::vector<std::string> words;
  if (argv == nullptr || argc < 2) return words;
  words.reserve(static_cast<std::size_t>(argc - 1));
  for (int i = 1; i < argc && argv[i] != nullptr; ++i) words.emplace_back(argv[i]);
  return words;
}

// Help has been written; its status must say whether it reached standard output.
[[noreturn]] void exit_after_help(const std::string& program_name) {
  std::cout.flush();
  const bool failed = !std::cout || std::fflush(stdout) != 0 || std::ferror(stdout);
  if (!failed) std::exit(kHelpStatus);
  const int reason = errno != 0 ? errno : EIO;
  if (!program_name.empty()) std::cerr << program_name << ": ";
  std::cerr << "write error: " << std::strerror(reason) << '\n' << std::flush;
  std::exit(kWriteErrorStatus);
}

}  // namespace

void Args::begin_parse() {
  if (parse_begun_) {
    throw std::logic_error(
        "Args::parse called a second time: an option set reads one command line");
  }
  parse_begun_ = true;
}

void Args::parse(int argc, const char* const* argv, const bool& raise_on_error) {
  begin_parse();
  program_name = stem_of(argc > 0 && argv != nullptr ? argv[0] : nullptr);
  raw_arguments = words_after_program(argc, argv);
  bool& help_requested = add_flag("?,help", "print help").bind<bool>();

  std::vector<std::string> positional_words;
  for (std::uint64_t i = 0; i < raw_arguments.size(); ++i) {
    if (is_value(i)) {
      positional_words.push_back(raw_arguments[i]);
      continue;
    }
    const std::string& word = raw_arguments[i];
    if (word.size() >= 2 && word[1] == '-') {
      handle_word(i, 2);
      continue;
    }
    // A group of one-byte keys: all but the last take no value; the last may take the
    // text after '=' or the next word. "-" and "-=..." leave the dash itself as the key.
    const std::size_t last_key = std::min(word.size(), word.find('=')) - 1;
    for (std::size_t l = 1; l < last_key; ++l) {
      handle_key(i, std::string_view(word).substr(l, 1), true, std::nullopt);
    }
    handle_word(i, last_key);
  }

  const std::size_t given = std::min(positional_entries.size(), positional_words.size());
  for (std::size_t j = 0; j < given; ++j) positional_entries[j]->convert(positional_words[j]);

  for (const auto& entry : entries) {
    if (!entry->value) entry->finalize();
  }

  if (help_requested) {
    errno = 0;
    print_help();
    exit_after_help(program_name);
  }

  validate(raise_on_error);
  valid = true;
}

bool Args::is_value(std::uint64_t index) const {
  if (index >= raw_arguments.size()) return false;
  const std::string& word = raw_arguments[index];
  if (word.empty() || word[0] != '-') return true;
  if (word.size() < 2) return false;
  // A dash before a digit starts a negative number, such as -3 or -0.5.
  return word[1] >= '0' && word[1] <= '9';
}

void Args::handle_word(std::uint64_t& index, std::size_t start) {
  const std::string_view word = raw_arguments[index];
  const std::size_t equals = word.find('=');
  if (equals == std::string_view::npos) {
    handle_key(index, word.substr(start), false, std::nullopt);
  } else {
    handle_key(index, word.substr(start, equals - start), false, word.substr(equals + 1));
  }
}

void Args::handle_key(std::uint64_t& index, std::string_view key, bool no_lookahead,
                      std::optional<std::string_view> given_value) {
  const auto found = keyed_entries.find(key);
  if (found == keyed_entries.end()) {
    std::cerr << "unrecognised commandline argument: " << key << '\n' << std::flush;
    return;
  }
  Entry& entry = *found->second;
  if (given_value) {
    entry.convert(std::string(*given_value));
  } else if (entry.implicit_value) {
    entry.convert(*entry.implicit_value);
  } else if (!no_lookahead && is_value(index + 1)) {
    ++index;
    entry.convert(raw_arguments[index]);
  } else {
    entry.error = "No value provided for: " + std::string(key);
  }
}

}  // namespace argparse
