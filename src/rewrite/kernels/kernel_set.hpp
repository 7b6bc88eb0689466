// Internal to the rewrite engine. The kernel switch: which instruction-set build of the
// kernels (a kernel set) this build has, which of them this processor runs, and which
// is in use. The choice is made once, from what the C library (or, without it, the
// compiler's runtime) has already learnt about the processor.
// Tested by: tests/rewrite/kernel_set_test.cpp, and every test run in each set
// (tests/rewrite/kernel_sets.hpp); fuzz/fuzz_rewrite.cpp.
#pragma once

#include <atomic>
#include <optional>
#include <span>
#include <string_view>

namespace babytalk::kernels {

struct KernelTable;

enum class KernelSet : unsigned char { scalar, sse2, avx2, neon };

// "scalar", "sse2", "avx2", "neon".
std::string_view kernel_set_name(KernelSet set);
std::optional<KernelSet> kernel_set_named(std::string_view name);

// The kernel sets this build compiled in, the scalar one first and the best last.
std::span<const KernelSet> built_kernel_sets();

// What the kernel sets need of the processor beyond what the build already assumes.
struct CpuFeatures {
  bool avx2 = false;  // AVX2 instructions, with the system saving their registers
};

// The processor's features, asked once.
const CpuFeatures& cpu_features();

// Whether a processor with these features runs the set (built or not).
bool runs_with(KernelSet set, const CpuFeatures& features);
// The last of the built sets that runs with the features: the best.
KernelSet best_kernel_set(std::span<const KernelSet> built, const CpuFeatures& features);

// Whether this build has the set and this processor runs it.
bool cpu_runs(KernelSet set);

// The set in use: the best this processor runs unless one was selected.
KernelSet active_kernel_set();
// For tests and benchmarks: use this set from now on. Throws std::invalid_argument
// unless the build has it and this processor runs it, so that no other set stands in.
void select_kernel_set(KernelSet set);

// The function table of a built set (std::invalid_argument for another).
const KernelTable& kernel_table_of(KernelSet set);

namespace detail {
const KernelTable* best_kernel_table();
// The table in use; set once on first use, and again by select_kernel_set.
inline std::atomic<const KernelTable*>& active_kernel_table() {
  static std::atomic<const KernelTable*> table{best_kernel_table()};
  return table;
}
}  // namespace detail

// The function table of the set in use.
inline const KernelTable& kernels() {
  return *detail::active_kernel_table().load(std::memory_order_relaxed);
}

}  // namespace babytalk::kernels
