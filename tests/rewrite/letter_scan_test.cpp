#include "rewrite/passes/letter_scan.hpp"

#include <array>
#include <cstddef>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "chain_support.hpp"
#include "kernel_sets.hpp"
#include "lost_path.hpp"
#include "reference.hpp"
#include "rewrite/buffers/padding.hpp"
#include "rewrite/passes/rule_chain.hpp"
#include "rewrite/rules.hpp"

namespace babytalk {
namespace {

TEST(FusedLetterScan, TakesTheLetterRows) {
  const RuleChain chain(letter_rules);
  EXPECT_TRUE(chain.fused()) << test::lost("the fused letter scan", chain.fused_path());
}

// Which of the scan's loops a table takes: "rows" where it is not fused, "steps" where
// the block filter cannot hold it, else the blocks built for the letter rules' shape,
// those that look the map up by half bytes, or those that compare with each changed
// byte. The kernel sets without a byte lookup compare in place of the other two.
std::string loops_of(const RuleChain& chain) {
  FastPath refusal;
  const std::optional<FusedLetterScan> scan = FusedLetterScan::derive(chain.rows(), refusal);
  if (!scan) return "rows";
  const kernels::LetterScanTables& tables = scan->tables();
  if (!tables.vector_path) return "steps";
  if (tables.common_shape) return "common shape";
  return tables.nibble_map ? "nibble map" : "compares";
}

// The texts, and the same joined into long texts, which the scan takes in stretches
// rather than block by block: as they are, dense in the bytes the step handles, and with
// spaces between them, sparse.
std::vector<std::string> short_and_long(std::vector<std::string> texts) {
  const std::size_t short_count = texts.size();
  for (const std::string& between : {std::string(), std::string(200, ' ')}) {
    for (std::size_t first = 0; first + 150 <= short_count; first += 150) {
      std::string joined;
      for (std::size_t k = first; k < first + 150; ++k) joined += texts[k] + between;
      texts.push_back(std::move(joined));
    }
  }
  return texts;
}

using FusedLetterScanKernels = test::KernelSets;

// Edited letter tables: the fused scan is used only where it provably equals the rows
// one after another, and either way the chain gives the rows' result, whichever loops
// the table takes. Where it is not used, the chain says which check refused it, naming
// the row at fault.
TEST_P(FusedLetterScanKernels, FallsBackToRowsWhenAnEditBreaksItsConditions) {
  const std::vector<RewriteRule> shipped(letter_rules.begin(), letter_rules.end());
  struct Case {
    const char* why;
    std::vector<RewriteRule> table;
    const char* loops;
    // Empty when the rows are fused.
    std::string_view refusal = "";
    std::optional<std::size_t> row = std::nullopt;
  };
  const Case cases[] = {
      {"as shipped", shipped, "common shape"},
      {"two maps compose", {{"(?:r|l)", "w"}, {"w", "r"}, {"n([aeiou])", "ny$1"}}, "nibble map"},
      // The map is looked up by the high half of its bytes as shipped, by the low half
      // here, and compared byte by byte where neither half tells its bytes apart.
      {"a map told apart by the low half",
       {{"(?:r|s)", "w"}, {"n([aeiou])", "ny$1"}, {"ove", "uv"}},
       "nibble map"},
      {"a map told apart by neither half",
       {{"[rsR]", "w"}, {"n([aeiou])", "ny$1"}, {"ove", "uv"}},
       "compares"},
      {"more changed bytes than the block filter takes",
       {{"[rlRLs]", "w"}, {"n([aeiou])", "ny$1"}, {"ove", "uv"}},
       "steps"},
      {"more leading bytes than the block filter takes",
       {{"(?:r|l)", "w"},
        {"n([aeiou])", "ny$1"},
        {"N([ae])", "Ny$1"},
        {"v([ae])", "vy$1"},
        {"s([ae])", "sy$1"},
        {"x([ae])", "xy$1"}},
       "steps"},
      {"a fixed text of two bytes, replaced, whose class holds the leading bytes",
       {{"(?:r|l)", "w"},
        {"(?:R|L)", "W"},
        {"th([a-z])", "d$1"},
        {"n([aeiou])", "ny$1"},
        {"N([aeiou])", "Ny$1"},
        {"N([AEIOU])", "Ny$1"},
        {"ove", "uv"}},
       "common shape"},
      {"two fixed texts of two bytes",
       {{"(?:r|l)", "w"},
        {"th([a-z])", "d$1"},
        {"sh([aeiou])", "sy$1"},
        {"n([aeiou])", "ny$1"},
        {"ove", "uv"}},
       "common shape"},
      {"three fixed texts of two bytes",
       {{"th([a-z])", "d$1"}, {"sh([aeiou])", "sy$1"}, {"nh([aeiou])", "k$1"}, {"ove", "uv"}},
       "nibble map"},
      {"a fixed text of three bytes",
       {{"the([a-z])", "d$1"}, {"n([aeiou])", "ny$1"}, {"ove", "uv"}},
       "nibble map"},
      {"insertions that write what an earlier one matches, or replace their leading byte",
       {{"th([a-y])", "z$1"}, {"v([ae])", "y$1"}, {"n([aeiou])", "nn$1"}},
       "nibble map"},
      {"more followers than the block filter compares",
       {{"(?:r|l)", "w"}, {"n([aeiouvs])", "ny$1"}, {"ove", "uv"}},
       "common shape"},
      {"the first insertion wins",
       {{"n([aeiou])", "ny$1"}, {"n([ei])", "nx$1"}, {"N([ae])", "N$1"}, {"N([ae])", "Nz$1"}},
       "nibble map"},
      {"a text longer than a block",
       {{"(?:r|l)", "w"}, {"n([aeiou])", "nyyyyyyyyyyyyyyyyy$1"}, {"ove", "uv"}},
       "nibble map"},
      {"no literal row", {{"(?:r|l)", "w"}, {"n([aeiou])", "ny$1"}}, "nibble map"},
      // The map would have to run first: the insertion after 'n' must not see the 'n's
      // it turns into 'w', nor those it makes of 's'.
      {"a map changes the leading byte",
       {{"(?:n|r)", "w"}, {"n([aeiou])", "ny$1"}},
       "rows",
       "a byte map changes an insertion's leading byte",
       1},
      {"a map makes the leading byte",
       {{"(?:s|r)", "n"}, {"n([aeiou])", "ny$1"}},
       "rows",
       "a byte map makes an insertion's leading byte of another byte",
       1},
      {"a map touches a vowel",
       {{"(?:r|a)", "w"}, {"n([aeiou])", "ny$1"}},
       "rows",
       "a byte map moves a byte into or out of an insertion's class",
       1},
      {"a map produces a vowel",
       {{"(?:r|l)", "e"}, {"n([aeiou])", "ny$1"}},
       "rows",
       "a byte map moves a byte into or out of an insertion's class",
       1},
      {"a map within the class", {{"(?:r|l)", "w"}, {"th([a-z])", "d$1"}}, "nibble map"},
      {"an insertion writes what a later one matches",
       {{"n([aeiou])", "ny$1"}, {"N([y])", "Nz$1"}},
       "rows",
       "an inserted text holds a byte that a later insertion matches",
       1},
      {"an insertion's class holds an earlier one's leading byte, replaced",
       {{"n([a])", "#$1"}, {"th([a-z])", "d$1"}},
       "rows",
       "an insertion's class holds the leading byte of an earlier insertion that replaces it",
       1},
      {"a fixed text holds a leading byte past its first",
       {{"h([a])", "#$1"}, {"th([a-g])", "d$1"}},
       "rows",
       "an insertion's fixed text holds a leading byte past its first"},
      {"one leading byte, two fixed texts",
       {{"t([a])", "x$1"}, {"th([a])", "y$1"}},
       "rows",
       "insertions with one leading byte and different fixed texts",
       1},
      {"an insertion that deletes its fixed text",
       {{"th([a-z])", "$1"}},
       "rows",
       "an insertion deletes its fixed text, joining its neighbours",
       0},
      {"the byte is in its class", {{"n([na])", "ny$1"}, {"ove", "uv"}}, "common shape"},
      {"the byte is in its class, and another insertion starts with it",
       {{"n([na])", "ny$1"}, {"n([e])", "nz$1"}},
       "rows",
       "an insertion's leading byte is in its own class, and another insertion starts with it",
       0},
      {"the literal holds a leading byte",
       {{"n([aeiou])", "ny$1"}, {"one", "uv"}},
       "rows",
       "the literal holds a leading byte or an inserted byte of an insertion",
       1},
      {"the literal holds an inserted byte",
       {{"n([aeiou])", "ny$1"}, {"yo", "q"}},
       "rows",
       "the literal holds a leading byte or an inserted byte of an insertion",
       1},
      {"a map touches the literal",
       {{"(?:o|l)", "w"}, {"ove", "uv"}},
       "rows",
       "a byte map changes or makes a byte of the literal",
       1},
      // A map after the literal that it does not touch is taken before it (see
      // SplitsAChainIntoTheFewestScans); this one changes a byte the literal writes.
      {"a map after the literal",
       {{"ove", "uv"}, {"(?:u|l)", "w"}},
       "rows",
       "a byte map after an insertion or the literal",
       1},
      {"an insertion after the literal",
       {{"ove", "uv"}, {"n([aeiou])", "ny$1"}},
       "rows",
       "an insertion after the literal",
       1},
      {"two literals", {{"ove", "uv"}, {"ab", "c"}}, "rows", "a second literal row", 1},
      {"a row on the regex",
       {{"(?:r|l)", "w"}, {"[^0-9]", "#"}},
       "rows",
       "a row that is no byte map, no insertion (fixed text and a captured class, to text and "
       "the captured byte) and no literal with fixed text",
       1},
      {"the literal overlaps itself",
       {{"(?:r|l)", "w"}, {"n([aeiou])", "ny$1"}, {"oo", "u"}},
       "nibble map"},
  };
  const std::vector<std::string> texts = short_and_long(
      test::texts_over({"r",  "l",    "R",   "L",  "n", "N",   "a",   "e",  "i",   "o",  "u", "A",
                        "O",  "v",    "ove", "w",  "y", "x",   " ",   "nn", "one", "oo", "s", "7",
                        "sa", "\xff", "t",   "th", "h", "the", "thr", "z",  "m",   "d",  "sh"},
                       3000, 4));
  for (const Case& c : cases) {
    const RuleChain chain(c.table);
    EXPECT_EQ(loops_of(chain), c.loops) << c.why;
    EXPECT_EQ(chain.fused(), c.refusal.empty()) << c.why;
    EXPECT_EQ(chain.fused_path().reason(), c.refusal) << c.why;
    EXPECT_EQ(chain.fused_path().row(), c.row) << c.why;
    for (const std::string& text : texts) {
      ASSERT_EQ(test::run_chain(chain, text), reference::apply_table(text, c.table))
          << c.why << ": '" << text << "'";
    }
  }
}

// A chain that one scan cannot do in its order goes through the fewest stages that keep
// the rows' order exact: each stage as "scan N" (a fused scan of N rows) or "row" (one
// row on its own matcher); "one scan" where a single scan takes every row in its own
// order, nothing where no two rows share a scan and the rows go one by one.
TEST_P(FusedLetterScanKernels, SplitsAChainIntoTheFewestScans) {
  std::vector<RewriteRule> with_th(letter_rules.begin(), letter_rules.end());
  with_th.insert(with_th.begin() + 1, {"th([a-z])", "d$1"});
  struct Case {
    const char* why;
    std::vector<RewriteRule> table;
    std::vector<std::string> stages;
  };
  const Case cases[] = {
      // The map after it commutes with it: one scan, in its own order.
      {"a range rule second", with_th, {"one scan"}},
      {"a rule no scan takes, second",
       {{"(?:r|l)", "w"}, {"th([a-z])", "$1d"}, {"(?:R|L)", "W"}, {"ove", "uv"}},
       {"scan 1", "row", "scan 2"}},
      {"a map after the literal, which it does not touch",
       {{"ove", "uv"}, {"(?:r|l)", "w"}},
       {"one scan"}},
      {"a map after the literal, which makes a byte it matches",
       {{"ove", "uv"}, {"(?:u|l)", "w"}, {"r", "w"}},
       {"scan 1", "scan 2"}},
      {"a map that changes a byte of an insertion before it",
       {{"n([aeiou])", "ny$1"}, {"(?:a|b)", "c"}, {"ove", "uv"}},
       {"scan 1", "scan 2"}},
      {"two literals, then a map",
       {{"ove", "uv"}, {"ab", "c"}, {"(?:r|l)", "w"}},
       {"scan 1", "scan 2"}},
      {"a deletion is not moved",
       {{"ove", ""}, {"(?:r|l)", "w"}, {"a", "b"}},
       {"scan 1", "scan 2"}},
      {"rows that share no scan", {{"ab", "c"}, {"[0-9]", "<$&>"}, {"cd", "e"}}, {}},
  };
  const std::vector<std::string> texts = short_and_long(
      test::texts_over({"r", "l",   "R", "th", "t", "h",   "n", "N", "a",  "b", "e", "o",   "u",
                        "v", "ove", "w", "y",  " ", "the", "5", "A", "cd", "c", "d", "\xff"},
                       3000, 6));
  for (const Case& c : cases) {
    const RuleChain chain(c.table);
    std::vector<std::string> stages;
    if (chain.fused()) stages.push_back("one scan");
    for (const RuleChain::Stage& stage : chain.stages()) {
      stages.push_back(stage.scan ? "scan " + std::to_string(stage.rows) : "row");
    }
    EXPECT_EQ(stages, c.stages) << c.why;
    EXPECT_EQ(chain.split_path().taken(), !c.stages.empty() && !chain.fused()) << c.why;
    for (const std::string& text : texts) {
      ASSERT_EQ(test::run_chain(chain, text), reference::apply_table(text, c.table))
          << c.why << ": '" << text << "'";
    }
  }
}

// A space and an ending, one draw each.
const std::string& drawn_ending() {
  static const std::array<std::string, endings.size()> spaced = [] {
    std::array<std::string, endings.size()> joined;
    for (std::size_t k = 0; k < endings.size(); ++k) joined[k] = ' ' + endings[k];
    return joined;
  }();
  return spaced[static_cast<std::size_t>(std::rand()) % spaced.size()];
}

// The chain with the endings placed as it scans, on text followed in its buffer by
// `after`, then the end-of-text ending as the ending pass adds it.
std::string run_with_endings(const RuleChain& chain, const MarkEndings& marks,
                             const std::string& text, const std::string& after = {}) {
  std::string buffer = text + after;
  buffer.resize(text.size() + padding, 'a');
  std::string first;
  std::string second;
  std::string out(
      chain.run(std::string_view(buffer).substr(0, text.size()), {first, second}, marks));
  if (out.empty() || !marks.is_mark[byte_index(out.back())]) out += drawn_ending();
  return out;
}

// The scan places the endings only where no row touches a mark, and then agrees with
// the rows followed by the ending pass, draw for draw, whichever loops the table takes.
TEST_P(FusedLetterScanKernels, PlacesEndingsOnlyWhereNoRowTouchesAMark) {
  const std::vector<RewriteRule> shipped(letter_rules.begin(), letter_rules.end());
  const MarkEndings marks(".!?", 4, drawn_ending);
  struct Case {
    const char* why;
    std::vector<RewriteRule> table;
    bool places;
    const char* loops;
  };
  const Case cases[] = {
      {"as shipped", shipped, true, "common shape"},
      {"a mark follows an insertion's byte",
       {{"n([a!])", "ny$1"}, {"ove", "uv"}},
       true,
       "common shape"},
      {"a map told apart by the low half",
       {{"(?:r|s)", "w"}, {"n([aeiou])", "ny$1"}, {"ove", "uv"}},
       true,
       "nibble map"},
      {"a map told apart by neither half",
       {{"[rsR]", "w"}, {"n([aeiou])", "ny$1"}, {"ove", "uv"}},
       true,
       "compares"},
      {"more changed bytes than the block filter takes",
       {{"[rlRLs]", "w"}, {"n([aeiou])", "ny$1"}, {"ove", "uv"}},
       true,
       "steps"},
      {"a map produces a mark", {{"(?:r|l)", "!"}}, false, "nibble map"},
      {"a map changes a mark", {{"[r!]", "w"}}, false, "nibble map"},
      {"an insertion holds a mark", {{"n([aeiou])", "n!$1"}}, false, "nibble map"},
      {"an insertion starts at a mark", {{"!([aeiou])", "!y$1"}}, false, "nibble map"},
      {"the literal holds a mark", {{"n([aeiou])", "ny$1"}, {"o!", "uv"}}, false, "nibble map"},
      {"the literal's replacement holds a mark", {{"ove", "u?"}}, false, "nibble map"},
  };
  const std::vector<std::string> texts =
      short_and_long(test::texts_over({"r", "l", "R", "N", "n", "a", "e", "o", "A", "v", "ove", ".",
                                       "!", "?", "..", " ", "x", "s", "\xff"},
                                      3000, 9));
  for (const Case& c : cases) {
    const RuleChain chain(c.table);
    EXPECT_EQ(loops_of(chain), c.loops) << c.why;
    const FastPath places = chain.places_endings(marks);
    EXPECT_EQ(places.taken(), c.places) << c.why;
    EXPECT_EQ(places.reason(),
              c.places ? "" : "a row touches, makes, consumes or starts at a sentence mark")
        << c.why;
    if (!places.taken()) continue;
    for (const std::string& text : texts) {
      std::srand(31);
      const std::string expected = reference::add_endings(reference::apply_table(text, c.table));
      std::srand(31);
      ASSERT_EQ(run_with_endings(chain, marks, text), expected) << c.why << ": '" << text << "'";
    }
  }
}

// The shipped rows (the common shape), and edits of them that the scan takes in its
// other loops: the map by low half bytes, a compare per changed byte, the step alone.
std::vector<std::vector<RewriteRule>> tables_of_each_loop() {
  return {
      std::vector<RewriteRule>(letter_rules.begin(), letter_rules.end()),
      {{"(?:r|s)", "w"}, {"n([aeiou])", "ny$1"}, {"N([aeiou])", "Ny$1"}, {"ove", "uv"}},
      {{"[rsR]", "w"}, {"n([aeiou])", "ny$1"}, {"N([aeiou])", "Ny$1"}, {"ove", "uv"}},
      {{"[rlRLs]", "w"}, {"n([aeiou])", "ny$1"}, {"N([aeiou])", "Ny$1"}, {"ove", "uv"}},
  };
}

// A text that ends in the first bytes of a match, followed in its buffer by the bytes
// that would complete it (or by a mark): the scan reads past the end but matches nothing
// there, in the block loop of short texts and in the windows of long ones, with the
// endings and without, whichever loops the table takes.
TEST_P(FusedLetterScanKernels, MatchesNothingPastTheEnd) {
  const MarkEndings marks(".!?", 4, drawn_ending);
  const struct {
    const char* end;
    const char* after;
  } cases[] = {{"ov", "e"}, {"o", "ve"},  {"n", "a"}, {"N", "A"},
               {"N", "e"},  {"nov", "e"}, {"x", "."}, {"n", "!"}};
  for (const auto& table : tables_of_each_loop()) {
    const RuleChain chain(table);
    ASSERT_TRUE(chain.places_endings(marks).taken()) << loops_of(chain);
    // Long texts whose last window is whole, or one or two bytes longer, too.
    for (const std::size_t size : {40, 300, 320, 321, 322, 5000}) {
      for (const auto& c : cases) {
        std::string text(size, 'x');
        text.replace(size - std::string(c.end).size(), std::string::npos, c.end);
        std::string buffer = text + c.after;
        buffer.resize(text.size() + padding, 'a');
        std::string first;
        std::string second;
        EXPECT_EQ(chain.run(std::string_view(buffer).substr(0, text.size()), {first, second}),
                  reference::apply_table(text, table))
            << loops_of(chain) << ": a text of " << size << " bytes ending in '" << c.end << "'";
        std::srand(5);
        const std::string expected = reference::add_endings(reference::apply_table(text, table));
        std::srand(5);
        EXPECT_EQ(run_with_endings(chain, marks, text, c.after), expected)
            << loops_of(chain) << ", with the endings: a text of " << size << " bytes ending in '"
            << c.end << "'";
      }
    }
  }
}

// Long texts are filtered a window at a time, and the gaps between the matches mapped
// in a fixed number of blocks: here a first match ends on each side of the first
// window's end, a second follows at gaps around a window and around the fixed blocks,
// and a third ends the text, whichever loops the table takes, with the endings and
// without.
TEST_P(FusedLetterScanKernels, RewritesMatchesAcrossWindowEdgesAndGaps) {
  const MarkEndings marks(".!?", 4, drawn_ending);
  const std::string matches[] = {"ove", "na", "Nu", "nov", "r", "x.", "nn"};
  for (const auto& table : tables_of_each_loop()) {
    const RuleChain chain(table);
    ASSERT_TRUE(chain.places_endings(marks).taken()) << loops_of(chain);
    for (const std::string& first : matches) {
      for (std::size_t first_end = 62; first_end <= 67; ++first_end) {
        for (const std::size_t gap : {0, 1, 2, 58, 61, 62, 63, 64, 65, 66, 126, 127, 128, 129}) {
          std::string text(700, 'x');
          const std::string& second = matches[(first_end + gap) % std::size(matches)];
          text.replace(first_end - first.size(), first.size(), first);
          text.replace(first_end + gap, second.size(), second);
          text.replace(text.size() - 3, 3, "ove");
          const std::string reference = reference::apply_table(text, table);
          std::string buffer = text;
          buffer.resize(text.size() + padding, 'a');
          std::string one;
          std::string two;
          EXPECT_EQ(chain.run(std::string_view(buffer).substr(0, text.size()), {one, two}),
                    reference)
              << loops_of(chain) << ": '" << first << "' ending at " << first_end << ", '" << second
              << "' " << gap << " bytes after";
          std::srand(7);
          const std::string expected = reference::add_endings(reference);
          std::srand(7);
          EXPECT_EQ(run_with_endings(chain, marks, text), expected)
              << loops_of(chain) << ", with the endings: '" << first << "' ending at " << first_end
              << ", '" << second << "' " << gap << " bytes after";
        }
      }
    }
  }
}

BABYTALK_FOR_EVERY_KERNEL_SET(FusedLetterScanKernels);

}  // namespace
}  // namespace babytalk
