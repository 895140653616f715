/*
 * Checks how tools prepare a stroke and carry it on, by setting parameters on a tool and calling
 * its steps directly on a small gradient canvas. The usual path is to set the start point, call
 * SetParams, then PrepareStroke, which makes the record, and then StrokeTo, which may draw, record
 * or ignore a move. Tool and canvas share the geometry and the history, so several tests change
 * the canvas between two calls to see what the tool does. The last test skips StrokeTo and builds
 * path segments by hand.
 */
#include <gtest/gtest.h>

#include <memory>
#include <utility>

#include "engine/history.h"
#include "tool_fixture.h"
#include "tools/bloom_tool.h"
#include "tools/clone_tool.h"
#include "tools/comb_tool.h"
#include "tools/contort_tool.h"
#include "tools/erupt_tool.h"
#include "tools/rumple_tool.h"
#include "tools/smear_tool.h"
#include "tools/stylus_tool.h"
#include "tools/twist_tool.h"
#include "tools/wipe_tool.h"

namespace {

using quoril_test::ToolCanvas;
using StrokePrep = ToolCanvas;

TEST_F(StrokePrep, BloomClampsItsBrushBelowThePetal)
{
    MakeGradient(64, 48);
    BloomTool bloom(engine.get(), nullptr, nullptr, BloomTool::kTypeCode);
    bloom.prms.size = 20;
    bloom.prms.size3 = 20;
    bloom.prms.strength = 5;
    bloom.PrepareStroke();
    // The brush stays 2 below the petal length, so 20 and 20 give 18. An odd petal is first made
    // even: 21 becomes 22, and the brush of 21 is cut to 20.
    EXPECT_EQ(bloom.brushSize, 18);
    EXPECT_EQ(bloom.petalLength, 20);
    EXPECT_FLOAT_EQ(bloom.stepC, 10.0f * 5.0f / 10.0f);

    bloom.prms.size = 21;
    bloom.prms.size3 = 21;
    bloom.PrepareStroke();
    EXPECT_EQ(bloom.brushSize, 20);
    EXPECT_EQ(bloom.petalLength, 22);
}

TEST_F(StrokePrep, CloneOfVariant1TakesTheSquaresDiagonal)
{
    MakeGradient(64, 48);
    CloneTool clone(engine.get(), nullptr, nullptr, CloneTool::kTypeCode);
    clone.prms.variant = 1;
    clone.prms.size = 10;
    clone.prms.size3 = 4;
    clone.PrepareStroke();
    // The diagonal of a square of side 10 is 14.14, which is cut to 14.
    EXPECT_EQ(clone.brushSize, 14);
}

TEST_F(StrokePrep, EruptRaisesSmallFrequencies)
{
    MakeGradient(64, 48);
    EruptTool erupt(engine.get(), nullptr, nullptr, EruptTool::kTypeCode);
    for (auto [given, expected] : {std::pair{0, 2}, {1, 2}, {2, 3}, {3, 3}, {9, 9}}) {
        // The value is set afresh in each round because PrepareStroke writes the raised one back.
        // A 1 becomes 2, and preparing again from that 2 would give 3.
        erupt.prms.size2 = int16_t(given);
        erupt.PrepareStroke();
        EXPECT_EQ(erupt.prms.size2, expected) << given;
    }
}

TEST_F(StrokePrep, TheRecordKeepsOnlyTheClampsMadeBeforeIt)
{
    MakeGradient(64, 48);
    StylusTool stylus(engine.get(), nullptr, nullptr, StylusTool::kTypeCode);
    stylus.prms.size = 1;
    stylus.prms.size2 = 1;
    // The canvas has its wrap on and the block declines it, so the 0 expected in wrapX must come
    // from the block.
    stylus.prms.useCanvasWrap = 0;
    engine->canvas->Geom().wrapX = 1;
    stylus.presetMode = 1;
    stylus.PrepareStroke();
    ASSERT_NE(stylus.record, nullptr);
    EXPECT_EQ(stylus.record->prms.size2, 1);  // clamped after the record was made
    EXPECT_EQ(stylus.prms.size2, 2);
    EXPECT_EQ(stylus.brushSize, 2);
    // The smallest size is applied to brushSize alone. The parameter keeps the 1 it was given,
    // unlike size2, which is changed in place.
    EXPECT_EQ(stylus.prms.size, 1);
    EXPECT_EQ(stylus.wrapX, 0);  // the block does not ask for the canvas wrap
    EXPECT_EQ(stylus.presetMode, 0);
    // The history holds the very object the tool points to, not a copy, so points added during the
    // stroke appear in both.
    EXPECT_EQ(engine->canvas->Geom().HistoryAt(0), stylus.record);
}

TEST_F(StrokePrep, WipeWithoutEarlierWorkDropsItsOption)
{
    MakeGradient(64, 48);
    // Entries with codes 5000 and 8000 do not count as earlier work, so although the history is
    // not empty the option is dropped.
    AddHistory(*engine->canvas, nullptr, 5000);
    AddHistory(*engine->canvas, nullptr, 8000);
    WipeTool wipe(engine.get(), nullptr, nullptr, WipeTool::kTypeCode);
    wipe.prms.option = 1;
    wipe.prms.variant = 2;
    wipe.PrepareStroke();
    EXPECT_EQ(wipe.prms.option, 0);
    EXPECT_EQ(wipe.othersBefore, 0);

    // A Wipe of the same variant is passed over; one of another variant counts as other work.
    wipe.prms.option = 1;
    wipe.PrepareStroke();
    EXPECT_EQ(wipe.prms.option, 1);
    EXPECT_EQ(wipe.othersBefore, 0);
    wipe.prms.variant = 3;
    wipe.PrepareStroke();
    EXPECT_EQ(wipe.othersBefore, 1);
}

using StrokeSteps = ToolCanvas;

TEST_F(StrokeSteps, CombIgnoresStepsShorterThanSixPixels)
{
    MakeGradient(120, 80);
    CombTool comb(engine.get(), nullptr, nullptr, CombTool::kTypeCode);
    comb.prms.x = 40;
    comb.prms.y = 40;
    comb.SetParams(false);
    comb.PrepareStroke();
    ASSERT_NE(comb.record, nullptr);
    // The move is 3 across and 5 down, and the root of 34 is 5.83. An ignored move leaves lastX
    // alone, so the next distance is again measured from (40, 40) and short moves can add up.
    EXPECT_FALSE(comb.StrokeTo(43, 45));  // 5.83 pixels
    EXPECT_EQ(comb.record->count, 0);
    EXPECT_EQ(comb.lastX, 40);
    EXPECT_FALSE(comb.StrokeTo(40, 40));  // the same point
    EXPECT_TRUE(comb.StrokeTo(46, 40));   // exactly 6 pixels
    EXPECT_EQ(comb.record->count, 1);
    EXPECT_EQ(comb.lastX, 46);
    EXPECT_EQ(comb.segCount, 1);  // the kernel appends the segment it drew
    EXPECT_EQ(comb.brushBuilt, 1);
}

TEST_F(StrokeSteps, BloomAddsSmallMovesUpAgainstTheLastDrawnPoint)
{
    MakeGradient(120, 80);
    BloomTool bloom(engine.get(), nullptr, nullptr, BloomTool::kTypeCode);
    bloom.prms.x = 40;
    bloom.prms.y = 40;
    bloom.SetParams(false);
    bloom.PrepareStroke();
    EXPECT_TRUE(bloom.StrokeTo(41, 40));  // the first step is drawn whatever its size
    EXPECT_EQ(bloom.record->count, 1);
    EXPECT_FALSE(bloom.StrokeTo(44, 40));  // 3 pixels: recorded, not drawn
    EXPECT_EQ(bloom.record->count, 2);
    EXPECT_EQ(bloom.lastX, 41);
    // The distance runs from 41, the last drawn point, and not from the recorded 44: 62 - 41 = 21.
    EXPECT_TRUE(bloom.StrokeTo(62, 40));  // 21 / 8 = 2.625: drawn, carries 2.1
    // Two whole turns taken from 2.1 leave 0.1. The subtraction keeps the rounding error of a
    // float near 2, too coarse for EXPECT_FLOAT_EQ at 0.1, hence the wider tolerance.
    EXPECT_NEAR(bloom.carryX, 0.1f, 1e-6f);  // the kernel turned the petals twice
    EXPECT_FLOAT_EQ(bloom.CarryY(), 0.0f);
}

// A tool of the class, ready for a stroke starting at (40, 40).
template <class Tool>
std::unique_ptr<TQuoTool> ReadyAt40(TQuoEngine* engine)
{
    // PrepareStroke is left to the caller, because that is where the record takes its time. All
    // instances share one signature, so the table below can hold them as plain function pointers.
    auto tool = std::make_unique<Tool>(engine, nullptr, nullptr, Tool::kTypeCode);
    tool->prms.x = 40;
    tool->prms.y = 40;
    tool->SetParams(false);
    return tool;
}

// The stroke record and each point carry the engine's clock at the moment they are made, whichever
// layer appends the point (the tool base, a radial step or a kernel).
TEST_F(StrokeSteps, RecordAndPointsTakeTheEngineClock)
{
    struct Case {
        const char* name;
        std::unique_ptr<TQuoTool> (*make)(TQuoEngine*);
    };
    for (const Case& c : {Case{"Comb", &ReadyAt40<CombTool>}, Case{"Bloom", &ReadyAt40<BloomTool>},
                          Case{"Twist", &ReadyAt40<TwistTool>}, Case{"Contort", &ReadyAt40<ContortTool>},
                          Case{"Rumple", &ReadyAt40<RumpleTool>}}) {
        MakeGradient(120, 80);
        uint32_t now = 500;
        // The lambda refers to the local variable, so a later change of now is seen by the engine
        // at once, without installing a new clock.
        engine->ctx->tickSource = [&now] { return now; };
        std::unique_ptr<TQuoTool> tool = c.make(engine.get());
        tool->PrepareStroke();
        ASSERT_NE(tool->record, nullptr) << c.name;
        EXPECT_EQ(tool->record->tick, 500u) << c.name;
        EXPECT_EQ(tool->record->prms.tick, 500u) << c.name;
        EXPECT_EQ(tool->record->prms3.tick, 500u) << c.name;
        int32_t seen = 0;
        // The second time is the largest 32-bit value, which would show a tick that is narrowed or
        // handled as signed on its way to the point.
        for (const auto& [x, step] : {std::pair{60, 600u}, std::pair{80, 0xFFFFFFFFu}}) {
            now = step;
            tool->StrokeTo(x, 40);
            // A step may add no point or several, so seen carries on from where the last step
            // stopped. Points of the first step are thus not compared with the second time.
            for (; seen < tool->record->count; ++seen)
                EXPECT_EQ(tool->record->points[seen].tick, step) << c.name << " point " << seen;
        }
        // Guards against a tool that records nothing, for which the loop above would pass without
        // checking a point.
        EXPECT_GT(seen, 0) << c.name;
        tool.reset();
        // The clock is taken away after the tool is gone and before now, which it refers to,
        // leaves its scope.
        engine->ctx->tickSource = nullptr;
    }
}

TEST_F(StrokeSteps, AResizedFrameStopsDrawing)
{
    MakeGradient(120, 80);
    StylusTool stylus(engine.get(), nullptr, nullptr, StylusTool::kTypeCode);
    stylus.prms.x = 10;
    stylus.prms.y = 10;
    stylus.SetParams(false);
    stylus.PrepareStroke();
    // The frame is now one pixel wider than the 120-pixel images made for it. StrokeTo still
    // returns true, so its result does not tell whether anything was drawn; the record's count
    // does.
    engine->canvas->Geom().spaceWidth = 121;
    EXPECT_TRUE(stylus.StrokeTo(30, 10));
    EXPECT_EQ(stylus.record->count, 0);
}

TEST_F(StrokeSteps, TwistDrawsNothingOnAWorkImageOfAnotherFrameSize)
{
    MakeGradient(120, 80);
    TwistTool twist(engine.get(), nullptr, nullptr, TwistTool::kTypeCode);
    twist.prms.x = 60;
    twist.prms.y = 40;
    twist.SetParams(false);
    twist.PrepareStroke();
    ASSERT_NE(twist.record, nullptr);
    engine->canvas->Geom().spaceWidth = 121;
    EXPECT_TRUE(twist.StrokeTo(70, 40));
    EXPECT_EQ(twist.record->count, 0);
    EXPECT_EQ(twist.lastX, 60);
    // The step stops before the brush is built and before the position moves, so nothing of the
    // refused move is left in the tool.
    EXPECT_EQ(twist.brushBuilt, 0);
    EXPECT_EQ(ChangedPixels(), 0);
}

TEST_F(StrokeSteps, SmearLeavesItsSegmentsAloneWhenThePicturesNoLongerFit)
{
    MakeGradient(120, 80);
    SmearTool smear(engine.get(), nullptr, nullptr, SmearTool::kTypeCode);
    smear.prms.x = 20;
    smear.prms.y = 40;
    smear.SetParams(false);
    smear.PrepareStroke();
    ASSERT_NE(smear.record, nullptr);
    ASSERT_TRUE(smear.StrokeTo(40, 40));
    const int32_t segments = smear.segCount;
    // This is a copy, so it keeps the state after the good step. The next move turns straight
    // down, which would change the direction if a segment were built for it.
    const TPathSeg segment = smear.curSeg;
    const float carry = smear.carryX;

    engine->canvas->Geom().spaceWidth = 121;
    EXPECT_TRUE(smear.StrokeTo(40, 70));
    EXPECT_EQ(smear.segCount, segments);
    EXPECT_EQ(smear.curSeg.kind, segment.kind);
    EXPECT_FLOAT_EQ(smear.curSeg.direction, segment.direction);
    EXPECT_FLOAT_EQ(smear.curSeg.length, segment.length);
    EXPECT_FLOAT_EQ(smear.carryX, carry);
    EXPECT_EQ(smear.lastX, 40);
    EXPECT_EQ(smear.lastY, 40);
    EXPECT_EQ(smear.record->count, 1);
}

TEST_F(StrokeSteps, PathSegmentsJoinOrStartANewRun)
{
    MakeGradient(200, 200);
    StylusTool stylus(engine.get(), nullptr, nullptr, StylusTool::kTypeCode);
    stylus.prms.x = 50;
    stylus.prms.y = 100;
    stylus.SetParams(false);
    stylus.PrepareStroke();
    ASSERT_TRUE(stylus.BuildPathSegment(80, 100, 10.0f, TPathStyle::Stylus));
    EXPECT_EQ(stylus.curSeg.kind, 0);
    EXPECT_EQ(stylus.curSeg.horizontal, 1);
    EXPECT_FLOAT_EQ(stylus.curSeg.length, 30.0f);
    // BuildPathSegment fills curSeg without storing it or moving the start point. The test
    // therefore adds the segment and moves lastX itself, and sets brushBuilt so that its reset can
    // be seen further down.
    stylus.AddPathSegment();
    stylus.brushBuilt = 1;
    stylus.lastX = 80;

    // Straight on: an arc join of length 0.
    ASSERT_TRUE(stylus.BuildPathSegment(110, 100, 10.0f, TPathStyle::Stylus));
    EXPECT_EQ(stylus.curSeg.kind, 1);
    EXPECT_FLOAT_EQ(stylus.curSeg.arcLength, 0.0f);

    // A right angle starts a new run.
    ASSERT_TRUE(stylus.BuildPathSegment(80, 70, 10.0f, TPathStyle::Stylus));
    EXPECT_EQ(stylus.curSeg.kind, 2);
    EXPECT_EQ(stylus.brushBuilt, 0);
    // One segment has been added so far, and the new run begins after it, with its path length
    // back at 0.
    EXPECT_EQ(stylus.paintedSeg, 1);
    EXPECT_FLOAT_EQ(stylus.pathLength, 0.0f);
}

}  // namespace
