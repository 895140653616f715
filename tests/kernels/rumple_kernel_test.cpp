/*
 * Draws strokes with the rumple tool from (40, 60) and checks where pixels move, when a point is
 * recorded, and that the thread count leaves the bytes alone. Rumple fills in the parameters,
 * PrepareStroke has to follow it, and StrokeTo then draws into the work image, which is compared
 * with the snapshot.
 */
#include <gtest/gtest.h>

#include "path_kernel_fixture.h"
#include "tools/rumple_tool.h"

namespace {

using quoril_test::PathKernelCanvas;
using quoril_test::WindingStroke;

class RumpleKernel : public PathKernelCanvas {
protected:
    static void Rumple(RumpleTool& t, int16_t waves, int16_t renderer)
    {
        t.prms.x = 40;
        t.prms.y = 60;
        t.prms.size = 20;
        t.prms.size2 = 6;
        t.prms.strength = waves;
        t.prms.size3 = renderer;
        t.prms.variant = 0;
        t.quality = 0;
    }
};

TEST_F(RumpleKernel, AnEvenWaveCountKeepsTheCentreLineAndAnOddOneMovesItAlong)
{
    for (int16_t waves : {3, 4}) {
        // Columns of one colour each: only motion along the stroke shows on the centre line.
        MakePicture(kW, kH, [](int32_t x, int32_t) { return std::tuple<int, int, int>{x * 3 % 256, x, 255 - x}; });
        RumpleTool t(engine.get(), nullptr, nullptr, RumpleTool::kTypeCode);
        Rumple(t, waves, 0);
        t.PrepareStroke();
        ASSERT_TRUE(t.StrokeTo(100, 60));
        int changed = 0;
        // Green is the column number itself, so a shift by a single column already shows as w[1]
        // != s[1]. The two end points, 40 and 100, are left out of the count.
        for (int32_t x = 41; x < 100; ++x) {
            const uint8_t* w = WorkAt(x, 60);
            const uint8_t* s = SnapAt(x, 60);
            changed += (w[0] != s[0] || w[1] != s[1]) ? 1 : 0;
        }
        if (waves % 2 == 0)
            EXPECT_EQ(changed, 0) << waves;
        else
            EXPECT_GT(changed, 5) << waves;
    }
}

TEST_F(RumpleKernel, StepsBelowSixteenPixelsRecordOnlyTheFirstPoint)
{
    MakeTexture();
    RumpleTool t(engine.get(), nullptr, nullptr, RumpleTool::kTypeCode);
    Rumple(t, 3, 1);
    t.PrepareStroke();
    // These lie 5, 10 and 14 pixels from the start at 40. lastX stays 40 meanwhile, so the
    // distance runs from the last recorded point, not from the previous call; 60 is 20 away and
    // gets recorded.
    for (int32_t x : {45, 50, 54})
        EXPECT_TRUE(t.StrokeTo(x, 60));
    EXPECT_EQ(t.record->count, 1);
    EXPECT_EQ(t.lastX, 40);
    EXPECT_EQ(ChangedPixels(), 0);
    EXPECT_TRUE(t.StrokeTo(60, 60));
    EXPECT_EQ(t.record->count, 2);
    EXPECT_EQ(t.lastX, 60);
    EXPECT_GT(ChangedPixels(), 0);
}

TEST_F(RumpleKernel, RowsOnEveryCoreGiveTheBytesOfOneThread)
{
    for (int16_t renderer : {0, 1})
        for (int16_t shading : {0, 1})
            ExpectSameBytesForAnyThreads<RumpleTool>(
                [&](RumpleTool& t) {
                    Rumple(t, 5, renderer);
                    t.prms.byteC = uint8_t(shading);
                    t.prms.variant = 2;
                    t.quality = 1;
                },
                {{70, 60}, {90, 70}, {110, 90}});
}

}  // namespace
