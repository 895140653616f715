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

// Arc tangents of floats drawn bit pattern by bit pattern over every binade the series takes
// (1e-10 to 1e10, both signs), so that each of its three reductions and their borders at tan(pi/12)
// and 1 are reached, and the points where the library takes over.
TEST(NarrowedMath, ArcTangentIsTheLibrarys)
{
    uint64_t state = 0xD1B54A32D192ED03ull;
    int64_t checked = 0, differing = 0;
    auto check = [&](float x) {
        ++checked;
        differing += !Same(narrowed_math::AtanNarrowed(x), float(std::atan(double(x))));
        differing += !Same(narrowed_math::AtanNarrowed(-x), float(std::atan(double(-x))));
    };
    for (int i = 0; i < 2000000; ++i) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        const uint32_t bits = 0x2F000000u + uint32_t((state >> 33) % (0x50800000u - 0x2F000000u));
        float x;
        std::memcpy(&x, &bits, sizeof(x));
        check(x);
    }
    const float tanTwelfth = 0.26794919f;
    for (float x : {tanTwelfth, std::nextafter(tanTwelfth, 0.0f), std::nextafter(tanTwelfth, 1.0f), 1.0f,
                    std::nextafter(1.0f, 0.0f), std::nextafter(1.0f, 2.0f), 0.57735026f, 1.7320508f, 1.0e-10f,
                    1.0e10f, 1.0e-30f, 1.0e30f, 0.0f, std::numeric_limits<float>::max(),
                    std::numeric_limits<float>::denorm_min(), std::numeric_limits<float>::infinity(),
                    std::numeric_limits<float>::quiet_NaN()})
        check(x);
    EXPECT_EQ(differing, 0) << "of " << checked;
}

}  // namespace
