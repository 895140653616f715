#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "effects/displaced_sampler.h"
#include "effects/ellipse_rows.h"

namespace {

// Sample offsets from an ellipse's centre as a row gives them: whole and fractional columns on
// both sides, the centre itself, far and tiny distances, and a few that are no number.
std::vector<float> Offsets(uint64_t seed, size_t count)
{
    std::vector<float> v;
    uint64_t state = seed;
    for (size_t i = 0; i < count; ++i) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        const float unit = float(uint32_t(state >> 40)) / float(1u << 24);  // [0, 1)
        switch (i % 5) {
            case 0: v.push_back(0.0f); break;
            case 1: v.push_back(std::ldexp(unit - 0.5f, int(i % 30) - 10)); break;
            default: v.push_back((unit - 0.5f) * 900.0f); break;
        }
    }
    v[count / 2] = std::numeric_limits<float>::quiet_NaN();
    v[count / 3] = std::numeric_limits<float>::infinity();
    return v;
}

uint32_t Bits(float v) { return std::bit_cast<uint32_t>(v); }

// Every count a vector's tail can leave, so that the lanes and the one-sample tail both run.
constexpr int32_t kCounts[] = {0, 1, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 33, 64, 257};

// The lanes give EllipseGeometryOne's bits for wide and tall ellipses, a circle and a flat one.
TEST(EllipseRowsLanes, GeometryIsTheOneSampleFormsBitForBit)
{
    const std::vector<float> dx = Offsets(1, 257), dy = Offsets(2, 257);
    for (const float U : {0.37f, 1.0f, 0.0f, 2.5f})
        for (const bool wide : {true, false})
            for (const int32_t n : kCounts) {
                std::vector<float> out[5];
                for (auto& v : out)
                    v.assign(size_t(n) + 1, 7.0f);
                ellipse_rows::FillGeometry(dx.data(), dy.data(), n, U, wide,
                                           {out[0].data(), out[1].data(), out[2].data(), out[3].data(), out[4].data()});
                for (int32_t i = 0; i < n; ++i) {
                    float one[5];
                    displaced::EllipseGeometryOne(dx[size_t(i)], dy[size_t(i)], U, wide, one[0], one[1], one[2], one[3],
                                                  one[4]);
                    for (int k = 0; k < 5; ++k)
                        ASSERT_EQ(Bits(out[k][size_t(i)]), Bits(one[k])) << U << " " << wide << " " << n << " " << i << " " << k;
                }
                for (const auto& v : out)
                    ASSERT_EQ(v[size_t(n)], 7.0f) << "past the row";
            }
}

// Plop's elliptic radii and Burst's radius and grid cells give the one-sample forms' bits; the
// grid cells where they count, inside the burst.
TEST(EllipseRowsLanes, RadiiAndBurstCellsAreTheOneSampleFormsBitForBit)
{
    const std::vector<float> dx = Offsets(3, 257), dy = Offsets(4, 257);
    std::vector<float> rho2(dx.size()), rho(dx.size()), c(dx.size()), sn(dx.size()), stretch(dx.size()),
        angle(dx.size());
    ellipse_rows::FillGeometry(dx.data(), dy.data(), int32_t(dx.size()), 0.37f, true,
                               {rho2.data(), rho.data(), c.data(), sn.data(), stretch.data()});
    for (size_t i = 0; i < dx.size(); ++i)
        angle[i] = displaced::PolarAngle(dx[i], dy[i]);
    // A third of the angles within a few floats of a column's edge, where the rounding decides.
    for (size_t i = 0; i < dx.size(); i += 3) {
        float edge = float((double(i % 20) + 0.5) * 6.283185307179586 / 20.0);
        for (size_t step = 0; step < i % 7; ++step)
            edge = std::nextafter(edge, i % 2 == 0 ? 0.0f : 10.0f);
        angle[i] = edge;
    }
    const ellipse_rows::TBurstGrid grids[] = {{1.0f, 12.0f, 20.0f, 300.0f}, {1.6439898f, 7.0f, 33.0f, 451.5f},
                                               {1.0541f, 1.0f, 1.0f, 0.75f}};
    for (const int32_t n : kCounts) {
        for (const float invRootU : {1.0f, 1.6439898f, 0.25f}) {
            std::vector<float> radii(size_t(n) + 1, 7.0f);
            ellipse_rows::FillEllipticRadii(stretch.data(), rho2.data(), n, invRootU, radii.data());
            for (int32_t i = 0; i < n; ++i)
                ASSERT_EQ(Bits(radii[size_t(i)]), Bits(ellipse_rows::EllipticRadius(stretch[size_t(i)], rho2[size_t(i)], invRootU)))
                    << n << " " << i;
            ASSERT_EQ(radii[size_t(n)], 7.0f);
        }
        for (const auto& grid : grids) {
            std::vector<float> r(size_t(n) + 1, 7.0f);
            std::vector<int32_t> rows(size_t(n) + 1, 7), columns(size_t(n) + 1, 7);
            ellipse_rows::FillBurstGrid(grid, rho.data(), stretch.data(), angle.data(), n, r.data(), rows.data(),
                                        columns.data());
            int32_t inside = 0;
            for (int32_t i = 0; i < n; ++i) {
                const size_t k = size_t(i);
                const float one = ellipse_rows::BurstRadius(grid, rho[k], stretch[k]);
                ASSERT_EQ(Bits(r[k]), Bits(one)) << n << " " << i;
                if (!(one >= 0.0f && one < grid.Rb))
                    continue;
                ++inside;
                EXPECT_EQ(rows[k], ellipse_rows::BurstGridRow(grid, one)) << n << " " << i;
                EXPECT_EQ(columns[k], ellipse_rows::BurstGridColumn(grid, angle[k])) << n << " " << i;
            }
            if (n >= 64) {
                EXPECT_GT(inside, n / 8) << "too few samples inside the burst to tell";
            }
            ASSERT_EQ(r[size_t(n)], 7.0f);
            ASSERT_EQ(rows[size_t(n)], 7);
            ASSERT_EQ(columns[size_t(n)], 7);
        }
    }
}

}  // namespace
