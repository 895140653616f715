// The shared displaced-sampling scheme: edge folding, bilinear reads and adaptive sub-sampling.
#include "effects/displaced_sampler.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "engine/shared_ctx.h"
#include "platform/lanes/lanes.h"

namespace {

using displaced::FoldMirror;
using displaced::FoldMirrorInt;
using displaced::PlaceCoord;

TEST(FoldMirror, ReflectsByWholePeriods)
{
    struct Case {
        float s;
        float lo, hi;
        int32_t period;
        float expected;
    };
    const Case cases[] = {
        {5.0f, 0, 9, 10, 5.0f},      // inside: unchanged
        {-3.0f, 0, 9, 10, 3.0f},     // just below: mirrored at the lower bound
        {-13.0f, 0, 9, 10, 6.0f},    // one whole period further: lands near the upper bound
        {-23.0f, 0, 9, 10, 3.0f},    // two periods: back near the lower bound
        {12.0f, 0, 9, 10, 6.0f},     // just above: mirrored at the upper bound
        {22.0f, 0, 9, 10, 3.0f},     // one period above: near the lower bound
        {-2.5f, 0, 9, 10, 2.5f},     // fractions keep their remainder
        {5.0f, 10, 19, 10, 15.0f},   // a range that does not start at 0
        {-5.0f, 10, 19, 10, 14.0f},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(FoldMirror(c.s, c.lo, c.hi, c.period), c.expected) << c.s;
}

TEST(FoldMirror, IntegerFoldAgreesOnWholeCoordinates)
{
    for (int64_t s = -45; s <= 55; ++s) {
        const int64_t folded = FoldMirrorInt(s, 0, 9, 10);
        EXPECT_GE(folded, 0) << s;
        EXPECT_LE(folded, 9) << s;
        EXPECT_FLOAT_EQ(float(folded), FoldMirror(float(s), 0.0f, 9.0f, 10)) << s;
    }
}

TEST(PlaceCoord, ClampsOrFoldsAndRejectsNoPositions)
{
    TMirrorAxis axis{0, 9, 10, 0.0f, 9.0f};
    float s = -5.5f;
    ASSERT_TRUE(PlaceCoord(s, false, axis, 0, 9));
    EXPECT_EQ(s, 0.0f);
    s = 120.25f;
    ASSERT_TRUE(PlaceCoord(s, false, axis, 0, 9));
    EXPECT_EQ(s, 9.0f);
    // Truncation toward zero keeps a sample just left of column 0 where it is.
    s = -0.5f;
    ASSERT_TRUE(PlaceCoord(s, false, axis, 0, 9));
    EXPECT_EQ(s, -0.5f);
    s = -3.0f;
    ASSERT_TRUE(PlaceCoord(s, true, axis, 0, 9));
    EXPECT_EQ(s, 3.0f);

    for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                      -std::numeric_limits<float>::infinity(), 1.0e9f, -3.0e7f}) {
        float v = bad;
        EXPECT_FALSE(PlaceCoord(v, false, axis, 0, 9)) << bad;
        v = bad;
        EXPECT_FALSE(PlaceCoord(v, true, axis, 0, 9)) << bad;
    }
}

class SamplerTest : public ::testing::Test {
protected:
    SamplerTest()
    {
        snap.Create(4, 3, 0, 0);
        work.Create(4, 3, 0, 0);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 4; ++x)
                for (int c = 0; c < 3; ++c)
                    snap.Row(y)[3 * x + c] = uint8_t(10 * x + 40 * y + c);
        work.CopyFrom(snap);
        area.firstCol = 0;
        area.lastCol = 3;
        area.firstRow = 0;
        area.lastRow = 2;
        area.mirrorX = {0, 3, 4, 0.0f, 3.0f};
        area.mirrorY = {0, 2, 3, 0.0f, 2.0f};
        area.background[0] = 1;
        area.background[1] = 2;
        area.background[2] = 3;
        sub.offX = ctx.subX.data();
        sub.offY = ctx.subY.data();
        sub.recip = ctx.recip.data();
        sub.threshold = ctx.colourThreshold;
    }

    TDib snap;
    TDib work;
    TSampleArea area;
    TSharedCtx ctx;
    TSubSamples sub;
};

TEST_F(SamplerTest, BilinearReadsBetweenPixelsAndStopsAtTheLastColumnAndRow)
{
    const TColour mid = displaced::SampleBilinear(snap, 1.5f, 0.5f, area);
    EXPECT_EQ(mid[0], 15 + 20);  // halfway between columns 1, 2 and rows 0, 1
    EXPECT_EQ(mid[2], 15 + 20 + 2);
    // On the last column and row the missing neighbours are not read.
    const TColour corner = displaced::SampleBilinear(snap, 3.75f, 2.5f, area);
    EXPECT_EQ(corner[0], 30 + 80);
}

TEST_F(SamplerTest, UndisplacedPixelsKeepTheSnapshotAndOutsideSamplesTakeTheBackground)
{
    RenderDisplaced(snap, work, area, sub, false, [](float px, float, float& dx, float& dy) {
        dx = 0.0f;
        dy = px >= 2.0f ? std::numeric_limits<float>::quiet_NaN() : 0.0f;
    });
    for (int y = 0; y < 3; ++y) {
        EXPECT_EQ(work.Row(y)[0], snap.Row(y)[0]);
        EXPECT_EQ(work.Row(y)[3], snap.Row(y)[3]);
        EXPECT_EQ(work.Row(y)[6 + 0], 1);
        EXPECT_EQ(work.Row(y)[6 + 1], 2);
        EXPECT_EQ(work.Row(y)[6 + 2], 3);
    }
}

TEST_F(SamplerTest, ShiftedSampleReadsItsNeighbour)
{
    RenderDisplaced(snap, work, area, sub, false, [](float, float, float& dx, float& dy) {
        dx = -1.0f;  // every pixel shows the pixel to its right
        dy = 0.0f;
    });
    EXPECT_EQ(work.Row(1)[0], snap.Row(1)[3]);
    EXPECT_EQ(work.Row(1)[3 * 3], snap.Row(1)[3 * 3]);  // clamped at the last column
}

// The first sample is colour a, all others colour b: the distance of the two decides whether
// five or nine samples are taken.
struct AdaptiveCase {
    int distance;
    int expectedSamples;
    int expectedBlue;
};

class AdaptiveSampling : public SamplerTest, public ::testing::WithParamInterface<AdaptiveCase> {};

TEST_P(AdaptiveSampling, ThresholdDecidesBetweenFiveAndNineSamples)
{
    const AdaptiveCase c = GetParam();
    area.lastCol = 0;
    area.lastRow = 0;
    int calls = 0;
    auto displace = [&](float, float, float& dx, float& dy) {
        ++calls;
        dx = 0.25f;
        dy = 0.25f;
    };
    auto tint = [&](float px, float py, float, float, TColour& colour) {
        const bool first = px == 0.0f && py == 0.0f;
        colour[0] = first ? 100 : 100 + c.distance;
        colour[1] = 50;
        colour[2] = 50;
    };
    RenderDisplaced(snap, work, area, sub, true, displace, tint);
    EXPECT_EQ(calls, c.expectedSamples);
    EXPECT_EQ(work.Row(0)[0], c.expectedBlue);
    EXPECT_EQ(work.Row(0)[1], 50);
}

INSTANTIATE_TEST_SUITE_P(Threshold, AdaptiveSampling,
                         ::testing::Values(AdaptiveCase{30, 5, (100 + 4 * 130) / 5},
                                           AdaptiveCase{31, 9, int((100 + 8 * 131) * (1.0f / 9))},
                                           AdaptiveCase{0, 5, 100}));

TEST_F(SamplerTest, PlainQualityTakesOneSampleAndClampsTheColourTerm)
{
    area.lastCol = 0;
    area.lastRow = 0;
    int calls = 0;
    RenderDisplaced(
        snap, work, area, sub, false,
        [&](float, float, float& dx, float& dy) {
            ++calls;
            dx = 0.5f;
            dy = 0.0f;
        },
        [](float, float, float, float, TColour& colour) {
            colour[0] = 400;
            colour[1] = -20;
        });
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(work.Row(0)[0], 255);
    EXPECT_EQ(work.Row(0)[1], 0);
}

// A displacement that mixes every kind of sample: undisplaced ones, small and large shifts, no
// positions (NaN, far away), positions that fold or clamp at the area and samples whose colours
// differ enough to need all nine sub-samples; with a colour term on some of them.
void MixedDisplacement(float px, float py, float& dx, float& dy)
{
    const int32_t kind = int32_t(px * 7.0f + py * 3.0f) % 11;
    dx = 0.0f;
    dy = 0.0f;
    if (kind == 1)
        dx = 0.3f * px - 0.7f * py;
    else if (kind == 2)
        dy = std::numeric_limits<float>::quiet_NaN();
    else if (kind == 3)
        dx = 1.0e9f;
    else if (kind >= 4 && kind <= 7)
        dx = std::sin(px * 0.37f) * 19.0f, dy = std::cos(py * 0.23f + px * 0.05f) * 17.0f;
    else if (kind == 8)
        dy = px - 200.0f;
}

struct RunCase {
    int32_t w, h;
    TPixelBox box;
    bool quality;
    bool edge;
    bool background;
};

// Runs of a row displaced together give the bytes of one displacement per sample, over boxes
// narrower and wider than a run, in both qualities, folding or clamping, with or without a
// background beyond the area, and with a colour term; one thread and many agree.
TEST(DisplacedRuns, GiveTheBytesOfOneDisplacementPerSample)
{
    const RunCase cases[] = {
        {150, 40, {0, 149, 0, 39}, false, false, false}, {150, 40, {0, 149, 0, 39}, true, false, true},
        {150, 40, {3, 131, 2, 37}, true, true, false},   {150, 40, {70, 70, 5, 9}, true, true, true},
        {97, 23, {1, 64, 0, 22}, false, true, true},     {97, 23, {0, 96, 0, 22}, true, false, false},
    };
    TSharedCtx ctx;
    TSubSamples sub;
    sub.offX = ctx.subX.data();
    sub.offY = ctx.subY.data();
    sub.recip = ctx.recip.data();
    sub.threshold = 12;
    auto tint = [](float px, float, float dx, float, TColour& colour) {
        if (int32_t(px) % 5 == 0)
            colour[1] += int32_t(dx * 9.0f);
    };
    for (const RunCase& c : cases) {
        TDib snap;
        snap.Create(c.w, c.h, 0, 0);
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x)
                for (int k = 0; k < 3; ++k)
                    snap.Row(y)[3 * x + k] = uint8_t((x * 37 + y * 11 + k * 80 + (x * y) % 13 * 9) & 255);
        TSampleArea area;
        area.firstCol = 1;
        area.lastCol = c.w - 2;
        area.firstRow = 1;
        area.lastRow = c.h - 2;
        area.mirrorX = {1, c.w - 2, c.w - 2, 1.0f, float(c.w - 2)};
        area.mirrorY = {1, c.h - 2, c.h - 2, 1.0f, float(c.h - 2)};
        area.edgeX = area.edgeY = c.edge;
        area.backgroundOutside = c.background;
        area.background[0] = 9;
        TDib one, runs;
        one.CopyFrom(snap);
        runs.CopyFrom(snap);
        int32_t calls = 0;
        RenderDisplacedBox(snap, one, area, sub, c.quality, c.box, MixedDisplacement, tint);
        auto displaceRun = [&calls](const float* px, float py, int32_t n, float* dx, float* dy) {
            ++calls;
            for (int32_t j = 0; j < n; ++j)
                MixedDisplacement(px[j], py, dx[j], dy[j]);
        };
        {
            platform::TRowThreadLimit serial(1);
            RenderDisplacedBoxRuns(snap, runs, area, sub, c.quality, c.box, displaceRun, tint);
        }
        const int32_t rows = c.box.lastRow - c.box.firstRow + 1;
        const int32_t runsPerRow = (c.box.lastCol - c.box.firstCol + displaced::kRunLength) / displaced::kRunLength;
        EXPECT_GE(calls, rows * runsPerRow * (c.quality ? 5 : 1));
        int32_t changedRows = 0;
        for (int y = 0; y < c.h; ++y)
            changedRows += std::memcmp(one.Row(y), snap.Row(y), size_t(3 * c.w)) != 0;
        EXPECT_EQ(changedRows, rows);
        for (int y = 0; y < c.h; ++y)
            ASSERT_EQ(std::memcmp(one.Row(y), runs.Row(y), size_t(3 * c.w)), 0) << "box from column "
                                                                               << c.box.firstCol << ", row " << y;
        TDib threaded;
        threaded.CopyFrom(snap);
        RenderDisplacedBoxRuns(snap, threaded, area, sub, c.quality, c.box, displaceRun, tint);
        for (int y = 0; y < c.h; ++y)
            ASSERT_EQ(std::memcmp(threaded.Row(y), runs.Row(y), size_t(3 * c.w)), 0) << y;
    }
}

// A smooth displacement that moves most samples by a few pixels, so that groups of four
// neighbouring samples read cells well inside the picture and are blended side by side; a band of
// columns stays still, and near the edges the samples fold or clamp.
void SmoothDisplacement(float px, float py, float& dx, float& dy)
{
    if (px >= 40.0f && px < 46.5f)
        return;
    dx = 7.0f * std::sin(px * 0.045f + py * 0.02f) + 0.37f;
    dy = 5.0f * std::cos(px * 0.03f - py * 0.05f) - 0.21f;
}

struct SmoothRunCase {
    bool quality;
    bool edge;
    bool tinted;
    float weightOfOne;  // recip[1]: a single sample's weight
    bool narrowMirror = false;  // a fold range inside the picture, ending before its last column and row
};

// Groups of four samples blended side by side, in plain and quality frames, give the bytes of one
// sample at a time: with a colour term that pushes channels past both ends, with a single sample
// weighed by less than one, folding or clamping at the edges; one thread and many agree.
TEST(DisplacedRuns, FourCellsAtOnceGiveTheBytesOfOneSampleAtATime)
{
    const SmoothRunCase cases[] = {
        {false, false, false, 1.0f}, {false, true, true, 1.0f}, {false, false, true, 0.75f},
        {true, false, false, 1.0f},  {true, true, true, 1.0f},  {true, false, true, 0.75f},
        {false, true, false, 1.0f, true}, {true, true, true, 1.0f, true},
    };
    constexpr int32_t kW = 211, kH = 47;
    TDib snap;
    snap.Create(kW, kH, 0, 0);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            for (int k = 0; k < 3; ++k)  // smooth ramps with sharp stripes: some pixels take five samples, some nine
                snap.Row(y)[3 * x + k] = uint8_t(((x * (k + 1) + y * 3) & 255) ^ ((x / 9) % 3 == 0 ? 0x55 : 0));
    TSharedCtx ctx;
    for (const SmoothRunCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "quality " << c.quality << " edge " << c.edge << " tint " << c.tinted
                                        << " weight " << c.weightOfOne << " narrow mirror " << c.narrowMirror);
        std::array<float, 10> recip = ctx.recip;
        recip[1] = c.weightOfOne;
        TSubSamples sub;
        sub.offX = ctx.subX.data();
        sub.offY = ctx.subY.data();
        sub.recip = recip.data();
        sub.threshold = 20;
        const bool tinted = c.tinted;
        auto tint = [tinted](float px, float py, float dx, float dy, TColour& colour) {
            if (!tinted)
                return;
            colour[0] += int32_t(dx * 60.0f);
            colour[2] -= int32_t(dy * 45.0f + px - py);
        };
        TSampleArea area;
        area.firstCol = 0;
        area.lastCol = kW - 1;
        area.firstRow = 0;
        area.lastRow = kH - 1;
        area.mirrorX = {0, kW - 1, kW - 1, 0.0f, float(kW - 1)};
        area.mirrorY = {0, kH - 1, kH - 1, 0.0f, float(kH - 1)};
        if (c.narrowMirror) {
            area.mirrorX = {5, kW - 41, kW - 46, 5.0f, float(kW - 41)};
            area.mirrorY = {2, kH - 9, kH - 11, 2.0f, float(kH - 9)};
        }
        area.edgeX = area.edgeY = c.edge;
        const TPixelBox box{0, kW - 1, 0, kH - 1};
        TDib one, runs, threaded;
        one.CopyFrom(snap);
        runs.CopyFrom(snap);
        threaded.CopyFrom(snap);
        RenderDisplacedBox(snap, one, area, sub, c.quality, box, SmoothDisplacement, tint);
        auto displaceRun = [](const float* px, float py, int32_t n, float* dx, float* dy) {
            for (int32_t j = 0; j < n; ++j) {
                dx[j] = dy[j] = 0.0f;
                SmoothDisplacement(px[j], py, dx[j], dy[j]);
            }
        };
        {
            platform::TRowThreadLimit serial(1);
            RenderDisplacedBoxRuns(snap, runs, area, sub, c.quality, box, displaceRun, tint);
        }
        RenderDisplacedBoxRuns(snap, threaded, area, sub, c.quality, box, displaceRun, tint);
        int32_t changed = 0;
        for (int y = 0; y < kH; ++y) {
            changed += std::memcmp(one.Row(y), snap.Row(y), size_t(3 * kW)) != 0;
            ASSERT_EQ(std::memcmp(one.Row(y), runs.Row(y), size_t(3 * kW)), 0) << "row " << y;
            ASSERT_EQ(std::memcmp(threaded.Row(y), runs.Row(y), size_t(3 * kW)), 0) << "row " << y;
        }
        EXPECT_EQ(changed, kH);
    }
}

// A picture of smooth ramps crossed by sharp stripes: neighbouring sub-samples differ by a little
// in some places and by a lot in others.
void FillStripes(TDib& dib)
{
    for (int y = 0; y < dib.height; ++y)
        for (int x = 0; x < dib.width; ++x)
            for (int k = 0; k < 3; ++k)
                dib.Row(y)[3 * x + k] = uint8_t(((x * (k + 1) + y * 3) & 255) ^ ((x / 9) % 3 == 0 ? 0x55 : 0));
}

TSampleArea WholeArea(int32_t w, int32_t h)
{
    TSampleArea area;
    area.lastCol = w - 1;
    area.lastRow = h - 1;
    area.mirrorX = {0, w - 1, w - 1, 0.0f, float(w - 1)};
    area.mirrorY = {0, h - 1, h - 1, 0.0f, float(h - 1)};
    return area;
}

// Still in blocks of eight columns (runs start at column 0, so whole groups of four) and four rows,
// and in single columns scattered among moved ones.
void PatchyDisplacement(float px, float py, float& dx, float& dy)
{
    const int32_t column = int32_t(px);
    if ((column / 8 + int32_t(py) / 4) % 3 == 0 || column % 7 == 3)
        return;
    dx = 4.0f * std::sin(px * 0.05f) + 0.3f;
    dy = 3.0f * std::cos(py * 0.07f) - 0.2f;
}

// Pixels none of whose samples move keep the colour the work picture had, which need not be the
// snapshot's (an effect draws several events into one frame): whole groups of four still pixels
// and still pixels among moved ones, in plain and quality frames, with a single sample weighed by
// less than one so that a still pixel written from its own cell would show.
TEST(DisplacedRuns, StillPixelsKeepTheWorkColour)
{
    constexpr int32_t kW = 150, kH = 21;
    TDib snap, before;
    snap.Create(kW, kH, 0, 0);
    before.Create(kW, kH, 0, 0);
    FillStripes(snap);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < 3 * kW; ++x)
            before.Row(y)[x] = uint8_t(200 - (x + y) % 50);
    TSharedCtx ctx;
    std::array<float, 10> recip = ctx.recip;
    recip[1] = 0.75f;
    const TSubSamples sub{ctx.subX.data(), ctx.subY.data(), recip.data(), 20};
    const TSampleArea area = WholeArea(kW, kH);
    const TPixelBox box{0, kW - 1, 0, kH - 1};
    auto displaceRun = [](const float* px, float py, int32_t n, float* dx, float* dy) {
        for (int32_t j = 0; j < n; ++j) {
            dx[j] = dy[j] = 0.0f;
            PatchyDisplacement(px[j], py, dx[j], dy[j]);
        }
    };
    for (const bool quality : {false, true}) {
        SCOPED_TRACE(quality ? "quality" : "plain");
        TDib one, runs, threaded;
        one.CopyFrom(before);
        runs.CopyFrom(before);
        threaded.CopyFrom(before);
        RenderDisplacedBox(snap, one, area, sub, quality, box, PatchyDisplacement);
        {
            platform::TRowThreadLimit serial(1);
            RenderDisplacedBoxRuns(snap, runs, area, sub, quality, box, displaceRun);
        }
        RenderDisplacedBoxRuns(snap, threaded, area, sub, quality, box, displaceRun);
        int32_t kept = 0;
        int32_t redrawn = 0;
        for (int y = 0; y < kH; ++y) {
            ASSERT_EQ(std::memcmp(one.Row(y), runs.Row(y), size_t(3 * kW)), 0) << "row " << y;
            ASSERT_EQ(std::memcmp(threaded.Row(y), runs.Row(y), size_t(3 * kW)), 0) << "row " << y;
            for (int x = 0; x < kW; ++x) {
                const bool same = std::memcmp(runs.Row(y) + 3 * x, before.Row(y) + 3 * x, 3) == 0;
                kept += same;
                redrawn += !same;
            }
        }
        EXPECT_GT(kept, kW * kH / 6);
        EXPECT_GT(redrawn, kW * kH / 3);
    }
}

// The next float up is the library's, around zero, the smallest and largest floats, the
// infinities, no number, and on a walk over the whole float line.
TEST(NextFloatUp, IsTheLibrarysNextFloatTowardInfinity)
{
    constexpr float kInf = std::numeric_limits<float>::infinity();
    const float special[] = {0.0f,
                             -0.0f,
                             std::numeric_limits<float>::denorm_min(),
                             -std::numeric_limits<float>::denorm_min(),
                             std::numeric_limits<float>::min(),
                             -std::numeric_limits<float>::min(),
                             std::numeric_limits<float>::max(),
                             -std::numeric_limits<float>::max(),
                             kInf,
                             -kInf,
                             1.0f,
                             -1.0f,
                             3839.0f,
                             2159.5f};
    auto same = [](float a, float b) { return std::memcmp(&a, &b, sizeof(a)) == 0 || (a != a && b != b); };
    for (const float v : special)
        EXPECT_TRUE(same(displaced::NextFloatUp(v), std::nextafter(v, kInf))) << v;
    EXPECT_TRUE(std::isnan(displaced::NextFloatUp(std::numeric_limits<float>::quiet_NaN())));
    for (uint64_t bits = 0; bits <= 0xFFFFFFFFu; bits += 65537) {
        const uint32_t b = uint32_t(bits);
        float v;
        std::memcpy(&v, &b, sizeof(v));
        ASSERT_TRUE(same(displaced::NextFloatUp(v), std::nextafter(v, kInf))) << std::hex << b;
    }
}

// One-sample pixels blended a vector at a time take exactly the groups that four lanes take in
// every quarter and write their bytes, and nothing else: lanes that stay, lie outside a span (or just
// inside its upper limit), are no number or lie far away send a group back to the caller, whose
// pixels and the pixels beyond the run keep their canary bytes. Runs of every length, starting
// anywhere in the row.
TEST(DisplacedRuns, GroupLanesBlendTheGroupsFourLanesTakeInEveryQuarter)
{
    const int32_t width = displaced::InteriorGroupWidth();
    if (width == 0)
        GTEST_SKIP() << "the four-lane path takes every group on " << platform::lanes::ChosenTarget();
    ASSERT_EQ(width % 4, 0);
    constexpr int32_t kW = 173, kH = 29;
    TDib snap;
    snap.Create(kW, kH, 0, 0);
    FillStripes(snap);
    TSampleArea area = WholeArea(kW, kH);
    area.lastCol = kW - 7;  // the span ends inside the picture on one axis, at its last row on the other
    const displaced::TInteriorLanes lanes(snap, area);
    constexpr uint8_t kCanary = 0xA5;
    constexpr int32_t kSlack = 4;  // pixels past the run's end that must stay canary
    std::vector<uint8_t> groups(size_t(3 * (kW + 64 + kSlack))), fours(groups.size());
    uint32_t state = 12345;
    auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    };
    int32_t groupsTaken = 0, groupsLeft = 0;
    for (int32_t trial = 0; trial < 3000; ++trial) {
        const int32_t n = 1 + int32_t(next() % displaced::kRunLength);
        const int32_t x0 = int32_t(next() % uint32_t(kW - n + 1));
        const float py = float(next() % kH) + 0.25f * float(next() % 4);
        float px[displaced::kRunLength], dx[displaced::kRunLength], dy[displaced::kRunLength];
        // Most trials move every sample a little; some plant one odd lane, some many.
        const uint32_t oddEvery = trial % 3 == 0 ? 1000 : 1 + next() % 40;
        for (int32_t j = 0; j < n; ++j) {
            px[j] = float(x0 + j) + 0.5f;
            dx[j] = float(int32_t(next() % 2001) - 1000) / 250.0f;
            dy[j] = float(int32_t(next() % 2001) - 1000) / 250.0f;
            if (next() % oddEvery != 0)
                continue;
            switch (next() % 6) {
            case 0: dx[j] = dy[j] = 0.0f; break;  // stays
            case 1: dx[j] = std::numeric_limits<float>::quiet_NaN(); break;
            case 2: dy[j] = -1.0e30f; break;
            case 3: dx[j] = px[j] - lanes.limitX[0]; break;  // on the upper limit: outside
            case 4: dx[j] = px[j] - std::nextafter(lanes.limitX[0], 0.0f); break;  // just inside
            default: dy[j] = py - float(kH - 1); break;  // on the last row: no row below
            }
        }
        std::fill(groups.begin(), groups.end(), kCanary);
        std::fill(fours.begin(), fours.end(), kCanary);
        const uint64_t done = displaced::RenderInteriorGroups(lanes, groups.data(), x0, px, py, dx, dy, n);
        displaced::TNoTint tint;
        for (int32_t j = 0; j < n; ++j) {
            const int32_t group = j / width * width;
            const bool inGroups = (done >> j) & 1;
            ASSERT_EQ(inGroups, ((done >> group) & 1) != 0) << "trial " << trial << " pixel " << j;
            if (j % width != 0)
                continue;
            bool everyQuarter = group + width <= n;
            for (int32_t h = group; everyQuarter && h < group + width; h += 4)
                everyQuarter = displaced::RenderFourInterior(lanes, fours.data(), 1.0f, px + h, py, dx + h, dy + h,
                                                             x0 + h, tint);
            ASSERT_EQ(inGroups, everyQuarter) << "trial " << trial << " group " << group;
            groupsTaken += inGroups;
            groupsLeft += !inGroups;
            if (!inGroups)  // the four-lane bytes of a group the lanes leave do not count
                std::fill(fours.begin() + 3 * (x0 + group), fours.begin() + 3 * (x0 + std::min(group + width, n)), kCanary);
        }
        if (n < 64) {
            ASSERT_EQ(done >> n, 0u) << "trial " << trial;
        }
        ASSERT_EQ(std::memcmp(groups.data(), fours.data(), groups.size()), 0) << "trial " << trial;
    }
    EXPECT_GT(groupsTaken, 1000);
    EXPECT_GT(groupsLeft, 1000);
}

// Whether a quality pixel takes five samples or nine is decided alike by runs and one pixel at a
// time at every threshold, so also where two samples differ by exactly the threshold.
TEST(DisplacedRuns, TheThresholdChoosesNineSamplesAlike)
{
    constexpr int32_t kW = 70, kH = 9;
    TDib snap;
    snap.Create(kW, kH, 0, 0);
    FillStripes(snap);
    TSharedCtx ctx;
    const TSampleArea area = WholeArea(kW, kH);
    const TPixelBox box{0, kW - 1, 0, kH - 1};
    auto displace = [](float px, float py, float& dx, float& dy) {
        dx = 2.5f * std::sin(px * 0.11f + py * 0.3f) + 0.45f;
        dy = 1.5f * std::cos(px * 0.07f) - 0.35f;
    };
    auto displaceRun = [&](const float* px, float py, int32_t n, float* dx, float* dy) {
        for (int32_t j = 0; j < n; ++j)
            displace(px[j], py, dx[j], dy[j]);
    };
    platform::TRowThreadLimit serial(1);
    for (int32_t threshold = 0; threshold <= 60; ++threshold) {
        const TSubSamples sub{ctx.subX.data(), ctx.subY.data(), ctx.recip.data(), threshold};
        TDib one, runs;
        one.CopyFrom(snap);
        runs.CopyFrom(snap);
        RenderDisplacedBox(snap, one, area, sub, true, box, displace);
        RenderDisplacedBoxRuns(snap, runs, area, sub, true, box, displaceRun);
        for (int y = 0; y < kH; ++y)
            ASSERT_EQ(std::memcmp(one.Row(y), runs.Row(y), size_t(3 * kW)), 0)
                << "threshold " << threshold << ", row " << y;
    }
}

}  // namespace

namespace {

// The crater stamps take the polar angle with its cosine and sine at once; they must be
// PolarAngle's angle and the library's cosine and sine of it, narrowed, on every sub-sample
// position of a wide area and on both axes.
TEST(PolarAngleDirection, IsThePolarAngleWithTheLibraryCosineAndSine)
{
    int64_t checked = 0, differing = 0;
    auto check = [&](float dx, float dy) {
        float theta = 0.0f, c = 0.0f, s = 0.0f;
        displaced::PolarAngleDirection(dx, dy, theta, c, s);
        const float angle = displaced::PolarAngle(dx, dy);
        ++checked;
        differing += theta != angle || c != float(std::cos(double(angle))) || s != float(std::sin(double(angle)));
    };
    for (float dx = -300.0f; dx <= 300.0f; dx += 0.33333334f)
        for (float dy = -300.0f; dy <= 300.0f; dy += 0.77777f)
            check(dx, dy);
    for (float v : {-1000.0f, -3.0f, -0.33333334f, 0.0f, 0.33333334f, 2.5f, 1.0e6f}) {
        check(0.0f, v);
        check(v, 0.0f);
        check(v, -0.0f);
    }
    EXPECT_GT(checked, 600000);
    EXPECT_EQ(differing, 0);
}

}  // namespace
