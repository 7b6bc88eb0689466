// The scalar kernel set, which every processor runs: the generic kernels over 16-byte
// blocks held in two 64-bit words.
#include "rewrite/kernels/kernels_prelude.hpp"

#include "rewrite/kernels/ops_scalar.hpp"

namespace babytalk::kernels::scalar {

constexpr KernelSet this_set = KernelSet::scalar;

// The generic kernels, in this order: each uses what those before it define.
#include "rewrite/kernels/windows.inc"

#include "rewrite/kernels/ending_events.inc"
#include "rewrite/kernels/letter_scan.inc"
#include "rewrite/kernels/literal_finder.inc"

// No one-instruction byte lookup: the key filter serves for many needles too.
constexpr LiteralSearch bucket_search = nullptr;

#include "rewrite/kernels/kernel_entries.inc"

}  // namespace babytalk::kernels::scalar
