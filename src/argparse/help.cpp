/*
 * Writes the help text to standard output: a usage line, the positional entries, then any other
 * entries under "Options:". Each entry's line joins its right-aligned keys, its help and a
 * bracketed suffix. The suffix draws on the entry's converter, implicit value and default.
 */
#include <algorithm>
#include <iostream>

#include "argparse/args.hpp"
#include "argparse/entry.hpp"

namespace argparse {

namespace {

constexpr std::size_t kKeyColumnWidth = 17;

// Right-aligns the key text in the key column; a longer text is written whole.
std::string key_column(const std::string& keys) {
  if (keys.size() >= kKeyColumnWidth) return keys;
  // Five bytes of keys get 12 spaces; the check above keeps the unsigned subtraction from
  // wrapping.
  return std::string(kKeyColumnWidth - keys.size(), ' ') + keys;
}

const std::string& first_key(const Entry& entry) {
  // Static, so the reference returned for an entry without keys outlives the call.
  static const std::string kNoKey;
  return entry.keys.empty() ? kNoKey : entry.keys.front();
}

void print_entry_line(const std::string& keys, const Entry& entry) {
  std::cout << key_column(keys) << " : " << entry.help << entry.help_suffix() << std::endl;
}

}  // namespace

std::string Entry::help_suffix() const {
  std::string suffix = " [";
  const std::string allowed = bound_converter().allowed_values();
  if (!allowed.empty()) {
    // The list ends in a separator such as ", ", which the brackets replace.
    const std::size_t kept = allowed.size() == 1 ? 1 : allowed.size() - 2;
    // "a, b, " keeps 4 of its 6 bytes, "a, b"; a single byte stays whole, since 1 - 2 would wrap.
    suffix += "allowed: <" + allowed.substr(0, kept) + ">, ";
  }
  if (implicit_value) suffix += "implicit: \"" + *implicit_value + "\", ";
  // An empty default still counts as one: only an absent default_text prints "required".
  suffix += default_text ? "default: " + *default_text : "required";
  suffix += ']';
  return suffix;
}

void Args::print_welcome() {}

int Args::run() {
  return 0;
}

bool Args::has_options() const {
  return std::any_of(entries.begin(), entries.end(),
                     [](const auto& entry) { return entry->kind != EntryKind::positional; });
}

void Args::print_help() {
  print_welcome();

  std::cout << "Usage: " << program_name << ' ';
  for (const auto& entry : positional_entries) std::cout << first_key(*entry) << ' ';
  if (has_options()) std::cout << " [options...]";
  std::cout << std::endl;

  for (const auto& entry : positional_entries) print_entry_line(first_key(*entry), *entry);

  if (!has_options()) return;
  std::cout << std::endl << "Options:" << std::endl;
  for (const auto& entry : entries) {
    if (entry->kind != EntryKind::positional) print_entry_line(entry->display_keys(), *entry);
  }
}

}  // namespace argparse
