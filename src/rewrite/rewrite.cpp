#include "rewrite/rewrite.hpp"

#include <cstdlib>
#include <regex>

namespace babytalk {
namespace {

bool is_mark(char c) { return c == '.' || c == '!' || c == '?'; }

const std::string& random_ending() {
  return endings[static_cast<std::size_t>(std::rand()) % endings.size()];
}

std::string replace_letters(std::string text) {
  for (const auto& rule : letter_rules) text = apply_rule(std::move(text), rule);
  return text;
}

// The ending pass without the end-of-text ending, appended to out.
void append_with_mark_endings(std::string_view text, std::string& out) {
  for (char c : text) {
    if (is_mark(c)) {
      out += ' ';
      out += random_ending();
    }
    out += c;
  }
}

}  // namespace

std::string apply_rule(std::string text, const RewriteRule& rule) {
  return std::regex_replace(text, std::regex(rule.pattern), rule.replacement);
}

std::string replace_words(std::string text) {
  for (const auto& rule : word_rules) text = apply_rule(std::move(text), rule);
  return text;
}

std::string add_endings(std::string text) {
  std::string out;
  append_with_mark_endings(text, out);
  if (out.empty() || !is_mark(out.back())) {
    out += ' ';
    out += random_ending();
  }
  return out;
}

std::string rewrite_text(std::string text, bool skip_words, bool skip_endings) {
  std::string out;
  Rewriter(skip_words, skip_endings).rewrite(text, out);
  return out;
}

Rewriter::Rewriter(bool skip_words, bool skip_endings)
    : skip_words_(skip_words), skip_endings_(skip_endings) {}

void Rewriter::rewrite(std::string_view text, std::string& out) {
  feed(text, out);
  finish(out);
}

void Rewriter::feed(std::string_view piece, std::string& out) {
  if (piece.empty()) return;
  scratch_.assign(piece);
  if (!skip_words_) scratch_ = replace_words(std::move(scratch_));
  scratch_ = replace_letters(std::move(scratch_));
  if (skip_endings_) {
    out += scratch_;
  } else {
    append_with_mark_endings(scratch_, out);
  }
  ends_in_mark_ = is_mark(piece.back());
}

void Rewriter::finish(std::string& out) {
  if (!skip_endings_ && !ends_in_mark_) {
    out += ' ';
    out += random_ending();
  }
  ends_in_mark_ = false;
}

std::size_t Rewriter::split_point(std::string_view) { return 0; }

}  // namespace babytalk
