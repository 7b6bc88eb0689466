// The tables written out in the languages of the bench scripts and the fuzz dictionary.
// A row's pattern is written by the shape the engine parses it into, so that each
// language gets its own spelling of the same bytes; a row on std::regex is written as
// it is, which Perl reads as ECMAScript does for the patterns a table is likely to hold
// (bench/compare checks babytalk against perl on its whole corpus).
#include "table_copies.hpp"

#include <cstdio>
#include <initializer_list>
#include <span>
#include <string_view>

#include "rewrite/plans/compiled_rule.hpp"
#include "rewrite/rules.hpp"

namespace babytalk::tables {
namespace {

// The parts one after another (in place of operator+, on which GCC 12 warns wrongly).
std::string joined(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (const std::string_view part : parts) out += part;
  return out;
}

std::string hex_byte(unsigned char byte) {
  char text[8];
  std::snprintf(text, sizeof text, "\\x%02x", byte);
  return text;
}

bool printable(unsigned char byte) {
  return byte >= 0x20 && byte < 0x7f;
}

// Bytes as text, with `special` bytes behind a backslash and the unprintable ones as \xNN.
std::string escaped(std::string_view text, std::string_view special) {
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (!printable(byte)) {
      out += hex_byte(byte);
      continue;
    }
    if (special.find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out;
}

std::string bytes_of(const ByteSet& set) {
  std::string bytes;
  for (int byte = 0; byte < 256; ++byte) {
    if (set[static_cast<std::size_t>(byte)]) bytes += static_cast<char>(byte);
  }
  return bytes;
}

// A replacement format, piece by piece: literal text, or a reference ($&: 0, $n: n).
struct FormatPiece {
  std::string text;
  int group = -1;
};

std::vector<FormatPiece> format_pieces(std::string_view format) {
  std::vector<FormatPiece> pieces;
  const auto add_text = [&](std::string_view text) {
    if (pieces.empty() || pieces.back().group >= 0) pieces.push_back({});
    pieces.back().text += text;
  };
  for (std::size_t at = 0; at < format.size(); ++at) {
    const char next = at + 1 < format.size() ? format[at + 1] : '\0';
    if (format[at] != '$' || (next != '&' && next != '$' && (next < '0' || next > '9'))) {
      add_text(format.substr(at, 1));
    } else if (next == '$') {
      add_text("$");
      ++at;
    } else if (next == '&') {
      pieces.push_back({"", 0});
      ++at;
    } else {
      int group = next - '0';
      ++at;
      if (at + 1 < format.size() && format[at + 1] >= '0' && format[at + 1] <= '9') {
        group = group * 10 + (format[++at] - '0');
      }
      pieces.push_back({"", group});
    }
  }
  return pieces;
}

// How a language writes a pattern: the bytes a literal escapes, its bracket for a set,
// and the bytes a pattern on std::regex, written as it is, escapes.
struct Dialect {
  std::string_view literal_special;
  std::string (*byte_class)(const ByteSet&);
  std::string_view regex_special;
};

std::string pattern_in(const Dialect& dialect, const RewriteRule& row, const CompiledRule& rule) {
  switch (rule.shape()) {
    case CompiledRule::Shape::literal:
      return escaped(rule.literal(), dialect.literal_special);
    case CompiledRule::Shape::byte_set:
      return dialect.byte_class(rule.byte_class());
    case CompiledRule::Shape::literal_then_class:
      return joined({escaped(rule.literal(), dialect.literal_special), "(",
                     dialect.byte_class(rule.byte_class()), ")"});
    case CompiledRule::Shape::regex:
      break;
  }
  return escaped(row.pattern, dialect.regex_special);
}

// ---- Perl

std::string perl_class(const ByteSet& set) {
  return joined({"[", escaped(bytes_of(set), "\\]^-/@$"), "]"});
}

constexpr Dialect perl{"\\^$.|?*+()[]{}/@", perl_class, "/@"};

// $n, or ${n} where a digit follows, which $n would take in.
std::string perl_replacement(std::string_view format) {
  const std::vector<FormatPiece> pieces = format_pieces(format);
  std::string out;
  for (std::size_t k = 0; k < pieces.size(); ++k) {
    const FormatPiece& piece = pieces[k];
    const bool digit_follows = k + 1 < pieces.size() && !pieces[k + 1].text.empty() &&
                               pieces[k + 1].text.front() >= '0' &&
                               pieces[k + 1].text.front() <= '9';
    if (piece.group == 0) {
      out += "$&";
    } else if (piece.group > 0) {
      const std::string number = std::to_string(piece.group);
      out += digit_follows ? joined({"${", number, "}"}) : joined({"$", number});
    } else {
      out += escaped(piece.text, "\\/$@");
    }
  }
  return out;
}

std::string perl_row(const RewriteRule& row) {
  const CompiledRule rule(row);
  const auto& fixed = rule.fixed_replacement();
  // One byte of a set made into one fixed byte: Perl's tr does it in one pass.
  if (rule.shape() == CompiledRule::Shape::byte_set && fixed && fixed->view().size() == 1) {
    const std::string from = bytes_of(rule.byte_class());
    const std::string to(from.size(), fixed->view().front());
    return joined({"    tr/", escaped(from, "\\/-"), "/", escaped(to, "\\/-"), "/;\n"});
  }
  return joined(
      {"    s/", pattern_in(perl, row, rule), "/", perl_replacement(row.replacement), "/g;\n"});
}

// Both tables' rows, in the order they run, each as `write` gives it.
template <typename Write>
std::string all_rows(Write write) {
  std::string out;
  for (const std::span<const RewriteRule> table :
       {std::span<const RewriteRule>(word_rules), std::span<const RewriteRule>(letter_rules)}) {
    for (const RewriteRule& row : table) out += write(row);
  }
  return out;
}

std::string perl_rows() {
  return all_rows(perl_row);
}

std::string quoted_list(std::string_view open, std::string_view prefix, std::string_view special,
                        std::string_view close) {
  std::string out(open);
  for (std::size_t k = 0; k < endings.size(); ++k) {
    if (k > 0) out += ", ";
    out += joined({prefix, "\"", escaped(endings[k], special), "\""});
  }
  return out + std::string(close);
}

// ---- sed (GNU sed -E)

// A bracket as POSIX reads it: ']' first, '^' and '-' last.
std::string sed_class(const ByteSet& set) {
  std::string middle;
  for (const char c : bytes_of(set)) {
    if (c == ']' || c == '^' || c == '-') continue;
    const auto byte = static_cast<unsigned char>(c);
    middle += printable(byte) ? std::string(1, c) : hex_byte(byte);
  }
  const bool close = set[byte_index(']')];
  const bool caret = set[byte_index('^')];
  const bool dash = set[byte_index('-')];
  if (!close && middle.empty() && caret) return dash ? "[-^]" : "\\^";
  return joined(
      {"[", close ? "]" : "", escaped(middle, "/"), caret ? "^" : "", dash ? "-" : "", "]"});
}

constexpr Dialect sed{"\\^$.|?*+()[]{}/", sed_class, "/"};

std::string sed_replacement(std::string_view format) {
  std::string out;
  for (const FormatPiece& piece : format_pieces(format)) {
    if (piece.group == 0) {
      out += "&";
    } else if (piece.group > 0) {
      out += joined({"\\", std::to_string(piece.group)});
    } else {
      out += escaped(piece.text, "\\/&");
    }
  }
  return out;
}

std::string sed_row(const RewriteRule& row) {
  return joined({"s/", pattern_in(sed, row, CompiledRule(row)), "/",
                 sed_replacement(row.replacement), "/g\n"});
}

// ---- the fuzz dictionary: the texts a rewrite reacts to or makes, each once

void add_entry(std::vector<std::string>& entries, const std::string& text) {
  if (text.empty()) return;
  for (const std::string& entry : entries) {
    if (entry == text) return;
  }
  entries.push_back(text);
}

void add_row_entries(std::vector<std::string>& entries, const RewriteRule& row) {
  const CompiledRule rule(row);
  if (rule.shape() != CompiledRule::Shape::regex) {
    const std::string literal(rule.literal());
    add_entry(entries, literal);
    if (rule.shape() != CompiledRule::Shape::literal) {
      for (const char c : bytes_of(rule.byte_class())) add_entry(entries, literal + c);
    }
  }
  for (const FormatPiece& piece : format_pieces(row.replacement)) add_entry(entries, piece.text);
}

std::string dictionary_entries() {
  std::vector<std::string> entries;
  all_rows([&](const RewriteRule& row) {
    add_row_entries(entries, row);
    return std::string();
  });
  for (const std::string& ending : endings) add_entry(entries, ending);
  std::string out;
  for (const std::string& entry : entries) out += joined({"\"", escaped(entry, "\\\""), "\"\n"});
  return out;
}

}  // namespace

std::vector<Copy> copies() {
  return {
      {"bench/rules.pl", "endings", quoted_list("my @endings = (", "", "\\\"$@", ");\n")},
      {"bench/rules.pl", "rows", perl_rows()},
      {"bench/rules.sed", "rows", all_rows(sed_row)},
      {"bench/compare", "endings", quoted_list("ENDING_TEXTS = [", "b", "\\\"", "]\n")},
      {"fuzz/fuzz_rewrite.dict", "texts", dictionary_entries()},
  };
}

}  // namespace babytalk::tables
