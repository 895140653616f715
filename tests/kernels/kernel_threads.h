// Runs a kernel once on one thread and once on every thread, for the row-parallel kernels'
// promise of the same bytes for any number of threads.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/dib.h"
#include "platform/parallel_rows.h"

namespace quoril_test {

inline std::vector<uint8_t> PixelsOf(const TDib& dib) { return {dib.pixels, dib.pixels + dib.ByteSize()}; }

// `draw` renders from scratch and answers the picture it drew into.
template <class Draw>
void ExpectSameBytesOnAnyThreads(Draw draw)
{
    std::vector<uint8_t> serial;
    {
        platform::TRowThreadLimit one(1);
        serial = PixelsOf(draw());
    }
    ASSERT_GT(platform::RowThreadCount(), 1);
    EXPECT_EQ(PixelsOf(draw()), serial);
}

}  // namespace quoril_test
