/*
 * Checks the polar sampling maps behind the radial tools on two levels. The map tests fill a map's
 * fields by hand and compare the source position it answers for a target position with one worked
 * out on paper. The tool tests set a tool's parameters, call PrepareStroke and then StrokeTo on a
 * gradient, and compare the work image with the snapshot it was drawn from. Parameters and quality
 * are set before PrepareStroke, and the tools in one test share the fixture's canvas, so what one
 * leaves there is still present for the next.
 */
#include "kernels/radial_maps.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "../tools/tool_fixture.h"
#include "tools/grow_tool.h"
#include "tools/shrink_tool.h"
#include "tools/stretch_tool.h"
#include "tools/twist_tool.h"
#include "tools/warp_tool.h"

namespace {

using quoril_test::ToolCanvas;

TEST(RadialMaps, GrowAndShrinkAtTheirStartPointAreTheIdentity)
{
    for (bool shrink : {false, true})
        for (int variant : {0, 1}) {
            TGrowShrinkMap map;
            map.cx = 50.0f;
            map.cy = 40.0f;
            map.inner = 30.0f;
            // The outer radius comes to 80, so the distances 0.5 to 79 below are inside the map
            // and 81 is past its edge.
            map.outer = 30.0f * 8.0f / 3.0f;
            // Start and current point are equal, so no motion is taken off and the core stays as
            // wide as the inner radius, which is what makes both directions the identity.
            map.core = TGrowShrinkMap::CoreRadius(map.inner, 50, 40, 50, 40);
            map.variant = variant;
            map.shrink = shrink;
            EXPECT_FLOAT_EQ(map.core, 30.0f);
            // The offsets 0.6 and 0.8 form a unit vector, so d is the distance from the centre
            // itself. The values lie on both sides of the inner radius of 30 and so reach both
            // pieces of the map.
            for (float d : {0.5f, 7.25f, 29.0f, 31.0f, 60.0f, 79.0f}) {
                const TSample s = map(50.0f + d * 0.6f, 40.0f - d * 0.8f);
                ASSERT_EQ(s.kind, TSampleKind::Source);
                EXPECT_NEAR(s.sx, 50.0f + d * 0.6f, 2e-4f) << d;
                EXPECT_NEAR(s.sy, 40.0f - d * 0.8f, 2e-4f) << d;
            }
            EXPECT_EQ(map(50.0f + 81.0f, 40.0f).kind, TSampleKind::Own);
        }
}

TEST(RadialMaps, GrowCountsOnlyMotionToTheRightOrDown)
{
    EXPECT_FLOAT_EQ(TGrowShrinkMap::CoreRadius(30.0f, 50, 40, 20, 10), 30.0f);
    // The motion is 5 right and 8 down. The larger one counts, not their sum, so 30 - 8 = 22.
    EXPECT_FLOAT_EQ(TGrowShrinkMap::CoreRadius(30.0f, 50, 40, 55, 48), 22.0f);
    EXPECT_FLOAT_EQ(TGrowShrinkMap::CoreRadius(30.0f, 50, 40, 90, 40), 10.0f);  // pinned at 10

    // With the outer radius inside the core every inside sample scales by f / b.
    TGrowShrinkMap map;
    map.inner = 40.0f;
    map.outer = 30.0f;
    map.core = 20.0f;
    // Here f is the core and b the inner radius: 25 x 20 / 40 = 12.5.
    EXPECT_FLOAT_EQ(map.SourceRadius(25.0f), 12.5f);
}

TEST(RadialMaps, TwistTurnsByTwoDegreesPerPixelAlongTheLargerMotion)
{
    const float peak = TTwistMap::PeakTurn(100, 100, 145, 90);
    EXPECT_FLOAT_EQ(peak, -1.5707964f);  // -45 x 2 degrees
    // The motion is 5 left and 30 down, so the vertical part wins and gives -60 degrees. Its sign
    // is kept apart from the choice, which goes by size alone.
    EXPECT_FLOAT_EQ(TTwistMap::PeakTurn(100, 100, 95, 130), float(-30 * 0.03490658503988659));

    TTwistMap map;
    map.cx = 100.0f;
    map.cy = 100.0f;
    map.size = 20.0f;
    map.peakTurn = peak;
    // On the peak ring the picture right of the centre shows what lay above it.
    const TSample s = map(120.0f, 100.0f);
    EXPECT_NEAR(s.sx, 100.0f, 1e-4f);
    EXPECT_NEAR(s.sy, 80.0f, 1e-4f);
    // Variant 0 keeps the centre and everything from twice the size on.
    const TSample centre = map(100.0f, 100.0f);
    EXPECT_FLOAT_EQ(centre.sx, 100.0f);
    EXPECT_FLOAT_EQ(centre.sy, 100.0f);
    // 140 lies 40 from the centre, exactly twice the size, so the limit itself already belongs to
    // the untouched outside.
    EXPECT_EQ(map(140.0f, 100.0f).kind, TSampleKind::Own);
    // Whatever the variant, even one out of range such as -3 or 9, a profile must be 1 on the peak
    // ring and 0 at its far end, or the turn would break off at a visible edge.
    for (int v : {-3, 0, 1, 2, 3, 4, 5, 9}) {
        EXPECT_NEAR(TTwistMap::Profile(v, 1.0f), 1.0f, 1e-6f) << v;
        EXPECT_NEAR(TTwistMap::Profile(v, 0.0f), 0.0f, 1e-6f) << v;
    }
    EXPECT_FLOAT_EQ(TTwistMap::Profile(9, 0.5f), TTwistMap::Profile(4, 0.5f));
}

TEST(RadialMaps, StretchDragNeverReachesAcrossTheClip)
{
    TStretchDragMap map;
    map.x = 5.0f;
    map.y = 50.0f;
    map.reach = 40.0f;
    map.length = 30.0f;
    // A length of 30 to the left of x = 5 ends at -25, beyond clipLeft, so samples would leave the
    // clip if the map did not hold them back.
    map.cosA = -1.0f;  // the start point lies to the left
    map.sinA = 0.0f;
    map.clipLeft = 0.0f;
    map.clipRight = 100.0f;
    map.clipTop = 0.0f;
    map.clipBottom = 100.0f;
    for (float sx = 0.0f; sx < 40.0f; sx += 0.5f)
        for (float sy = 20.0f; sy < 80.0f; sy += 3.0f) {
            const TSample s = map(sx, sy);
            if (s.kind == TSampleKind::Skip)
                continue;
            EXPECT_GE(s.sx, 0.0f);
            EXPECT_LE(s.sx, 100.0f);
        }
    // A target exactly at the reach is already outside the footprint.
    EXPECT_EQ(map(5.0f + 40.0f, 50.0f).kind, TSampleKind::Skip);
}

using RadialKernels = ToolCanvas;

TEST_F(RadialKernels, GrowMovedOnlyLeftLeavesThePicture)
{
    MakeGradient(160, 120);
    GrowTool grow(engine.get(), nullptr, nullptr, GrowTool::kTypeCode);
    grow.prms.x = 80;
    grow.prms.y = 60;
    grow.prms.size = 30;
    grow.prms.strength = 4;
    grow.quality = 0;
    grow.PrepareStroke();
    ASSERT_TRUE(grow.StrokeTo(70, 50));
    EXPECT_EQ(grow.record->count, 1);
    // The outer radius is size x 8 / strength: 30 x 8 / 4 = 60.
    EXPECT_EQ(grow.reach, 60);
    // Float rounding of the polar round trip may move a truncation by one level.
    for (int y = 0; y < 120; ++y)
        for (int x = 0; x < 160; ++x)
            for (int c = 0; c < 3; ++c)
                ASSERT_LE(std::abs(WorkAt(x, y)[c] - SnapAt(x, y)[c]), 1) << x << "," << y;

    // By the CoreRadius rule, 20 pixels to the right shrink the core from 30 to 10.
    ASSERT_TRUE(grow.StrokeTo(100, 60));  // now the disc is magnified
    EXPECT_GT(ChangedPixels(), 1000);
    EXPECT_EQ(grow.renderedQuality, 0);
}

TEST_F(RadialKernels, ShrinkSqueezesTheDiscAndKeepsTheRest)
{
    MakeGradient(160, 120);
    ShrinkTool shrink(engine.get(), nullptr, nullptr, ShrinkTool::kTypeCode);
    shrink.prms.x = 80;
    shrink.prms.y = 60;
    shrink.prms.size = 20;
    shrink.prms.strength = 8;
    shrink.quality = 1;
    shrink.PrepareStroke();
    ASSERT_TRUE(shrink.StrokeTo(90, 60));
    EXPECT_EQ(shrink.renderedQuality, 1);
    EXPECT_GT(ChangedPixels(), 100);
    // Outside the outer radius (20 x 8 / 8 = 20) nothing changes.
    EXPECT_EQ(WorkAt(80 + 25, 60)[0], SnapAt(80 + 25, 60)[0]);
    EXPECT_EQ(WorkAt(0, 0)[1], SnapAt(0, 0)[1]);
}

TEST_F(RadialKernels, TwistTurnsTheRingAndStretchBackAtTheStartChangesNothing)
{
    MakeGradient(160, 120);
    TwistTool twist(engine.get(), nullptr, nullptr, TwistTool::kTypeCode);
    twist.prms.x = 80;
    twist.prms.y = 60;
    twist.prms.size = 20;
    twist.quality = 0;
    twist.PrepareStroke();
    // 45 right outweighs 10 up, a quarter turn on the peak ring.
    ASSERT_TRUE(twist.StrokeTo(125, 50));
    EXPECT_GT(ChangedPixels(), 500);
    EXPECT_EQ(WorkAt(80, 60)[0], SnapAt(80, 60)[0]);  // the centre stays

    // A fresh stroke of Stretch that returns to its start point draws an empty footprint.
    engine->canvas->work->CopyFrom(*engine->canvas->snapshot);
    StretchTool stretch(engine.get(), nullptr, nullptr, StretchTool::kTypeCode);
    stretch.prms.x = 80;
    stretch.prms.y = 60;
    stretch.prms.size = 8;
    stretch.PrepareStroke();
    ASSERT_TRUE(stretch.StrokeTo(100, 70));
    EXPECT_GT(ChangedPixels(), 100);
    // Zero changed pixels means this step also took back what the step to (100, 70) had drawn, so
    // steps do not pile up on the work image.
    ASSERT_TRUE(stretch.StrokeTo(80, 60));
    EXPECT_EQ(ChangedPixels(), 0);
    EXPECT_EQ(stretch.record->count, 2);
}

TEST_F(RadialKernels, StretchBoxStretchesTowardsTheCurrentPoint)
{
    MakeGradient(160, 120);
    StretchTool stretch(engine.get(), nullptr, nullptr, StretchTool::kTypeCode);
    stretch.prms.x = 60;
    stretch.prms.y = 60;
    stretch.prms.size = 10;
    stretch.prms.variant = 0;
    stretch.quality = 0;
    stretch.PrepareStroke();
    ASSERT_TRUE(stretch.StrokeTo(80, 60));
    // The current point shows the start point.
    EXPECT_EQ(WorkAt(80, 60)[0], SnapAt(60, 60)[0]);
    EXPECT_EQ(WorkAt(80, 60)[2], SnapAt(60, 60)[2]);
}

class WarpKernel : public ToolCanvas {
protected:
    // Returns void because ASSERT_TRUE needs it. A failure there leaves only this helper, and the
    // calling test goes on.
    void Stroke(WarpTool& warp, int16_t strength)
    {
        warp.prms.x = 80;
        warp.prms.y = 60;
        warp.prms.size = 50;
        warp.prms.size2 = 40;
        warp.prms.strength = strength;
        warp.prms.byteC = 1;  // fade the border
        warp.quality = 1;
        warp.PrepareStroke();
        // The stroke goes to its own start point: this warp draws without any motion.
        ASSERT_TRUE(warp.StrokeTo(80, 60));
    }
};

TEST_F(WarpKernel, AScaleOfZeroWorksAsOne)
{
    MakeGradient(160, 120);
    WarpTool one(engine.get(), nullptr, nullptr, WarpTool::kTypeCode);
    Stroke(one, 1);
    EXPECT_EQ(one.scale, 1);
    EXPECT_EQ(one.fade, 1);
    EXPECT_GT(ChangedPixels(), 100);
    std::vector<uint8_t> first(engine->canvas->work->pixels,
                               engine->canvas->work->pixels + engine->canvas->work->ByteSize());

    // The work image still holds the first warp here, so equal bytes also need the second stroke
    // to draw from the snapshot and not on top of that result.
    WarpTool zero(engine.get(), nullptr, nullptr, WarpTool::kTypeCode);
    Stroke(zero, 0);
    EXPECT_EQ(zero.prms.strength, 1);
    zero.scale = 0;  // the kernel itself also treats 0 as 1
    zero.ApplyWarp();
    EXPECT_TRUE(std::equal(first.begin(), first.end(), engine->canvas->work->pixels));
}

TEST_F(WarpKernel, HugeDisplacementsNeverReadOutsideThePicture)
{
    MakeGradient(90, 70);
    for (uint8_t wrap : {0, 1})
        for (uint8_t whole : {0, 1})
            for (int16_t variant : {0, 1}) {
                engine->canvas->Geom().wrapX = wrap;
                engine->canvas->Geom().wrapY = wrap;
                WarpTool warp(engine.get(), nullptr, nullptr, WarpTool::kTypeCode);
                // The centre lies 5 pixels from the right edge and 3 from the top, so even small
                // displacements point past the border, with and without wrapping.
                warp.prms.x = 85;
                warp.prms.y = 3;
                warp.prms.size = 60;
                warp.prms.size2 = 30000;
                warp.prms.strength = 1;
                warp.prms.variant = variant;
                warp.prms.flagA = whole;
                warp.prms.useCanvasWrap = 1;
                warp.quality = 1;
                warp.PrepareStroke();
                ASSERT_TRUE(warp.StrokeTo(85, 3));
                // The mode changes between two steps of one prepared stroke, so the second step
                // must cope without a new PrepareStroke.
                warp.dragMode = 1;
                ASSERT_TRUE(warp.StrokeTo(86, 40));
                EXPECT_EQ(warp.renderedQuality, 1);
            }
}

}  // namespace
