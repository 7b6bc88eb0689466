// Differential fuzzing of the rewriting engine.
//
// What an input text should become is worked out once, outside the engine:
//   - each row of both tables alone, and the tables row after row, by plain matchers
//     (reference_rows.cpp: a find loop for a fixed text, a byte test for a class);
//   - on a short text by std::regex_replace as well, which the plain matchers must
//     equal: std::regex costs too much on long texts, where the plain matchers, so
//     checked, stand in for it;
//   - the reference's ending pass over those results, which must have the ending
//     structure: " " + one table ending before every mark, and one more at the end
//     unless the text ends in a mark.
// Then, with each build of the engine's kernels that the machine runs:
//   - rewrite_text gives the expected text with endings off, and with them on the same
//     bytes as the reference from the same rand() seed;
//   - each table row on its own (apply_rule) gives its expected text, and so does each
//     chain run row by row (RuleChain::run_rows: its groups and dead rows, without the
//     sparse pass or the fused scan);
//   - the text fed to a Rewriter in pieces cut at split_point gives the whole result, and
//     so does the text streamed in pieces cut anywhere;
//   - a Rewriter reused for a second text behaves like a fresh one;
//   - the text's lines rewritten together, as the driver rewrites what one read brought,
//     give each line rewritten alone, with the same draws, and say where each line ends.
// Any difference prints both sides and aborts.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "reference.hpp"
#include "reference_rows.hpp"
#include "rewrite/buffers/padded_text.hpp"
#include "rewrite/buffers/padding.hpp"
#include "rewrite/kernels/kernel_set.hpp"
#include "rewrite/lines/rewriter.hpp"
#include "rewrite/passes/engine_plan.hpp"
#include "rewrite/plans/literal_search.hpp"
#include "rewrite/rewrite.hpp"
#include "rewrite/rules.hpp"

namespace {

using babytalk::RewriteRule;
using babytalk::RuleChain;

// Longer inputs are passed over: what they could show, inputs of this size show sooner.
constexpr std::size_t max_text_size = 4096;
// Up to this size a text is held against std::regex too, the size up to which the letter
// scan takes a text block by block. Longer texts it takes in stretches, which the plain
// matchers check as well as std::regex would, at a small part of its cost.
constexpr std::size_t longest_text_for_regex = 256;
constexpr unsigned seed = 12345;

void print_escaped(const char* label, std::string_view text) {
  std::fprintf(stderr, "%s (%zu bytes): \"", label, text.size());
  for (unsigned char c : text.substr(0, 512)) {
    if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\') {
      std::fputc(c, stderr);
    } else {
      std::fprintf(stderr, "\\x%02x", c);
    }
  }
  std::fprintf(stderr, "%s\"\n", text.size() > 512 ? "..." : "");
}

void fail(const char* what, std::string_view text, std::string_view expected,
          std::string_view actual) {
  std::fprintf(stderr, "MISMATCH: %s\n", what);
  print_escaped("text", text);
  print_escaped("expected", expected);
  print_escaped("actual", actual);
  std::abort();
}

void expect_equal(const char* what, std::string_view text, std::string_view expected,
                  std::string_view actual) {
  if (expected != actual) fail(what, text, expected, actual);
}

bool is_mark(char c) {
  return c == '.' || c == '!' || c == '?';
}

// Length of the table ending that starts output at pos, or 0. No ending is a prefix of
// another, so at most one can match.
std::size_t ending_at(std::string_view output, std::size_t pos) {
  for (const std::string& ending : babytalk::endings) {
    if (output.substr(pos, ending.size()) == ending) return ending.size();
  }
  return 0;
}

// Whether `with_endings` is `plain` with the endings inserted as the ending pass does.
bool has_ending_structure(std::string_view plain, std::string_view with_endings) {
  std::size_t out = 0;
  auto take_ending = [&] {
    if (out >= with_endings.size() || with_endings[out] != ' ') return false;
    std::size_t length = ending_at(with_endings, out + 1);
    out += 1 + length;
    return length != 0;
  };
  for (char c : plain) {
    if (is_mark(c) && !take_ending()) return false;
    if (out >= with_endings.size() || with_endings[out] != c) return false;
    ++out;
  }
  if ((plain.empty() || !is_mark(plain.back())) && !take_ending()) return false;
  return out == with_endings.size();
}

// What the engine should make of a text, worked out without it.
struct Expected {
  std::string words;  // the word rows
  // Endings off and on, indexed by skip_words.
  std::array<std::string, 2> plain;
  std::array<std::string, 2> with_endings;
  std::vector<std::string> word_rows;  // each row alone
  std::vector<std::string> letter_rows;
  // The reuse check: the text's first line and the rest, and what a reused Rewriter
  // makes of the rest, indexed by skip_endings.
  std::string first_line;
  std::string rest;
  std::array<std::string, 2> rest_rewritten;
  // The lines check: the lines with a '\n' after the last, the text again as the
  // padding, and each line rewritten alone, indexed by skip_words and skip_endings.
  std::string block;
  std::string padded_block;
  std::array<std::array<std::string, 2>, 2> lines_alone;
};

std::string plain_rows(std::string text, std::span<const RewriteRule> table,
                       const RuleChain& chain) {
  for (std::size_t row = 0; row < table.size(); ++row) {
    text = babytalk::fuzz::plain_apply(text, table[row], chain.rows()[row]);
  }
  return text;
}

// The word rows unless skipped, then the letter rows.
std::string plain_rewrite(const std::string& text, bool skip_words) {
  const babytalk::EnginePlan& plan = babytalk::engine_plan();
  const std::string words = skip_words ? text : plain_rows(text, babytalk::word_rules, plan.words);
  return plain_rows(words, babytalk::letter_rules, plan.letters);
}

std::vector<std::string> plain_each_row(const std::string& text, std::span<const RewriteRule> table,
                                        const RuleChain& chain) {
  std::vector<std::string> results;
  for (std::size_t row = 0; row < table.size(); ++row) {
    results.push_back(babytalk::fuzz::plain_apply(text, table[row], chain.rows()[row]));
  }
  return results;
}

void expect_rows_equal(const std::string& text, std::span<const RewriteRule> table,
                       const std::vector<std::string>& expected,
                       const std::vector<std::string>& actual) {
  for (std::size_t row = 0; row < table.size(); ++row) {
    expect_equal(table[row].pattern.c_str(), text, expected[row], actual[row]);
  }
}

// The plain matchers against std::regex_replace, row by row and row after row.
void check_plain_matchers(const std::string& text, const Expected& plain) {
  using babytalk::fuzz::regex_each_row;
  using babytalk::fuzz::regex_rows;
  expect_rows_equal(text, babytalk::word_rules, regex_each_row(text, babytalk::word_rules),
                    plain.word_rows);
  expect_rows_equal(text, babytalk::letter_rules, regex_each_row(text, babytalk::letter_rules),
                    plain.letter_rows);
  const std::string words = regex_rows(text, babytalk::word_rules);
  expect_equal("plain matchers, word rows", text, words, plain.words);
  expect_equal("plain matchers, word and letter rows", text,
               regex_rows(words, babytalk::letter_rules), plain.plain[0]);
  expect_equal("plain matchers, letter rows", text, regex_rows(text, babytalk::letter_rules),
               plain.plain[1]);
}

// Seeds rand() where the endings draw from it: with the endings off nothing draws, and
// seeding costs as much as a short text's rewrite.
void seed_draws(bool skip_endings) {
  if (!skip_endings) std::srand(seed);
}

// The reference's ending pass over a text the rows have rewritten, from the seed.
std::string with_reference_endings(const std::string& plain) {
  std::srand(seed);
  return babytalk::reference::add_endings(plain);
}

void expect_reuse_and_lines(const std::string& text, Expected& expected);

Expected expected_of(const std::string& text) {
  const babytalk::EnginePlan& plan = babytalk::engine_plan();
  Expected expected;
  expected.word_rows = plain_each_row(text, babytalk::word_rules, plan.words);
  expected.letter_rows = plain_each_row(text, babytalk::letter_rules, plan.letters);
  expected.words = plain_rows(text, babytalk::word_rules, plan.words);
  expected.plain[0] = plain_rows(expected.words, babytalk::letter_rules, plan.letters);
  expected.plain[1] = plain_rows(text, babytalk::letter_rules, plan.letters);
  if (text.size() <= longest_text_for_regex) check_plain_matchers(text, expected);
  for (const bool skip_words : {false, true}) {
    const std::string& plain = expected.plain[skip_words];
    expected.with_endings[skip_words] = with_reference_endings(plain);
    if (!has_ending_structure(plain, expected.with_endings[skip_words])) {
      fail("ending structure", text, plain, expected.with_endings[skip_words]);
    }
  }
  expect_reuse_and_lines(text, expected);
  return expected;
}

// Where a text is cut to be fed or streamed in pieces: the first piece as long as the
// input's first byte picks (1 to 64), so that pieces of every length get tried, and
// each one after it twice as long as the one before, so that short and long pieces
// follow each other in one text, and a long text costs a few pieces, not a hundred.
std::vector<std::string_view> pieces_of(std::string_view text, std::size_t first) {
  std::vector<std::string_view> pieces;
  for (std::size_t at = 0, size = first; at < text.size(); at += size, size *= 2) {
    pieces.push_back(text.substr(at, size));
  }
  return pieces;
}

// Feeds the text as the driver feeds a long line: it arrives in pieces, and whatever
// lies before the split point of the pending bytes is rewritten at once.
std::string rewrite_in_pieces(std::span<const std::string_view> pieces, bool skip_words,
                              bool skip_endings) {
  seed_draws(skip_endings);
  babytalk::Rewriter rewriter(skip_words, skip_endings);
  std::string out;
  std::string pending;
  for (const std::string_view piece : pieces) {
    pending.append(piece);
    std::size_t cut = babytalk::Rewriter::split_point(pending);
    if (cut > pending.size()) {
      fail("split_point beyond the text", pending, std::to_string(pending.size()),
           std::to_string(cut));
    }
    rewriter.feed(std::string_view(pending).substr(0, cut), out);
    pending.erase(0, cut);
  }
  rewriter.feed(pending, out);
  rewriter.finish(out);
  return out;
}

// Streams the text as the driver streams a line it cannot split: in pieces cut anywhere.
std::string rewrite_streamed(std::span<const std::string_view> pieces, bool skip_words,
                             bool skip_endings) {
  seed_draws(skip_endings);
  babytalk::Rewriter rewriter(skip_words, skip_endings);
  std::string out;
  for (const std::string_view piece : pieces) rewriter.stream(piece, out);
  rewriter.finish(out);
  return out;
}

const std::string& expected_result(const Expected& expected, bool skip_words, bool skip_endings) {
  return skip_endings ? expected.plain[skip_words] : expected.with_endings[skip_words];
}

// rewrite_text against the expected, for each pair of flags.
void check_whole_text(const std::string& text, const Expected& expected) {
  for (const bool skip_words : {false, true}) {
    for (const bool skip_endings : {true, false}) {
      seed_draws(skip_endings);
      expect_equal(skip_endings ? "rewrite_text, endings off" : "rewrite_text, same seed", text,
                   expected_result(expected, skip_words, skip_endings),
                   babytalk::rewrite_text(text, skip_words, skip_endings));
    }
  }
}

// The text fed in pieces and streamed gives the whole text's result, for each pair of
// flags.
void check_pieces(const std::string& text, const Expected& expected,
                  std::span<const std::string_view> pieces) {
  for (const bool skip_words : {false, true}) {
    for (const bool skip_endings : {true, false}) {
      const std::string& whole = expected_result(expected, skip_words, skip_endings);
      expect_equal("Rewriter fed in pieces", text, whole,
                   rewrite_in_pieces(pieces, skip_words, skip_endings));
      if (babytalk::Rewriter::can_stream()) {
        expect_equal("Rewriter streamed", text, whole,
                     rewrite_streamed(pieces, skip_words, skip_endings));
      }
    }
  }
}

// Each row of table alone against its expected text.
void check_each_row(const std::string& text, std::span<const RewriteRule> table,
                    const std::vector<std::string>& expected) {
  for (std::size_t row = 0; row < table.size(); ++row) {
    expect_equal(table[row].pattern.c_str(), text, expected[row],
                 babytalk::apply_rule(text, table[row]));
  }
}

// Each row alone, and each chain row by row.
void check_rows(const std::string& text, const Expected& expected) {
  check_each_row(text, babytalk::word_rules, expected.word_rows);
  check_each_row(text, babytalk::letter_rules, expected.letter_rows);

  const babytalk::EnginePlan& plan = babytalk::engine_plan();
  std::string first;
  std::string second;
  const auto row_by_row = [&](const RuleChain& chain, const std::string& input) {
    return chain.run_rows(babytalk::padded_copy(input, first), {first, second});
  };
  expect_equal("word rows one by one", text, expected.words, row_by_row(plan.words, text));
  expect_equal("letter rows one by one", text, expected.plain[1], row_by_row(plan.letters, text));
}

// The lines of text, without their '\n's.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  for (std::size_t start = 0;;) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    lines.push_back(text.substr(start, end - start));
    if (end == text.size()) return lines;
    start = end + 1;
  }
}

// The lines of the text rewritten alone, each followed by '\n', with the draws of one
// rand() seeded once.
std::string each_line_alone(const std::string& rewritten, bool skip_endings) {
  std::srand(seed);
  std::string each_alone;
  for (const std::string& line : lines_of(rewritten)) {
    each_alone += skip_endings ? line : babytalk::reference::add_endings(line);
    each_alone += '\n';
  }
  return each_alone;
}

// What check_reuse and check_lines_together expect: none of it depends on the kernels.
void expect_reuse_and_lines(const std::string& text, Expected& expected) {
  const std::size_t newline = std::min(text.find('\n'), text.size());
  expected.first_line = text.substr(0, newline);
  expected.rest = text.substr(std::min(newline + 1, text.size()));
  // Where no row matches or writes a '\n', the rewrite of the rest of the text is the rest
  // of the text's rewrite.
  const std::string& rewritten = expected.plain[0];
  const std::string rest_plain =
      !babytalk::Rewriter::rewrites_lines_together() ? plain_rewrite(expected.rest, false)
      : newline == text.size()                       ? std::string()
                                                     : rewritten.substr(rewritten.find('\n') + 1);
  expected.rest_rewritten[false] = with_reference_endings(rest_plain);
  expected.rest_rewritten[true] = rest_plain;
  if (!babytalk::Rewriter::rewrites_lines_together()) return;
  expected.block = text + '\n';
  expected.padded_block = expected.block + text + std::string(babytalk::padding, 'e');
  for (const bool skip_words : {false, true}) {
    // No row matches or writes a '\n', so each line's rewrite is the line of the text's.
    for (const bool skip_endings : {true, false}) {
      expected.lines_alone[skip_words][skip_endings] =
          each_line_alone(expected.plain[skip_words], skip_endings);
    }
  }
}

// One Rewriter for two texts in a row, as the driver uses it for lines: the first line,
// then the rest of the text.
void check_reuse(const Expected& expected) {
  std::string out;
  for (const bool skip_endings : {true, false}) {
    babytalk::Rewriter rewriter(false, skip_endings);
    out.clear();
    seed_draws(skip_endings);
    rewriter.rewrite(expected.first_line, out);
    out.clear();
    seed_draws(skip_endings);
    rewriter.rewrite(expected.rest, out);
    expect_equal("Rewriter reused for a second text", expected.rest,
                 expected.rest_rewritten[skip_endings], out);
  }
}

// Where the '\n's of text lie, each as the offset just after it.
void newline_ends_of(std::string_view text, std::vector<std::size_t>& ends) {
  ends.clear();
  for (std::size_t at = text.find('\n'); at != std::string_view::npos;
       at = text.find('\n', at + 1)) {
    ends.push_back(at + 1);
  }
}

// The lines of the text, with a '\n' after the last, rewritten together where they lie,
// followed by the text again as the padding.
void check_lines_together(const Expected& expected) {
  if (!babytalk::Rewriter::rewrites_lines_together()) return;
  const babytalk::PaddedText lines =
      babytalk::PaddedText::prefix_of(expected.padded_block, expected.block.size());
  std::vector<std::size_t> line_ends;
  std::vector<std::size_t> newline_ends;
  for (const bool skip_words : {false, true}) {
    for (const bool skip_endings : {true, false}) {
      seed_draws(skip_endings);
      babytalk::Rewriter rewriter(skip_words, skip_endings);
      const std::string_view actual = rewriter.rewrite_lines(lines, line_ends);
      expect_equal("lines rewritten together", expected.block,
                   expected.lines_alone[skip_words][skip_endings], actual);
      newline_ends_of(actual, newline_ends);
      if (line_ends != newline_ends) {
        fail("line ends", expected.block, std::to_string(newline_ends.size()) + " lines",
             std::to_string(line_ends.size()) + " line ends");
      }
    }
  }
}

// Runs check once in each kernel set that the build has and the processor runs. Each run
// is held against the same expected results, worked out once, so the sets are held
// against each other as well.
template <typename Check>
void in_each_kernel_set(const Check& check) {
  namespace kernels = babytalk::kernels;
  const kernels::KernelSet best = kernels::active_kernel_set();
  for (const kernels::KernelSet set : kernels::built_kernel_sets()) {
    if (!kernels::cpu_runs(set)) continue;
    kernels::select_kernel_set(set);
    check();
  }
  kernels::select_kernel_set(best);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > max_text_size) return -1;
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::vector<std::string_view> pieces = pieces_of(text, 1 + (size == 0 ? 0 : data[0] % 64));
  const Expected expected = expected_of(text);
  in_each_kernel_set([&] {
    // What the kernels scan: the whole text, each row alone, each chain row by row.
    check_whole_text(text, expected);
    check_rows(text, expected);
    // How a text is cut and put back together: in pieces, streamed, reused, with lines.
    check_pieces(text, expected, pieces);
    check_reuse(expected);
    check_lines_together(expected);
  });
  return 0;
}
