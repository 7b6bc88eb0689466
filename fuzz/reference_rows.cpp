// The references of fuzz_rewrite. This file is built without the fuzzer's coverage
// instrumentation and without the sanitizers: it is what the engine is held against, not
// what is fuzzed. Instrumented, std::regex took most of each input's time, and its
// coverage steered the fuzzer towards inputs that explore std::regex rather than the
// engine.
#include "reference_rows.hpp"

#include "reference.hpp"

namespace babytalk::fuzz {
namespace {

// Every non-overlapping occurrence of pattern (not empty), leftmost first, replaced.
std::string replace_literal(std::string_view text, std::string_view pattern,
                            std::string_view replacement) {
  std::string out;
  std::size_t copied = 0;
  for (std::size_t at = text.find(pattern); at != std::string_view::npos;
       at = text.find(pattern, copied)) {
    out.append(text.substr(copied, at - copied));
    out.append(replacement);
    copied = at + pattern.size();
  }
  out.append(text.substr(copied));
  return out;
}

std::string replace_bytes(std::string_view text, const ByteSet& bytes,
                          std::string_view replacement) {
  std::string out;
  for (const char c : text) {
    if (bytes.test(byte_index(c))) {
      out.append(replacement);
    } else {
      out += c;
    }
  }
  return out;
}

// Every occurrence of literal followed by a byte of followers, leftmost first, replaced
// by `before` and that byte.
std::string replace_before_capture(std::string_view text, std::string_view literal,
                                   const ByteSet& followers, std::string_view before) {
  std::string out;
  std::size_t copied = 0;
  for (std::size_t at = text.find(literal); at != std::string_view::npos;) {
    const std::size_t captured = at + literal.size();
    if (captured == text.size() || !followers.test(byte_index(text[captured]))) {
      at = text.find(literal, at + 1);
      continue;
    }
    out.append(text.substr(copied, at - copied));
    out.append(before);
    out += text[captured];
    copied = captured + 1;
    at = text.find(literal, copied);
  }
  out.append(text.substr(copied));
  return out;
}

}  // namespace

std::string regex_rows(std::string text, std::span<const RewriteRule> table) {
  return reference::apply_table(std::move(text), table);
}

std::vector<std::string> regex_each_row(const std::string& text,
                                        std::span<const RewriteRule> table) {
  std::vector<std::string> results;
  for (const RewriteRule& rule : table) results.push_back(reference::apply_compiled(text, rule));
  return results;
}

std::string plain_apply(std::string_view text, const RewriteRule& rule,
                        const CompiledRule& compiled) {
  using Shape = CompiledRule::Shape;
  const auto& fixed = compiled.fixed_replacement();
  switch (compiled.shape()) {
    case Shape::literal:
      if (fixed) return replace_literal(text, compiled.literal(), *fixed);
      break;
    case Shape::byte_set:
      if (fixed) return replace_bytes(text, compiled.byte_class(), *fixed);
      break;
    case Shape::literal_then_class:
      if (const auto before = compiled.text_before_capture()) {
        return replace_before_capture(text, compiled.literal(), compiled.byte_class(), *before);
      }
      break;
    case Shape::regex:
      break;
  }
  return reference::apply_compiled(std::string(text), rule);
}

}  // namespace babytalk::fuzz
