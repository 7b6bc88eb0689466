/*
 * Checks which fast paths an engine plan takes for its rule tables, and that losing one leaves the
 * output unchanged. The first test walks the shipped plan from single rows up to whole-plan paths
 * and expects each one to be taken. The second builds a new plan from each edited table, reads the
 * listed paths through accessor functions and compares their reasons and rows with the expected
 * ones. It then runs sample texts through the word chain and the letter chain in turn and compares
 * the results with the plain reference rewriter.
 */
#include "rewrite/passes/engine_plan.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "chain_support.hpp"
#include "reference.hpp"
#include "rewrite/rules.hpp"

namespace babytalk {
namespace {

// A lost path as a test failure reads it: the reason and the row it names.
std::string why(const FastPath& path) {
  if (path.taken()) return "taken";
  std::string text(path.reason());
  // Rows are stored from zero but printed from one: a stored row 6 reads "(row 7)".
  if (path.row()) text += " (row " + std::to_string(*path.row() + 1) + ")";
  return text;
}

// Uses a non-fatal check, so one lost path does not hide the others that the same test goes on to
// look at.
void expect_taken(const std::string& name, const FastPath& path) {
  EXPECT_TRUE(path.taken()) << name << " lost: " << why(path);
}

// The engine's own plan of the shipped tables takes every fast path it has; a failure
// here names the path and why it was lost.
TEST(EnginePlan, ShippedTablesTakeEveryFastPath) {
  const EnginePlan& plan = engine_plan();
  for (std::size_t row = 0; row < word_rules.size(); ++row) {
    expect_taken("the own matcher of word row " + std::to_string(row + 1),
                 plan.words.rows()[row].own_matcher());
  }
  for (std::size_t row = 0; row < letter_rules.size(); ++row) {
    expect_taken("the own matcher of letter row " + std::to_string(row + 1),
                 plan.letters.rows()[row].own_matcher());
  }

  expect_taken("the sparse word pass", plan.words.sparse_path());
  // Pins how the live word rows are split, in order, which the taken path alone would not show: 2
  // + 4 + 3 + 3 makes 12 grouped rows.
  EXPECT_EQ(plan.words.group_sizes(), (std::vector<std::size_t>{2, 4, 3, 3}));

  expect_taken("the fused letter scan", plan.letters.fused_path());
  // Must be a fatal check, because the next line dereferences the scan and the four paths after it
  // are read from it.
  ASSERT_TRUE(plan.letters.fused_scan());
  const FusedLetterScan& scan = *plan.letters.fused_scan();
  expect_taken("the vector path of the fused scan", scan.vector_path());
  expect_taken("the map by half bytes", scan.nibble_map_path());
  expect_taken("the followers in the block filter", scan.follower_filter_path());
  expect_taken("the build for the common shape", scan.common_shape_path());

  expect_taken("endings placed by the letter scan", plan.places_endings_path);
  expect_taken("split points", plan.split_points_path);
  expect_taken("lines rewritten together", plan.lines_together_path);
  expect_taken("streaming", plan.streaming_path);
  // The facts the engine acts on agree with the paths.
  EXPECT_TRUE(plan.letters_place_endings);
  EXPECT_TRUE(plan.lines_together);
  EXPECT_TRUE(plan.rows_can_stream);
  EXPECT_TRUE(plan.separator[byte_index(',')]);
}

using PathOf = const FastPath& (*)(const EnginePlan&);

// One expected answer from a path. The reason is compared word for word, so rewording it in the
// engine means changing it here too. The row counts from zero, and is empty where the path names
// no row.
struct Loss {
  const char* path_name;
  PathOf path;
  std::string_view reason;
  std::optional<std::size_t> row;
};

struct Edit {
  const char* why;
  std::vector<RewriteRule> words;
  std::vector<RewriteRule> letters;
  // Only the paths listed here are checked for an edit; another path that changes goes unnoticed
  // by this test.
  std::vector<Loss> losses;
};

// Kept outside the table of edits as a named value. The lambda captures nothing, which is what
// lets it convert to the plain function pointer that PathOf is.
const Loss sparse_pass_lost{
    "the sparse word pass",
    [](const EnginePlan& plan) -> const FastPath& { return plan.words.sparse_path(); },
    "more live rows than one search takes (LiteralFinder::max_needles = 64)", std::nullopt};

// The edits that once lost a fast path silently: the output stays right, and the plan
// names what was lost and why.
TEST(EnginePlan, EditedTablesNameTheFastPathsTheyLose) {
  const std::vector<RewriteRule> words(word_rules.begin(), word_rules.end());
  const std::vector<RewriteRule> letters(letter_rules.begin(), letter_rules.end());
  std::vector<RewriteRule> more_words = words;
  more_words.push_back({"friend", "fwiend"});
  more_words.push_back({"cute", "kawaii"});
  // 65 live rows in all: 15 of the 20 are live.
  for (int k = 0; k < 48; ++k) {
    // Each k gives a different three-letter pattern, from "waa" at k = 0 to "wbv" at k = 47, so no
    // added row repeats another. Together with the two rows above, this puts the live rows just
    // one over the limit of 64.
    more_words.push_back(
        {{'w', static_cast<char>('a' + k / 26), static_cast<char>('a' + k % 26)}, "x"});
  }
  std::vector<RewriteRule> digit_range = letters;
  digit_range.push_back({"[^0-9]", "#"});
  // The same digit row is tried at both ends of the table, since a row's position can decide which
  // paths survive.
  std::vector<RewriteRule> digits_first = letters;
  digits_first.insert(digits_first.begin(), {"[0123456789]", "#"});
  std::vector<RewriteRule> digits_last = letters;
  digits_last.push_back({"[0123456789]", "#"});

  // Index 6 exists only once a row is appended to the six shipped letter rows, so this accessor
  // fits only edits that add one.
  const PathOf own_matcher_of_row_7 = [](const EnginePlan& plan) -> const FastPath& {
    return plan.letters.rows()[6].own_matcher();
  };
  const Edit edits[] = {
      {"50 more word rows", more_words, letters, {sparse_pass_lost}},
      {"a negated digit range",
       words,
       digit_range,
       {{"the row's own matcher", own_matcher_of_row_7, "a negated bracket", std::nullopt},
        {"the fused letter scan",
         [](const EnginePlan& plan) -> const FastPath& { return plan.letters.fused_path(); },
         "a row that is no byte map, no insertion (fixed text and a captured class, to text and "
         "the captured byte) and no literal with fixed text",
         6},
        {"split points",
         [](const EnginePlan& plan) -> const FastPath& { return plan.split_points_path; },
         "a letter row runs on std::regex, which may match any byte", 6},
        {"lines together",
         [](const EnginePlan& plan) -> const FastPath& { return plan.lines_together_path; },
         "a letter row can match a '\\n'", 6},
        {"streaming", [](const EnginePlan& plan) -> const FastPath& { return plan.streaming_path; },
         "a letter row matches no fixed number of bytes", 6}}},
      {"ten digits first",
       words,
       digits_first,
       {{"the vector path of the fused scan",
         [](const EnginePlan& plan) -> const FastPath& {
           // The scan itself is still expected here, with only its vector path lost. If it were
           // missing, value() would throw and fail the test rather than read an empty optional.
           return plan.letters.fused_scan().value().vector_path();
         },
         "the byte maps change more than 4 bytes (max_map_changes)", std::nullopt}}},
      {"ten digits last",
       words,
       digits_last,
       // The digits commute with the rows before them: one scan takes all seven rows in its
       // own order, and places the endings.
       {{"the fused letter scan",
         [](const EnginePlan& plan) -> const FastPath& { return plan.letters.fused_path(); }, "",
         std::nullopt},
        {"endings placed by the letter scan",
         [](const EnginePlan& plan) -> const FastPath& { return plan.places_endings_path; }, "",
         std::nullopt}}},
  };
  // The pieces include text that the added rows match, such as "friend", "cute" and digits, as
  // well as a newline, which the negated digit range also matches.
  const std::vector<std::string> texts = test::texts_over(
      {"friend", "cute", "you", "the", "are", "7", "42", "r", "no", "love", " ", ".", "\n", "NA"},
      300, 21);
  for (const Edit& edit : edits) {
    // Borrows the shipped plan's ending settings, so that the rule tables are the only thing that
    // differs from it.
    const EnginePlan plan(edit.words, edit.letters, engine_plan().mark_endings);
    for (const Loss& loss : edit.losses) {
      const FastPath& path = loss.path(plan);
      // An empty expected reason with no row, as in the last edit, states that the path is taken,
      // not lost.
      EXPECT_EQ(path.reason(), loss.reason) << edit.why << ": " << loss.path_name;
      EXPECT_EQ(path.row(), loss.row) << edit.why << ": " << loss.path_name;
    }
    for (const std::string& text : texts) {
      // Words run before letters on both sides, because the letter rows work on what the word rows
      // wrote. The check is fatal: the first differing text ends the whole test, including the
      // edits still to come.
      ASSERT_EQ(test::run_chain(plan.letters, test::run_chain(plan.words, text)),
                reference::apply_table(reference::apply_table(text, edit.words), edit.letters))
          << edit.why << ": '" << text << "'";
    }
  }
}

}  // namespace
}  // namespace babytalk
