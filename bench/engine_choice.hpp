#pragma once

// babytalk_plan's engine: the one engine() returns is chosen while the program runs, so
// that the library's Rewriter and LineRewriter run edited tables without a rebuild.
// apply_rule() looks rows up by their place in the shipped tables: not for use while an
// edited engine is chosen.

#include <span>

#include "rewrite/passes/engine.hpp"
#include "rewrite/rules.hpp"

namespace babytalk::plan_tool {

// The shipped tables' engine, derived on first use as the build would write it.
const Engine& shipped_engine();

// The engine of these tables, with the shipped endings.
Engine edited_engine(std::span<const RewriteRule> word_table,
                     std::span<const RewriteRule> letter_table);

// From now on engine() returns `chosen`, which must outlive its use. Until the first
// call it returns shipped_engine().
void choose_engine(const Engine& chosen);

}  // namespace babytalk::plan_tool
