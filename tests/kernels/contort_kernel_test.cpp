/*
 * Drives a ContortTool by hand on a test canvas and judges it by the work bytes, the number of
 * changed pixels and the tool's own fields. Contort fills the parameters first, then
 * PrepareStroke, and only then StrokeTo, because each step is measured from the point the
 * parameters set. The record count and lastX show whether a step was taken or held back.
 */
#include <gtest/gtest.h>

#include "path_kernel_fixture.h"
#include "tools/contort_tool.h"

namespace {

using quoril_test::PathKernelCanvas;
using quoril_test::WindingStroke;

class ContortKernel : public PathKernelCanvas {
protected:
    static void Contort(ContortTool& t, int16_t variant)
    {
        t.prms.x = 60;
        t.prms.y = 60;
        t.prms.size = 20;
        t.prms.size2 = 100;
        t.prms.strength = 50;
        t.prms.variant = variant;
        t.quality = 0;
    }
};

TEST_F(ContortKernel, TheBendTurnsByTheDisplacementAndNeverBeyondAQuarterTurn)
{
    MakeTexture();
    ContortTool t(engine.get(), nullptr, nullptr, ContortTool::kTypeCode);
    Contort(t, 0);
    t.PrepareStroke();
    ASSERT_TRUE(t.StrokeTo(105, 60));  // 45 pixels with B = 1: 45 degrees
    EXPECT_FLOAT_EQ(t.ringRadius, 22.0f);  // 1.1 x s
    EXPECT_EQ(t.record->count, 1);
    EXPECT_EQ(t.lastX, 105);
    EXPECT_GT(ChangedPixels(), 0);
    const auto bent = WorkBytes();
    // Far beyond 90 degrees the picture looks as at 90 degrees.
    ASSERT_TRUE(t.StrokeTo(60 + 90, 60));
    // Steps of 90 and 95 pixels both ask for at least a quarter turn, so equal bytes prove the
    // limit, while the 45 degree picture has to differ.
    const auto quarter = WorkBytes();
    ASSERT_TRUE(t.StrokeTo(60 + 95, 60));
    EXPECT_TRUE(WorkBytes() == quarter);
    EXPECT_FALSE(bent == quarter);
}

TEST_F(ContortKernel, ShortStepsDrawAndRecordNothing)
{
    const struct {
        int16_t variant;
        int32_t shortStep;
    } cases[] = {{1, 5}, {2, 5}, {3, 7}};
    for (const auto& c : cases) {
        MakeTexture();
        ContortTool t(engine.get(), nullptr, nullptr, ContortTool::kTypeCode);
        Contort(t, c.variant);
        t.PrepareStroke();
        // A step that is too short still returns true but leaves lastX at 60. The next step is
        // therefore measured from the start: 5 + 4 = 9 pixels for variants 1 and 2, 7 + 4 = 11 for
        // variant 3.
        EXPECT_TRUE(t.StrokeTo(60 + c.shortStep, 60));
        EXPECT_EQ(t.record->count, 0) << c.variant;
        EXPECT_EQ(t.lastX, 60);
        EXPECT_EQ(ChangedPixels(), 0);
        EXPECT_EQ(t.brushBuilt, 0);  // the next step is the first again
        EXPECT_TRUE(t.StrokeTo(60 + c.shortStep + 4, 60));
        EXPECT_EQ(t.record->count, 1) << c.variant;
        EXPECT_EQ(t.lastX, 60 + c.shortStep + 4);
    }
}

TEST_F(ContortKernel, AHorizontalPushMovesOnlyAlongX)
{
    // The colour depends on y alone, so a push with any vertical part would show up as changed
    // pixels.
    MakePicture(kW, kH, [](int32_t, int32_t y) { return std::tuple<int, int, int>{y * 2, y, 255 - y}; });
    ContortTool t(engine.get(), nullptr, nullptr, ContortTool::kTypeCode);
    Contort(t, 3);
    t.PrepareStroke();
    ASSERT_TRUE(t.StrokeTo(90, 60));
    EXPECT_EQ(ChangedPixels(), 0);  // rows of one colour pushed along themselves
}

TEST_F(ContortKernel, RowsOnEveryCoreGiveTheBytesOfOneThread)
{
    for (int16_t variant : {0, 1, 2, 3})
        ExpectSameBytesForAnyThreads<ContortTool>(
            [&](ContortTool& t) {
                Contort(t, variant);
                t.prms.x = 40;
                t.quality = 1;
            },
            WindingStroke());
}

}  // namespace
