#pragma once

// Internal to the engine: a plan written out as C++ source that defines it as constant
// data. The build runs this on the shipped tables (write_engine_source.cpp), so that the
// program starts with its engine already made: nothing derived, allocated or destroyed.
// Tested by: tests/rewrite/engine_source_test.cpp (the plan compiled in is the plan the
// tables give now).

#include <string>
#include <string_view>

#include "rewrite/passes/engine_plan.hpp"

namespace babytalk {

// The source of a file that defines `const Engine& babytalk::<function>()` as `plan`.
// The plan's endings must be drawn by random_spaced_ending.
std::string engine_source(const EnginePlan& plan, std::string_view function = "engine");

}  // namespace babytalk
