// The base of every option set: the declared entries, parsing, validation and help.
// Where help and messages are written, and what may be done across threads: argparse.hpp.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "entry.hpp"

namespace argparse {

class Args {
 public:
  Args() = default;
  virtual ~Args() = default;

  // Writes text ahead of the usage line; nothing by default.
  virtual void print_welcome();
  // Writes the usage line, the positional lines and the option list to standard output.
  virtual void print_help();
  virtual int run();

  // Declarations return the new entry, for set_default and bind.
  Entry& add_positional(const std::string& key, const std::string& help);
  Entry& add_keyed(const std::string& key_list, const std::string& help,
                   std::optional<std::string> implicit_value = std::nullopt);
  // A keyed entry with the implicit value "true" and the default false.
  Entry& add_flag(const std::string& key_list, const std::string& help);

  // Reads the command line into the entries. Returns with `valid` set, or ends the
  // process: status 0 after help, 255 after an entry error. With `raise_on_error` the
  // entry error is thrown as std::runtime_error instead.
  //
  // An option set reads one command line: parse declares the help entry and fills the
  // entries once, so a second call on the same object throws std::logic_error and leaves
  // the object as the first call left it. Declare a new object for another command line.
  void parse(int argc, const char* const* argv, const bool& raise_on_error);

  // Reports the first entry, in declaration order, that carries an error.
  void validate(const bool& raise_on_error) const;

  // True when any entry is keyed.
  bool has_options() const;

  std::vector<std::string> raw_arguments;
  std::vector<std::shared_ptr<Entry>> entries;
  std::map<std::string, std::shared_ptr<Entry>, std::less<>> keyed_entries;
  std::vector<std::shared_ptr<Entry>> positional_entries;
  std::string program_name;
  bool valid = false;

 private:
  // std::logic_error from the second call on; marks the object as parsed.
  void begin_parse();
  bool is_value(std::uint64_t index) const;
  void handle_word(std::uint64_t& index, std::size_t start);
  void handle_key(std::uint64_t& index, std::string_view key, bool no_lookahead,
                  std::optional<std::string_view> given_value);

  bool parse_begun_ = false;
};

}  // namespace argparse
