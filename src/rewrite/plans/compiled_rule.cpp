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

// Empty text is not plain, although all_of alone would accept it. An empty pattern therefore never
// becomes a literal, and a group needs at least one byte of fixed text before it.
bool all_plain(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), is_plain);
}

// "[abc]": plain bytes only, no ranges, negation or escapes.
bool parse_bracket(std::string_view text, ByteSet& set) {
  // The shortest bracket taken is "[a]"; "[]" has two bytes and is left to the regex.
  if (text.size() < 3 || text.front() != '[' || text.back() != ']') return false;
  for (char c : text.substr(1, text.size() - 2)) {
    // '-' is plain elsewhere but can form a range here, so it is refused wherever it stands. '^'
    // and '\\' already fail is_plain. A refusal may leave earlier bytes in set; parse_pattern
    // never uses them, since the parses it tries afterwards refuse such text too.
    if (!is_plain(c) || c == '-') return false;
    set.set(byte_index(c));
  }
  return true;
}

// "a|b|c": single plain bytes separated by '|'.
bool parse_alternatives(std::string_view text, ByteSet& set) {
  // n bytes need n - 1 separators, so the length is odd: "r|l" has bytes at 0 and 2 and '|' at 1.
  // An even length, zero included, means an empty or longer alternative.
  if (text.size() % 2 == 0) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool separator_expected = i % 2 == 1;
    if (separator_expected ? text[i] != '|' : !is_plain(text[i])) return false;
    if (!separator_expected) set.set(byte_index(text[i]));
  }
  return true;
}

// The inside of "(...)" when text is exactly one parenthesised group.
std::optional<std::string_view> inside_parentheses(std::string_view text) {
  // Only the outermost bytes are looked at, so "(a)(b)" yields "a)(b". The set parsers then refuse
  // that, because parentheses are not plain bytes.
  if (text.size() < 2 || text.front() != '(' || text.back() != ')') return std::nullopt;
  return text.substr(1, text.size() - 2);
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// Why a pattern falls back to the regex: the first thing in it that the shapes above do
// not take. Only asked of such patterns, so only an edited table pays for it.
const char* unparsed_bracket(std::string_view bracket) {
  // The caller has checked that bracket has at least two bytes and both its ends; otherwise the
  // size below would wrap around.
  const std::string_view inside = bracket.substr(1, bracket.size() - 2);
  if (inside.empty()) return "an empty bracket";
  if (inside.front() == '^') return "a negated bracket ([^...])";
  if (inside.find('-') != std::string_view::npos) {
    return "a bracket with a range ([0-9]); only single bytes ([0123456789]) are parsed";
  }
  if (inside.find('\\') != std::string_view::npos) return "an escape in a bracket";
  return "a bracket holding a byte that does not stand for itself";
}

const char* unplain_byte(std::string_view text) {
  for (const char c : text) {
    if (is_plain(c)) continue;
    switch (c) {
      case '\\':
        return "an escape (\\d, \\w, \\b, \\. ...)";
      case '.':
        return "'.', any byte but a line end";
      case '*':
      case '+':
      case '?':
      case '{':
      case '}':
        return "a repetition (*, +, ?, {n})";
      case '|':
        return "alternatives outside a group";
      case '^':
      case '$':
        return "an anchor (^ or $)";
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
  const std::size_t open = text.find('(');
  if (open == std::string_view::npos) return unplain_byte(text);
  // Tested before all_plain, which is also false for an empty prefix and would lead to a search
  // for an unplain byte in no text.
  if (open == 0) return "a group with no fixed text before it";
  if (!all_plain(text.substr(0, open))) return unplain_byte(text.substr(0, open));
  const auto group = inside_parentheses(text.substr(open));
  if (!group) return "text after the captured group";
  if (group->starts_with("?")) return "a group after the fixed text that does not capture";
  if (group->size() >= 2 && group->front() == '[' && group->back() == ']') {
    return unparsed_bracket(*group);
  }
  return "a captured group that is not one byte of a set ([abc] or a|b|c)";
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
    // The count includes group 0, the whole match, so "$1" is accepted only for
    // literal_then_class.
    const int groups = shape_ == Shape::literal_then_class ? 2 : 1;
    own_matcher_ = parse_format(rule.replacement, groups);
    if (!own_matcher_.taken()) shape_ = Shape::regex;
  }
  // Reached when either the pattern or the format was refused. A refused format can leave pieces
  // and a class behind, so they are cleared. match_bytes_ becomes all bytes, since nothing is
  // known of what the regex may match.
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
  // Text is flushed only at a reference or at the end, so without references there is at most one
  // piece. No piece means a deletion: fixed_replacement_ then holds empty text, which differs from
  // having no value.
  if (match_references_ == 0) {
    fixed_replacement_ = pieces_.empty() ? PlanText() : pieces_.front().text;
  }
}

FastPath CompiledRule::parse_pattern(const std::string& pattern) {
  const std::string_view text(pattern);
  if (all_plain(text)) {
    shape_ = Shape::literal;
    finder_ = LiteralFinder(pattern);
    return {};
  }
  ByteSet set;
  // Both ends together imply at least four bytes, so size() - 4 cannot wrap. "(?:)" leaves an
  // empty inside, which parse_alternatives refuses.
  if (text.starts_with("(?:") && text.ends_with(")") &&
      parse_alternatives(text.substr(3, text.size() - 4), set)) {
    shape_ = Shape::byte_set;
    class_ = set;
    return {};
  }
  if (parse_bracket(text, set)) {
    shape_ = Shape::byte_set;
    class_ = set;
    return {};
  }
  // For "n([aeiou])", open is 1, the fixed text is "n" and the group is "[aeiou]". A group at the
  // very start, as in "([rl])", has an empty prefix, which all_plain refuses.
  const std::size_t open = text.find('(');
  const auto group = open == std::string_view::npos || !all_plain(text.substr(0, open))
                         ? std::nullopt
                         : inside_parentheses(text.substr(open));
  if (!group || group->starts_with("?") ||
      (!parse_bracket(*group, set) && !parse_alternatives(*group, set))) {
    return FastPath::lost(unparsed_pattern(text));
  }
  shape_ = Shape::literal_then_class;
  finder_ = LiteralFinder(pattern.substr(0, open));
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

// text must not lie in out: out may be reallocated at the first match, and it is written while
// text is still being read.
bool CompiledRule::apply(std::string_view text, std::string& out, std::size_t& out_size,
                         std::size_t& last_match_end) const {
  if (shape_ == Shape::regex) return apply_regex(text, out, out_size);
  // Nothing is written until the first match, so a row that does not match costs no copy.
  char* begin = nullptr;
  char* end = nullptr;
  std::size_t copied = 0;
  const auto replace = [&](std::size_t at, std::size_t length) {
    // Room for the largest possible result is made once, so begin and end stay valid through all
    // later matches.
    if (begin == nullptr) end = begin = writable(out, max_output(text.size()));
    copy_gap(end, text.data() + copied, at - copied);
    end += at - copied;
    if (short_fixed_replacement_) {
      // The whole block is stored but end advances only by the real size. The surplus bytes are
      // overwritten by what follows or lie beyond out_size.
      std::memcpy(end, replacement_block_.data(), replacement_block_.size());
      end += fixed_replacement_size_;
    } else {
      end = write_replacement(end, text.substr(at, length));
    }
    copied = at + length;
  };
  if (shape_ == Shape::byte_set) {
    for (std::size_t at = 0; at < text.size(); ++at) {
      if (class_[byte_index(text[at])]) replace(at, 1);
    }
  } else {
    const std::size_t literal_size = literal().size();
    const bool captures = shape_ == Shape::literal_then_class;
    // The callback returns where the search resumes. With "n([aeiou])" to "ny$1" on "nana", the
    // hits at 0 and 2 each write "nya", giving "nyanya", out_size 6 and last_match_end 4.
    finder_.for_each(text, [&](LiteralFinder::Hit hit) {
      const std::size_t captured = hit.at + literal_size;
      if (captures && (captured == text.size() || !class_[byte_index(text[captured])])) {
        // Resuming one byte on, not past the literal, keeps overlapping candidates: "aa([b])" on
        // "aaab" fails at 0 and matches at 1.
        return hit.at + 1;
      }
      replace(hit.at, literal_size + captures);
      // replace has just set copied to the end of this match, so the next one cannot overlap it.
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
