// babytalk_plan's engine(), in place of the one the build writes for the program.
#include "engine_choice.hpp"

namespace babytalk {
namespace {

const Engine* chosen_engine = nullptr;

}  // namespace

const Engine& engine() {
  return chosen_engine != nullptr ? *chosen_engine : plan_tool::shipped_engine();
}

namespace plan_tool {

const Engine& shipped_engine() {
  static const Engine shipped(derive_shipped_plan());
  return shipped;
}

Engine edited_engine(std::span<const RewriteRule> word_table,
                     std::span<const RewriteRule> letter_table) {
  return Engine(EnginePlan(word_table, letter_table, shipped_engine().mark_endings));
}

void choose_engine(const Engine& chosen) {
  chosen_engine = &chosen;
}

}  // namespace plan_tool
}  // namespace babytalk
