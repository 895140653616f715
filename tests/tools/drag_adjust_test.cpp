// Drag adjustment of the centred tools: the rule tables, with their three writes.
#include <gtest/gtest.h>

#include "tool_fixture.h"
#include "tools/droste_tool.h"
#include "tools/mosaic_tool.h"
#include "tools/mutate_tool.h"
#include "tools/tint_tool.h"
#include "tools/warp_tool.h"

namespace {

using quoril_test::ToolCanvas;
using DragAdjust = ToolCanvas;

// Prepares a stroke at (x, y) and draws its first step, which places the figure.
template <class Tool>
void BeginAt(Tool& tool, int16_t x, int16_t y)
{
    // The parameters go in before PrepareStroke. The step at the start point itself has no motion,
    // so the drags that follow are measured from (x, y).
    tool.prms.x = x;
    tool.prms.y = y;
    tool.PrepareStroke();
    ASSERT_NE(tool.record, nullptr);
    ASSERT_TRUE(tool.StrokeTo(x, y));
    ASSERT_EQ(tool.brushBuilt, 1);
}

TEST_F(DragAdjust, DrosteZoomMovesOnlyByWholeQuarters)
{
    MakeGradient(200, 150);
    DrosteTool tool(engine.get(), nullptr, nullptr, DrosteTool::kTypeCode);
    tool.prms.size = 40;
    tool.prms.size3 = 50;
    tool.dragMode = 0;
    BeginAt(tool, 100, 75);
    EXPECT_FLOAT_EQ(tool.zoom, 0.5f);

    tool.StrokeTo(103, 75);  // 3 / 4 is 0
    EXPECT_FLOAT_EQ(tool.zoom, 0.5f);
    EXPECT_EQ(tool.record->prms3.size3, 50);

    // The motion counts from the point before, so 107 - 103 = 4 adds one hundredth to the zoom.
    // The new value must reach the live field, the record's third copy and the parameter block.
    tool.StrokeTo(107, 75);  // 4 / 4 is 1
    EXPECT_FLOAT_EQ(tool.zoom, 0.51f);
    EXPECT_EQ(tool.record->prms3.size3, 51);
    EXPECT_EQ(tool.BlockI16(2), 51);
    EXPECT_EQ(tool.curPt.aux, 0);
}

TEST_F(DragAdjust, DrosteArmsNeverBecomeZero)
{
    MakeGradient(200, 150);
    DrosteTool tool(engine.get(), nullptr, nullptr, DrosteTool::kTypeCode);
    tool.prms.strength = 1;
    tool.dragMode = 4;
    BeginAt(tool, 100, 75);
    tool.StrokeTo(100, 69);  // 1 + (-6 / 6) = 0 becomes -1
    EXPECT_FLOAT_EQ(tool.arms, -1.0f);
    EXPECT_EQ(tool.record->prms3.strength, -1);
    // The motion runs from the last y, 69. A result out of range is clamped here, where Tint's
    // steps refuse it.
    tool.StrokeTo(100, 129);  // -1 + 60 / 6 = 9, at most 6
    EXPECT_FLOAT_EQ(tool.arms, 6.0f);
}

TEST_F(DragAdjust, AnglesWrapOnceAroundTheCircle)
{
    MakeGradient(200, 150);
    WarpTool warp(engine.get(), nullptr, nullptr, WarpTool::kTypeCode);
    warp.prms.colourMode = 359;
    warp.dragMode = 2;
    BeginAt(warp, 100, 75);
    // One pixel is one degree: 359 + 3 = 362 comes back as 2.
    warp.StrokeTo(103, 75);
    EXPECT_EQ(warp.turn, 2);
    EXPECT_EQ(warp.record->prms3.colourMode, 2);

    MutateTool mutate(engine.get(), nullptr, nullptr, MutateTool::kTypeCode);
    mutate.prms.colourMode = 2;
    mutate.prms.flagA = 0;
    mutate.dragMode = 1;
    BeginAt(mutate, 100, 75);
    // 2 - 5 = -3 comes back as 357, so the angle is not stored as a negative one.
    mutate.StrokeTo(95, 75);
    EXPECT_EQ(mutate.angle, 357);
    EXPECT_EQ(mutate.BlockI16(8), 357);
}

TEST_F(DragAdjust, TintStepsChangeBySixPixelsUpToSix)
{
    MakeGradient(200, 150);
    TintTool tool(engine.get(), nullptr, nullptr, TintTool::kTypeCode);
    tool.prms.option = 5;
    tool.prms.flagA = 0;
    tool.dragMode = 2;
    BeginAt(tool, 100, 75);
    tool.StrokeTo(100, 80);  // 5 / 6 is 0
    EXPECT_EQ(tool.steps, 5);
    tool.StrokeTo(100, 86);
    EXPECT_EQ(tool.steps, 6);
    EXPECT_EQ(tool.record->prms3.option, 6);
    tool.StrokeTo(100, 92);  // 7 is beyond the range: nothing is written
    EXPECT_EQ(tool.steps, 6);
}

TEST_F(DragAdjust, ACentreDragStopsAtTheFrameEdge)
{
    MakeGradient(200, 150);
    MosaicTool tool(engine.get(), nullptr, nullptr, MosaicTool::kTypeCode);
    tool.prms.flagA = 0;
    tool.dragMode = 0;
    BeginAt(tool, 190, 140);
    // 190 + 40 and 140 + 40 pass the frame; the centre stops at the width and height themselves,
    // one beyond the last pixel.
    tool.StrokeTo(230, 180);
    EXPECT_EQ(tool.centreX, 200);
    EXPECT_EQ(tool.centreY, 150);
    EXPECT_EQ(tool.record->prms3.x, 200);
    EXPECT_EQ(tool.record->prms3.y, 150);
    // The step is (-280, -230), so 200 - 280 and 150 - 230 both give -80, held at 0.
    tool.StrokeTo(-50, -50);
    EXPECT_EQ(tool.centreX, 0);
    EXPECT_EQ(tool.centreY, 0);
}

TEST_F(DragAdjust, MutateOnTheWholePictureTurnsInsteadOfMoving)
{
    MakeGradient(200, 150);
    MutateTool tool(engine.get(), nullptr, nullptr, MutateTool::kTypeCode);
    // With flagA at 1 the step switches the mode from 0 to 1: 10 + 3 gives the angle 13, while the
    // 20 pixels downwards leave the second size at 40.
    tool.prms.flagA = 1;
    tool.prms.size2 = 40;
    tool.prms.colourMode = 10;
    tool.dragMode = 0;
    BeginAt(tool, 100, 75);
    tool.StrokeTo(103, 95);  // the vertical motion of this step is dropped
    EXPECT_EQ(tool.dragMode, 1);
    EXPECT_EQ(tool.angle, 13);
    EXPECT_FLOAT_EQ(tool.secondSizeF, 40.0f);
    EXPECT_EQ(tool.centreX, 100);
}

TEST_F(DragAdjust, AnEvenMotionTakesTheVerticalForm)
{
    MakeGradient(200, 150);
    WarpTool tool(engine.get(), nullptr, nullptr, WarpTool::kTypeCode);
    tool.prms.strength = 20;
    tool.prms.size2 = 30;
    tool.dragMode = 1;
    BeginAt(tool, 100, 75);
    // Both motions are 10 pixels and the tie goes to the vertical one: half of it is added to the
    // second size, 30 + 5 = 35.
    tool.StrokeTo(110, 85);
    EXPECT_EQ(tool.scale, 20);
    EXPECT_FLOAT_EQ(tool.secondSizeF, 35.0f);
}

}  // namespace
