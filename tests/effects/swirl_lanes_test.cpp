#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <vector>

#include "effects/swirl_lanes.h"

namespace {

uint32_t Bits(float v) { return std::bit_cast<uint32_t>(v); }

// A run of a row's samples gives SwirlRadius' bits in every lane, the tail of every length
// included: for swirls of a few folds, of fold counts past what an int holds (as a record read
// from a file may hold) and around the largest count that is held, and of no number; for rows
// through the centre (where l / k meets the vertical), off it, and outside the disc.
TEST(SwirlRadiusLanes, RunGivesTheOneSampleBitsInEveryLane)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const swirl_lanes::TSwirl swirls[] = {{40.0f, 30.0f, 7.0f},       {40.0f, 30.0f, -4.5f},   {12.5f, 9.0f, 3.0e9f},
                                          {40.0f, 30.0f, 1073741824.0f}, {40.0f, 30.0f, 1.1e9f}, {40.0f, 30.0f, -2.5e9f},
                                          {40.0f, 30.0f, nan},        {40.0f, 30.0f, inf},     {40.0f, 0.5f, 2.0f}};
    std::vector<float> px;
    for (int32_t x = 0; x < 83; ++x)
        px.push_back(float(x) + (x % 3 == 0 ? 0.0f : 0.37f));
    const size_t size = px.size();
    for (const auto& swirl : swirls)
        for (const float l : {0.0f, 0.25f, -7.0f, 29.5f, 45.0f})
            for (const int32_t n : {0, 1, 3, 5, 8, 13, 16, 17, 33, 64, 83}) {
                std::vector<float> k(size + 1, 7.0f), m(size + 1, 7.0f), rho(size + 1, 7.0f), ratio(size + 1, 7.0f);
                std::vector<int32_t> moved(size + 1, 7);
                swirl_lanes::SwirlRadii(swirl, px.data(), l, n, {k.data(), m.data(), rho.data(), ratio.data(), moved.data()});
                for (int32_t i = 0; i < n; ++i) {
                    const size_t at = size_t(i);
                    const float offset = px[at] - swirl.cx;
                    float oneM = 0.0f, oneRho = 0.0f;
                    const bool in = swirl_lanes::SwirlRadius(swirl, offset, l, oneM, oneRho);
                    SCOPED_TRACE(testing::Message() << swirl.strength << " " << l << " " << n << " " << i);
                    ASSERT_EQ(moved[at], in ? -1 : 0);
                    ASSERT_EQ(Bits(k[at]), Bits(in ? offset : 1.0f));
                    ASSERT_EQ(Bits(m[at]), Bits(in ? oneM : 0.0f));
                    ASSERT_EQ(Bits(rho[at]), Bits(in ? oneRho : 0.0f));
                    ASSERT_EQ(Bits(ratio[at]), Bits(in && offset != 0.0f ? l / offset : 0.0f));
                }
                ASSERT_EQ(k[size_t(n)], 7.0f);
                ASSERT_EQ(moved[size_t(n)], 7);
            }
}

}  // namespace
