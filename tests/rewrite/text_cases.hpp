#pragma once

// Texts that exercise the rewrite rules: random texts glued from the bytes and words the
// rules touch, and texts that put a match across every block boundary of the engine.

#include <algorithm>
#include <cstddef>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "rewrite/rules.hpp"

namespace babytalk::test {

// `unit` again and again, cut to `size` bytes, the last of them `last`.
inline std::string repeated_to(std::string_view unit, std::size_t size,
                               std::string_view last = {}) {
  std::string text;
  text.reserve(size);
  while (text.size() < size) text += unit;
  text.resize(size - last.size());
  return text += last;
}

// Pieces that rules match, nearly match or build matches from when glued together.
inline std::vector<std::string> rule_alphabet() {
  std::vector<std::string> pieces = {
      "r",
      "l",
      "R",
      "L",
      "n",
      "N",
      "a",
      "e",
      "i",
      "o",
      "u",
      "A",
      "E",
      "I",
      "O",
      "U",
      "v",
      "ove",
      "ov",
      "nove",
      "Nove",
      "yoyou",
      "yoyour",
      "thethe",
      "goodbyebye",
      "hellothere",
      "thank",
      "you",
      "are",
      ".",
      "!",
      "?",
      " ",
      "  ",
      "\r",
      "\n",
      std::string(1, '\0'),
      "\x80",
      "\xff",
      "\xc3\xa9",
      "x",
      "'",
      "w",
      "y",
      "t",
      "h",
      "dat",
      "da",
  };
  for (const auto& rule : word_rules) {
    for (std::size_t length = 1; length <= rule.pattern.size(); ++length) {
      pieces.push_back(rule.pattern.substr(0, length));
    }
  }
  return pieces;
}

// `count` texts of up to `max_pieces` pieces of `alphabet`, the same on every run.
inline std::vector<std::string> random_texts(const std::vector<std::string>& alphabet,
                                             std::size_t count, std::size_t max_pieces,
                                             unsigned seed) {
  std::mt19937 generator(seed);
  std::uniform_int_distribution<std::size_t> length(0, max_pieces);
  std::uniform_int_distribution<std::size_t> piece(0, alphabet.size() - 1);
  std::vector<std::string> texts;
  texts.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    std::string text;
    for (std::size_t n = length(generator); n > 0; --n) text += alphabet[piece(generator)];
    texts.push_back(std::move(text));
  }
  return texts;
}

// Texts of every length from 0 to 70 around the 16-, 32- and 64-byte blocks, each with a
// short match written at every position (so also across every block edge), on a filler
// byte: one that no rule looks at, or one that rules partly match.
inline std::vector<std::string> boundary_texts(char filler) {
  const std::string matches[] = {"ove", "Na", "nA", "r", "the", "hello", ".", "thank you"};
  std::vector<std::string> texts;
  for (std::size_t length = 0; length <= 70; ++length) {
    texts.emplace_back(length, filler);
    for (const std::string& match : matches) {
      for (std::size_t at = 0; at + match.size() <= length; ++at) {
        std::string text(length, filler);
        text.replace(at, match.size(), match);
        texts.push_back(std::move(text));
      }
    }
  }
  return texts;
}

// Texts longer than the engine scans block by block, on a filler byte: one short match
// across each edge of the 4096-byte stretches that the letter pass takes at a time, and
// one match after another at spacings around the 32-byte blocks and the 128-byte runs
// that are copied in a fixed number of blocks. The first spacings make dense stretches,
// the last sparse ones, and one text has both.
inline std::vector<std::string> long_boundary_texts(char filler) {
  const std::string matches[] = {"ove", "Na", "nA", "na", "r", "the"};
  std::vector<std::string> texts;
  for (const std::string& match : matches) {
    for (std::size_t edge : {std::size_t{4096}, std::size_t{8192}}) {
      for (std::size_t at = edge - match.size() - 1; at <= edge + 1; ++at) {
        std::string text(edge + 300, filler);
        text.replace(at, match.size(), match);
        texts.push_back(std::move(text));
      }
    }
    std::string mixed;
    for (std::size_t gap : {0, 1, 31, 32, 33, 126, 127, 128, 129, 300}) {
      std::string text;
      while (text.size() < 9000) text += match + std::string(gap, filler);
      mixed += text.substr(0, 4500);
      texts.push_back(std::move(text));
    }
    texts.push_back(std::move(mixed));
    // The match right after the last separator, where a long text is cut to be rewritten
    // where it lies, with bytes of the patterns after it that a pass must not read as
    // part of what comes before the cut.
    texts.push_back(std::string(4100, 'c') + match + std::string(300, 'a'));
    texts.push_back(std::string(4100, 'c') + match + "n" + std::string(300, 'a'));
  }
  return texts;
}

// Every ordered pair of word patterns side by side: glued, apart, and sharing the longest
// overlap they have; each at offsets that put the join on both sides of a block edge.
// Rows that share a scan meet here in every order their texts allow.
inline std::vector<std::string> neighbour_texts() {
  std::vector<std::string> texts;
  for (const auto& first : word_rules) {
    for (const auto& second : word_rules) {
      const std::string& p = first.pattern;
      const std::string& q = second.pattern;
      std::vector<std::string> joined = {p + q, p + " " + q};
      for (std::size_t k = std::min(p.size(), q.size()) - 1; k > 0; --k) {
        if (p.compare(p.size() - k, k, q, 0, k) == 0) {
          joined.push_back(p + q.substr(k));
          break;
        }
      }
      for (const std::string& text : joined) {
        for (std::size_t offset :
             {std::size_t{0}, std::size_t{14}, std::size_t{30}, std::size_t{60}}) {
          texts.push_back(std::string(offset, 'c') + text + "cc");
        }
      }
    }
  }
  return texts;
}

// Every byte value alone, and among bytes that rules look at before and after it.
inline std::vector<std::string> single_byte_texts() {
  std::vector<std::string> texts;
  for (int value = 0; value < 256; ++value) {
    const std::string byte(1, static_cast<char>(value));
    texts.push_back(byte);
    texts.push_back("n" + byte + "a ov" + byte + "e N" + byte + "A th" + byte + "e " + byte);
    texts.push_back(byte + "hello" + byte + "you are" + byte + "nove" + byte);
  }
  return texts;
}

// Long runs of one letter, of one match or of marks, runs around 128 bytes between marks,
// and long texts glued from the alphabet.
inline std::vector<std::string> long_texts() {
  auto repeat = [](const std::string& piece, std::size_t times) {
    std::string text;
    for (std::size_t i = 0; i < times; ++i) text += piece;
    return text;
  };
  std::vector<std::string> texts = {
      std::string(10000, 'n') + "a",
      std::string(10000, 'N') + "A",
      std::string(5000, 'n'),
      repeat("ov", 3000) + "e",
      repeat("ove", 3000),
      repeat("the", 3000),
      repeat("yo", 3000) + "u",
      repeat("hello", 1000),
      repeat("na", 4000),
      repeat("nonononove rrllRRLLNANE the you are hello...", 200),
      std::string(5000, '.'),
      repeat("a!", 4500),
      repeat("?" + std::string(15, 'r'), 600),
      std::string(300, 'x') + "." + std::string(127, 'y') + "!" + std::string(128, 'z') + "?" +
          std::string(129, 'w') + ".",
  };
  for (std::string& text : random_texts(rule_alphabet(), 20, 2000, 99)) {
    texts.push_back(std::move(text));
  }
  return texts;
}

}  // namespace babytalk::test
