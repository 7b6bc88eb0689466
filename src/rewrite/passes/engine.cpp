// The rule tables compiled once, and the facts about their rows that decide which line
// policies are sound.
#include "rewrite/passes/engine.hpp"

#include <algorithm>
#include <string>

#include "rewrite/passes/ending_pass.hpp"
#include "rewrite/passes/row_stream.hpp"

namespace babytalk {
namespace {

template <std::size_t rows>
bool writes_newline(const std::array<RewriteRule, rows>& table) {
  return std::any_of(table.begin(), table.end(), [](const RewriteRule& rule) {
    return rule.replacement.find('\n') != std::string::npos;
  });
}

template <std::size_t rows>
const CompiledRule* row_in(const std::array<RewriteRule, rows>& table, const RuleChain& chain,
                           const RewriteRule& rule) {
  for (std::size_t row = 0; row < rows; ++row) {
    if (&table[row] == &rule) return &chain.rows()[row];
  }
  return nullptr;
}

}  // namespace

Engine::Engine()
    : mark_endings(".!?", longest_spaced_ending(), random_spaced_ending),
      letters_place_endings(letters.places_endings(mark_endings)) {
  const ByteSet matched = words.match_bytes() | letters.match_bytes();
  for (std::size_t b = 0; b < 256; ++b) separator[b] = !matched.test(b);
  lines_together =
      separator[byte_index('\n')] && !writes_newline(word_rules) && !writes_newline(letter_rules);
  // Reserved once: start-up pays for each allocation.
  all_rows.reserve(words.rows().size() + letters.rows().size());
  letter_rows.reserve(letters.rows().size());
  for (const CompiledRule& row : words.rows()) all_rows.push_back(&row);
  for (const CompiledRule& row : letters.rows()) letter_rows.push_back(&row);
  all_rows.insert(all_rows.end(), letter_rows.begin(), letter_rows.end());
  rows_can_stream = RowStream::can_stream(all_rows);
}

const CompiledRule* Engine::compiled_row(const RewriteRule& rule) const {
  if (const auto* row = row_in(word_rules, words, rule)) return row;
  return row_in(letter_rules, letters, rule);
}

}  // namespace babytalk
