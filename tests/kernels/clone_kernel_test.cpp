/*
 * Places stamps of the clone tool along short strokes on a gradient canvas and checks their
 * spacing, frame order, turning, masks and blending, and that a planned circle stroke comes to an
 * end. Prepare starts a stroke at (100, 75); StrokeTo then builds the brush and walks on from the
 * anchor. For a controlled step, tests set distance, and where needed the anchor or the frame, by
 * hand and call ApplyWarp, which stamps as often as stampSpacing fits into distance.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "../tools/tool_fixture.h"
#include "engine/random.h"
#include "stamp_test_support.h"
#include "tools/clone_tool.h"

namespace {

using quoril_test::ToolCanvas;

class CloneKernel : public ToolCanvas {
protected:
    void SetUp() override
    {
        ToolCanvas::SetUp();
        MakeGradient(200, 150);
        tool = std::make_unique<CloneTool>(engine.get(), nullptr, nullptr, CloneTool::kTypeCode);
    }

    // A stroke from (100, 75) with a 30 x 20 outline and a step of 15 pixels.
    void Prepare(int16_t outline, bool frames, bool pulse, bool fixed)
    {
        tool->prms.x = 100;
        tool->prms.y = 75;
        tool->SetParams(false);
        TToolPrms& p = tool->prms;
        p.size = 30;
        p.size3 = 20;
        p.strength = 10;
        p.variant = outline;
        p.flagA = frames ? 1 : 0;
        p.option = pulse ? 1 : 0;
        p.SetAt<uint16_t>(18, fixed ? 1 : 0);
        p.useCanvasWrap = 0;
        tool->PrepareStroke();
    }

    std::unique_ptr<CloneTool> tool;
};

TEST_F(CloneKernel, FramesRunForwardAndBack)
{
    Prepare(0, true, true, false);
    ASSERT_FLOAT_EQ(tool->stampSpacing, 11.0f);  // the pulse variant's step
    ASSERT_TRUE(tool->StrokeTo(111, 75));        // one stamp: frame 0
    std::vector<int32_t> used{0};
    for (int n = 2; n <= 20; ++n) {
        // Taken before the call, so it is the frame the coming stamp uses. The checks below fit a
        // run from 0 to 9 and back: entry 10 is 8, entry 18 is 0 and entry 19 is 1, so neither end
        // comes twice in a row.
        used.push_back(tool->frameIndex);
        tool->distance = tool->stampSpacing;  // exactly one stamp per call
        tool->ApplyWarp();
    }
    EXPECT_EQ(used[10], 8);  // the 11th stamp
    EXPECT_EQ(used[18], 0);  // the 19th
    EXPECT_EQ(used[19], 1);  // the 20th
    EXPECT_EQ(tool->frameSizes[9], 3);  // 10 percent of 30
}

TEST_F(CloneKernel, ALongStepStampsUntilLessThanAStepIsLeft)
{
    Prepare(0, false, false, false);
    ASSERT_FLOAT_EQ(tool->stampSpacing, 15.0f);
    EXPECT_FALSE(tool->StrokeTo(110, 75));  // nearer than a step: recorded, nothing drawn
    EXPECT_EQ(ChangedPixels(), 0);
    // Measured from the anchor, still at 100: the stamps fall at 115, 130 and 145, and the last 5
    // pixels are less than a step and stay over.
    ASSERT_TRUE(tool->StrokeTo(150, 75));   // 50 pixels: three stamps
    EXPECT_EQ(tool->anchorX, 145);
    EXPECT_EQ(tool->anchorY, 75);
    EXPECT_GT(ChangedPixels(), 0);
}

TEST_F(CloneKernel, AStepLengthOfZeroDrawsNothing)
{
    Prepare(1, false, false, false);
    ASSERT_TRUE(tool->StrokeTo(150, 75));
    engine->canvas->work->CopyFrom(*engine->canvas->snapshot);
    // The call also has to return at all: covering 50 pixels in steps of 0 would never end.
    tool->stampSpacing = 0.0f;
    tool->distance = 50.0f;
    tool->ApplyWarp();
    EXPECT_EQ(ChangedPixels(), 0);
}

TEST_F(CloneKernel, AFixedOrientationKeepsTheCopyUnturned)
{
    // Pulse stamps land on the start point, so only the turn differs between the runs.
    const auto stampAt = [&](bool fixed, float direction) {
        engine->canvas->work->CopyFrom(*engine->canvas->snapshot);
        Prepare(0, true, true, fixed);
        EXPECT_TRUE(tool->StrokeTo(140, 75));
        // The stroke has drawn and moved the frame on. With picture, frame and frame direction put
        // back, the given direction is the sole difference between two runs with the same flag.
        engine->canvas->work->CopyFrom(*engine->canvas->snapshot);
        tool->frameIndex = 0;
        tool->frameDirection = 1;
        tool->direction = direction;
        tool->distance = tool->stampSpacing;
        tool->ApplyWarp();
        return quoril_test::WorkBytes(*engine);
    };
    const auto straight = stampAt(true, 0.0f);
    EXPECT_GT(ChangedPixels(), 0);
    EXPECT_EQ(stampAt(true, 3.1415927f), straight);
    EXPECT_NE(stampAt(false, 3.1415927f), straight);
}

TEST_F(CloneKernel, LowMaskLevelsLeaveThePictureAndHighOnesCopyTheBrush)
{
    Prepare(2, false, false, false);
    ASSERT_TRUE(tool->StrokeTo(150, 75));
    const int32_t W = tool->brushSize;
    tool->brush->SetBrush(0x102030);
    tool->brush->Fill();
    for (uint8_t level : {uint8_t(0), uint8_t(4)}) {
        engine->canvas->work->CopyFrom(*engine->canvas->snapshot);
        std::memset(tool->brushMask->levels, level, size_t(W) * W);
        // ApplyWarp moves the anchor on, to 145 for these 50 pixels, so it goes back for each
        // level.
        tool->anchorX = 100;
        tool->distance = 50.0f;
        tool->ApplyWarp();
        EXPECT_EQ(ChangedPixels(), 0) << int(level);
    }
    std::memset(tool->brushMask->levels, 252, size_t(W) * W);
    tool->anchorX = 100;
    tool->distance = 50.0f;
    tool->ApplyWarp();
    // The brush's colour (within the bilinear rounding) where the picture was far from it.
    const uint8_t* px = WorkAt(115, 75);
    EXPECT_NEAR(px[0], 0x10, 1);  // colours are 0x00BBGGRR
    EXPECT_NEAR(px[1], 0x20, 1);
    EXPECT_NEAR(px[2], 0x30, 1);
}

TEST_F(CloneKernel, PolygonOutlinesAreFullInsideAndSoftAtTheRim)
{
    for (int16_t outline : {1, 2, 3}) {
        Prepare(outline, false, false, false);
        tool->carryX = 0.0f;
        ASSERT_TRUE(tool->BuildCloneStamp()) << outline;
        const int32_t W = tool->brushSize;
        const TImgMask& m = *tool->brushMask;
        // The middle has to be nearly full, while the corner may hold up to 4, a level that still
        // leaves the picture unchanged.
        EXPECT_GE(m.levels[int64_t(W / 2) * W + W / 2], 252) << outline;  // 0xFD inside
        EXPECT_LT(m.levels[0], 5) << outline;                              // nothing in the corner
    }
}

TEST_F(CloneKernel, EveryOutlineGivesTheSameBytesForAnyThreadCount)
{
    for (int16_t outline : {0, 1, 2, 3}) {
        const auto reset = [&] {
            engine->canvas->work->CopyFrom(*engine->canvas->snapshot);
            // Outlines 1 and 3 run with frames, 0 and 2 without, so both ways are covered.
            Prepare(outline, outline % 2 == 1, false, false);
            tool->quality = 1;
        };
        const auto draw = [&] {
            tool->StrokeTo(150, 90);
            tool->StrokeTo(170, 140);
        };
        EXPECT_TRUE(quoril_test::SameBytesForAnyThreadCount(*engine, reset, draw)) << outline;
        EXPECT_GT(ChangedPixels(), 100) << outline;
    }
}

TEST_F(CloneKernel, CircleStrokesEndByTheirOwnRuleFarBelowTheStepCap)
{
    for (uint64_t seed = 1; seed <= 5; ++seed) {
        // A fresh tool and a fixed seed make each round repeatable and independent of the one
        // before.
        CloneTool clone(engine.get(), nullptr, nullptr, CloneTool::kTypeCode);
        clone.presetMode = 1;
        clone.curPreset = 3;  // the circling pulse preset: path kind 22
        clone.randomFlag = 0;
        SeedRandom(seed);
        clone.PlanStroke();
        ASSERT_EQ(clone.pathKind, 22);
        int steps = 0;
        // Counts the calls that did not end the stroke; the cap of 10000 turns an endless stroke
        // into a failed check instead of a hang.
        while (!clone.StepStroke() && steps < 10000)
            ++steps;
        EXPECT_LT(steps, 200) << seed;  // the budget is at most 43 steps
        EXPECT_EQ(clone.record, nullptr);
    }
}

}  // namespace
