// The NEON kernel set: the generic kernels over 16-byte Advanced SIMD blocks, which every
// aarch64 processor has, so it needs no target region.
// Tested by: tests/rewrite/ending_events_test.cpp, letter_scan_test.cpp, literal_search_test.cpp,
// sparse_pass_test.cpp, differential_test.cpp (each run in this set), kernel_set_test.cpp;
// fuzz/fuzz_rewrite.cpp. Built, and so tested, on aarch64 only.
#if defined(__aarch64__)

#include <arm_neon.h>

#include "rewrite/kernels/kernels_prelude.hpp"

#include "rewrite/kernels/ops_neon.hpp"

namespace babytalk::kernels::neon {

constexpr KernelSet this_set = KernelSet::neon;

// The generic kernels, in this order: each uses what those before it define.
#include "rewrite/kernels/windows.inc"

#include "rewrite/kernels/ending_events.inc"
#include "rewrite/kernels/ending_writes.inc"
#include "rewrite/kernels/letter_scan.inc"
#include "rewrite/kernels/literal_finder.inc"

#include "rewrite/kernels/bucket_finder.inc"

constexpr LiteralSearch bucket_search = &find_by_buckets;

#include "rewrite/kernels/kernel_entries.inc"

}  // namespace babytalk::kernels::neon

#endif
