// The SSE2 kernel set: the generic kernels over 16-byte SSE2 blocks. Built where the
// compiler may assume SSE2 (every x86-64 processor has it), so it needs no target region.
// Tested by: tests/rewrite/ending_events_test.cpp, letter_scan_test.cpp, literal_search_test.cpp,
// sparse_pass_test.cpp, differential_test.cpp (each run in this set), kernel_set_test.cpp;
// fuzz/fuzz_rewrite.cpp.
#if defined(__SSE2__)

#include "rewrite/kernels/kernels_prelude.hpp"

#include "rewrite/kernels/ops_sse2.hpp"

namespace babytalk::kernels::sse2 {

constexpr KernelSet this_set = KernelSet::sse2;

// The generic kernels, in this order: each uses what those before it define.
#include "rewrite/kernels/windows.inc"

#include "rewrite/kernels/ending_events.inc"
#include "rewrite/kernels/ending_writes.inc"
#include "rewrite/kernels/letter_scan.inc"
#include "rewrite/kernels/literal_finder.inc"

// No one-instruction byte lookup: the key filter serves for many needles too.
constexpr LiteralSearch bucket_search = nullptr;

#include "rewrite/kernels/kernel_entries.inc"

}  // namespace babytalk::kernels::sse2

#endif
