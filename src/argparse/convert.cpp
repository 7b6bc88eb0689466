/*
 * Reads argument text into a std::string or a bool held in the converter's data member.
 * Command-line text and a default known only as text both go through the store overloads, so the
 * two are read alike. A typed default of the same value type is copied without a detour through
 * text.
 */
#include "argparse/convert.hpp"

#include <typeinfo>
#include <utility>

namespace argparse {

namespace {

char ascii_lower(char byte) {
  return byte >= 'A' && byte <= 'Z' ? char(byte - 'A' + 'a') : byte;
}

void store(std::string& data, const std::string& text) {
  data = text;
}
void store(bool& data, const std::string& text) {
  data = text_to_bool(text);
}

}  // namespace

bool text_to_bool(std::string_view text) {
  if (text == "1") return true;
  constexpr std::string_view kTrue = "true";
  // The equal length keeps text[i] in range below and turns away longer texts such as "true1".
  if (text.size() != kTrue.size()) return false;
  for (std::size_t i = 0; i < kTrue.size(); ++i) {
    if (ascii_lower(text[i]) != kTrue[i]) return false;
  }
  return true;
}

// A bool starts as false so that it never holds an indeterminate value.
template <ValueType T>
ConvertType<T>::ConvertType() : data{} {}

template <ValueType T>
ConvertType<T>::ConvertType(T value) : data(std::move(value)) {}

template <ValueType T>
void ConvertType<T>::convert(const std::string& text) {
  store(data, text);
}

template <ValueType T>
void ConvertType<T>::apply_default(const std::unique_ptr<ConvertBase>& other,
                                   const std::string& text) {
  // The cast guards against a foreign converter whose hash happens to match.
  if (other && other->type_hash() == type_hash()) {
    if (const auto* same = dynamic_cast<const ConvertType<T>*>(other.get())) {
      data = same->data;
      return;
    }
  }
  store(data, text);
}

template <ValueType T>
std::size_t ConvertType<T>::type_hash() const {
  return typeid(T).hash_code();
}

template <ValueType T>
std::string ConvertType<T>::allowed_values() const {
  return {};
}

// The member templates are defined only in this file, so a further ValueType needs its own
// instantiation here to link.
template class ConvertType<std::string>;
template class ConvertType<bool>;

}  // namespace argparse
