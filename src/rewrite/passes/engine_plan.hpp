#pragma once

// Internal to the rewrite engine: the word and letter tables compiled once, with what the
// engine can do with them as a whole and, where it cannot, why.

#include <array>
#include <span>
#include <vector>

#include "rewrite/passes/letter_scan.hpp"
#include "rewrite/passes/rule_chain.hpp"
#include "rewrite/plans/compiled_rule.hpp"
#include "rewrite/plans/fast_path.hpp"
#include "rewrite/rules.hpp"

namespace babytalk {

struct EnginePlan {
  EnginePlan(std::span<const RewriteRule> word_table, std::span<const RewriteRule> letter_table,
             const MarkEndings& marks);

  RuleChain words;
  RuleChain letters;
  MarkEndings mark_endings;
  // The letter pass can place the endings before the marks as it copies them.
  bool letters_place_endings = false;
  FastPath places_endings_path;
  // Bytes that no row can match: a text falls apart at them into pieces that are
  // rewritten independently of each other. Without one a text has no split point.
  std::array<bool, 256> separator{};
  FastPath split_points_path;
  // No row matches a '\n' and no replacement writes one.
  bool lines_together = false;
  FastPath lines_together_path;
  // Every row, in order, for a streamed text with and without the word rows.
  std::vector<const CompiledRule*> all_rows;
  std::vector<const CompiledRule*> letter_rows;
  bool rows_stream = false;
  FastPath streaming_path;
};

// The plan by which the engine runs the shipped tables, made on first use (it lives with
// the engine, in rewrite.cpp). A plan of edited tables for comparison takes its
// mark_endings.
const EnginePlan& engine_plan();

}  // namespace babytalk
