#pragma once

// Tables nobody wrote by hand: a word table of up to 64 literal rows and a letter table
// of up to 16 rows of every parsed shape, drawn from a seed (differential_test.cpp) or
// from a fuzzer's input (fuzz/fuzz_tables.cpp), with texts made of their pieces; and the
// check of a table's engine against std::regex_replace, row after row, in every kernel
// set the processor runs.

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <optional>
#include <regex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "rewrite/buffers/padding.hpp"
#include "rewrite/kernels/kernel_set.hpp"
#include "rewrite/kernels/kernel_table.hpp"
#include "rewrite/passes/ending_pass.hpp"
#include "rewrite/passes/engine_plan.hpp"
#include "rewrite/rules.hpp"

namespace babytalk::test {

// A number below its bound: from a seeded generator, or the next bytes of an input.
using Draw = std::function<std::size_t(std::size_t bound)>;

// Two tables and the texts to try them on.
struct RandomTables {
  std::vector<RewriteRule> words;
  std::vector<RewriteRule> letters;
  std::vector<std::string> texts;
};

class TableMaker {
 public:
  explicit TableMaker(Draw draw) : draw_(std::move(draw)) {}

  // Each table, one time in eight, is left empty. `texts` texts of up to `longest` pieces,
  // and now and then a long one.
  RandomTables make(std::size_t texts, std::size_t longest) {
    RandomTables tables;
    pieces_ = {" ", "\n", "."};
    const std::size_t word_rows = chance(8) ? 0 : 1 + draw_(chance(3) ? 64 : 12);
    for (std::size_t k = 0; k < word_rows; ++k) tables.words.push_back(word_row());
    const std::size_t letter_rows = chance(8) ? 0 : 1 + draw_(16);
    for (std::size_t k = 0; k < letter_rows; ++k) tables.letters.push_back(letter_row());
    for (std::size_t k = 0; k < texts; ++k) tables.texts.push_back(text(draw_(longest + 1)));
    // Now and then a text that the letter scan takes in stretches, or past one.
    if (chance(4)) tables.texts.push_back(text(chance(4) ? 1200 : 80));
    return tables;
  }

 private:
  // The bytes rows are made of: few, so that the rows meet each other often, with some
  // that a pattern must escape and a range can span.
  static constexpr std::string_view alphabet = "abehnortuvyNRLAO09 .-]\\$(";

  bool chance(std::size_t one_in) { return draw_(one_in) == 0; }

  std::string text(std::size_t pieces) {
    std::string made;
    for (; pieces > 0; --pieces) made += pieces_[draw_(pieces_.size())];
    return made;
  }
  char byte() { return alphabet[draw_(alphabet.size())]; }

  // A byte as a pattern writes it: plainly, or escaped where it must be or at random.
  std::string written(char c, bool in_bracket) {
    const std::string_view special = in_bracket ? "]\\[^-" : "^$\\.*+?()[]{}|-";
    if (chance(12)) {
      static constexpr char digits[] = "0123456789abcdef";
      const auto b = static_cast<unsigned char>(c);
      return std::string("\\x") + digits[b >> 4] + digits[b & 15];
    }
    if (special.find(c) != std::string_view::npos || chance(10)) {
      if (c == ' ' || (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z')) {
        return std::string(1, c);
      }
      return std::string("\\") + c;
    }
    return std::string(1, c);
  }

  std::string literal(std::size_t size, std::string& pattern) {
    std::string bytes;
    for (std::size_t k = 0; k < size; ++k) {
      bytes += byte();
      pattern += written(bytes.back(), false);
    }
    pieces_.push_back(bytes);
    return bytes;
  }

  // Single bytes separated by '|'; its bytes go to `bytes`.
  std::string alternatives(std::string& bytes) {
    std::string written_bytes;
    for (std::size_t n = 1 + draw_(4); n > 0; --n) {
      bytes += byte();
      written_bytes += (written_bytes.empty() ? "" : "|") + written(bytes.back(), false);
    }
    return written_bytes;
  }

  // A bracket of single bytes and ranges of printable ASCII.
  std::string bracket(std::string& bytes) {
    std::string written_bytes = "[";
    for (std::size_t n = 1 + draw_(3); n > 0; --n) {
      if (chance(2)) {
        const auto low = static_cast<unsigned char>(byte());
        const auto high = static_cast<unsigned char>(std::min<std::size_t>(0x7e, low + draw_(26)));
        written_bytes +=
            written(static_cast<char>(low), true) + "-" + written(static_cast<char>(high), true);
        for (unsigned b = low; b <= high; ++b) bytes += static_cast<char>(b);
      } else {
        bytes += byte();
        written_bytes += written(bytes.back(), true);
      }
    }
    return written_bytes + "]";
  }

  // A class of single bytes, as the whole pattern or as a captured group.
  std::string byte_class(std::string& bytes, bool captured) {
    const bool as_bracket = chance(2);
    if (captured) return "(" + (as_bracket ? bracket(bytes) : alternatives(bytes)) + ")";
    return as_bracket ? bracket(bytes) : "(?:" + alternatives(bytes) + ")";
  }

  std::string fixed_text(std::size_t longest) {
    std::string text;
    for (std::size_t n = draw_(longest + 1); n > 0; --n) {
      text += byte();
      if (text.back() == '$') text += '$';
    }
    pieces_.push_back(text);
    return text;
  }

  RewriteRule word_row() {
    RewriteRule row;
    literal(1 + draw_(5), row.pattern);
    // Now and then a deletion, which the sparse pass does not take.
    row.replacement = chance(128) ? std::string() : fixed_text(5);
    if (row.replacement.empty() && !chance(128)) row.replacement = "x";
    return row;
  }

  // The replacement of a row that captures: the shapes the fused scan takes most often,
  // and any other.
  std::string capture_format(const std::string& prefix) {
    switch (draw_(5)) {
      case 0:
      case 1:
        return prefix + fixed_text(2) + "$1";
      case 2:
        return fixed_text(2) + "$1";
      case 3:
        return "$1" + fixed_text(1) + "$&";
      default:
        return fixed_text(3);
    }
  }

  RewriteRule letter_row() {
    RewriteRule row;
    switch (draw_(9)) {
      case 0:
      case 1: {  // a byte map
        std::string bytes;
        if (chance(3)) {
          bytes += byte();
          row.pattern = written(bytes.back(), false);
        } else {
          row.pattern = byte_class(bytes, false);
        }
        for (const char c : bytes) pieces_.emplace_back(1, c);
        row.replacement = std::string(1, byte());
        if (row.replacement == "$") row.replacement = "$$";
        return row;
      }
      case 2: {  // a class to anything
        std::string bytes;
        row.pattern = byte_class(bytes, false);
        for (const char c : bytes) pieces_.emplace_back(1, c);
        row.replacement = chance(2) ? "$&" + fixed_text(2) : fixed_text(2);
        return row;
      }
      case 3:
      case 4:  // a literal
        literal(1 + draw_(4), row.pattern);
        row.replacement = fixed_text(3);
        return row;
      case 5:
      case 6:
      case 7: {  // a literal, then a captured class
        const std::string prefix = literal(1 + (chance(3) ? draw_(2) : 0), row.pattern);
        std::string bytes;
        row.pattern += byte_class(bytes, true);
        for (const char c : bytes) pieces_.push_back(prefix + c);
        row.replacement = capture_format(prefix);
        return row;
      }
      default: {  // a pattern of no parsed shape, on std::regex
        static constexpr const char* others[] = {"a+", "\\bth", "[^a]e", "n.", "(?:ab|e)"};
        row.pattern = others[draw_(std::size(others))];
        row.replacement = fixed_text(2);
        return row;
      }
    }
  }

  Draw draw_;
  std::vector<std::string> pieces_;
};

// The engine of the tables against std::regex_replace, row after row: each chain and
// each row alone, and the letter chain with the endings placed where it places them, in
// every kernel set this processor runs. Returns the first difference, described, or
// nothing. Tables std::regex refuses are passed over.
class TableCheck {
 public:
  // Which paths the tables' engine took, so that a test can tell that each was tried.
  struct Paths {
    bool checked = false;
    bool sparse_words = false;
    std::size_t live_words = 0;
    bool fused_letters = false;
    std::size_t letter_stages = 0;
    bool places_endings = false;
  };

  explicit TableCheck(const RandomTables& tables) : tables_(tables) {}

  const Paths& paths() const { return paths_; }

  std::optional<std::string> run() {
    std::vector<std::regex> word_patterns;
    std::vector<std::regex> letter_patterns;
    try {
      for (const RewriteRule& row : tables_.words) word_patterns.emplace_back(row.pattern);
      for (const RewriteRule& row : tables_.letters) letter_patterns.emplace_back(row.pattern);
    } catch (const std::regex_error&) {
      return std::nullopt;
    }
    const EnginePlan plan(tables_.words, tables_.letters, engine_plan().mark_endings);
    paths_.checked = true;
    paths_.sparse_words = plan.words.sparse();
    for (std::size_t row = 0; row < plan.words.rows().size(); ++row) {
      paths_.live_words += !plan.words.dead_rows()[row];
    }
    paths_.fused_letters = plan.letters.fused();
    paths_.letter_stages = plan.letters.stages().size();
    paths_.places_endings = plan.letters_place_endings;
    const kernels::KernelSet previous = kernels::active_kernel_set();
    std::optional<std::string> difference;
    for (const std::string& text : tables_.texts) {
      Expected expected;
      const auto words = reference(text, tables_.words, word_patterns, expected.word_rows);
      const auto letters = reference(text, tables_.letters, letter_patterns, expected.letter_rows);
      // Rows that each multiply the text grow it past what is worth comparing.
      if (!words || !letters) continue;
      expected.words = *words;
      expected.letters = *letters;
      for (const kernels::KernelSet set : kernels::built_kernel_sets()) {
        if (!kernels::cpu_runs(set)) continue;
        kernels::select_kernel_set(set);
        difference = compare(plan, text, expected);
        if (difference) {
          *difference = std::string(kernels::kernel_set_name(set)) + ": " + *difference;
          break;
        }
      }
      if (difference) break;
    }
    kernels::select_kernel_set(previous);
    if (difference) *difference += "\n" + describe();
    return difference;
  }

  // The tables, as rows to paste into a test.
  std::string describe() const {
    std::string out = "word rows:\n";
    for (const RewriteRule& row : tables_.words)
      out += "  " + row.pattern + "\t" + row.replacement + "\n";
    out += "letter rows:\n";
    for (const RewriteRule& row : tables_.letters) {
      out += "  " + row.pattern + "\t" + row.replacement + "\n";
    }
    return out;
  }

 private:
  struct Expected {
    std::string words;
    std::string letters;
    // Each row alone, on the text.
    std::vector<std::string> word_rows;
    std::vector<std::string> letter_rows;
  };

  // The rows after one another, and each alone; nothing once the text grows past
  // longest_result.
  static std::optional<std::string> reference(const std::string& text,
                                              std::span<const RewriteRule> table,
                                              const std::vector<std::regex>& patterns,
                                              std::vector<std::string>& alone) {
    constexpr std::size_t longest_result = 1 << 16;
    std::string result = text;
    for (std::size_t row = 0; row < table.size(); ++row) {
      alone.push_back(std::regex_replace(text, patterns[row], table[row].replacement));
      result = std::regex_replace(result, patterns[row], table[row].replacement);
      if (result.size() > longest_result) return std::nullopt;
    }
    return result;
  }

  // The text with an ending before each mark, drawn from rand() as the engine draws them.
  static std::string with_mark_endings(const std::string& text) {
    std::string out;
    for (const char c : text) {
      if (c == '.' || c == '!' || c == '?') out += random_spaced_ending();
      out += c;
    }
    return out;
  }

  static std::string run(const RuleChain& chain, const std::string& text,
                         const MarkEndings* endings = nullptr) {
    std::string first;
    std::string second;
    const std::string_view padded = padded_copy(text, first);
    return std::string(endings ? chain.run(padded, {first, second}, *endings)
                               : chain.run(padded, {first, second}));
  }

  static std::optional<std::string> differs(const std::string& what, const std::string& text,
                                            const std::string& expected,
                                            const std::string& actual) {
    if (expected == actual) return std::nullopt;
    return what + "\n  text:     \"" + text + "\"\n  expected: \"" + expected +
           "\"\n  actual:   \"" + actual + "\"";
  }

  static std::optional<std::string> rows_alone(const RuleChain& chain, const char* table,
                                               const std::string& text,
                                               const std::vector<std::string>& expected) {
    std::string padded;
    std::string out;
    for (std::size_t row = 0; row < expected.size(); ++row) {
      std::size_t size = 0;
      const std::string_view in = padded_copy(text, padded);
      const std::string actual =
          chain.rows()[row].apply(in, out, size) ? out.substr(0, size) : text;
      if (auto d = differs(std::string(table) + " row " + std::to_string(row + 1) + " alone", text,
                           expected[row], actual)) {
        return d;
      }
    }
    return std::nullopt;
  }

  std::optional<std::string> compare(const EnginePlan& plan, const std::string& text,
                                     const Expected& expected) const {
    if (auto d = differs("word chain", text, expected.words, run(plan.words, text))) return d;
    if (auto d = differs("letter chain", text, expected.letters, run(plan.letters, text))) {
      return d;
    }
    if (plan.letters_place_endings) {
      std::srand(12345);
      const std::string placed = with_mark_endings(expected.letters);
      std::srand(12345);
      if (auto d = differs("letter chain placing the endings", text, placed,
                           run(plan.letters, text, &plan.mark_endings))) {
        return d;
      }
    }
    if (auto d = rows_alone(plan.words, "word", text, expected.word_rows)) return d;
    return rows_alone(plan.letters, "letter", text, expected.letter_rows);
  }

  const RandomTables& tables_;
  Paths paths_;
};

}  // namespace babytalk::test
