#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "kernels/approx_atan.h"
#include "kernels/radial_maps.h"

namespace {

// The relative distance of ApproxAtan from the library (absolute where the library gives 0).
double RelativeError(double x)
{
    const double approx = ApproxAtan(x);
    const double lib = std::atan(x);
    return lib == 0.0 ? std::fabs(approx) : std::fabs(approx - lib) / std::fabs(lib);
}

// The bound kApproxAtanRelError promises holds with a safety factor over the float arguments
// the direction code passes: a sweep through every magnitude, both signs, and every float near
// the points where the argument folding switches.
TEST(ApproxAtan, StaysFarWithinItsErrorBoundOfTheLibrary)
{
    constexpr double kSafetyFactor = 10.0;
    double worst = 0.0;
    float worstAt = 0.0f;
    auto check = [&](float x) {
        const double e = RelativeError(double(x));
        if (!(e <= worst)) {
            worst = e;
            worstAt = x;
        }
    };
    const uint32_t largest = std::bit_cast<uint32_t>(1.0e30f);
    for (uint32_t bits = 0; bits <= largest; bits += 113) {
        const float x = std::bit_cast<float>(bits);
        check(x);
        check(-x);
    }
    for (double fold : {0.66, 2.414213562373095048802, 1.0}) {
        float x = float(fold);
        for (int i = 0; i < 20000; ++i)
            x = std::nextafter(x, 0.0f);
        for (int i = 0; i < 40000; ++i, x = std::nextafter(x, 10.0f)) {
            check(x);
            check(-x);
        }
    }
    EXPECT_LE(worst * kSafetyFactor, kApproxAtanRelError) << "worst at " << worstAt;
}

TEST(ApproxAtan, SpecialArguments)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(std::bit_cast<uint64_t>(ApproxAtan(0.0)), std::bit_cast<uint64_t>(0.0));
    EXPECT_EQ(std::bit_cast<uint64_t>(ApproxAtan(-0.0)), std::bit_cast<uint64_t>(-0.0));
    const double tiny = double(std::numeric_limits<float>::denorm_min());
    EXPECT_EQ(ApproxAtan(tiny), tiny);
    EXPECT_EQ(ApproxAtan(-1.0e-30), -1.0e-30);
    EXPECT_NEAR(ApproxAtan(inf), kHalfPiD, 1.0e-15);
    EXPECT_NEAR(ApproxAtan(-inf), -kHalfPiD, 1.0e-15);
    EXPECT_NEAR(ApproxAtan(1.0e300), kHalfPiD, 1.0e-15);
    EXPECT_TRUE(std::isnan(ApproxAtan(nan)));
}

// Both results of a direction as one number, bit for bit (so that -0 and 0 differ).
uint64_t DirectionBits(float c, float s)
{
    return uint64_t(std::bit_cast<uint32_t>(c)) << 32 | std::bit_cast<uint32_t>(s);
}

uint64_t Library(float dx, float dy)
{
    float c = 7.0f, s = 7.0f;
    PolarDirectionByLibrary(dx, dy, c, s);
    return DirectionBits(c, s);
}

uint64_t Direction(float dx, float dy)
{
    float c = 7.0f, s = 7.0f;
    PolarDirection(dx, dy, c, s);
    return DirectionBits(c, s);
}

std::string At(float dx, float dy)
{
    std::ostringstream out;
    out << std::hexfloat << "at " << dx << ", " << dy;
    return out.str();
}

// Positions whose angles are hard to get right: on and beside the axes and diagonals, tiny and
// huge ratios, far and non-finite positions.
TEST(PolarDirection, MatchesTheLibraryOnHardPositions)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float denorm = std::numeric_limits<float>::denorm_min();
    const float values[] = {0.0f,    -0.0f,    1.0f,      -1.0f,     0.33333334f, -0.6666667f, 1.0e-30f,
                            -1.0e-30f, denorm, -denorm,   1.0e-20f,  3.0e5f,      -3.0e5f,     1.0e20f,
                            -1.0e20f, 1.0e38f, 2.4142137f, 0.66f,    -0.66f,      0.41421357f, std::nextafter(1.0f, 2.0f),
                            inf,      -inf,    nan};
    for (float dx : values)
        for (float dy : values)
            EXPECT_EQ(Direction(dx, dy), Library(dx, dy)) << At(dx, dy);
}

// A dense random sweep through positions as the samplers give them (thirds of a pixel) and
// through ratios of every size.
TEST(PolarDirection, MatchesTheLibraryOnARandomSweep)
{
    std::mt19937 random(20261214);
    std::uniform_int_distribution<int32_t> third(-12000, 12000);
    std::uniform_real_distribution<float> exponent(-40.0f, 40.0f);
    std::uniform_int_distribution<int32_t> sign(0, 1);
    int64_t differing = 0;
    for (int i = 0; i < 2000000; ++i) {
        float dx, dy;
        if (i % 2 == 0) {
            dx = float(third(random)) / 3.0f;
            dy = float(third(random)) / 3.0f;
        } else {
            dx = std::pow(10.0f, exponent(random)) * (sign(random) ? 1.0f : -1.0f);
            dy = std::pow(10.0f, exponent(random)) * (sign(random) ? 1.0f : -1.0f);
        }
        if (Direction(dx, dy) != Library(dx, dy) && ++differing <= 5)
            ADD_FAILURE() << At(dx, dy) << ": " << std::hex << Direction(dx, dy) << " vs " << Library(dx, dy);
    }
    EXPECT_EQ(differing, 0);
}

// The direction stays the library's for any arc tangent within the error it is given: the
// checks for a float boundary near the angle and near the cosine and sine widen with it.
// Large errors make both checks fire often, so the fallbacks are exercised, not only the sums.
TEST(PolarDirection, StaysTheLibrarysForAnyArcTangentWithinTheGivenError)
{
    const double errors[] = {1.0e-15, 1.0e-12, 1.0e-9, 3.0e-7};
    const double shares[] = {-1.0, -0.5, 0.5, 1.0};
    for (double error : errors)
        for (double share : shares) {
            int64_t differing = 0;
            for (float dx = -97.0f; dx <= 97.0f; dx += 0.33333334f)
                for (float dy = -97.0f; dy <= 97.0f; dy += 0.6666667f) {
                    const float q = PolarRatio(dx, dy);
                    if (PolarNeedsLibrary(dx, q))
                        continue;
                    const double atanQ = std::atan(double(q)) + share * error;
                    float c = 7.0f, s = 7.0f;
                    PolarDirectionOfAtan(dx, dy, q, atanQ, error, c, s);
                    if (DirectionBits(c, s) != Library(dx, dy) && ++differing <= 3)
                        ADD_FAILURE() << "error " << error << " share " << share << " " << At(dx, dy);
                }
            EXPECT_EQ(differing, 0) << "error " << error << " share " << share;
        }
}

}  // namespace
