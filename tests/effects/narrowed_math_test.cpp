#include "effects/narrowed_math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace {

bool Same(float a, float b) { return std::memcmp(&a, &b, sizeof(a)) == 0 || (a != a && b != b); }

// Each narrowed function must give the library's float, bit for bit, over the arguments the
// effects and kernels reach and at the awkward points.
TEST(NarrowedMath, SineAndCosineAreTheLibrarys)
{
    int64_t checked = 0, differing = 0;
    auto check = [&](float x) {
        ++checked;
        differing += !Same(narrowed_math::SinNarrowed(x), float(std::sin(double(x))));
        differing += !Same(narrowed_math::CosNarrowed(x), float(std::cos(double(x))));
    };
    for (float x = -400.0f; x <= 400.0f; x += 0.0013f)
        check(x);
    for (float x : {0.0f, -0.0f, 1.0e-30f, 1.5707964f, 3.1415927f, -3.1415927f, 4.712389f, 6.2831855f, 99999.5f,
                    2.0e6f, std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()})
        check(x);
    EXPECT_GT(checked, 600000);
    EXPECT_EQ(differing, 0);
}

TEST(NarrowedMath, ExponentialAndLogarithmAreTheLibrarys)
{
    int64_t checked = 0, differing = 0;
    for (float x = -90.0f; x <= 90.0f; x += 0.00031f) {
        ++checked;
        differing += !Same(narrowed_math::ExpNarrowed(x), float(std::exp(double(x))));
    }
    for (float x = 1.0e-6f; x < 1.0e7f; x *= 1.00003f) {
        ++checked;
        differing += !Same(narrowed_math::LogNarrowed(x), float(std::log(double(x))));
    }
    for (float x : {0.0f, -0.0f, -1.0f, 1.0f, 1.0e-40f, std::numeric_limits<float>::max(),
                    std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()}) {
        ++checked;
        differing += !Same(narrowed_math::LogNarrowed(x), float(std::log(double(x))));
        differing += !Same(narrowed_math::ExpNarrowed(x), float(std::exp(double(x))));
    }
    EXPECT_GT(checked, 1000000);
    EXPECT_EQ(differing, 0);
}

// Two million arguments spread over the whole range the exponential narrows by its series, drawn
// so that every binade and the arguments between the grid points above are reached.
TEST(NarrowedMath, ExponentialAgreesAtScatteredArguments)
{
    uint64_t state = 0x9E3779B97F4A7C15ull;
    int64_t differing = 0;
    for (int i = 0; i < 2000000; ++i) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        const float unit = float(uint32_t(state >> 40)) / float(1u << 24);  // [0, 1)
        const float x = (i % 2 == 0) ? (unit * 160.0f - 80.0f) : std::ldexp(unit, -(i % 40));
        differing += !Same(narrowed_math::ExpNarrowed(x), float(std::exp(double(x))));
        differing += !Same(narrowed_math::ExpNarrowed(-x), float(std::exp(double(-x))));
    }
    EXPECT_EQ(differing, 0);
}

}  // namespace
