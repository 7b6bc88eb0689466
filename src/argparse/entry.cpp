/*
 * Declares command-line entries and turns the text given for one into its bound value. Each
 * declaration splits its key list, stores one shared Entry in the option set's lists and returns a
 * reference for set_default and bind. A converter must be bound before text is converted; text it
 * rejects leaves a message in the entry, which Args::validate reports.
 */
#include <sstream>
#include <stdexcept>

#include "argparse/args.hpp"
#include "argparse/entry.hpp"

namespace argparse {

std::vector<std::string> split_keys(const std::string& key_list) {
  std::vector<std::string> keys;
  std::istringstream pieces(key_list);
  std::string piece;
  // An empty list gives no keys, "a,,b" keeps an empty middle key, and "a," gives just "a".
  while (std::getline(pieces, piece, ',')) {
    // Left in place, a trailing NUL would be part of the key, and a lookup of the plain text would
    // miss it.
    if (!piece.empty() && piece.back() == '\0') piece.pop_back();
    keys.push_back(piece);
  }
  return keys;
}

Entry::Entry(EntryKind kind, const std::string& key_list, std::string help,
             std::optional<std::string> implicit_value)
    : kind(kind),
      keys(split_keys(key_list)),
      help(std::move(help)),
      implicit_value(std::move(implicit_value)) {}

Entry& Entry::set_default(const char* text) {
  // A null pointer prints as nothing, like an empty text.
  default_text = text ? text : "";
  return *this;
}

std::string Entry::display_keys() const {
  std::string shown;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (i > 0) shown += ',';
    // Keys "v,verbose" show as "-v,--verbose"; positional keys get no dashes.
    if (kind == EntryKind::keyed) shown += keys[i].size() <= 1 ? "-" : "--";
    shown += keys[i];
  }
  return shown;
}

ConvertBase& Entry::bound_converter() const {
  if (!converter) throw std::logic_error("argument used before it was bound: " + display_keys());
  return *converter;
}

void Entry::require_unbound() const {
  if (converter) throw std::logic_error("argument bound a second time: " + display_keys());
}

void Entry::convert(const std::string& text) {
  // Stored first, so the text stays in value even when the converter rejects it.
  value = text;
  // Outside the try, so the std::logic_error for an unbound entry reaches the caller.
  ConvertBase& typed = bound_converter();
  try {
    typed.convert(text);
  } catch (const std::invalid_argument&) {
    error = "Invalid argument, could not convert \"" + text + "\" for " + display_keys() + " (" +
            help + ")";
  } catch (const std::runtime_error& rejected) {
    error = "Invalid argument \"" + text + "\" for " + display_keys() + " (" + help +
            "). Error: " + rejected.what();
  }
}

Entry& Args::add_positional(const std::string& key, const std::string& help) {
  auto entry = std::make_shared<Entry>(EntryKind::positional, key, help);
  positional_entries.push_back(entry);
  entries.push_back(entry);
  // The lists hold pointers, so this reference survives later declarations.
  return *entry;
}

Entry& Args::add_keyed(const std::string& key_list, const std::string& help,
                       std::optional<std::string> implicit_value) {
  auto entry = std::make_shared<Entry>(EntryKind::keyed, key_list, help, std::move(implicit_value));
  entries.push_back(entry);
  // A key declared before now leads to this entry.
  for (const std::string& key : entry->keys) keyed_entries.insert_or_assign(key, entry);
  return *entry;
}

Entry& Args::add_flag(const std::string& key_list, const std::string& help) {
  return add_keyed(key_list, help, "true").set_default(false);
}

}  // namespace argparse
