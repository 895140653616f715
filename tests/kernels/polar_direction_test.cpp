#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "kernels/polar_lanes.h"
#include "kernels/radial_maps.h"

namespace {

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

// Four positions at once, position k in lane k, on the lanes the tests run on, four in lanes, as
// an array of four and as an array of eight that holds them forwards and then backwards (so that
// each position is met in two lanes of a wide vector): the number of lanes whose direction differs
// from the library's (each reported, up to a few).
int64_t LanesDifferingFromLibrary(const float dx[4], const float dy[4])
{
    int64_t differing = 0;
    const dib_sampler::TFloat4 x = {dx[0], dx[1], dx[2], dx[3]}, y = {dy[0], dy[1], dy[2], dy[3]};
    dib_sampler::TFloat4 c = {7.0f, 7.0f, 7.0f, 7.0f}, s = c;
    polar_lanes::DirectionFour(x, y, c, s);
    float many[2][4] = {{7.0f, 7.0f, 7.0f, 7.0f}, {7.0f, 7.0f, 7.0f, 7.0f}};
    polar_lanes::DirectionMany(dx, dy, many[0], many[1], 4);
    float eightX[8], eightY[8], eight[2][8];
    for (int k = 0; k < 4; ++k) {
        eightX[k] = eightX[7 - k] = dx[k];
        eightY[k] = eightY[7 - k] = dy[k];
    }
    polar_lanes::DirectionMany(eightX, eightY, eight[0], eight[1], 8);
    for (int k = 0; k < 4; ++k) {
        const uint64_t library = Library(dx[k], dy[k]);
        if ((DirectionBits(c[k], s[k]) != library || DirectionBits(many[0][k], many[1][k]) != library ||
             DirectionBits(eight[0][k], eight[1][k]) != library ||
             DirectionBits(eight[0][7 - k], eight[1][7 - k]) != library) &&
            ++differing <= 5)
            ADD_FAILURE() << "lane " << k << " at " << std::hexfloat << dx[k] << ", " << dy[k];
    }
    return differing;
}

std::string At(float dx, float dy)
{
    std::ostringstream out;
    out << std::hexfloat << "at " << dx << ", " << dy;
    return out.str();
}

// PolarDirection, alone and four in lanes, gives the library's cosine and sine bit for bit on positions whose angles are
// hard to get right: on and beside the axes and diagonals, tiny and huge ratios, far and
// non-finite positions.
TEST(PolarDirectionLanes, MatchesTheLibraryOnHardPositions)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float denorm = std::numeric_limits<float>::denorm_min();
    // 1e25 / 1e-5 and its neighbours put the ratio at the 1e30 where the library takes over.
    const float values[] = {0.0f,     -0.0f,     1.0f,     -1.0f,     0.33333334f, -0.6666667f,
                            1.0e-30f, -1.0e-30f, denorm,   -denorm,   1.0e-20f,    3.0e5f,
                            -3.0e5f,  1.0e20f,   -1.0e20f, 1.0e38f,   1.0e25f,     1.0e-5f,
                            9.9e-6f,  1.01e-5f,  2.4142137f, 0.41421357f, std::nextafter(1.0f, 2.0f), inf,
                            -inf,     nan,
                            // the arc tangent's band edges: tan(pi/12), tan(5 pi/12)
                            0.26794919f, std::nextafter(0.26794919f, 1.0f), 3.7320508f, std::nextafter(3.7320508f, 9.0f)};
    float lanesX[4], lanesY[4];
    int lane = 0;
    int64_t lanesDiffering = 0;
    for (float dx : values)
        for (float dy : values) {
            EXPECT_EQ(Direction(dx, dy), Library(dx, dy)) << At(dx, dy);
            lanesX[lane] = dx;
            lanesY[lane] = dy;
            if (++lane == 4) {
                lane = 0;
                lanesDiffering += LanesDifferingFromLibrary(lanesX, lanesY);
            }
        }
    EXPECT_EQ(lanesDiffering, 0);
}

// A dense random sweep (one position at a time and four in lanes) through positions as the samplers give them (thirds of a pixel) and
// through ratios of every size.
TEST(PolarDirectionLanes, MatchesTheLibraryOnARandomSweep)
{
    std::mt19937 random(20261214);
    std::uniform_int_distribution<int32_t> third(-12000, 12000);
    std::uniform_real_distribution<float> exponent(-40.0f, 40.0f);
    std::uniform_int_distribution<int32_t> sign(0, 1);
    int64_t differing = 0, lanesDiffering = 0;
    float lanesX[4], lanesY[4];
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
        lanesX[i % 4] = dx;
        lanesY[i % 4] = dy;
        if (i % 4 == 3)
            lanesDiffering += LanesDifferingFromLibrary(lanesX, lanesY);
    }
    EXPECT_EQ(differing, 0);
    EXPECT_EQ(lanesDiffering, 0);
}

}  // namespace

namespace {

// Positions whose angle lies within 3e-15 of its value from a point halfway between two floats,
// with no turn, a half turn and a full turn added: an arc tangent a little off the library's
// would round them to the other float, so the lanes must hand them to the library.
TEST(PolarDirectionLanes, LanesGiveTheLibrarysAngleBesideFloatMidpoints)
{
    const float dx[] = {1.0f, 1.0f, 1.0f, -1.0f, -1.0f, -1.0f, 1.0f, 1.0f, 1.0f};
    const float dy[] = {0x1.4f7476p-11f, 0x1.588696p-10f, 0x1.ac6ff4p-10f,  -0x1.261de6p-10f, -0x1.5f1f26p-9f,
                        -0x1.2d9feap-7f, -0x1.9a9016p-10f, -0x1.30c824p-9f, -0x1.bc45bep-8f};
    for (size_t first = 0; first + 4 <= std::size(dx); ++first)
        EXPECT_EQ(LanesDifferingFromLibrary(dx + first, dy + first), 0) << "from " << first;
}

// What the lanes cannot decide goes to the library, on every target and in every lane: the
// lanes PolarNeedsLibrary names, and those whose angle, cosine or sine lies within 1e-15 of a
// point halfway between two floats, where an arc tangent, root or turn a few 1e-16 off the
// library's could round to the other float (each found by a search over the dense small angles,
// its distance worked out in 64-bit precision). Those lanes still give the library's direction,
// and ordinary positions stay in the lanes.
TEST(PolarDirectionLanes, LanesHandTheLibraryWhatTheyCannotDecide)
{
    struct TCase {
        float dx, dy;
        const char* what;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const TCase undecided[] = {
        {1.0f, 0x1.2101b8p-7f, "cosine 0.99996 1.0e-16 from a midpoint"},
        {1.0f, 0x1.c68e6p-3f, "cosine 0.976 8.5e-16 from a midpoint"},
        {1.0f, 0x1.a01756p-4f, "sine 0.101 4.1e-17 from a midpoint"},
        {1.0f, 0x1.c6ba5ep-4f, "sine 0.110 3.4e-16 from a midpoint"},
        {1.0f, 0x1.ad6aeap-5f, "sine 0.052 4.1e-16 from a midpoint"},
        {1.0f, 0x1.250cp-11f, "sine 0.00056 9.4e-19 from a midpoint"},
        {-1.0f, -0x1.261de6p-10f, "angle 3e-15 of itself from a midpoint after a half turn"},
        {1.0f, -0x1.bc45bep-8f, "angle 3e-15 of itself from a midpoint after a full turn"},
        {1.0f, 0x1.4f7476p-11f, "angle 3e-15 of itself from a midpoint"},
        {0.0f, 5.0f, "the vertical"},
        {-0.0f, -5.0f, "the vertical"},
        {1.0e-5f, 1.0e25f, "a ratio of 1e30"},
        {nan, 1.0f, "no number"},
    };
    const dib_sampler::TFloat4 ordinary = {3.0f, -41.0f / 3.0f, 250.0f / 3.0f, -7.0f};
    for (const TCase& c : undecided)
        for (int lane = 0; lane < 4; ++lane) {
            dib_sampler::TFloat4 x = ordinary, y = ordinary * 0.5f + 1.0f;
            x[lane] = c.dx;
            y[lane] = c.dy;
            const uint32_t library = polar_lanes::LibraryLanesOfFour(x, y);
            EXPECT_EQ(library, 1u << lane) << c.what << " in lane " << lane;
            const float dx[4] = {x[0], x[1], x[2], x[3]}, dy[4] = {y[0], y[1], y[2], y[3]};
            EXPECT_EQ(LanesDifferingFromLibrary(dx, dy), 0) << c.what;
        }

    // Some 1e-4 of ordinary positions lie near enough a float boundary.
    std::mt19937 random(20261216);
    std::uniform_int_distribution<int32_t> third(-6000, 6000);
    int64_t toLibrary = 0;
    for (int i = 0; i < 10000; ++i) {
        dib_sampler::TFloat4 x, y;
        for (int k = 0; k < 4; ++k) {
            x[k] = float(third(random) | 1) / 3.0f;  // off the axes
            y[k] = float(third(random) | 1) / 3.0f;
        }
        toLibrary += std::popcount(polar_lanes::LibraryLanesOfFour(x, y));
    }
    EXPECT_LE(toLibrary, 40);
}

// Arrays of every length up to 19 and every start, so that every tail a vector can leave is taken.
TEST(PolarDirectionLanes, ManyGivesTheLibrarysDirectionForEveryLength)
{
    std::mt19937 random(20261215);
    std::uniform_int_distribution<int32_t> third(-3000, 3000);
    float dx[24], dy[24];
    for (int i = 0; i < 24; ++i) {
        dx[i] = float(third(random)) / 3.0f;
        dy[i] = float(third(random)) / 3.0f;
    }
    dx[5] = 0.0f;  // on the vertical: the library
    for (int first = 0; first < 4; ++first)
        for (int n = 0; n <= 19; ++n) {
            float c[24], s[24];
            std::fill(c, c + 24, 7.0f);
            std::fill(s, s + 24, 7.0f);
            polar_lanes::DirectionMany(dx + first, dy + first, c + first, s + first, n);
            for (int i = 0; i < 24; ++i) {
                const bool inside = i >= first && i < first + n;
                if (inside)
                    EXPECT_EQ(DirectionBits(c[i], s[i]), Library(dx[i], dy[i])) << "n " << n << " lane " << i;
                else
                    EXPECT_TRUE(c[i] == 7.0f && s[i] == 7.0f) << "n " << n << " wrote " << i;
            }
        }
}

// The lanes' arc tangent lies within 5e-16 of the library's (and keeps the sign of zero) over a
// dense sweep of every band of its reduction, the band edges, tiny and huge arguments.
TEST(PolarDirectionLanes, LaneArcTangentIsCloseToTheLibrarys)
{
    std::vector<double> args = {0.0, -0.0, 1.0e-300, 1.0e-30, 0.26794919243112270647, 0.2679491924311228, 1.0,
                                std::nextafter(1.0, 2.0), 3.7320508075688772935, 3.7320508075688777, 1.0e30,
                                1.0e300, double(std::numeric_limits<float>::denorm_min())};
    for (int i = 0; i <= 400000; ++i) {
        const double x = std::ldexp(double(i) / 400000.0, 3);  // 0 .. 8, every band
        args.push_back(x);
        args.push_back(std::pow(10.0, -30.0 + 60.0 * double(i) / 400000.0));
    }
    const size_t count = args.size();
    for (size_t i = 0; i < count; ++i)
        args.push_back(-args[i]);
    while (args.size() % 4 != 0)
        args.push_back(0.5);
    double worst = 0.0;
    int64_t far = 0;
    for (size_t i = 0; i < args.size(); i += 4) {
        double out[4];
        polar_lanes::AtanFour(&args[i], out);
        for (int k = 0; k < 4; ++k) {
            const double library = std::atan(args[i + size_t(k)]);
            const double error = std::fabs(out[k] - library);
            worst = std::max(worst, error);
            if ((error > 5.0e-16 || std::signbit(out[k]) != std::signbit(library)) && ++far <= 5)
                ADD_FAILURE() << std::hexfloat << " at " << args[i + size_t(k)] << ": " << out[k] << " vs " << library;
        }
    }
    EXPECT_EQ(far, 0) << "worst " << worst;
}

}  // namespace
