/*
 * Keeps the low 32 bits of steady-clock milliseconds; unsigned subtraction measures intervals
 * across a wrap.
 */
#include "platform/tick_clock.h"

#include <chrono>

namespace platform {

uint32_t TickCount()
{
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return uint32_t(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

}  // namespace platform
