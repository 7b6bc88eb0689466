#pragma once

// Internal to the engine: the rule tables compiled once into their passes, and what the
// compiled rows allow the line policy to do (rewrite lines together, cut a text, stream).

#include <array>
#include <vector>

#include "rewrite/passes/letter_scan.hpp"
#include "rewrite/passes/rule_chain.hpp"
#include "rewrite/plans/compiled_rule.hpp"
#include "rewrite/rules.hpp"

namespace babytalk {

struct Engine {
  RuleChain words{word_rules};
  RuleChain letters{letter_rules};
  MarkEndings mark_endings;
  // The letter pass can place the endings before the marks as it copies them.
  bool letters_place_endings = false;
  // Bytes that no row can match: a text falls apart at them into pieces that are
  // rewritten independently of each other.
  std::array<bool, 256> separator{};
  // No row matches a '\n' and no replacement writes one.
  bool lines_together = false;
  // Every row, in order, for a streamed text with and without the word rows.
  std::vector<const CompiledRule*> all_rows;
  std::vector<const CompiledRule*> letter_rows;
  // Every row matches a fixed number of bytes, so a text can be streamed.
  bool rows_can_stream = false;

  Engine();

  // The compiled form of a table row, or nullptr when rule is not one.
  const CompiledRule* compiled_row(const RewriteRule& rule) const;
};

// The tables compiled on first use. Inline, so that each use costs only the check that
// they are built.
inline const Engine& engine() {
  static const Engine compiled;
  return compiled;
}

}  // namespace babytalk
