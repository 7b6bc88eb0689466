#include "rewrite/rewrite.hpp"

#include <cstdlib>
#include <cstring>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "lost_path.hpp"
#include "reference.hpp"
#include "rewrite/buffers/padded_text.hpp"
#include "rewrite/lines/rewriter.hpp"
#include "rewrite/passes/engine_plan.hpp"
#include "rewrite/rules.hpp"
#include "text_cases.hpp"

namespace babytalk {
namespace {

struct Worked {
  const char* text;
  const char* result;
};

// The results with endings off, from the engine and from the regex-only reference.
TEST(WorkedResults, WithWords) {
  // Rules run in turn and match inside words. "the other" becomes "da odar" and then, by the
  // letter rules, "da odaw". A replacement can also make a match for a later row: in "yoyour" the
  // "you" at 2 becomes "u", which leaves "your", and that ends as "uw".
  const Worked cases[] = {
      {"hello", "h-hewwo dawe"}, {"Hello", "Hewwo"},
      {"the other", "da odaw"},  {"Really?", "Weawwy?"},
      {"you are", "u w"},        {"your", "uw"},
      {"these", "dase"},         {"thank you", "t-thank u"},
      {"no love", "nyo wuv"},    {"NA", "NyA"},
      {"yoyour", "uw"},          {"", ""},
  };
  for (const Worked& c : cases) {
    EXPECT_EQ(rewrite_text(c.text, false, true), c.result) << "'" << c.text << "'";
    EXPECT_EQ(reference::rewrite_text(c.text, false, true), c.result)
        << "reference, '" << c.text << "'";
  }
}

TEST(WorkedResults, WithoutWords) {
  // Only the letter rules run here, so "the" stays and "hello" gets no stutter.
  const Worked cases[] = {{"hello", "hewwo"}, {"the other", "the othew"}, {"please", "pwease"}};
  for (const Worked& c : cases) {
    EXPECT_EQ(rewrite_text(c.text, true, true), c.result) << "'" << c.text << "'";
    EXPECT_EQ(reference::rewrite_text(c.text, true, true), c.result)
        << "reference, '" << c.text << "'";
  }
}

// Replays the generator from `seed` to predict the endings, in draw order.
class Draws {
 public:
  // This reseeds the shared generator, so a rand() call elsewhere between two calls of next()
  // would shift the prediction.
  explicit Draws(unsigned seed) { std::srand(seed); }
  std::string next() { return endings[static_cast<std::size_t>(std::rand()) % endings.size()]; }
};

TEST(EndingPass, TakesOneDrawPerEndingInTextOrder) {
  for (unsigned seed : {1u, 7u, 42u, 2024u}) {
    Draws draws(seed);
    std::vector<std::string> e;  // the endings, drawn one statement at a time, in order
    // Eight draws cover the five calls below: three for "Wait...", two for "Hi. Bye", and one each
    // for "?", "" and "a\r".
    for (int i = 0; i < 8; ++i) e.push_back(draws.next());
    const std::string wait = "Wait " + e[0] + ". " + e[1] + ". " + e[2] + ".";
    // The mark takes one ending before it, and a text that does not stop on a mark takes another
    // at its end. "Wait..." stops on one, so it gets three endings and not four.
    const std::string hi = "Hi " + e[3] + ". Bye " + e[4];
    const std::string question = " " + e[5] + "?";
    const std::string empty = " " + e[6];
    const std::string carriage_return = "a\r " + e[7];
    // The ninth draw, compared after the calls below.
    const int after = std::rand();

    // The calls must stay in the order in which the endings were predicted, since each goes on
    // from the generator state the last one left.
    std::srand(seed);
    EXPECT_EQ(rewrite_text("Wait...", false, false), wait) << "seed " << seed;
    EXPECT_EQ(rewrite_text("Hi. Bye", false, false), hi) << "seed " << seed;
    EXPECT_EQ(add_endings("?"), question) << "seed " << seed;
    EXPECT_EQ(add_endings(""), empty) << "seed " << seed;
    EXPECT_EQ(add_endings("a\r"), carriage_return) << "seed " << seed;
    EXPECT_EQ(std::rand(), after) << "no draw more or fewer, seed " << seed;
  }
}

TEST(EndingPass, EqualsTheReferenceUnderTheSameSeed) {
  const auto texts = test::random_texts(test::rule_alphabet(), 2000, 30, 5);
  for (const std::string& text : texts) {
    std::srand(11);
    const std::string expected = reference::add_endings(text);
    const int expected_next = std::rand();
    std::srand(11);
    ASSERT_EQ(add_endings(text), expected) << "'" << text << "'";
    ASSERT_EQ(std::rand(), expected_next) << "'" << text << "'";
  }
}

// With endings on, even an empty text would gain one; with them off it stays empty.
TEST(EndingPass, EndingsOffLeaveTheMarks) {
  EXPECT_EQ(rewrite_text("Really?", false, true), "Weawwy?");
  EXPECT_EQ(rewrite_text("", true, true), "");
}

// The lines of text, each ended by '\n'.
std::vector<std::string_view> split_at_newlines(std::string_view text) {
  // The views point into the caller's text, which must outlive them and end in '\n', because each
  // step starts one past the newline found. "a\n\nb\n" gives "a", "" and "b".
  std::vector<std::string_view> lines;
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// Lines rewritten and ended together give what each line rewritten alone gives, with the
// same draws in the same order and none more, and say where each line ends. The lines
// are scanned where they lie, followed by bytes the rules would rewrite, through one
// Rewriter for batches of every size, so that nothing is left over from a longer batch
// before.
TEST(LinesTogether, EqualEachLineRewrittenAlone) {
  ASSERT_TRUE(Rewriter::rewrites_lines_together())
      << test::lost("lines rewritten together", engine_plan().lines_together_path);
  const std::vector<std::string> sets[] = {
      test::long_texts(),
      {"", "Hi.", "", "?", "", "no mark", "!", "?"},
      test::boundary_texts('x'),
      test::boundary_texts('n'),
      test::single_byte_texts(),
      test::random_texts(test::rule_alphabet(), 2000, 30, 21),
      {"the end"},
      // Events on both sides of the ending pass's
      // stretch of 4096 bytes, a gap longer than its
      // fixed copies across it, and a mark and the
      // '\n' after it in two stretches.
      {std::string(4094, 'a') + ".", "", std::string(300, 'b') + "!", std::string(4000, 'c'), "d."},
      {std::string(4095, 'a') + "?", "", "e"}};
  std::string after_lines;
  while (after_lines.size() < padding) after_lines += "you are the nove. n";
  for (bool skip_words : {false, true}) {
    for (bool skip_endings : {false, true}) {
      Rewriter rewriter(skip_words, skip_endings);
      for (const auto& texts : sets) {
        std::string block;
        for (const std::string& text : texts) block += text + '\n';
        const std::vector<std::string_view> lines = split_at_newlines(block);
        std::srand(5);
        std::vector<std::string> expected;
        for (std::string_view line : lines) {
          expected.push_back(rewrite_text(std::string(line), skip_words, skip_endings));
        }
        const int expected_next = std::rand();

        const std::string padded = block + after_lines;
        std::srand(5);
        std::vector<std::size_t> line_ends;
        const std::string_view out =
            rewriter.rewrite_lines(PaddedText::prefix_of(padded, block.size()), line_ends);
        ASSERT_EQ(line_ends.size(), expected.size());
        EXPECT_EQ(out.size(), line_ends.back());
        for (std::size_t i = 0, start = 0; i < lines.size(); start = line_ends[i++]) {
          ASSERT_EQ(out.substr(start, line_ends[i] - start), expected[i] + '\n')
              << "line " << i << " '" << lines[i] << "', words " << !skip_words << ", endings "
              << !skip_endings;
        }
        EXPECT_EQ(std::rand(), expected_next);
      }
    }
  }
}

// A text that the letter rows grow the most (an insertion after every other byte) after
// one of about its size that they leave as long: the buffers kept from the first must be
// grown for the second, by one Rewriter and by one LineRewriter given each line alone.
TEST(ReusedBuffers, TakeATextThatGrowsTheMostAfterOneThatDoesNot) {
  struct Case {
    std::string first;
    std::string second;
  };
  const Case cases[] = {{std::string(3000, 'x'), test::repeated_to("na", 2 * 1690)},
                        {std::string(300, 'x'), test::repeated_to("na", 2 * 169)},
                        {std::string(40000, 'x'), test::repeated_to("Na", 2 * 22000)},
                        {std::string(3000, 'x'), test::repeated_to("Na", 2 * 1690) + ". no?"}};
  for (const Case& c : cases) {
    for (const bool skip_endings : {true, false}) {
      std::srand(6);
      const std::string first_wanted = reference::rewrite_text(c.first, true, skip_endings);
      const std::string second_wanted = reference::rewrite_text(c.second, true, skip_endings);
      const std::string what = std::to_string(c.first.size()) + " bytes, then " +
                               std::to_string(c.second.size()) + ", endings " +
                               (skip_endings ? "off" : "on");
      std::srand(6);
      Rewriter rewriter(true, skip_endings);
      std::string out;
      rewriter.rewrite(c.first, out);
      EXPECT_TRUE(out == first_wanted) << "Rewriter, " << what;
      out.clear();
      rewriter.rewrite(c.second, out);
      EXPECT_TRUE(out == second_wanted) << "Rewriter, " << what;

      std::srand(6);
      LineRewriter lines(true, skip_endings);
      for (const std::string* line : {&c.first, &c.second}) {
        std::memcpy(lines.input_space().data(), line->data(), line->size());
        std::memcpy(lines.input_space().data() + line->size(), "\n", 1);
        lines.add_input(line->size() + 1);
        EXPECT_TRUE(lines.next_output() == (line == &c.first ? first_wanted : second_wanted) + '\n')
            << "LineRewriter, " << what;
        EXPECT_TRUE(lines.next_output().empty());
      }
    }
  }
}

// The length of the first piece, as the driver would cut it, and its rewrite.
struct Cut {
  std::size_t at;
  std::string whole;
  std::string in_pieces;
};

// Rewrites the text whole and then as two pieces, from the same seed. When the cut is 0 the first
// piece is empty. The closing ending depends on the last byte of the whole text, so the pieces
// match only once finish() has run.
Cut cut_at_split_point(const std::string& text, bool skip_words, bool skip_endings) {
  Cut cut{Rewriter::split_point(text), {}, {}};
  std::srand(3);
  Rewriter(skip_words, skip_endings).rewrite(text, cut.whole);
  std::srand(3);
  Rewriter pieces(skip_words, skip_endings);
  pieces.feed(std::string_view(text).substr(0, cut.at), cut.in_pieces);
  pieces.feed(std::string_view(text).substr(cut.at), cut.in_pieces);
  pieces.finish(cut.in_pieces);
  return cut;
}

// A space is no separator, since words of a pattern such as "you are" can lie on both sides of it.
TEST(SplitPoint, IsZeroWithoutASeparator) {
  for (const char* text : {"", "hello there you are", "rlRLnNaeiouAEIOUove", "the  the"}) {
    EXPECT_EQ(Rewriter::split_point(text), 0u) << "'" << text << "'";
  }
}

TEST(SplitPoint, IsJustAfterTheLastSeparator) {
  ASSERT_TRUE(engine_plan().split_points_path.taken())
      << test::lost("split points", engine_plan().split_points_path);
  EXPECT_EQ(Rewriter::split_point("hello, world"), 8u);  // after the 'w'
  EXPECT_EQ(Rewriter::split_point("Wait..."), 7u);
  EXPECT_EQ(Rewriter::split_point("no love\n"), 8u);
  EXPECT_EQ(Rewriter::split_point("x"), 1u);
}

TEST(SplitPoint, NeverCutsAMatchAndKeepsTheResult) {
  EXPECT_TRUE(engine_plan().split_points_path.taken())
      << test::lost("split points", engine_plan().split_points_path);
  std::vector<std::regex> patterns;
  for (const auto& rule : word_rules) patterns.emplace_back(rule.pattern);
  for (const auto& rule : letter_rules) patterns.emplace_back(rule.pattern);
  std::size_t cut_texts = 0;
  for (const std::string& text : test::random_texts(test::rule_alphabet(), 3000, 30, 8)) {
    for (bool skip_words : {false, true}) {
      for (bool skip_endings : {false, true}) {
        const Cut cut = cut_at_split_point(text, skip_words, skip_endings);
        ASSERT_LE(cut.at, text.size());
        ASSERT_EQ(cut.in_pieces, cut.whole) << "'" << text << "' cut at " << cut.at;
        cut_texts += cut.at > 0;
      }
    }
    const std::size_t at = Rewriter::split_point(text);
    EXPECT_EQ(Rewriter::split_point(text.substr(at)), 0u)
        << "not the longest prefix: '" << text << "'";
    for (const std::regex& pattern : patterns) {
      for (std::sregex_iterator match(text.begin(), text.end(), pattern), end; match != end;
           ++match) {
        const auto from = static_cast<std::size_t>(match->position());
        ASSERT_FALSE(from < at && at < from + match->length()) << "'" << text << "' cut at " << at;
      }
    }
  }
  EXPECT_GT(cut_texts, 1000u);
}

}  // namespace
}  // namespace babytalk
