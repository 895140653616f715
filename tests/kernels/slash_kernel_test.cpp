/*
 * Draws a white cut with SlashTool across a textured picture and checks the work image, the
 * segment kinds and the path length. Parameters are set before PrepareStroke, and StrokeTo then
 * adds one step at a time. The cut narrows at both ends of a run, and a sharp turn begins a new
 * run.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "path_kernel_fixture.h"
#include "tools/slash_tool.h"

namespace {

using quoril_test::PathKernelCanvas;
using quoril_test::WindingStroke;

class SlashKernel : public PathKernelCanvas {
protected:
    // A white cut of width 6 in a band of 12.
    static void Cut(SlashTool& t, int16_t taperPercent)
    {
        t.prms.x = 40;
        t.prms.y = 60;
        t.prms.size = 6;
        t.prms.size2 = 100;
        t.prms.size3 = taperPercent;
        t.prms.variant = 0;
        t.prms.option = 1;  // white
        t.quality = 0;
    }

    bool White(int32_t x, int32_t y) const
    {
        const uint8_t* p = WorkAt(x, y);
        return p[0] == 255 && p[1] == 255 && p[2] == 255;
    }
};

TEST_F(SlashKernel, TheCutTapersToNothingAtTheRunsEndsUnlessTheTaperIsZero)
{
    MakeTexture();
    SlashTool tapered(engine.get(), nullptr, nullptr, SlashTool::kTypeCode);
    Cut(tapered, 100);  // taper length 12
    tapered.PrepareStroke();
    ASSERT_TRUE(tapered.StrokeTo(80, 60));
    // Row 62 lies 2 below the path at row 60. A cut of width 6 reaches 3 to either side, so this
    // row is white only where the taper leaves a half width of about 2 or more.
    EXPECT_TRUE(White(60, 62));   // the middle of the run has the full width
    EXPECT_FALSE(White(41, 62));  // a pixel from the start the cut is thinner than 2
    EXPECT_FALSE(White(79, 62));

    // A new picture, so that white left by the tapered cut cannot satisfy the checks below.
    MakeTexture();
    SlashTool full(engine.get(), nullptr, nullptr, SlashTool::kTypeCode);
    Cut(full, 0);
    full.PrepareStroke();
    ASSERT_TRUE(full.StrokeTo(80, 60));
    EXPECT_TRUE(White(60, 62));
    EXPECT_TRUE(White(41, 62));
    EXPECT_TRUE(White(79, 62));
}

TEST_F(SlashKernel, ASharpTurnStartsANewRunFromWhatIsDrawn)
{
    MakeTexture();
    SlashTool t(engine.get(), nullptr, nullptr, SlashTool::kTypeCode);
    Cut(t, 100);
    t.PrepareStroke();
    ASSERT_TRUE(t.StrokeTo(80, 60));
    ASSERT_TRUE(t.StrokeTo(110, 50));  // 18 degrees: joined by a round corner
    EXPECT_EQ(t.segs[1].kind, 1);
    EXPECT_NEAR(t.pathLength, 40.0f + std::sqrt(1000.0f), 1e-3f);
    ASSERT_TRUE(t.StrokeTo(110, 10));  // 72 degrees: a new run
    EXPECT_EQ(t.segs[2].kind, 2);
    // The last step, from row 50 to row 10, is 40 long by itself: the length restarted instead of
    // growing from 71.6.
    EXPECT_FLOAT_EQ(t.pathLength, 40.0f);
    // The snapshot took the cut drawn so far.
    const uint8_t* s = SnapAt(60, 62);
    EXPECT_EQ(s[0], 255);
    EXPECT_EQ(s[2], 255);
}

TEST_F(SlashKernel, RowsOnEveryCoreGiveTheBytesOfOneThread)
{
    for (int16_t variant : {1, 2, 5, 6, 7})
        for (int16_t strength : {0, 3})
            ExpectSameBytesForAnyThreads<SlashTool>(
                [&](SlashTool& t) {
                    // Cut writes size, variant and quality itself, so the values under test must
                    // be assigned after it.
                    Cut(t, 50);
                    t.prms.size = 8;
                    t.prms.variant = variant;
                    t.prms.strength = strength;
                    t.prms.flagA = 1;
                    t.quality = 1;
                },
                WindingStroke());
}

TEST_F(SlashKernel, FillingToTheCutsEdgeStaysWithinThePicture)
{
    MakeTexture();
    SlashTool t(engine.get(), nullptr, nullptr, SlashTool::kTypeCode);
    Cut(t, 30);
    t.prms.flagA = 2;
    // At (2, 2) a half width of 3 would reach row and column -1, outside the picture.
    t.prms.x = 2;
    t.prms.y = 2;
    t.PrepareStroke();
    for (const auto& [x, y] : std::vector<std::pair<int, int>>{{30, 3}, {60, 1}, {90, 6}, {158, 2}})
        t.StrokeTo(x, y);
    EXPECT_GT(ChangedPixels(), 100);
}

}  // namespace
