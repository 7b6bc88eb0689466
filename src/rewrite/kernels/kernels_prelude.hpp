// Internal to the rewrite engine. Every header the generic kernel sources (*.inc) use,
// which each kernels_<set>.cpp includes before it opens its target region: code from
// these headers must not be built for one set's instructions only.
// No code of its own to test: a header missing here fails the build of a kernels_<set>.cpp.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "rewrite/buffers/padding.hpp"
#include "rewrite/kernels/bit_positions.hpp"
#include "rewrite/kernels/finder_tables.hpp"
#include "rewrite/kernels/kernel_table.hpp"
#include "rewrite/kernels/letter_scan_tables.hpp"
