// Warp's own row loop against the shared loop of every radial kernel with the same mapping: the
// same bytes in blocks mapped in lanes, in blocks that touch the fade band, at row ends and in
// footprints narrower than a block, and on any number of threads.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "engine/dib.h"
#include "engine/shared_ctx.h"
#include "kernels/kernel_threads.h"
#include "kernels/parallel_warp.h"
#include "kernels/radial_maps.h"
#include "kernels/warp_kernel.h"
#include "kernels/warp_test_scene.h"

namespace {


constexpr int32_t kW = 203, kH = 157;

struct WarpCase {
    const char* name;
    TFootprint fp;
    bool gradient = true;
    bool fade = false;
    float amplitude = 12.0f;
    float scale = 0.02f;
    bool turned = false;
};

// Whole-picture and square strokes as the tool draws them, footprints that overhang the picture
// or are narrower than a block, displacements that leave the picture, far field positions and
// displacements that are no numbers.
const WarpCase kCases[] = {
    {"whole picture", {0, kW, 0, kH}},
    {"value mode turned", {0, kW, 0, kH}, false, false, 40.0f, 0.02f, true},
    {"square with fade", {31, 171, 9, 149}, true, true},
    {"fade, value mode", {31, 171, 9, 149}, false, true, 40.0f},
    {"fade overhanging the picture", {-40, 100, -30, 110}, true, true},
    {"narrower than a block", {60, 65, 20, 60}},
    {"a block and a part", {60, 73, 20, 60}, true, true},
    {"off the picture", {kW + 5, kW + 50, 0, kH}},
    {"reads far beyond the picture", {0, kW, 0, kH}, true, false, 4000.0f},
    {"far field positions", {0, kW, 0, kH}, true, false, 12.0f, 4.0e6f},
    {"displacement no number", {0, kW, 0, kH}, true, false, std::numeric_limits<float>::quiet_NaN()},
    {"gradient mode turned", {0, kW, 0, kH}, true, false, 12.0f, 0.05f, true},
    {"turned with fade", {31, 171, 9, 149}, true, true, 30.0f, 0.05f, true},
};

TWarpNoiseMap MapOf(const WarpCase& c)
{
    TWarpNoiseMap m;
    m.centreX = 101;
    m.centreY = 79;
    m.originX = 31.0f;
    m.originY = 9.0f;
    m.halfW = m.halfH = 70.0f;
    m.offsetX = 0.3f;
    m.offsetY = -0.2f;
    m.scaleX = c.scale;
    m.scaleY = c.scale * 1.3f;
    m.amplitude = c.amplitude;
    m.gradientMode = c.gradient;
    m.noise.permX = 45;
    m.noise.permY = c.gradient ? 45 : 156;
    m.noise.derivatives = c.gradient ? 1 : 0;
    if (c.turned) {
        m.noise.turned = 1;
        m.noise.gradCos = float(std::cos(2.1));
        m.noise.gradSin = -float(std::sin(2.1));
    }
    m.fade = c.fade;
    m.fadeRadius = 70.0f;
    m.fadeWidth = 25.0f;
    m.fadeFactor = kHalfPi / 25.0f;
    if (c.fade && c.fp.left < 0) {  // a stroke whose centre lies near the picture's corner
        m.centreX = 30;
        m.centreY = 40;
    }
    m.Prepare();
    return m;
}

class WarpRows : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override { ASSERT_TRUE(quoril_test::MakeWarpScene({kW, kH, 19, 13, 5, 8, 3, 6}, GetParam(), ctx, src, start, f)); }

    // Draws the map from the start picture through the shared loop into `shared` and through
    // Warp's own rows into `own` (the same bytes on any number of threads).
    void DrawBothWays(const TWarpNoiseMap& map, TFootprint fp, bool quality, TDib& shared, TDib& own)
    {
        quoril_test::DrawTwoWays(
            start, f, shared, own, [&](const TWarpFrame& sf) { RunWarpRows(sf, fp, quality, map); },
            [&](const TWarpFrame& of) { RunWarpNoiseRows(of, fp, quality, map); });
    }

    TSharedCtx ctx;
    TDib src, start;
    TWarpFrame f;
};

TEST_P(WarpRows, GiveTheSharedLoopsBytes)
{
    for (const WarpCase& c : kCases)
        for (bool quality : {false, true}) {
            const TWarpNoiseMap map = MapOf(c);
            const std::string what = std::string(c.name) + (quality ? " quality" : "");
            TDib shared, own;
            ASSERT_NO_FATAL_FAILURE(DrawBothWays(map, c.fp, quality, shared, own)) << what;
            int64_t changed = 0;
            for (int32_t y = 0; y < kH; ++y)
                for (int32_t x = 0; x < kW; ++x) {
                    const uint8_t* e = shared.Row(y) + x * 3;
                    const uint8_t* g = own.Row(y) + x * 3;
                    ASSERT_TRUE(e[0] == g[0] && e[1] == g[1] && e[2] == g[2]) << what << " at " << x << "," << y;
                    const uint8_t* s = start.Row(y) + x * 3;
                    changed += e[0] != s[0] || e[1] != s[1] || e[2] != s[2];
                }
            if (c.fp.left < kW)
                EXPECT_GT(changed, 100) << what;  // the case does draw
            else
                EXPECT_EQ(changed, 0) << what;
        }
}

// Pixels outside the footprint keep their bytes, also where a block would reach past its end or a
// row ends with pixels still waiting for their last samples.
TEST_P(WarpRows, WriteOnlyTheFootprint)
{
    const WarpCase cases[] = {
        {"ragged", {7, 7 + 8 * 5 + 3, 11, 40}},
        {"ragged with fade", {33, 33 + 16 * 3 + 5, 9, 149}, true, true},
    };
    for (const WarpCase& c : cases)
        for (bool quality : {false, true}) {
            const std::string what = std::string(c.name) + (quality ? " quality" : "");
            const TWarpNoiseMap map = MapOf(c);
            TDib own;
            ASSERT_TRUE(own.CopyFrom(start));
            TWarpFrame of = f;
            of.target = &own;
            RunWarpNoiseRows(of, c.fp, quality, map);
            int64_t inside = 0;
            for (int32_t y = 0; y < kH; ++y)
                for (int32_t x = 0; x < kW; ++x) {
                    const bool in = x >= c.fp.left && x < c.fp.end && y >= c.fp.top && y < c.fp.endY;
                    const uint8_t* g = own.Row(y) + x * 3;
                    const uint8_t* s = start.Row(y) + x * 3;
                    const bool same = g[0] == s[0] && g[1] == s[1] && g[2] == s[2];
                    if (!in) {
                        ASSERT_TRUE(same) << what << " at " << x << "," << y;
                    }
                    inside += in && !same;
                }
            EXPECT_GT(inside, 100) << what;
        }
}

// At quality a pixel takes five samples where they agree and nine where they do not; the cases
// above meet both kinds, in and out of the fade band, so that each way is held to the shared loop.
TEST_P(WarpRows, QualityCasesMeetPixelsOfFiveAndOfNineSamples)
{
    for (const WarpCase& c : {kCases[0], kCases[2]}) {
        TWarpNoiseMap map = MapOf(c);
        int64_t five = 0, nine = 0, fadingNine = 0;
        for (int32_t y = c.fp.top; y < c.fp.endY; ++y)
            for (int32_t x = c.fp.left; x < c.fp.end; ++x) {
                TColour s[5];
                bool fading = false;
                for (int k = 0; k < 5; ++k) {
                    const TSample m = map(float(x) + f.subX[k], float(y) + f.subY[k]);
                    s[k] = LookupSource(f, m.sx, m.sy);
                    fading = fading || m.fading;
                }
                bool apart = false;
                for (int i = 0; i < 5; ++i)
                    for (int j = i + 1; j < 5; ++j)
                        apart = apart || std::abs(s[i].b - s[j].b) + std::abs(s[i].g - s[j].g) +
                                                 std::abs(s[i].r - s[j].r) >
                                             f.threshold;
                five += !apart;
                nine += apart;
                fadingNine += apart && fading;
            }
        EXPECT_GT(five, 1000) << c.name;
        EXPECT_GT(nine, 1000) << c.name;
        if (c.fade) {
            EXPECT_GT(fadingNine, 100) << c.name;
        }
    }
}

// Sample positions whose last four reach further right than the first five: as the band's inner
// edge moves across a column, a pixel that waits for its last four (the last of its block, so that
// the block's first five stay out of the band) takes a fade that its first five did not. It blends
// its nine with the colour it had, as in the shared loop, not with one written for it before.
TEST_P(WarpRows, FadeBandReachedOnlyByThePixelsLastSamples)
{
    for (size_t k = 5; k < 9; ++k)
        ctx.subX[k] = 0.45f;
    const WarpCase c = {"fade reached by the last samples", {31, 171, 9, 149}, true, true};
    for (float radius = 66.0f; radius < 67.0f; radius += 0.05f) {
        TWarpNoiseMap map = MapOf(c);
        map.fadeRadius = radius;
        const std::string what = std::string(c.name) + " radius " + std::to_string(radius);
        TDib shared, own;
        ASSERT_NO_FATAL_FAILURE(DrawBothWays(map, c.fp, true, shared, own)) << what;
        for (int32_t y = 0; y < kH; ++y)
            for (int32_t x = 0; x < kW; ++x) {
                const uint8_t* e = shared.Row(y) + x * 3;
                const uint8_t* g = own.Row(y) + x * 3;
                ASSERT_TRUE(e[0] == g[0] && e[1] == g[1] && e[2] == g[2]) << what << " at " << x << "," << y;
            }
    }
}

INSTANTIATE_TEST_SUITE_P(MirrorWrap, WarpRows, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Wrapped" : "Clipped"; });

}  // namespace
