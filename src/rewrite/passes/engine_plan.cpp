// The plan of a word and a letter table as a whole: their chains, the bytes no row matches,
// whether lines go together, whether rows stream, and why not where not.
// Tested by: tests/rewrite/engine_plan_test.cpp, the PlanPrinter tests of
// tests/rewrite/CMakeLists.txt; fuzz/fuzz_rewrite.cpp.
#include "rewrite/passes/engine_plan.hpp"

#include <algorithm>
#include <cstddef>
#include <string>

#include "rewrite/passes/ending_pass.hpp"
#include "rewrite/passes/row_stream.hpp"
#include "rewrite/rule_texts.hpp"

namespace babytalk {
namespace {

// A dead row never matches, in a streamed text as in a whole one: it is left out.
void add_live_rows(const RuleChain& chain, PlanVector<const CompiledRule*>& rows) {
  for (std::size_t row = 0; row < chain.rows().size(); ++row) {
    if (!chain.dead_rows()[row]) rows.push_back(&chain.rows()[row]);
  }
}

bool writes_newline(const RewriteRule& rule) {
  return rule.replacement.find('\n') != std::string::npos;
}

// The first row of either table for which `holds`, with the reason for its table; what
// is lost when there is one. Only asked when a fact does not hold, so the shipped tables
// never pay for it.
template <class Holds>
FastPath first_row(std::span<const RewriteRule> word_table, const RuleChain& words,
                   std::span<const RewriteRule> letter_table, const RuleChain& letters,
                   const char* word_reason, const char* letter_reason, Holds holds) {
  for (std::size_t row = 0; row < word_table.size(); ++row) {
    if (holds(word_table[row], words.rows()[row])) return FastPath::lost(word_reason, row);
  }
  for (std::size_t row = 0; row < letter_table.size(); ++row) {
    if (holds(letter_table[row], letters.rows()[row])) return FastPath::lost(letter_reason, row);
  }
  return FastPath::lost("no row is the cause");
}

}  // namespace

EnginePlan::EnginePlan(std::span<const RewriteRule> word_table,
                       std::span<const RewriteRule> letter_table, const MarkEndings& marks)
    : EnginePlanData{.words = RuleChain(word_table),
                     .letters = RuleChain(letter_table),
                     .mark_endings = marks} {
  places_endings_path = letters.places_endings(mark_endings);
  letters_place_endings = places_endings_path.taken();

  const ByteSet matched = words.match_bytes() | letters.match_bytes();
  for (std::size_t b = 0; b < 256; ++b) separator[b] = !matched.test(b);
  if (matched.all()) {
    split_points_path = first_row(
        word_table, words, letter_table, letters,
        "a word row runs on std::regex, which may match any byte",
        "a letter row runs on std::regex, which may match any byte",
        [](const RewriteRule&, const CompiledRule& row) { return row.match_bytes().all(); });
  }

  lines_together = separator[byte_index('\n')] &&
                   std::none_of(word_table.begin(), word_table.end(), writes_newline) &&
                   std::none_of(letter_table.begin(), letter_table.end(), writes_newline);
  if (!separator[byte_index('\n')]) {
    lines_together_path = first_row(
        word_table, words, letter_table, letters, "a word row can match a '\\n'",
        "a letter row can match a '\\n'", [](const RewriteRule&, const CompiledRule& row) {
          return row.match_bytes().test(byte_index('\n'));
        });
  } else if (!lines_together) {
    lines_together_path = first_row(
        word_table, words, letter_table, letters, "a word row writes a '\\n'",
        "a letter row writes a '\\n'",
        [](const RewriteRule& rule, const CompiledRule&) { return writes_newline(rule); });
  }

  // Reserved once: each allocation costs a plan derived at run time.
  all_rows.reserve(words.rows().size() + letters.rows().size());
  letter_rows.reserve(letters.rows().size());
  add_live_rows(words, all_rows);
  add_live_rows(letters, letter_rows);
  for (const CompiledRule* row : letter_rows) all_rows.push_back(row);
  rows_can_stream = RowStream::can_stream({all_rows.begin(), all_rows.end()});
  if (!rows_can_stream) {
    streaming_path = first_row(
        word_table, words, letter_table, letters, "a word row matches no fixed number of bytes",
        "a letter row matches no fixed number of bytes",
        [](const RewriteRule&, const CompiledRule& row) { return !row.match_size(); });
  }
}

EnginePlan derive_shipped_plan() {
  // From the tables' constant texts: an engine derived on first use may be derived before
  // main, when the tables themselves may not be made yet (see rules.cpp).
  return EnginePlan(rules_of(word_rule_texts), rules_of(letter_rule_texts),
                    MarkEndings(".!?", longest_spaced_ending(), random_spaced_ending));
}

}  // namespace babytalk
