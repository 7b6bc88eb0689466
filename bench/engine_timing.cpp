// babytalk_plan --run and --bench.
#include "engine_timing.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "driver/driver.hpp"
#include "engine_choice.hpp"
#include "rewrite/rewrite.hpp"

namespace babytalk::plan_tool {
namespace {

using Clock = std::chrono::steady_clock;

// A timed run takes the file as often as it needs to last at least this long (in seconds),
// so that the clock's resolution and a small file's start-up cost do not decide the ratio.
constexpr double shortest_run = 0.05;
// Unless that makes the slower engine's run last longer than this.
constexpr double longest_run = 0.5;
constexpr unsigned seed = 1;

std::optional<std::string> read_file(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) return std::nullopt;
  return text;
}

// The bytes of all outputs, so that none of the work can be left out.
std::size_t drain(LineRewriter& lines) {
  std::size_t size = 0;
  for (std::string_view out; !(out = lines.next_output()).empty();) size += out.size();
  return size;
}

// The input through a LineRewriter of `chosen`, `passes` times, in the blocks a read of
// it would bring: the bytes written out.
std::size_t rewrite_all(const Engine& chosen, const std::string& input, int passes) {
  choose_engine(chosen);
  LineRewriter lines(false, false);
  lines.draw_endings_from(seed);
  std::size_t written = 0;
  for (int pass = 0; pass < passes; ++pass) {
    for (std::size_t at = 0; at < input.size();) {
      written += drain(lines);
      const std::span<char> space = lines.input_space();
      const std::size_t count = std::min(space.size(), input.size() - at);
      std::memcpy(space.data(), input.data() + at, count);
      lines.add_input(count);
      at += count;
    }
  }
  lines.end_input();
  return written + drain(lines);
}

double seconds_of(const Engine& chosen, const std::string& input, int passes,
                  std::size_t& written) {
  const Clock::time_point start = Clock::now();
  written = rewrite_all(chosen, input, passes);
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// How often a timed run takes the file: doubled until the faster engine's run lasts
// long enough, or the slower one's too long.
int passes_per_run(const Engine& edited, const Engine& shipped, const std::string& input) {
  constexpr int most_passes = 1 << 20;
  std::size_t written = 0;
  int passes = 1;
  for (; passes < most_passes; passes *= 2) {
    const double a = seconds_of(edited, input, passes, written);
    const double b = seconds_of(shipped, input, passes, written);
    if (std::min(a, b) >= shortest_run || std::max(a, b) * 2 > longest_run) break;
  }
  return passes;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

void print_median(const char* name, const std::vector<double>& seconds, std::size_t bytes) {
  const double time = median(seconds);
  std::printf("%-8s median %.3f ms, %.1f MB/s\n", name, time * 1e3,
              static_cast<double>(bytes) / time / 1e6);
}

}  // namespace

int run_lines(const Engine& edited) {
  choose_engine(edited);
  return run_driver(false, true, true, "", "babytalk_plan");
}

int time_engines(const Engine& edited, const char* path) {
  const std::optional<std::string> input = read_file(path);
  if (!input) {
    std::fprintf(stderr, "babytalk_plan: cannot read %s\n", path);
    return 2;
  }
  const Engine& shipped = shipped_engine();
  // A first run of each, untimed in the figures, warms the caches and sizes the runs.
  std::size_t edited_bytes = 0;
  std::size_t shipped_bytes = 0;
  seconds_of(edited, *input, 1, edited_bytes);
  seconds_of(shipped, *input, 1, shipped_bytes);
  const int passes = passes_per_run(edited, shipped, *input);

  std::vector<double> edited_seconds;
  std::vector<double> shipped_seconds;
  std::vector<double> ratios;
  for (int repetition = 0; repetition < bench_repetitions; ++repetition) {
    const bool edited_first = repetition % 2 == 0;
    for (const bool edited_turn : {edited_first, !edited_first}) {
      std::size_t written = 0;
      if (edited_turn) {
        edited_seconds.push_back(seconds_of(edited, *input, passes, written));
      } else {
        shipped_seconds.push_back(seconds_of(shipped, *input, passes, written));
      }
    }
    ratios.push_back(shipped_seconds.back() / edited_seconds.back());
  }
  const std::size_t bytes = input->size() * static_cast<std::size_t>(passes);
  std::printf("input: %s, %zu bytes, taken %d times a run; %d runs of each, in turns\n", path,
              input->size(), passes, bench_repetitions);
  std::printf("output: edited %zu bytes, shipped %zu bytes a pass\n", edited_bytes, shipped_bytes);
  print_median("edited", edited_seconds, bytes);
  print_median("shipped", shipped_seconds, bytes);
  // The median of the pairs' ratios: a pair ran close together in time, under the same
  // load, which a ratio of the two medians would not take into account.
  std::printf("throughput edited/shipped: %.3f\n", median(ratios));
  return 0;
}

}  // namespace babytalk::plan_tool
