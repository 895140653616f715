#include "engine/dib_sampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace {

using dib_sampler::TBilinearRule;
using dib_sampler::TEdgeBlend;
using dib_sampler::TEdgeCut;

// A 3 x 2 picture: blue rises by 40 per column and 100 per row, green is 200 - blue, red 7.
void MakeRamp(TDib& dib)
{
    ASSERT_TRUE(dib.Create(3, 2, 0, 0));
    for (int32_t y = 0; y < 2; ++y)
        for (int32_t x = 0; x < 3; ++x) {
            uint8_t* p = dib.Row(y) + 3 * x;
            p[0] = uint8_t(10 + 40 * x + 100 * y);
            p[1] = uint8_t(200 - p[0]);
            p[2] = 7;
        }
}

int32_t Blue(const TDib& dib, int32_t x, int32_t y) { return dib.Row(y)[3 * x]; }

// A busy 4 x 3 picture whose rows have no padding, so that the top right cell ends the picture's
// memory, and fractions of a cell from 0 to just below 1, the edges among them.
class TBusyCells {
public:
    explicit TBusyCells(uint32_t seed) : random(seed)
    {
        EXPECT_TRUE(dib.Create(4, 3, 0, 0));
        EXPECT_EQ(dib.stride, 12);
        for (int64_t k = 0; k < dib.ByteSize(); ++k)
            dib.pixels[k] = uint8_t(random());
    }
    float Fraction()
    {
        static constexpr float kFractions[] = {0.0f, 0.5f, 0.25f, 0.999999940f, 1.0e-7f, 0.75f};
        return random() % 2 ? kFractions[random() % std::size(kFractions)] : unit(random) * 0.999f;
    }
    TDib dib;
    std::mt19937 random;

private:
    std::uniform_real_distribution<float> unit{0.0f, 1.0f};
};

// Blue channel read by the rule at pixel (ix, iy) moved by (fx, fy).
int32_t ReadBlue(const TDib& dib, const TBilinearRule& rule, int32_t ix, int32_t iy, float fx, float fy)
{
    int32_t bgr[3] = {-1, -1, -1};
    dib_sampler::ReadBilinear(dib, rule, ix, iy, fx, fy, bgr);
    return bgr[0];
}

}  // namespace

TEST(DibSampler, FarOutsideIsEveryCoordinateAFloatCannotPlace)
{
    const float farOnes[] = {16777216.0f, -16777216.0f, 1.0e30f, std::numeric_limits<float>::infinity(),
                             -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()};
    for (float v : farOnes)
        EXPECT_TRUE(dib_sampler::IsFarOutside(v)) << v;
    for (float v : {0.0f, -0.5f, 4000.25f, 16777214.0f, -16777214.0f})
        EXPECT_FALSE(dib_sampler::IsFarOutside(v)) << v;
}

TEST(DibSampler, InsideBlendIsTheSameForEveryRule)
{
    TDib dib;
    MakeRamp(dib);
    // Blue at (0.25, 0.5): 10 + 40 x 0.25 + 100 x 0.5 = 70.
    for (TEdgeCut cut : {TEdgeCut::AtLast, TEdgeCut::AtLastOrBeyond})
        for (TEdgeBlend blend : {TEdgeBlend::ZeroFraction, TEdgeBlend::ZeroWeight}) {
            int32_t bgr[3];
            dib_sampler::ReadBilinear(dib, {2, 1, cut, blend}, 0, 0, 0.25f, 0.5f, bgr);
            EXPECT_EQ(bgr[0], 70);
            EXPECT_EQ(bgr[1], 130);
            EXPECT_EQ(bgr[2], 7);
        }
}

TEST(DibSampler, CutNeighbourLeavesTheBlendAsTheRuleNamesIt)
{
    TDib dib;
    MakeRamp(dib);
    // On the last column (2) of the last row (1): nothing to the right or below.
    const float fx = 0.5f, fy = 0.5f;
    // Fraction 0: the pixel alone.
    EXPECT_EQ(ReadBlue(dib, {2, 1, TEdgeCut::AtLastOrBeyond, TEdgeBlend::ZeroFraction}, 2, 1, fx, fy), Blue(dib, 2, 1));
    // Weight 0: the pixel keeps its weight (1 - fx)(1 - fy) = 1/4 alone.
    EXPECT_EQ(ReadBlue(dib, {2, 1, TEdgeCut::AtLastOrBeyond, TEdgeBlend::ZeroWeight}, 2, 1, fx, fy),
              int32_t(float(Blue(dib, 2, 1)) * 0.25f));
    // A clip ending at column 0 and row 0: a cell beyond it keeps its neighbours only when the
    // last column alone cuts.
    const float expected = float(Blue(dib, 1, 0)) * 0.5f + float(Blue(dib, 2, 0)) * 0.5f;
    EXPECT_EQ(ReadBlue(dib, {0, 0, TEdgeCut::AtLast, TEdgeBlend::ZeroFraction}, 1, 0, 0.5f, 0.0f), int32_t(expected));
    EXPECT_EQ(ReadBlue(dib, {0, 0, TEdgeCut::AtLastOrBeyond, TEdgeBlend::ZeroFraction}, 1, 0, 0.5f, 0.0f),
              Blue(dib, 1, 0));
    // The picture's own edge cuts whatever the rule: no read past the last column.
    EXPECT_EQ(ReadBlue(dib, {5, 5, TEdgeCut::AtLast, TEdgeBlend::ZeroFraction}, 2, 0, 0.75f, 0.0f), Blue(dib, 2, 0));
}

TEST(DibSampler, NegativeFractionIsBlendedAndNotClamped)
{
    TDib dib;
    MakeRamp(dib);
    // Column 0 moved by -0.5: 10 x 1.5 + 50 x -0.5 = -10.
    EXPECT_EQ(ReadBlue(dib, {2, 1, TEdgeCut::AtLast, TEdgeBlend::ZeroFraction}, 0, 0, -0.5f, 0.0f), -10);
}

// The four-cell blend gives each cell the channels the one-cell blend gives it, and its corners
// are the cell's pixels: on every cell of a busy picture whose rows have no padding, so that the
// top right cell ends the picture's memory, with fractions from 0 to just below 1.
TEST(DibSampler, FourCellLanesBlendAsOneCellAtATime)
{
    TBusyCells cells(3307);
    const TDib& dib = cells.dib;
    std::mt19937& random = cells.random;
    auto fraction = [&] { return cells.Fraction(); };
    for (int n = 0; n < 2000; ++n) {
        const uint8_t* p00[4];
        int32_t column[4], row[4];
        dib_sampler::TFloat4 fx, fy;
        for (int k = 0; k < 4; ++k) {
            column[k] = int32_t(random() % 3);
            row[k] = int32_t(random() % 2);
            p00[k] = dib.Row(row[k]) + 3 * column[k];
            fx[k] = fraction();
            fy[k] = fraction();
        }
        dib_sampler::TInt4 b, g, r;
        dib_sampler::BlendFourCells(p00, dib.stride, fx, fy, b, g, r);
        dib_sampler::TFloat4 c00[3], c10[3], c01[3], c11[3];
        dib_sampler::FourCellCorners(p00, dib.stride, c00, c10, c01, c11);
        for (int k = 0; k < 4; ++k) {
            const dib_sampler::TInt4 one = dib_sampler::BlendCellLanes(p00[k], dib.stride, true, true, fx[k], fy[k],
                                                                       TEdgeBlend::ZeroFraction);
            ASSERT_TRUE(b[k] == one[0] && g[k] == one[1] && r[k] == one[2])
                << "cell " << k << " fractions " << fx[k] << "," << fy[k];
            for (int c = 0; c < 3; ++c) {
                const auto at = [&](int32_t dx, int32_t dy) {
                    return float(dib.Row(row[k] + dy)[3 * (column[k] + dx) + c]);
                };
                ASSERT_TRUE(c00[c][k] == at(0, 0) && c10[c][k] == at(1, 0) && c01[c][k] == at(0, 1) &&
                            c11[c][k] == at(1, 1))
                    << "corners of cell " << k << ", channel " << c;
            }
        }
    }
}
