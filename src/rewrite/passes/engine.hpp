#pragma once

// Internal to the engine: the rule tables compiled into their passes when the program is
// built, and what the compiled rows allow the line policy to do (rewrite lines together,
// cut a text, stream).
// Tested by: tests/rewrite/engine_plan_test.cpp, engine_source_test.cpp,
// engine_startup_test.cpp, differential_test.cpp; fuzz/fuzz_rewrite.cpp.

#include <utility>

#include "rewrite/passes/engine_plan.hpp"
#include "rewrite/plans/compiled_rule.hpp"
#include "rewrite/plans/plan_storage.hpp"
#include "rewrite/rules.hpp"

namespace babytalk {

// The plan of the shipped tables, with the ending pass's draws for the letter scan.
struct Engine : EnginePlan {
  // The plan compiled by the build into the program (see engine_source.hpp).
  constexpr Engine(Borrow, EnginePlanData data) : EnginePlan(borrow, std::move(data)) {}
  // The plan derived while the program runs, in a build that cannot run what it builds
  // (engine_derived.cpp).
  explicit Engine(EnginePlan plan) : EnginePlan(std::move(plan)) {}

  // The compiled form of a table row, or nullptr when rule is not one.
  const CompiledRule* compiled_row(const RewriteRule& rule) const;
};

// The shipped tables' engine. It is constant data, written when the program was built
// (the build's shipped_engine.cpp): using it costs no work at all. A cross build with no
// emulator to run the writer derives it on first use instead (engine_derived.cpp).
const Engine& engine();

}  // namespace babytalk
