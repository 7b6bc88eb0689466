// The shipped tables' engine derived on first use, for a build that cannot run the
// engine writer: a cross build with no emulator (BABYTALK_COMPILED_ENGINE=OFF). It is the
// same plan the writer would write, made at run time.
// Tested by: the derived preset's run of tests/rewrite (engine_source_test compares it,
// member for member, with the plan derived again).
#include "rewrite/passes/engine.hpp"

namespace babytalk {

const Engine& engine() {
  static const Engine derived(derive_shipped_plan());
  return derived;
}

}  // namespace babytalk
