// One rule parsed into the cheapest matcher that does what std::regex_replace does with it,
// or into a std::regex compiled once, saying why.
// Tested by: tests/rewrite/compiled_rule_test.cpp, row_group_test.cpp, row_stream_test.cpp,
// engine_plan_test.cpp; fuzz/fuzz_rewrite.cpp.
#include "rewrite/plans/compiled_rule.hpp"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>

namespace babytalk {
namespace {

// A byte that stands for itself in an ECMAScript pattern (printable ASCII, no operator).
bool is_plain(char c) {
  const auto byte = static_cast<unsigned char>(c);
  if (byte < 0x20 || byte > 0x7e) return false;
  return std::string_view("^$\\.*+?()[]{}|").find(c) == std::string_view::npos;
}

bool is_hex_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  return (c | 0x20) - 'a' + 10;
}

bool is_word_byte(char c) {
  return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') || c == '_';
}

// The byte that the escape "\" text[at]... stands for, as ECMAScript reads it: a control
// escape (\t \n \v \f \r), a hex escape (\xHH), or punctuation standing for itself (\.,
// \-, \\ ...). Moves at past it. Nothing for the escapes that are not one byte, or that
// mean another byte in a bracket than outside (\b), or that refer to a group (\1).
std::optional<char> escaped_byte(std::string_view text, std::size_t& at) {
  if (at + 1 >= text.size() || text[at] != '\\') return std::nullopt;
  const char c = text[at + 1];
  constexpr std::string_view controls = "tnvfr";
  constexpr std::string_view control_bytes = "\t\n\v\f\r";
  if (const std::size_t k = controls.find(c); k != std::string_view::npos) {
    at += 2;
    return control_bytes[k];
  }
  if (c == 'x') {
    if (at + 3 >= text.size() || !is_hex_digit(text[at + 2]) || !is_hex_digit(text[at + 3])) {
      return std::nullopt;
    }
    const auto byte = static_cast<char>(hex_value(text[at + 2]) * 16 + hex_value(text[at + 3]));
    at += 4;
    return byte;
  }
  const auto byte = static_cast<unsigned char>(c);
  if (byte < 0x20 || byte > 0x7e || is_word_byte(c)) return std::nullopt;
  at += 2;
  return c;
}

// One byte of a literal or of a list of alternatives: plain, or escaped. Moves at past it.
std::optional<char> pattern_byte(std::string_view text, std::size_t& at) {
  if (at >= text.size()) return std::nullopt;
  if (text[at] == '\\') return escaped_byte(text, at);
  if (!is_plain(text[at])) return std::nullopt;
  return text[at++];
}

// A fixed string: plain and escaped bytes, at least one.
std::optional<std::string> parse_literal(std::string_view text) {
  std::string bytes;
  for (std::size_t at = 0; at < text.size();) {
    const auto byte = pattern_byte(text, at);
    if (!byte) return std::nullopt;
    bytes += *byte;
  }
  if (bytes.empty()) return std::nullopt;
  return bytes;
}

// One byte inside a bracket: any printable ASCII byte but those that end it, escape,
// negate it or open a class ('[' may begin "[:", "[." or "[="), or an escaped byte.
std::optional<char> bracket_byte(std::string_view inside, std::size_t& at) {
  if (inside[at] == '\\') return escaped_byte(inside, at);
  const auto byte = static_cast<unsigned char>(inside[at]);
  if (byte < 0x20 || byte > 0x7e || inside[at] == '[' || inside[at] == ']') return std::nullopt;
  return inside[at++];
}

// "[abc]", "[a-z0-9]", "[\]\-]": single bytes and ranges of ASCII bytes. A '-' stands
// for itself first and last; a range ends before the next byte starts.
bool parse_bracket(std::string_view text, ByteSet& set) {
  if (text.size() < 3 || text.front() != '[' || text.back() != ']') return false;
  const std::string_view inside = text.substr(1, text.size() - 2);
  if (inside.front() == '^') return false;
  for (std::size_t at = 0; at < inside.size();) {
    const auto first = bracket_byte(inside, at);
    if (!first) return false;
    if (at + 1 < inside.size() && inside[at] == '-') {
      ++at;
      const auto last = bracket_byte(inside, at);
      const auto low = static_cast<unsigned char>(*first);
      if (!last || low >= 0x80 || static_cast<unsigned char>(*last) >= 0x80 ||
          low > static_cast<unsigned char>(*last) || (at < inside.size() && inside[at] == '-')) {
        return false;
      }
      for (unsigned b = low; b <= static_cast<unsigned char>(*last); ++b) set.set(b);
      continue;
    }
    set.set(byte_index(*first));
  }
  return true;
}

// "a|b|\.": single bytes, plain or escaped, separated by '|'.
bool parse_alternatives(std::string_view text, ByteSet& set) {
  for (std::size_t at = 0;;) {
    const auto byte = pattern_byte(text, at);
    if (!byte) return false;
    set.set(byte_index(*byte));
    if (at == text.size()) return true;
    if (text[at++] != '|') return false;
  }
}

// A class of single bytes: a bracket, or alternatives in a group, "(?:a|b)" when not
// captured, "(a|b)" when captured.
bool parse_class(std::string_view text, bool captured, ByteSet& set) {
  if (parse_bracket(text, set)) return true;
  const std::string_view open = captured ? "(" : "(?:";
  if (!text.starts_with(open) || !text.ends_with(")") || text.size() <= open.size() + 1) {
    return false;
  }
  const std::string_view inside = text.substr(open.size(), text.size() - open.size() - 1);
  if (captured && parse_bracket(inside, set)) return true;
  return parse_alternatives(inside, set);
}

// The first '(' that no backslash escapes.
std::size_t first_open(std::string_view text) {
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (text[at] == '\\') {
      ++at;
    } else if (text[at] == '(') {
      return at;
    }
  }
  return std::string_view::npos;
}

// Where the captured group of "text(class)" opens.
std::size_t group_open(std::string_view text) {
  if (text.empty() || text.back() != ')') return std::string_view::npos;
  return first_open(text);
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// Why a pattern falls back to the regex: the first thing in it that the shapes above do
// not take. Only asked of such patterns, so only an edited table pays for it.
const char* unparsed_bracket(std::string_view bracket) {
  const std::string_view inside = bracket.substr(1, bracket.size() - 2);
  if (inside.empty()) return "an empty bracket";
  if (inside.front() == '^') return "a negated bracket";
  if (inside.find("\\d") != std::string_view::npos ||
      inside.find("\\w") != std::string_view::npos ||
      inside.find("\\s") != std::string_view::npos ||
      inside.find("\\D") != std::string_view::npos ||
      inside.find("\\W") != std::string_view::npos ||
      inside.find("\\S") != std::string_view::npos) {
    return "a class escape in a bracket, which is more than single bytes";
  }
  if (inside.find('\\') != std::string_view::npos) {
    return "an escape in a bracket that is not one byte";
  }
  if (inside.find('[') != std::string_view::npos) return "a '[' in a bracket";
  if (inside.find('-') != std::string_view::npos) {
    return "a range with an end above 0x7f, an end below its start, or a '-' right after it";
  }
  return "a bracket holding a byte outside printable ASCII";
}

const char* unplain_byte(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    if (pattern_byte(text, at)) continue;
    switch (text[at]) {
      case '\\':
        return "an escape that is not one byte";
      case '.':
        return "'.', any byte but a line end";
      case '*':
      case '+':
      case '?':
      case '{':
      case '}':
        return "a repetition";
      case '|':
        return "alternatives outside a group";
      case '^':
      case '$':
        return "an anchor";
      case '(':
      case ')':
        return "a group that is not the last part of the pattern";
      case '[':
      case ']':
        return "a bracket that is neither the whole pattern nor the captured group";
      default:
        return "a byte outside printable ASCII";
    }
  }
  return "a pattern of none of the parsed shapes";
}

const char* unparsed_pattern(std::string_view text) {
  if (text.empty()) return "an empty pattern";
  if (text.size() >= 2 && text.front() == '[' && text.back() == ']') return unparsed_bracket(text);
  if (text.starts_with("(?:") && text.ends_with(")")) {
    return "a group (?:...) that is not single bytes separated by '|'";
  }
  const std::size_t open = first_open(text);
  if (open == std::string_view::npos) return unplain_byte(text);
  if (open == 0) return "a group with no fixed text before it";
  if (!parse_literal(text.substr(0, open))) return unplain_byte(text.substr(0, open));
  if (text.back() != ')') return "text after the captured group";
  const std::string_view group = text.substr(open);
  if (group.starts_with("(?")) return "a group after the fixed text that does not capture";
  const std::string_view inside = group.substr(1, group.size() - 2);
  if (inside.size() >= 2 && inside.front() == '[' && inside.back() == ']') {
    return unparsed_bracket(inside);
  }
  return "a captured group that is not one byte of a class (a bracket or bytes separated by '|')";
}

}  // namespace

LazyRegex::~LazyRegex() {
  // Still null when get() never ran, as for a built-in plan whose rule was not used; deleting null
  // does nothing.
  delete compiled_;
}

const std::regex& LazyRegex::get() const {
  // Threads that arrive together wait for a single compilation. If std::regex throws, the flag
  // stays unset and the exception reaches the caller, so a later call tries again.
  std::call_once(compiled_once_,
                 [this] { compiled_ = new std::regex(pattern_.begin(), pattern_.end()); });
  return *compiled_;
}

namespace {

// Compiled now, so that a pattern std::regex refuses is refused where the rule is made.
const LazyRegex* compiled_now(std::string_view pattern) {
  // The unique_ptr frees the object if get() throws. On success, ownership passes to the RegexRef,
  // which records it in owned_.
  auto regex = std::make_unique<LazyRegex>(PlanText(pattern));
  regex->get();
  return regex.release();
}

}  // namespace

RegexRef::RegexRef(std::string_view pattern) : regex_(compiled_now(pattern)), owned_(true) {}

void RegexRef::copy() {
  // On entry regex_ still points at the other reference's object. The pattern is compiled again so
  // that each owner deletes its own; sharing the pointer would delete it twice.
  regex_ = compiled_now(regex_->pattern());
  owned_ = true;
}

void RegexRef::release() {
  delete regex_;
}

CompiledRule::CompiledRule(const RewriteRule& rule) {
  own_matcher_ = parse_pattern(rule.pattern);
  if (own_matcher_.taken()) {
    const int groups = shape_ == Shape::literal_then_class ? 2 : 1;
    own_matcher_ = parse_format(rule.replacement, groups);
    if (!own_matcher_.taken()) shape_ = Shape::regex;
  }
  if (shape_ == Shape::regex) {
    regex_ = RegexRef(rule.pattern);
    format_ = rule.replacement;
    pieces_ = {};
    class_.reset();
    match_bytes_.set();
    return;
  }
  match_bytes_ = class_;
  for (char c : literal()) match_bytes_.set(byte_index(c));
  if (shape_ == Shape::byte_set && class_.count() <= LiteralFinder::max_needles) {
    std::vector<std::string> bytes;
    for (std::size_t b = 0; b < 256; ++b) {
      if (class_.test(b)) bytes.emplace_back(1, static_cast<char>(b));
    }
    class_finder_ = LiteralFinder(std::move(bytes));
  }
  if (match_references_ == 0) {
    fixed_replacement_ = pieces_.empty() ? PlanText() : pieces_.front().text;
  }
}

FastPath CompiledRule::parse_pattern(const std::string& pattern) {
  const std::string_view text(pattern);
  if (auto literal = parse_literal(text)) {
    shape_ = Shape::literal;
    finder_ = LiteralFinder(std::move(*literal));
    return {};
  }
  ByteSet set;
  if (parse_class(text, false, set)) {
    shape_ = Shape::byte_set;
    class_ = set;
    return {};
  }
  const std::size_t open = group_open(text);
  const auto literal = open == std::string_view::npos || open == 0
                           ? std::nullopt
                           : parse_literal(text.substr(0, open));
  if (!literal || !parse_class(text.substr(open), true, set)) {
    return FastPath::lost(unparsed_pattern(text));
  }
  shape_ = Shape::literal_then_class;
  finder_ = LiteralFinder(std::move(*literal));
  class_ = set;
  return {};
}

// The ECMAScript replacement rules as std::regex_replace applies them: "$$" is '$', "$&"
// the match, "$n" group n, and a '$' before anything else is itself. "$`", "$'", "$0" and
// two-digit references are left to the regex fallback.
FastPath CompiledRule::parse_format(const std::string& format, int groups) {
  std::string text;
  auto flush_text = [&] {
    if (text.empty()) return;
    pieces_.push_back({std::move(text), -1});
    // A moved-from string has unspecified contents, so it is cleared before more text is added.
    text.clear();
  };
  auto reference = [&](int group) {
    // Pending text goes first to keep the pieces in output order: "ny$1" becomes the text "ny",
    // then a reference to group 1.
    flush_text();
    pieces_.push_back({std::string(), group});
  };
  for (std::size_t i = 0; i < format.size();) {
    const char c = format[i];
    if (c != '$' || i + 1 == format.size()) {
      text += c;
      ++i;
      continue;
    }
    const char next = format[i + 1];
    if (next == '$') {
      text += '$';
      i += 2;
    } else if (next == '&') {
      reference(0);
      i += 2;
    } else if (next == '`' || next == '\'') {
      // This and the other early returns may leave pieces_ partly filled; the constructor clears
      // them when it falls back to the regex.
      return FastPath::lost("the replacement uses $` or $' (the text before or after the match)");
    } else if (next == '0') {
      return FastPath::lost("the replacement uses $0");
    } else if (is_digit(next)) {
      if (i + 2 < format.size() && is_digit(format[i + 2])) {
        return FastPath::lost("the replacement uses a two-digit group reference ($10 and up)");
      }
      const int group = next - '0';
      if (group >= groups) {
        return FastPath::lost(
            "the replacement refers to a group that the pattern does not capture");
      }
      reference(group);
      i += 2;
    } else {
      // Only the '$' is consumed; the byte after it is handled by the next round.
      text += '$';
      ++i;
    }
  }
  flush_text();
  for (const Piece& piece : pieces_) {
    fixed_replacement_size_ += piece.text.size();
    if (piece.group >= 0) ++match_references_;
  }
  // A fixed replacement that fits one 16-byte store is written with one.
  short_fixed_replacement_ = match_references_ == 0 && fixed_replacement_size_ <= 16;
  if (short_fixed_replacement_ && !pieces_.empty()) {
    std::memcpy(replacement_block_.data(), pieces_.front().text.data(), fixed_replacement_size_);
  }
  return {};
}

std::optional<std::string> CompiledRule::text_before_capture() const {
  if (shape_ != Shape::literal_then_class || pieces_.empty() || pieces_.back().group != 1) {
    return std::nullopt;
  }
  if (pieces_.size() == 1) return std::string();
  if (pieces_.size() == 2 && pieces_.front().group < 0) {
    return std::string(pieces_.front().text.view());
  }
  return std::nullopt;
}

// Matches do not overlap, so there are at most size / shortest_match. Each reference is counted as
// a whole match, even one to a single captured byte. For "n([aeiou])" to "ny$1" and 10 bytes:
// shortest 2, longest 2 + 1 * 2 = 4, bound 10 + 5 * 2 = 20, where 15 is the real maximum. When
// replacements cannot lengthen the text, the bound is size itself, as there may be no match.
std::size_t CompiledRule::max_output(std::size_t size) const {
  const std::size_t shortest_match =
      shape_ == Shape::byte_set ? 1 : literal().size() + (shape_ == Shape::literal_then_class);
  const std::size_t longest_replacement =
      fixed_replacement_size_ + match_references_ * (literal().size() + 1);
  if (longest_replacement <= shortest_match) return size;
  return size + size / shortest_match * (longest_replacement - shortest_match);
}

char* CompiledRule::write_replacement(char* out, std::string_view match) const {
  for (const Piece& piece : pieces_) {
    // Group 1 is the last byte of the match, because the captured class always ends the pattern.
    const std::string_view part = piece.group < 0    ? std::string_view(piece.text)
                                  : piece.group == 0 ? match
                                                     : match.substr(match.size() - 1);
    std::memcpy(out, part.data(), part.size());
    out += part.size();
  }
  return out;
}

std::optional<std::size_t> CompiledRule::match_size() const {
  switch (shape_) {
    case Shape::literal:
      return literal().size();
    case Shape::byte_set:
      return 1;
    case Shape::literal_then_class:
      return literal().size() + 1;
    case Shape::regex:
      break;
  }
  return std::nullopt;
}

bool CompiledRule::apply(std::string_view text, std::string& out, std::size_t& out_size,
                         std::size_t& last_match_end) const {
  if (shape_ == Shape::regex) return apply_regex(text, out, out_size);
  // Nothing is written until the first match, so a row that does not match costs no copy.
  char* begin = nullptr;
  char* end = nullptr;
  std::size_t copied = 0;
  const auto replace = [&](std::size_t at, std::size_t length) {
    if (begin == nullptr) end = begin = writable(out, max_output(text.size()));
    copy_gap(end, text.data() + copied, at - copied);
    end += at - copied;
    if (short_fixed_replacement_) {
      std::memcpy(end, replacement_block_.data(), replacement_block_.size());
      end += fixed_replacement_size_;
    } else {
      end = write_replacement(end, text.substr(at, length));
    }
    copied = at + length;
  };
  if (shape_ == Shape::byte_set && class_finder_.tables().needles.empty()) {
    for (std::size_t at = 0; at < text.size(); ++at) {
      if (class_[byte_index(text[at])]) replace(at, 1);
    }
  } else if (shape_ == Shape::byte_set) {
    class_finder_.for_each(text, [&](LiteralFinder::Hit hit) {
      replace(hit.at, 1);
      return copied;
    });
  } else {
    const std::size_t literal_size = literal().size();
    const bool captures = shape_ == Shape::literal_then_class;
    finder_.for_each(text, [&](LiteralFinder::Hit hit) {
      const std::size_t captured = hit.at + literal_size;
      if (captures && (captured == text.size() || !class_[byte_index(text[captured])])) {
        return hit.at + 1;
      }
      replace(hit.at, literal_size + captures);
      return copied;
    });
  }
  if (begin == nullptr) return false;
  std::memcpy(end, text.data() + copied, text.size() - copied);
  out_size = static_cast<std::size_t>(end - begin) + (text.size() - copied);
  last_match_end = copied;
  return true;
}

bool CompiledRule::apply_regex(std::string_view text, std::string& out,
                               std::size_t& out_size) const {
  // Searching first avoids building a result for text without a match, and leaves out untouched
  // then.
  if (!std::regex_search(text.begin(), text.end(), *regex_)) return false;
  std::string result;
  std::regex_replace(std::back_inserter(result), text.begin(), text.end(), *regex_,
                     std::string(format_.view()));
  // The result is copied in rather than swapped with out, so that the scratch buffer keeps its
  // size and padding.
  std::memcpy(writable(out, result.size() + 1), result.data(), result.size());
  out_size = result.size();
  return true;
}

}  // namespace babytalk
