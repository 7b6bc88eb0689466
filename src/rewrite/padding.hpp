#pragma once

#include <cstddef>

namespace babytalk {

// Every text the passes scan lies in a scratch buffer with this many readable bytes
// after its end, so that 16-byte loads near the end need no scalar tail.
inline constexpr std::size_t padding = 64;

}  // namespace babytalk
