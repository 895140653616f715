#include "kernels/spoke_finder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "kernels/radial_maps.h"
#include "platform/math_consts.h"

namespace {

// The spoke the kernels take from the library's polar angle.
int32_t LibrarySpoke(float dx, float dy, int32_t spokes)
{
    return int32_t(PolarAngle(dx, dy) / (kTwoPi / float(spokes)));
}

// The finder must give the polar angle's spoke for every direction: right at and just either side
// of every spoke's edges (where its table must hand over to the library), round the whole turn at
// many lengths, on the axes and at the zeros, for webs of few and of many spokes, and for webs too
// fine for its table.
TEST(SpokeFinder, GivesThePolarAnglesSpokeEverywhere)
{
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    int64_t checked = 0, differing = 0;
    for (const int32_t spokes : {4, 5, 7, 12, 37, 100, 361, 1000, 4096, 65536, 65537, 400000}) {
        SCOPED_TRACE(testing::Message() << spokes << " spokes");
        const TSpokeFinder finder(spokes);
        const auto check = [&](float dx, float dy) {
            ++checked;
            differing += finder.SpokeOf(dx, dy) != LibrarySpoke(dx, dy, spokes);
        };
        const double sigma = double(kTwoPi / float(spokes));
        const int32_t stride = std::max(1, spokes / 700);
        for (int32_t s = 0; s <= spokes; s += (s + stride > spokes && s != spokes) ? spokes - s : stride)
            for (const double off : {0.0, 1.0e-8, -1.0e-8, 3.0e-7, -3.0e-7, 1.0e-6, -1.0e-6, 4.0e-6, -4.0e-6, 9.0e-6,
                                     -9.0e-6, 1.1e-5, -1.1e-5, 3.0e-5, -3.0e-5, 1.0e-3, -1.0e-3})
                for (const double r : {1.0e-3, 0.75, 13.0, 917.0, 30011.0}) {
                    const double a = double(s) * sigma + off;
                    check(float(r * std::cos(a)), float(r * std::sin(a)));
                }
        for (int32_t i = 0; i < 200000; ++i) {
            const double a = double(i) * 3.1415e-5 * 1.0000371;
            const double r = 0.01 + double(i % 977) * 1.37;
            check(float(r * std::cos(a)), float(r * std::sin(a)));
        }
        for (const float x : {0.0f, -0.0f, 1.0f, -1.0f, 1.0e-30f, -1.0e-30f, 3.0e7f, -3.0e7f})
            for (const float y : {0.0f, -0.0f, 1.0f, -1.0f, 1.0e-30f, -1.0e-30f, 3.0e7f, -3.0e7f})
                check(x, y);
        for (const float v : {inf, -inf, nan})
            for (const float w : {0.0f, 1.0f, -1.0f, inf, nan}) {
                check(v, w);
                check(w, v);
            }
    }
    EXPECT_GT(checked, 2500000);
    EXPECT_EQ(differing, 0);
}

}  // namespace
