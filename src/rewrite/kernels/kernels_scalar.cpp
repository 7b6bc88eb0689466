// The scalar kernel set, which every processor runs: the generic kernels over 16-byte
// blocks held in two 64-bit words.
#include "rewrite/kernels/kernels_prelude.hpp"

#include "rewrite/kernels/ops_scalar.hpp"

namespace babytalk::kernels::scalar {

constexpr KernelSet this_set = KernelSet::scalar;

#include "rewrite/kernels/windows.inc"

#include "rewrite/kernels/ending_events.inc"
#include "rewrite/kernels/letter_scan.inc"
#include "rewrite/kernels/literal_finder.inc"

#include "rewrite/kernels/kernel_entries.inc"

}  // namespace babytalk::kernels::scalar
