// The shipped tables' rows found in the engine the build compiled in (the engine itself is
// the build's shipped_engine.cpp, written by engine_source.cpp); the facts about their rows
// that decide which line policies are sound are the plan's (engine_plan.cpp).
// Tested by: tests/rewrite/engine_plan_test.cpp, differential_test.cpp; fuzz/fuzz_rewrite.cpp.
#include "rewrite/passes/engine.hpp"

#include <array>

#include "rewrite/passes/ending_pass.hpp"

namespace babytalk {
namespace {

template <std::size_t rows>
const CompiledRule* row_in(const std::array<RewriteRule, rows>& table, const RuleChain& chain,
                           const RewriteRule& rule) {
  for (std::size_t row = 0; row < rows; ++row) {
    if (&table[row] == &rule) return &chain.rows()[row];
  }
  return nullptr;
}

}  // namespace

const CompiledRule* Engine::compiled_row(const RewriteRule& rule) const {
  if (const auto* row = row_in(word_rules, words, rule)) return row;
  return row_in(letter_rules, letters, rule);
}

const EnginePlan& engine_plan() {
  return engine();
}

}  // namespace babytalk
