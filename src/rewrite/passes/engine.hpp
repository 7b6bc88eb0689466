#pragma once

// Internal to the engine: the rule tables compiled once into their passes, and what the
// compiled rows allow the line policy to do (rewrite lines together, cut a text, stream).
// Tested by: tests/rewrite/engine_plan_test.cpp, differential_test.cpp; fuzz/fuzz_rewrite.cpp.

#include "rewrite/passes/engine_plan.hpp"
#include "rewrite/plans/compiled_rule.hpp"
#include "rewrite/rules.hpp"

namespace babytalk {

// The plan of the shipped tables, with the ending pass's draws for the letter scan.
struct Engine : EnginePlan {
  Engine();
  // The plan compiled by the build into the program.
  constexpr Engine(Borrow, EnginePlanData data) : EnginePlan(borrow, std::move(data)) {}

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
