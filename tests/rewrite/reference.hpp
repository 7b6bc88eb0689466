#pragma once

// The rewriting passes written the plain way, on std::regex_replace alone: each rule
// compiles its pattern and builds a new text, exactly as the rule tables read. The
// fast engine must agree with this byte for byte; tests and fuzz targets compare them.

#include <cstdlib>
#include <map>
#include <regex>
#include <span>
#include <string>

#include "rewrite/rules.hpp"

namespace babytalk::reference {

inline std::string apply_rule(const std::string& text, const RewriteRule& rule) {
  return std::regex_replace(text, std::regex(rule.pattern), rule.replacement);
}

inline std::string replace_words(std::string text) {
  for (const auto& rule : word_rules) text = reference::apply_rule(text, rule);
  return text;
}

inline std::string replace_letters(std::string text) {
  for (const auto& rule : letter_rules) text = reference::apply_rule(text, rule);
  return text;
}

inline bool is_mark(char c) {
  return c == '.' || c == '!' || c == '?';
}

// The ending pass as an index walk over a growing text, one rand() draw per ending.
inline std::string add_endings(std::string text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (!is_mark(text[i])) continue;
    const std::string& ending = endings[static_cast<std::size_t>(std::rand()) % endings.size()];
    text.insert(i, " " + ending);
    i += 1 + ending.size();
  }
  if (text.empty() || !is_mark(text.back())) {
    text += ' ';
    text += endings[static_cast<std::size_t>(std::rand()) % endings.size()];
  }
  return text;
}

inline std::string rewrite_text(std::string text, bool skip_words, bool skip_endings) {
  if (!skip_words) text = replace_words(std::move(text));
  text = replace_letters(std::move(text));
  if (!skip_endings) text = add_endings(std::move(text));
  return text;
}

// The same rows with each pattern compiled once and kept, for tests that run the
// reference over many thousands of texts. Results are those of apply_rule.
inline const std::regex& compiled_pattern(const std::string& pattern) {
  static std::map<std::string, std::regex> compiled;
  auto found = compiled.find(pattern);
  if (found == compiled.end()) found = compiled.emplace(pattern, std::regex(pattern)).first;
  return found->second;
}

inline std::string apply_compiled(const std::string& text, const RewriteRule& rule) {
  return std::regex_replace(text, compiled_pattern(rule.pattern), rule.replacement);
}

// Any table of rules, first row to last.
inline std::string apply_table(std::string text, std::span<const RewriteRule> table) {
  for (const auto& rule : table) text = apply_compiled(text, rule);
  return text;
}

inline std::string rewrite_text_compiled(std::string text, bool skip_words, bool skip_endings) {
  if (!skip_words) text = apply_table(std::move(text), word_rules);
  text = apply_table(std::move(text), letter_rules);
  if (!skip_endings) text = add_endings(std::move(text));
  return text;
}

}  // namespace babytalk::reference
