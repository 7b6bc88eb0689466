// The cost of one ending draw: rand(), which locks the process-wide generator on every
// call, against EndingDraws, the same sequence from a state of its own. The time per
// iteration is the time per draw.
//
//   build/release/bench/rewrite_bench --benchmark_filter=Draw
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "rewrite/passes/ending_draws.hpp"
#include "rewrite/rules.hpp"

namespace {

void BM_DrawRand(benchmark::State& state) {
  std::srand(1);
  for (auto _ : state) {
    benchmark::DoNotOptimize(static_cast<unsigned>(std::rand()) % babytalk::endings.size());
  }
}
BENCHMARK(BM_DrawRand);

void BM_DrawEndingDraws(benchmark::State& state) {
  babytalk::EndingDraws draws(1);
  for (auto _ : state) {
    benchmark::DoNotOptimize(static_cast<unsigned>(draws.draw()) % babytalk::endings.size());
  }
  state.SetLabel(babytalk::EndingDraws::own_state ? "own state" : "rand()");
}
BENCHMARK(BM_DrawEndingDraws);

}  // namespace
