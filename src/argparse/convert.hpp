// Typed storage for one command-line argument: holds the value, turns command-line
// text into it and takes over a default.
#pragma once

#include <concepts>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace argparse {

// The value types an argument can be bound to.
template <class T>
concept ValueType = std::same_as<T, std::string> || std::same_as<T, bool>;

// True for "true" in any letter case and for "1"; every other text is false.
// Only the ASCII letters A to Z are folded, whatever locale the host program set.
bool text_to_bool(std::string_view text);

class ConvertBase {
 public:
  virtual ~ConvertBase() = default;

  // Stores the value that `text` stands for. A converter that rejects a text throws
  // std::invalid_argument or std::runtime_error.
  virtual void convert(const std::string& text) = 0;
  // Takes over the typed default in `other`, or its printed `text` when `other`
  // holds another value type.
  virtual void apply_default(const std::unique_ptr<ConvertBase>& other,
                             const std::string& text) = 0;
  // Equal for converters of the same value type.
  virtual std::size_t type_hash() const = 0;
  // A printable list of accepted texts for the help output; empty when any text goes.
  virtual std::string allowed_values() const = 0;
};

template <ValueType T>
class ConvertType : public ConvertBase {
 public:
  ConvertType();
  explicit ConvertType(T value);

  void convert(const std::string& text) override;
  void apply_default(const std::unique_ptr<ConvertBase>& other, const std::string& text) override;
  std::size_t type_hash() const override;
  std::string allowed_values() const override;

  T data;
};

extern template class ConvertType<std::string>;
extern template class ConvertType<bool>;

}  // namespace argparse
