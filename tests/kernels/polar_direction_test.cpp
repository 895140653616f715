#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <sstream>
#include <string>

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

// Four positions at once, position k in lane k: the number of lanes whose direction differs from
// the library's (each reported, up to a few).
int64_t LanesDifferingFromLibrary(const float dx[4], const float dy[4])
{
    const dib_sampler::TFloat4 x = {dx[0], dx[1], dx[2], dx[3]}, y = {dy[0], dy[1], dy[2], dy[3]};
    dib_sampler::TFloat4 c = {7.0f, 7.0f, 7.0f, 7.0f}, s = c;
    PolarDirectionLanes(x, y, c, s);
    int64_t differing = 0;
    for (int k = 0; k < 4; ++k)
        if (DirectionBits(c[k], s[k]) != Library(dx[k], dy[k]) && ++differing <= 5)
            ADD_FAILURE() << "lane " << k << " at " << std::hexfloat << dx[k] << ", " << dy[k];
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
TEST(PolarDirection, MatchesTheLibraryOnHardPositions)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float denorm = std::numeric_limits<float>::denorm_min();
    // 1e25 / 1e-5 and its neighbours put the ratio at the 1e30 where the library takes over.
    const float values[] = {0.0f,     -0.0f,     1.0f,     -1.0f,     0.33333334f, -0.6666667f,
                            1.0e-30f, -1.0e-30f, denorm,   -denorm,   1.0e-20f,    3.0e5f,
                            -3.0e5f,  1.0e20f,   -1.0e20f, 1.0e38f,   1.0e25f,     1.0e-5f,
                            9.9e-6f,  1.01e-5f,  2.4142137f, 0.41421357f, std::nextafter(1.0f, 2.0f), inf,
                            -inf,     nan};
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
TEST(PolarDirection, MatchesTheLibraryOnARandomSweep)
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
