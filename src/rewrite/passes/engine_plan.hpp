#pragma once

// Internal to the rewrite engine: the word and letter tables compiled once, with what the
// engine can do with them as a whole and, where it cannot, why.
// Tested by: tests/rewrite/engine_plan_test.cpp, the PlanPrinter tests of
// tests/rewrite/CMakeLists.txt; fuzz/fuzz_rewrite.cpp.

#include <array>
#include <span>
#include <utility>
#include <vector>

#include "rewrite/passes/letter_scan.hpp"
#include "rewrite/passes/rule_chain.hpp"
#include "rewrite/plans/compiled_rule.hpp"
#include "rewrite/plans/fast_path.hpp"
#include "rewrite/rules.hpp"

namespace babytalk {

// What an EnginePlan is made of (see below).
struct EnginePlanData {
  RuleChain words;
  RuleChain letters;
  MarkEndings mark_endings;
  // The letter pass can place the endings before the marks as it copies them.
  bool letters_place_endings = false;
  // Bytes that no row can match: a text falls apart at them into pieces that are
  // rewritten independently of each other. Without one a text has no split point.
  std::array<bool, 256> separator{};
  // No row matches a '\n' and no replacement writes one.
  bool lines_together = false;
  // Every live row, in order, for a streamed text with and without the word rows.
  PlanVector<const CompiledRule*> all_rows{};
  PlanVector<const CompiledRule*> letter_rows{};
  // Every row matches a fixed number of bytes, so a text can be streamed.
  bool rows_can_stream = false;

  // Why each of the four facts above holds or not.
  FastPath places_endings_path{};
  FastPath split_points_path{};
  FastPath lines_together_path{};
  FastPath streaming_path{};
};

struct EnginePlan : EnginePlanData {
  EnginePlan(std::span<const RewriteRule> word_table, std::span<const RewriteRule> letter_table,
             const MarkEndings& marks);
  // A plan compiled by the build into the program.
  constexpr EnginePlan(Borrow, EnginePlanData data) : EnginePlanData(std::move(data)) {}
};

// The plan that the shipped tables give when derived now, as the build derives it.
EnginePlan derive_shipped_plan();

// The plan by which the engine runs the shipped tables, compiled into the program (it is
// the engine's own, passes/engine.hpp). A plan of edited tables for comparison takes its
// mark_endings.
const EnginePlan& engine_plan();

}  // namespace babytalk
