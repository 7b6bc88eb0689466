// One declared command-line argument: its keys, help text, defaults and typed value.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "convert.hpp"

namespace argparse {

enum class EntryKind : std::int32_t { positional = 0, keyed = 1 };

// Splits a comma-separated key list. A trailing comma adds nothing, a leading or
// doubled one gives an empty key, and a piece loses one trailing NUL byte.
std::vector<std::string> split_keys(const std::string& key_list);

class Entry {
 public:
  Entry(EntryKind kind, const std::string& key_list, std::string help,
        std::optional<std::string> implicit_value = std::nullopt);

  // A typed default: kept as a value and as its printed text.
  template <ValueType T>
  Entry& set_default(T value) {
    default_text = printed(value);
    default_value = std::make_unique<ConvertType<T>>(std::move(value));
    return *this;
  }

  // A default given as text only; the entry's own converter reads it when it is applied.
  Entry& set_default(const char* text);

  // Gives the entry typed storage and returns the value that parsing fills in. An entry
  // is bound once: a second bind (or a bind after `converter` was set) throws
  // std::logic_error, since replacing the storage would leave the first reference dangling.
  template <ValueType T>
  T& bind() {
    require_unbound();
    auto typed = std::make_unique<ConvertType<T>>();
    T& data = typed->data;
    converter = std::move(typed);
    return data;
  }

  // The keys as written on the command line: "-k" for a one-byte key, "--key" otherwise,
  // bare for a positional entry, joined with ",".
  std::string display_keys() const;

  // Records `text` as the entry's value and converts it; a rejected text becomes `error`.
  void convert(const std::string& text);

  // Completes an entry that received no value: applies its default or records it as missing.
  void finalize();

  // The bracketed part of the help line: allowed values, implicit value, default or "required".
  std::string help_suffix() const;

  EntryKind kind;
  std::vector<std::string> keys;
  std::string help;
  std::optional<std::string> value;
  std::optional<std::string> implicit_value;
  std::optional<std::string> default_text;
  std::string error;
  std::unique_ptr<ConvertBase> converter;
  std::unique_ptr<ConvertBase> default_value;
  bool set_by_user = true;

 private:
  static std::string printed(bool value) { return value ? "true" : "false"; }
  static std::string printed(const std::string& value) { return value; }

  // The converter, or std::logic_error when the entry was never bound.
  ConvertBase& bound_converter() const;
  // std::logic_error when the entry already has a converter.
  void require_unbound() const;
};

}  // namespace argparse
