// The scalar kernel set, which every processor runs: the generic kernels over 16-byte
// blocks held in two 64-bit words.
// Tested by: tests/rewrite/ending_events_test.cpp, letter_scan_test.cpp, literal_search_test.cpp,
// sparse_pass_test.cpp, differential_test.cpp (each run in this set), kernel_set_test.cpp;
// fuzz/fuzz_rewrite.cpp.
#include "rewrite/kernels/kernels_prelude.hpp"

#include "rewrite/kernels/ops_scalar.hpp"

namespace babytalk::kernels::scalar {

constexpr KernelSet this_set = KernelSet::scalar;

// The generic kernels, in this order: each uses what those before it define.
#include "rewrite/kernels/windows.inc"

#include "rewrite/kernels/ending_events.inc"
#include "rewrite/kernels/ending_writes.inc"
#include "rewrite/kernels/letter_scan.inc"
#include "rewrite/kernels/literal_finder.inc"

// No one-instruction byte lookup: the key filter serves for many needles too.
constexpr LiteralSearch bucket_search = nullptr;

#include "rewrite/kernels/kernel_entries.inc"

}  // namespace babytalk::kernels::scalar
