// The AVX2 kernel set: the generic kernels over 32-byte AVX2 blocks. Built beside the SSE2
// set, and used only where the processor has AVX2: every function from here on is built
// for AVX2 (the region below), and nothing else in the program is. The headers come
// first, outside the region, so that no inline function shared with the other sets is
// built for AVX2 here.
// Tested by: tests/rewrite/ending_events_test.cpp, letter_scan_test.cpp, literal_search_test.cpp,
// sparse_pass_test.cpp, differential_test.cpp (each run in this set), kernel_set_test.cpp;
// fuzz/fuzz_rewrite.cpp. Skipped, saying so, on a CPU without AVX2.
#if defined(__SSE2__)

#include <immintrin.h>

#include "rewrite/kernels/kernels_prelude.hpp"

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

#include "rewrite/kernels/ops_avx2.hpp"

namespace babytalk::kernels::avx2 {

constexpr KernelSet this_set = KernelSet::avx2;

// The generic kernels, in this order: each uses what those before it define.
#include "rewrite/kernels/windows.inc"

#include "rewrite/kernels/ending_events.inc"
#include "rewrite/kernels/ending_writes.inc"
#include "rewrite/kernels/letter_scan.inc"
#include "rewrite/kernels/literal_finder.inc"

#include "rewrite/kernels/bucket_finder.inc"

constexpr LiteralSearch bucket_search = &find_by_buckets;

#include "rewrite/kernels/kernel_entries.inc"

}  // namespace babytalk::kernels::avx2

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

#endif
