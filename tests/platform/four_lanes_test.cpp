#include "platform/lanes/four_lanes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

namespace {

using platform::lanes::TFourFloats;
using platform::lanes::TFourInts;

// Every byte value in every lane, at a start that is not aligned.
TEST(FourLanes, FourBytesAsFloatsGiveEachByteInItsLane)
{
    uint8_t bytes[5 + 256 + 3] = {};
    for (int v = 0; v < 256; ++v)
        bytes[5 + v] = uint8_t(v * 167 + 11);
    for (int at = 5; at < 5 + 256; ++at) {
        const TFourFloats f = platform::lanes::FourBytesAsFloats(bytes + at);
        for (int k = 0; k < 4; ++k)
            ASSERT_EQ(f[k], float(bytes[at + k])) << "byte " << at + k << " lane " << k;
    }
}

// The three channel lanes clamped to 0..255, the fourth lane and the bytes around left alone.
TEST(FourLanes, StoreClampedPixelWritesThreeClampedBytes)
{
    const int32_t values[] = {INT32_MIN, -70000, -32769, -256, -1, 0, 1, 127, 128, 254, 255, 256, 32768, 70000,
                              INT32_MAX};
    for (int32_t b : values)
        for (int32_t g : {0, 300, -5})
            for (int32_t r : {255, 17, 40000}) {
                uint8_t out[5] = {0xA5, 0xA5, 0xA5, 0xA5, 0xA5};
                platform::lanes::StoreClampedPixel(out + 1, TFourInts{b, g, r, 1234});
                const int32_t expected[3] = {b, g, r};
                for (int c = 0; c < 3; ++c)
                    ASSERT_EQ(out[1 + c], uint8_t(std::clamp(expected[c], 0, 255))) << b << " " << g << " " << r;
                EXPECT_EQ(out[0], 0xA5);
                EXPECT_EQ(out[4], 0xA5);
            }
}

}  // namespace
