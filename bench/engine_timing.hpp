#pragma once

// babytalk_plan --run and --bench: an engine of edited tables run over standard input as
// the program runs the shipped one, and timed against the shipped one over a file.

#include "rewrite/passes/engine.hpp"

namespace babytalk::plan_tool {

// How many pairs of timed runs --bench makes, one of each engine, taking turns to go first.
inline constexpr int bench_repetitions = 11;

// Rewrites standard input line by line with `edited`, endings off, as `babytalk -p
// --nre` does with the shipped tables: the program's own driver. The exit status.
int run_lines(const Engine& edited);

// Times LineRewriter (endings on) with `edited` and with the shipped engine over the
// file at path, in interleaved repetitions, and prints the medians; the last line is
// "throughput edited/shipped: R". The exit status.
int time_engines(const Engine& edited, const char* path);

}  // namespace babytalk::plan_tool
