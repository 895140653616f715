// Millisecond tick counts.
#pragma once

#include <cstdint>
#include <functional>

namespace platform {

// A monotonic millisecond clock truncated to 32 bits; it wraps after about 49.7 days.
uint32_t TickCount();

// Replaces the clock (tests); an empty function restores the real one.
void SetTickSource(std::function<uint32_t()> source);

}  // namespace platform
