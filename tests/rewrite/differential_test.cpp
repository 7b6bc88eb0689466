// The engine against the regex-only reference, on every text we can think of.
#include <cstdlib>
#include <iostream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "kernel_sets.hpp"
#include "lost_path.hpp"
#include "random_tables.hpp"
#include "reference.hpp"
#include "rewrite/lines/rewriter.hpp"
#include "rewrite/passes/engine_plan.hpp"
#include "rewrite/rewrite.hpp"
#include "rewrite/rules.hpp"
#include "text_cases.hpp"

namespace babytalk {
namespace {

constexpr unsigned seed = 12345;

std::string escaped(std::string_view text) {
  std::string out;
  for (unsigned char c : text.substr(0, 200)) {
    if (c >= 0x20 && c < 0x7f) {
      out += static_cast<char>(c);
    } else {
      static const char digits[] = "0123456789abcdef";
      out += "\\x";
      out += digits[c >> 4];
      out += digits[c & 15];
    }
  }
  return text.size() > 200 ? out + "..." : out;
}

// Runs every fast path over a text, compares each with the reference and keeps the
// first few differences for the report.
class Checker {
 public:
  // Every row alone as well, or only the passes (for the many boundary texts, where the
  // regex reference is the slow part); the text fed and streamed in pieces as well, or
  // only whole (for long texts that aim at the whole-text scans).
  Checker(bool each_row, bool in_pieces) : each_row_(each_row), in_pieces_(in_pieces) {}

  void check(const std::string& text) {
    ++texts_;
    if (each_row_) check_rows(text);
    const std::string words = reference::apply_table(text, word_rules);
    compare("replace_words", text, words, replace_words(text));
    for (bool skip_words : {false, true}) {
      const std::string plain = reference::apply_table(skip_words ? text : words, letter_rules);
      std::srand(seed);
      const std::string with_endings = reference::add_endings(plain);
      std::srand(seed);
      compare("add_endings", text, with_endings, add_endings(plain));
      check_flags(text, skip_words, true, plain);
      check_flags(text, skip_words, false, with_endings);
    }
  }

  std::size_t texts() const { return texts_; }
  std::size_t comparisons() const { return comparisons_; }
  std::size_t differences() const { return differences_; }

 private:
  void check_rows(const std::string& text) {
    for (const auto& rule : word_rules) {
      compare("word row " + rule.pattern, text, reference::apply_compiled(text, rule),
              apply_rule(text, rule));
    }
    for (const auto& rule : letter_rules) {
      compare("letter row " + rule.pattern, text, reference::apply_compiled(text, rule),
              apply_rule(text, rule));
    }
  }

  void check_flags(const std::string& text, bool skip_words, bool skip_endings,
                   const std::string& expected) {
    const std::string what = std::string(skip_words ? "words off" : "words on") +
                             (skip_endings ? ", endings off" : ", endings on");
    std::srand(seed);
    compare("rewrite_text, " + what, text, expected, rewrite_text(text, skip_words, skip_endings));

    Rewriter& reused = reused_[skip_words + 2 * skip_endings];
    std::string out = "kept ";
    std::srand(seed);
    reused.rewrite(text, out);
    compare("reused Rewriter, " + what, text, "kept " + expected, out);

    if (!in_pieces_) return;
    for (std::size_t chunk : {std::size_t{1}, std::size_t{7}, std::size_t{64}}) {
      std::srand(seed);
      compare("Rewriter fed in pieces, " + what + ", chunk " + std::to_string(chunk), text,
              expected, in_pieces(text, skip_words, skip_endings, chunk));
      if (!Rewriter::can_stream()) continue;  // run_all names the lost path
      std::srand(seed);
      compare("Rewriter streamed, " + what + ", chunk " + std::to_string(chunk), text, expected,
              streamed(text, skip_words, skip_endings, chunk));
    }
  }

  // Streams the text in chunks cut anywhere; the last chunk goes through feed(), which
  // streams it too.
  static std::string streamed(std::string_view text, bool skip_words, bool skip_endings,
                              std::size_t chunk) {
    Rewriter rewriter(skip_words, skip_endings);
    std::string out;
    std::size_t at = 0;
    for (; at + chunk < text.size(); at += chunk) rewriter.stream(text.substr(at, chunk), out);
    if (at == 0) {
      rewriter.stream(text, out);
    } else {
      rewriter.feed(text.substr(at), out);
    }
    rewriter.finish(out);
    return out;
  }

  // Feeds the text as the driver feeds a long line: it arrives in chunks, and whatever
  // lies before the split point of the pending bytes is rewritten at once.
  static std::string in_pieces(std::string_view text, bool skip_words, bool skip_endings,
                               std::size_t chunk) {
    Rewriter rewriter(skip_words, skip_endings);
    std::string out;
    std::string pending;
    for (std::size_t at = 0; at < text.size(); at += chunk) {
      // What is pending holds no split point, so only the new chunk can.
      const std::size_t before = pending.size();
      pending.append(text.substr(at, chunk));
      const std::size_t in_chunk = Rewriter::split_point(std::string_view(pending).substr(before));
      const std::size_t cut = in_chunk == 0 ? 0 : before + in_chunk;
      rewriter.feed(std::string_view(pending).substr(0, cut), out);
      pending.erase(0, cut);
    }
    rewriter.feed(pending, out);
    rewriter.finish(out);
    return out;
  }

  void compare(const std::string& what, const std::string& text, const std::string& expected,
               const std::string& actual) {
    ++comparisons_;
    if (expected == actual) return;
    if (++differences_ <= 10) {
      ADD_FAILURE() << what << "\n  text:     \"" << escaped(text) << "\"\n  expected: \""
                    << escaped(expected) << "\"\n  actual:   \"" << escaped(actual) << "\"";
    }
  }

  bool each_row_;
  bool in_pieces_;
  Rewriter reused_[4] = {{false, false}, {true, false}, {false, true}, {true, true}};
  std::size_t texts_ = 0;
  std::size_t comparisons_ = 0;
  std::size_t differences_ = 0;
};

void run_all(const std::vector<std::string>& texts, const char* name, bool each_row = true,
             bool in_pieces = true) {
  if (in_pieces) {
    EXPECT_TRUE(Rewriter::can_stream())
        << test::lost("streaming", engine_plan().streaming_path) << ": texts not streamed";
  }
  Checker differential(each_row, in_pieces);
  for (const std::string& text : texts) differential.check(text);
  std::cout << "[ differential ] " << name << ": " << differential.texts() << " texts, "
            << differential.comparisons() << " comparisons, " << differential.differences()
            << " differences\n";
  EXPECT_EQ(differential.differences(), 0u);
}

// Each kernel set in turn: the processor's best would otherwise be the only one checked.
using Differential = test::KernelSets;

TEST_P(Differential, WorkedResultsAndEdges) {
  run_all({"",
           "hello",
           "Hello",
           "the other",
           "Really?",
           "you are",
           "your",
           "these",
           "thank you",
           "no love",
           "NA",
           "yoyour",
           "please",
           "Wait...",
           "Hi. Bye",
           "?",
           "a\r",
           "line\r\n",
           "you're",
           "thanks",
           "goodbye",
           "bye",
           "them they their those",
           "there",
           "this that",
           "NO",
           "Na Ne Ni No Nu NA NE NI NO NU na ne ni no nu nA"},
          "worked results and edges");
}

TEST_P(Differential, RandomTextsOfTheRulesAlphabet) {
  run_all(test::random_texts(test::rule_alphabet(), 10000, 40, 20240601), "random texts");
}

TEST_P(Differential, MatchesAcrossBlockBoundariesAmongSeparators) {
  run_all(test::boundary_texts('c'), "block boundaries among separators", false);
}

TEST_P(Differential, MatchesAcrossBlockBoundariesAmongVowels) {
  run_all(test::boundary_texts('a'), "block boundaries among vowels", false);
}

TEST_P(Differential, LongTextsAcrossStretchesAndRuns) {
  run_all(test::long_boundary_texts('c'), "long texts among separators", false, false);
  run_all(test::long_boundary_texts('a'), "long texts among vowels", false, false);
}

TEST_P(Differential, WordPatternsSideBySide) {
  run_all(test::neighbour_texts(), "word patterns side by side", false);
}

TEST_P(Differential, EveryByteValue) {
  run_all(test::single_byte_texts(), "byte values");
}

TEST_P(Differential, LongRuns) {
  run_all(test::long_texts(), "long runs");
}

// Texts longer than the Rewriter takes at once, which it cuts into parts at split points
// or streams from a part without one: split points everywhere, only at the start, one
// right at a part's end, far apart, and none at all.
TEST_P(Differential, TextsRewrittenAPartAtATime) {
  constexpr std::size_t part = 64 * 1024;
  using test::repeated_to;
  // Words and letters of the rows and spaces only: no split point.
  const std::string unsplittable = "thank you there are nanove yoyour ";
  const std::string with_a_mark_now_and_then = repeated_to("Hi, thank you, the love; ", 4000) + "!";
  run_all({repeated_to(with_a_mark_now_and_then, 3 * part + 77),
           "x" + repeated_to(unsplittable, 2 * part),
           repeated_to(unsplittable, part - 1) + "," + repeated_to(unsplittable, part + 5) + "?",
           repeated_to(repeated_to(unsplittable, part / 2 + 3) + ".", 5 * part / 2),
           repeated_to(unsplittable, 2 * part + 1)},
          "texts in parts", false, false);
}

BABYTALK_FOR_EVERY_KERNEL_SET(Differential);

// Tables nobody wrote, from fixed seeds: each table's engine, in every kernel set this
// processor runs, against std::regex_replace row after row. Each path a random table can
// take is taken by some of them, or the tables no longer try it.
TEST(DifferentialTables, RandomTablesAgreeWithTheRowsOneAfterAnother) {
  constexpr unsigned tables = 3000;
  std::size_t differences = 0;
  std::size_t checked = 0;
  std::size_t sparse_past_32 = 0;
  std::size_t fused = 0;
  std::size_t split = 0;
  std::size_t placing = 0;
  for (unsigned seed = 1; seed <= tables && differences < 3; ++seed) {
    std::mt19937 generator(seed);
    test::TableMaker maker([&](std::size_t bound) {
      return std::uniform_int_distribution<std::size_t>(0, bound - 1)(generator);
    });
    const test::RandomTables drawn = maker.make(6, 16);
    test::TableCheck check(drawn);
    if (const auto difference = check.run()) {
      ++differences;
      ADD_FAILURE() << "tables of seed " << seed << ", " << *difference;
    }
    const test::TableCheck::Paths& paths = check.paths();
    checked += paths.checked;
    sparse_past_32 += paths.sparse_words && paths.live_words > 32;
    fused += paths.fused_letters;
    split += paths.letter_stages > 1;
    placing += paths.places_endings;
  }
  for (const kernels::KernelSet set : kernels::built_kernel_sets()) {
    if (!kernels::cpu_runs(set)) {
      std::cout << "[ differential ] " << kernels::kernel_set_name(set)
                << " skipped: this CPU cannot run it\n";
    }
  }
  std::cout << "[ differential ] " << checked << " random tables: " << sparse_past_32
            << " with a sparse word pass of more than 32 rows, " << fused
            << " with one fused letter scan, " << split << " split into stages, " << placing
            << " placing the endings\n";
  EXPECT_GT(checked, tables * 9 / 10);
  EXPECT_GT(sparse_past_32, 100u);
  EXPECT_GT(fused, 100u);
  EXPECT_GT(split, 100u);
  EXPECT_GT(placing, 50u);
}

}  // namespace
}  // namespace babytalk
