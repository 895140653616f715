// Helpers of the stamp kernel tests: the work image's bytes and a run under a thread limit.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/canvas.h"
#include "engine/dib.h"
#include "engine/engine.h"
#include "platform/parallel_rows.h"

namespace quoril_test {

inline std::vector<uint8_t> WorkBytes(const TQuoEngine& engine)
{
    const TDib& w = *engine.canvas->work;
    return std::vector<uint8_t>(w.pixels, w.pixels + w.ByteSize());
}

// Runs `draw` once on one thread and once on four, each time on a fresh picture made by `reset`,
// and answers whether both left the same bytes.
template <class Reset, class Draw>
bool SameBytesForAnyThreadCount(const TQuoEngine& engine, Reset reset, Draw draw)
{
    std::vector<uint8_t> one, many;
    {
        platform::TRowThreadLimit serial(1);
        reset();
        draw();
        one = WorkBytes(engine);
    }
    {
        platform::TRowThreadLimit four(4);
        reset();
        draw();
        many = WorkBytes(engine);
    }
    return one == many;
}

}  // namespace quoril_test
