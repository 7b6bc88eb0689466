// The kernel switch: the kernel sets this build has, whether the processor runs each (as the C
// library or the compiler's runtime says), the best chosen once, and a set selected by name.
// Tested by: tests/rewrite/kernel_set_test.cpp, and every test run in each set
// (tests/rewrite/kernel_sets.hpp); fuzz/fuzz_rewrite.cpp.
#include "rewrite/kernels/kernel_set.hpp"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <string>

#include "rewrite/kernels/kernel_table.hpp"

#if defined(__SSE2__) && __has_include(<sys/platform/x86.h>)
// The header is C: g++ takes its _Bool as an extension, clang++ does not.
#if defined(__clang__)
#define _Bool bool
#endif
#include <sys/platform/x86.h>
#if defined(__clang__)
#undef _Bool
#endif
#endif

namespace babytalk::kernels {
namespace {

constexpr std::array<std::string_view, 4> names = {"scalar", "sse2", "avx2", "neon"};

// The scalar set everywhere; SSE2 and AVX2 where the compiler targets SSE2 (so a build
// for x86 without SSE2 has the scalar set alone); NEON on aarch64.
constexpr KernelSet built[] = {
    KernelSet::scalar,
#if defined(__SSE2__)
    KernelSet::sse2,
    KernelSet::avx2,
#endif
#if defined(__aarch64__)
    KernelSet::neon,
#endif
};

bool is_built(KernelSet set) {
  return std::find(std::begin(built), std::end(built), set) != std::end(built);
}

// glibc answers from what it learnt at start-up, with the system's register support
// taken into account; the compiler's runtime otherwise.
bool processor_runs_avx2() {
#if defined(__SSE2__) && defined(CPU_FEATURE_ACTIVE)
  return CPU_FEATURE_ACTIVE(AVX2);
#elif defined(__SSE2__)
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
#else
  return false;
#endif
}

CpuFeatures asked_features() {
  CpuFeatures features;
  features.avx2 = processor_runs_avx2();
  return features;
}

}  // namespace

std::string_view kernel_set_name(KernelSet set) {
  return names[static_cast<std::size_t>(set)];
}

std::optional<KernelSet> kernel_set_named(std::string_view name) {
  const auto found = std::find(names.begin(), names.end(), name);
  if (found == names.end()) return std::nullopt;
  return static_cast<KernelSet>(found - names.begin());
}

std::span<const KernelSet> built_kernel_sets() {
  return built;
}

const CpuFeatures& cpu_features() {
  static const CpuFeatures features = asked_features();
  return features;
}

// SSE2 and NEON are built only where the compiler may assume them.
bool runs_with(KernelSet set, const CpuFeatures& features) {
  return set != KernelSet::avx2 || features.avx2;
}

KernelSet best_kernel_set(std::span<const KernelSet> sets, const CpuFeatures& features) {
  KernelSet best = KernelSet::scalar;
  for (const KernelSet set : sets) {
    if (runs_with(set, features)) best = set;
  }
  return best;
}

bool cpu_runs(KernelSet set) {
  return is_built(set) && runs_with(set, cpu_features());
}

const KernelTable& kernel_table_of(KernelSet set) {
  if (!is_built(set)) {
    throw std::invalid_argument("this build has no " + std::string(kernel_set_name(set)) +
                                " kernels");
  }
  switch (set) {
    case KernelSet::scalar:
      return scalar::kernel_table;
#if defined(__SSE2__)
    case KernelSet::sse2:
      return sse2::kernel_table;
    case KernelSet::avx2:
      return avx2::kernel_table;
#endif
#if defined(__aarch64__)
    case KernelSet::neon:
      return neon::kernel_table;
#endif
    default:
      break;
  }
  return scalar::kernel_table;
}

KernelSet active_kernel_set() {
  return kernels().set;
}

void select_kernel_set(KernelSet set) {
  if (!cpu_runs(set)) {
    throw std::invalid_argument("this processor cannot run " + std::string(kernel_set_name(set)) +
                                " kernels");
  }
  detail::active_kernel_table().store(&kernel_table_of(set), std::memory_order_relaxed);
}

namespace detail {
const KernelTable* best_kernel_table() {
  return &kernel_table_of(best_kernel_set(built, cpu_features()));
}
}  // namespace detail

}  // namespace babytalk::kernels
