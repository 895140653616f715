// Automatic strokes: start points, path set-ups, stepping and the end of every class's stroke.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

#include <memory>
#include <vector>

#include "engine/history.h"
#include "tool_fixture.h"
#include "tools/comb_tool.h"
#include "tools/grow_tool.h"
#include "tools/mesh_tool.h"
#include "tools/relief_tool.h"
#include "tools/stroke_paths.h"
#include "tools/stylus_tool.h"
#include "tools/tool_factory.h"
#include "tools/twist_tool.h"

namespace {

using quoril_test::ToolCanvas;
using AutoStroke = ToolCanvas;

constexpr int32_t kAllCodes[] = {1010, 1020, 1110, 1120, 1140, 1220, 1666, 1260, 1661, 1669, 1330, 1551, 1400,
                                 1404, 1441, 1555, 1565, 1777, 1717, 1747, 1707, 1444, 1771, 1440, 1880};

// Wipe wipes the original picture back in: the canvas keeps one.
void KeepOriginal(TCanvas& canvas)
{
    canvas.original = std::make_unique<TDib>();
    canvas.original->CopyFrom(*canvas.work);
}

void AddStroke(TCanvas& canvas, uint16_t code, int16_t x, int16_t y)
{
    TToolPrms p;
    p.typeCode = code;
    p.x = x;
    p.y = y;
    AddHistory(canvas, THistRecPtr(new TStrokeRec(p, 0)), code);
}

// ---------------------------------------------------------------------------------------------
// PickAutoStart

TEST_F(AutoStroke, AStartWithoutEarlierStrokesIsOnePlainDraw)
{
    MakeGradient(400, 300);
    StylusTool tool(engine.get(), nullptr, nullptr, StylusTool::kTypeCode);
    // Picture, mask, map and display records alone make no run of strokes.
    AddHistory(*engine->canvas, nullptr, 5000);
    AddHistory(*engine->canvas, nullptr, 6000);
    AddHistory(*engine->canvas, nullptr, 7000);
    AddHistory(*engine->canvas, nullptr, 8000);
    ASSERT_EQ(engine->canvas->Geom().HistoryCount(), 4);
    ScriptRandom({37, 55, 1, 1});
    int32_t x = -1, y = -1;
    tool.PickAutoStart(100, 100, true, x, y);
    EXPECT_EQ(x, 100 + 37);
    EXPECT_EQ(y, 100 + 55);

    // The next two draws prove that only two were taken.
    tool.PickAutoStart(100, 100, true, x, y);
    EXPECT_EQ(x, 101);
    EXPECT_EQ(y, 101);
}

TEST_F(AutoStroke, ANarrowPictureStillGivesARangeOfTwo)
{
    MakeGradient(150, 120);
    StylusTool tool(engine.get(), nullptr, nullptr, StylusTool::kTypeCode);
    ScriptRandom({5, 7});  // taken modulo 2
    int32_t x = -1, y = -1;
    tool.PickAutoStart(100, 100, true, x, y);
    EXPECT_EQ(x, 100 + 1);
    EXPECT_EQ(y, 100 + 1);
}

TEST_F(AutoStroke, TheStartKeepsAwayFromTheRunOfThisToolsStrokes)
{
    MakeGradient(400, 300);
    TCanvas& c = *engine->canvas;
    AddStroke(c, 1020, 300, 200);  // another tool ends the run
    AddStroke(c, StylusTool::kTypeCode, 110, 110);
    AddHistory(c, nullptr, 6000);  // passed over
    AddStroke(c, StylusTool::kTypeCode, 150, 110);
    StylusTool tool(engine.get(), nullptr, nullptr, StylusTool::kTypeCode);

    // 22 candidates; the third lies farthest from both starts, the others lie on them.
    std::vector<int> draws;
    for (int n = 0; n < 22; ++n) {
        if (n == 2) {
            draws.push_back(190);  // (290, 190): distance 140 + 80 to (150, 110)
            draws.push_back(90);
        } else {
            draws.push_back(n % 2 == 0 ? 10 : 50);
            draws.push_back(10);
        }
    }
    ScriptRandom(draws);
    int32_t x = -1, y = -1;
    tool.PickAutoStart(100, 100, true, x, y);
    EXPECT_EQ(x, 290);
    EXPECT_EQ(y, 190);
}

TEST_F(AutoStroke, WhenEveryCandidateLiesOnAStartTheLastOneIsTaken)
{
    MakeGradient(400, 300);
    TCanvas& c = *engine->canvas;
    AddStroke(c, StylusTool::kTypeCode, 110, 120);
    AddStroke(c, StylusTool::kTypeCode, 130, 140);
    StylusTool tool(engine.get(), nullptr, nullptr, StylusTool::kTypeCode);
    std::vector<int> draws;
    for (int n = 0; n < 22; ++n) {
        draws.push_back(n < 21 ? 10 : 30);
        draws.push_back(n < 21 ? 20 : 40);
    }
    ScriptRandom(draws);
    int32_t x = -1, y = -1;
    tool.PickAutoStart(100, 100, true, x, y);
    EXPECT_EQ(x, 130);
    EXPECT_EQ(y, 140);
}

TEST_F(AutoStroke, AnEffectRunEndsTheRun)
{
    MakeGradient(400, 300);
    TCanvas& c = *engine->canvas;
    AddStroke(c, StylusTool::kTypeCode, 110, 120);
    TEffPrms e{};
    AddHistory(c, THistRecPtr(new TEffRunRec(e, 0)), 2020);
    StylusTool tool(engine.get(), nullptr, nullptr, StylusTool::kTypeCode);
    ScriptRandom({10, 20, 99, 99});
    int32_t x = -1, y = -1;
    tool.PickAutoStart(100, 100, true, x, y);
    EXPECT_EQ(x, 110);  // one plain draw, even though it lies on the earlier start
    EXPECT_EQ(y, 120);
}

// ---------------------------------------------------------------------------------------------
// Path set-ups and steps

TEST_F(AutoStroke, RowsOverhangBothEdgesByTheSameAmount)
{
    MakeGradient(300, 200);
    CombTool tool(engine.get(), nullptr, nullptr, CombTool::kTypeCode);
    const strokes::TTileBox box = strokes::TileBoxOf(tool);
    ASSERT_EQ(box.width, 300);
    tool.autoPath.rowsVertical = 0;
    int32_t x = 0, y = 0;
    ScriptRandom({0, 0});
    strokes::SetUpRows(tool, box, 32, 64, 20, 141, x, y);
    EXPECT_EQ(x, -10);  // (320 - 300) / 2 left of the left edge
    EXPECT_EQ(y, 0);    // max(top - margin, 0)
    EXPECT_EQ(tool.stepX, 141);
    EXPECT_EQ(tool.stepY, 141);

    ScriptRandom({1, 1});
    strokes::SetUpRows(tool, box, 32, 64, 20, 141, x, y);
    EXPECT_EQ(x, 299 + 10);
    EXPECT_EQ(y, 200);  // min(bottom + margin, frame height)
    EXPECT_EQ(tool.stepX, -141);
    EXPECT_EQ(tool.stepY, -141);
}

TEST_F(AutoStroke, ABounceOffTheRightEdgeComesBackByTheSameAmount)
{
    MakeGradient(106, 100);
    StylusTool tool(engine.get(), nullptr, nullptr, StylusTool::kTypeCode);
    const strokes::TTileBox box = strokes::TileBoxOf(tool);
    ASSERT_EQ(box.right, 105);
    tool.lastX = 100;
    tool.lastY = 50;
    tool.stepX = 10;
    tool.stepY = 3;
    ScriptRandom({4, 1});
    int32_t nx = 0, ny = 0;
    strokes::BounceTarget(tool, box, nx, ny);
    EXPECT_EQ(nx, 90);
    EXPECT_EQ(tool.stepX, -10);
    EXPECT_EQ(tool.stepY, -10);  // redrawn to 6 + 4, then signed
    EXPECT_EQ(ny, 40);
}

TEST_F(AutoStroke, GrowSwingsBetweenItsCentreAndTheSweepRange)
{
    MakeGradient(300, 200);
    GrowTool tool(engine.get(), nullptr, nullptr, GrowTool::kTypeCode);
    tool.prms.x = 100;
    tool.prms.y = 100;
    tool.prms.size = 20;
    tool.prms.strength = 3;
    tool.PrepareStroke();
    tool.pathKind = 1;
    tool.stepX = 10;
    tool.autoPath.sweepRange = 40;
    tool.stepBudget = 100;
    std::vector<int32_t> offsets;
    for (int i = 0; i < 9; ++i) {
        ASSERT_FALSE(tool.StepStroke());
        offsets.push_back(tool.lastX - 100);
        EXPECT_EQ(tool.lastY, 100);
    }
    EXPECT_EQ(offsets, (std::vector<int32_t>{10, 20, 30, 40, 30, 20, 10, 0, 10}));
}

TEST_F(AutoStroke, TwistOfKindThreeNearTheLeftEdgeFitsBothSweeps)
{
    MakeGradient(400, 300);
    TwistTool tool(engine.get(), nullptr, nullptr, TwistTool::kTypeCode);
    tool.startAtPoint = 1;
    tool.lastX = 5;
    tool.lastY = 150;
    tool.presetMode = 1;
    tool.curPreset = 3;
    tool.randomFlag = 0;
    // budget (0 + 33) / 8 + 1 = 5, range 40; R(2) = 0 keeps step +8; R(2) = 1 gives 7 sweeps.
    ScriptRandom({0, 0, 1});
    tool.PlanStroke();
    ASSERT_NE(tool.record, nullptr);
    EXPECT_EQ(tool.record->prms.x, 40);
    EXPECT_EQ(tool.stepBudget, 35);
}

TEST_F(AutoStroke, ReliefRowsOfATinyBrushStillAdvance)
{
    MakeGradient(120, 90);
    ReliefTool tool(engine.get(), nullptr, nullptr, ReliefTool::kTypeCode);
    tool.presetMode = 1;
    tool.curPreset = 2;
    tool.randomFlag = 0;
    tool.SetBlockI16(0, 1);  // size 1: a spacing of 0 before the mend
    SeedRandom(7);
    tool.PlanStroke();
    EXPECT_EQ(tool.autoPath.rowSpacing, 1);
    int steps = 0;
    while (!tool.StepStroke() && steps < 100000)
        ++steps;
    EXPECT_LT(steps, 100000);
    EXPECT_EQ(tool.record, nullptr);
}

TEST_F(AutoStroke, MeshArcsStartOnATileNarrowerThanTwiceTheSize)
{
    MakeGradient(60, 50);
    MeshTool tool(engine.get(), nullptr, nullptr, MeshTool::kTypeCode);
    tool.presetMode = 1;
    tool.curPreset = 4;
    tool.randomFlag = 1;
    SeedRandom(3);
    tool.PlanStroke();
    EXPECT_LE(tool.autoPath.innerWidth, 0);
    EXPECT_EQ(tool.record->prms.x, tool.autoPath.innerLeft);
    int steps = 0;
    while (!tool.StepStroke() && steps < 20000)
        ++steps;
    EXPECT_LT(steps, 20000);
}

// ---------------------------------------------------------------------------------------------
// Every class's stroke ends

namespace {

// A stroke ends by its own rule long before the step cap of StepStroke (10,000 calls); one that
// only the cap stops runs past this bound.
constexpr int kOwnEndBound = 1000;
constexpr int kLoopLimit = 20000;

// Classes whose kernels are still to come draw nothing, so their strokes may never meet their
// own end (a last point that never moves); the cap alone must stop them.
bool KernelPending(int32_t code)
{
    constexpr int32_t kPending[] = {1555 /* Droste */, 1707 /* Tint */,  1771 /* Relief */, 1880 /* Wipe */,
                                    1565 /* Mutate */, 1400 /* Bloom */, 1551 /* Clone */,  1777 /* Shine */,
                                    1330 /* Spray */,  1404 /* Erupt */};
    return std::find(std::begin(kPending), std::end(kPending), code) != std::end(kPending);
}

int StepBoundOf(int32_t code) { return KernelPending(code) ? kLoopLimit : kOwnEndBound; }

}  // namespace

TEST_F(AutoStroke, EveryClassEndsItsRandomStrokes)
{
    MakeGradient(96, 72);
    KeepOriginal(*engine->canvas);
    for (int32_t code : kAllCodes) {
        for (uint64_t seed = 1; seed <= 6; ++seed) {
            SeedRandom(seed * 7919 + uint64_t(code));
            auto tool = MakeTool(engine.get(), nullptr, nullptr, code);
            ASSERT_NE(tool, nullptr);
            tool->PlanStroke();
            int steps = 0;
            while (!tool->StepStroke() && steps < kLoopLimit)
                ++steps;
            EXPECT_LT(steps, StepBoundOf(code)) << code << " seed " << seed;
            EXPECT_EQ(tool->record, nullptr) << code;
        }
    }
}

TEST_F(AutoStroke, EveryClassEndsEveryPresetStroke)
{
    MakeGradient(128, 96);
    KeepOriginal(*engine->canvas);
    for (int32_t code : kAllCodes) {
        auto probe = MakeTool(engine.get(), nullptr, nullptr, code);
        for (int32_t preset = 1; preset <= probe->presetCount; ++preset) {
            SeedRandom(uint64_t(code * 31 + preset));
            auto tool = MakeTool(engine.get(), nullptr, nullptr, code);
            tool->ChoosePreset(preset, true, false, 0, 0);
            EXPECT_EQ(tool->curPreset, preset);
            int steps = 0;
            while (!tool->StepStroke() && steps < kLoopLimit)
                ++steps;
            EXPECT_LT(steps, StepBoundOf(code)) << code << " preset " << preset;
        }
    }
}

TEST_F(AutoStroke, AStrokeEndsWhenTheSnapshotNoLongerFitsTheFrame)
{
    MakeGradient(200, 150);
    KeepOriginal(*engine->canvas);
    for (int32_t code : kAllCodes) {
        if (code == 1110)
            continue;  // Stretch draws over a work image of any size
        SeedRandom(uint64_t(code));
        auto tool = MakeTool(engine.get(), nullptr, nullptr, code);
        tool->ChoosePreset(2, true, true, 100, 75);
        // A resize in between: the pictures keep their old size while the frame changes.
        engine->ctx->frameWidth = 240;
        engine->canvas->Geom().spaceWidth = 240;
        EXPECT_TRUE(tool->StepStroke()) << code;
        EXPECT_EQ(tool->record, nullptr) << code;
        engine->ctx->frameWidth = 200;
        engine->canvas->Geom().spaceWidth = 200;
    }
}

TEST_F(AutoStroke, AToolWithoutAStrokeEndsAtOnce)
{
    MakeGradient(64, 48);
    for (int32_t code : kAllCodes) {
        auto tool = MakeTool(engine.get(), nullptr, nullptr, code);
        EXPECT_TRUE(tool->StepStroke()) << code;
    }
}

}  // namespace

namespace {

// Each stroke gets the whole step budget however it began: planned, as a preset or at a point.
TEST_F(AutoStroke, EveryNewStrokeStartsWithAFreshStepBudget)
{
    MakeGradient(200, 150);
    KeepOriginal(*engine->canvas);
    for (int32_t code : kAllCodes) {
        SeedRandom(uint64_t(code));
        auto tool = MakeTool(engine.get(), nullptr, nullptr, code);
        tool->autoPath.stepCalls = 9999;
        tool->ChoosePreset(1, false, false, 100, 75);
        EXPECT_LE(tool->autoPath.stepCalls, 1) << code;  // a preset may take its first step at once
        tool->ReleaseBuffers();

        tool->autoPath.stepCalls = 9999;
        tool->StartAt(100, 75);
        EXPECT_EQ(tool->autoPath.stepCalls, 0) << code;
        tool->ReleaseBuffers();
    }
}

}  // namespace
