// Differential fuzzing of the rewriting engine against the std::regex reference.
//
// For each input text and each combination of the two skip flags:
//   - with endings off the engine's result equals the reference's;
//   - with endings on both produce the same bytes from the same rand() seed, and the
//     result has the ending structure: the endings-off result with " " + one table
//     ending before every mark, and one more at the end unless it ends in a mark;
//   - the text fed to a Rewriter in pieces cut at split_point gives the whole result, and
//     so does the text streamed in pieces cut anywhere;
//   - a Rewriter reused for a second text behaves like a fresh one;
//   - the text's lines rewritten together, as the driver rewrites what one read brought,
//     give each line rewritten alone, with the same draws, and say where each line ends.
// Every table row on its own also matches std::regex_replace with that row. The engine
// is checked in every kernel set that the build has and the processor runs.
// Any difference prints both sides and aborts.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "reference.hpp"
#include "rewrite/buffers/padded_text.hpp"
#include "rewrite/buffers/padding.hpp"
#include "rewrite/kernels/kernel_set.hpp"
#include "rewrite/lines/rewriter.hpp"
#include "rewrite/plans/literal_search.hpp"
#include "rewrite/rewrite.hpp"
#include "rewrite/rules.hpp"

namespace {

// std::regex is slow on long texts; beyond this size the target would spend its time there.
constexpr std::size_t max_text_size = 4096;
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

// The reference compiles a row's expression on every call, which makes this target
// several times slower; std::regex_replace gives the same text with an expression
// compiled once, so each row is compiled here on first use and kept. (Built lazily:
// the tables belong to another translation unit.)
template <std::size_t rows>
std::vector<std::regex> compile_rows(const std::array<babytalk::RewriteRule, rows>& table) {
  std::vector<std::regex> expressions;
  for (const babytalk::RewriteRule& rule : table) expressions.emplace_back(rule.pattern);
  return expressions;
}

template <std::size_t rows>
std::string reference_rows(std::string text, const std::array<babytalk::RewriteRule, rows>& table,
                           const std::vector<std::regex>& expressions) {
  for (std::size_t i = 0; i < rows; ++i) {
    text = std::regex_replace(text, expressions[i], table[i].replacement);
  }
  return text;
}

const std::vector<std::regex>& word_expressions() {
  static const std::vector<std::regex> expressions = compile_rows(babytalk::word_rules);
  return expressions;
}

const std::vector<std::regex>& letter_expressions() {
  static const std::vector<std::regex> expressions = compile_rows(babytalk::letter_rules);
  return expressions;
}

// The reference's rewrite_text with the ending pass off.
std::string reference_rewrite(std::string text, bool skip_words) {
  if (!skip_words) text = reference_rows(std::move(text), babytalk::word_rules, word_expressions());
  return reference_rows(std::move(text), babytalk::letter_rules, letter_expressions());
}

std::string engine_rewrite(const std::string& text, bool skip_words, bool skip_endings) {
  std::srand(seed);
  return babytalk::rewrite_text(text, skip_words, skip_endings);
}

// Feeds the text as the driver feeds a long line: it arrives in chunks, and whatever
// lies before the split point of the pending bytes is rewritten at once.
std::string rewrite_in_pieces(std::string_view text, bool skip_words, bool skip_endings,
                              std::size_t chunk) {
  std::srand(seed);
  babytalk::Rewriter rewriter(skip_words, skip_endings);
  std::string out;
  std::string pending;
  for (std::size_t pos = 0; pos < text.size(); pos += chunk) {
    pending.append(text.substr(pos, chunk));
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

// Streams the text as the driver streams a line it cannot split: in chunks cut anywhere.
std::string rewrite_streamed(std::string_view text, bool skip_words, bool skip_endings,
                             std::size_t chunk) {
  std::srand(seed);
  babytalk::Rewriter rewriter(skip_words, skip_endings);
  std::string out;
  for (std::size_t pos = 0; pos < text.size(); pos += chunk) {
    rewriter.stream(text.substr(pos, chunk), out);
  }
  rewriter.finish(out);
  return out;
}

// The engine's results for one text against the reference's endings-off result.
void check_flags(const std::string& text, bool skip_words, const std::string& plain,
                 std::size_t chunk) {
  expect_equal(skip_words ? "rewrite_text, words and endings off" : "rewrite_text, endings off",
               text, plain, engine_rewrite(text, skip_words, true));

  const std::string with_endings = engine_rewrite(text, skip_words, false);
  // The reference's endings-on result is its ending pass over its endings-off result.
  std::srand(seed);
  expect_equal(skip_words ? "rewrite_text, words off, same seed" : "rewrite_text, same seed", text,
               babytalk::reference::add_endings(plain), with_endings);
  if (!has_ending_structure(plain, with_endings)) {
    fail("ending structure", text, plain, with_endings);
  }

  for (bool skip_endings : {true, false}) {
    const std::string whole = engine_rewrite(text, skip_words, skip_endings);
    expect_equal("Rewriter fed in pieces", text, whole,
                 rewrite_in_pieces(text, skip_words, skip_endings, chunk));
    if (babytalk::Rewriter::can_stream()) {
      expect_equal("Rewriter streamed", text, whole,
                   rewrite_streamed(text, skip_words, skip_endings, chunk));
    }
  }
}

// One Rewriter for two texts in a row, as the driver uses it for lines.
void check_reuse(const std::string& first, const std::string& second) {
  for (bool skip_endings : {true, false}) {
    babytalk::Rewriter rewriter(false, skip_endings);
    std::string out;
    std::srand(seed);
    rewriter.rewrite(first, out);
    out.clear();
    std::srand(seed);
    rewriter.rewrite(second, out);
    expect_equal("Rewriter reused for a second text", second,
                 engine_rewrite(second, false, skip_endings), out);
  }
}

// The lines of the text, with a '\n' after the last, rewritten together where they lie,
// followed by the text again as the padding.
void check_lines_together(const std::string& text) {
  if (!babytalk::Rewriter::rewrites_lines_together()) return;
  const std::string block = text + '\n';
  const std::string padded = block + text + std::string(babytalk::padding, 'e');
  const babytalk::PaddedText lines = babytalk::PaddedText::prefix_of(padded, block.size());
  for (bool skip_words : {false, true}) {
    for (bool skip_endings : {true, false}) {
      std::srand(seed);
      std::string expected;
      for (std::size_t start = 0; start < block.size();) {
        const std::size_t end = block.find('\n', start);
        expected +=
            babytalk::rewrite_text(block.substr(start, end - start), skip_words, skip_endings);
        expected += '\n';
        start = end + 1;
      }
      std::srand(seed);
      babytalk::Rewriter rewriter(skip_words, skip_endings);
      std::vector<std::size_t> line_ends;
      const std::string actual(rewriter.rewrite_lines(lines, line_ends));
      expect_equal("lines rewritten together", block, expected, actual);
      std::vector<std::size_t> newline_ends;
      for (std::size_t at = 0; at < actual.size(); ++at) {
        if (actual[at] == '\n') newline_ends.push_back(at + 1);
      }
      if (line_ends != newline_ends) {
        fail("line ends", block, std::to_string(newline_ends.size()) + " lines",
             std::to_string(line_ends.size()) + " line ends");
      }
    }
  }
}

// Each row of the table on its own, against std::regex_replace with that row.
template <std::size_t rows>
std::vector<std::string> reference_each_row(const std::string& text,
                                            const std::array<babytalk::RewriteRule, rows>& table,
                                            const std::vector<std::regex>& expressions) {
  std::vector<std::string> results;
  for (std::size_t i = 0; i < rows; ++i) {
    results.push_back(std::regex_replace(text, expressions[i], table[i].replacement));
  }
  return results;
}

template <std::size_t rows>
void check_rows(const std::string& text, const std::array<babytalk::RewriteRule, rows>& table,
                const std::vector<std::string>& expected) {
  for (std::size_t i = 0; i < rows; ++i) {
    expect_equal(table[i].pattern.c_str(), text, expected[i], babytalk::apply_rule(text, table[i]));
  }
}

// What the reference makes of one text. It is computed once, since it costs far more
// than the engine, and held against the engine in each of its kernel sets.
struct Expected {
  std::string plain;             // endings off
  std::string plain_skip_words;  // words and endings off
  std::vector<std::string> word_rows;
  std::vector<std::string> letter_rows;
};

// The engine runs the kernel set that suits the processor best; every other set that
// the processor runs is checked too.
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
  // The first byte also picks the chunk size, so pieces of every length get tried.
  const std::size_t chunk = 1 + (size == 0 ? 0 : data[0] % 64);
  const std::size_t newline = std::min(text.find('\n'), text.size());
  const std::string first_line = text.substr(0, newline);
  const std::string rest = text.substr(std::min(newline + 1, text.size()));

  const Expected expected{
      reference_rewrite(text, false),
      reference_rewrite(text, true),
      reference_each_row(text, babytalk::word_rules, word_expressions()),
      reference_each_row(text, babytalk::letter_rules, letter_expressions()),
  };
  in_each_kernel_set([&] {
    check_flags(text, false, expected.plain, chunk);
    check_flags(text, true, expected.plain_skip_words, chunk);
    check_rows(text, babytalk::word_rules, expected.word_rows);
    check_rows(text, babytalk::letter_rules, expected.letter_rows);
    check_reuse(first_line, rest);
    check_lines_together(text);
  });
  return 0;
}
