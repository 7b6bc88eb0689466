#pragma once

#include <random>
#include <string>
#include <vector>

#include "rewrite/passes/rule_chain.hpp"

namespace babytalk::test {

// A chain run as the passes run it: on a padded copy, with two scratch buffers.
inline std::string run_chain(const RuleChain& chain, const std::string& text) {
  std::string first;
  std::string second;
  return std::string(chain.run(padded_copy(text, first), {first, second}));
}

// Texts from a small alphabet, so that the patterns of a made-up table meet often.
inline std::vector<std::string> texts_over(const std::vector<std::string>& pieces,
                                           std::size_t count, unsigned seed) {
  std::mt19937 generator(seed);
  std::uniform_int_distribution<std::size_t> length(0, 24);
  std::uniform_int_distribution<std::size_t> piece(0, pieces.size() - 1);
  std::vector<std::string> texts;
  for (std::size_t i = 0; i < count; ++i) {
    std::string text;
    for (std::size_t n = length(generator); n > 0; --n) text += pieces[piece(generator)];
    texts.push_back(std::move(text));
  }
  return texts;
}

}  // namespace babytalk::test
