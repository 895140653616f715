// Millisecond tick counts.
#pragma once

#include <cstdint>

namespace platform {

// A monotonic millisecond clock truncated to 32 bits; it wraps after about 49.7 days.
uint32_t TickCount();

}  // namespace platform
