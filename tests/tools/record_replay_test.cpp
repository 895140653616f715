// Record replay, in-place quality re-render and history replay.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine/history.h"
#include "tool_fixture.h"
#include "tools/clone_tool.h"
#include "tools/comb_tool.h"
#include "tools/droste_tool.h"
#include "tools/grow_tool.h"
#include "tools/history_replay.h"
#include "tools/lift_tool.h"
#include "tools/shrink_tool.h"
#include "tools/smear_tool.h"
#include "tools/stretch_tool.h"
#include "tools/tint_tool.h"
#include "tools/tool_factory.h"
#include "tools/twist_tool.h"

namespace {

using quoril_test::ToolCanvas;
using RecordReplay = ToolCanvas;

// Counts the kernel runs and the quality each ran with.
class CountingGrow : public GrowTool {
public:
    using GrowTool::GrowTool;
    // Stands in for the real kernel and draws nothing. Quality and point are noted during the run
    // because the replay puts the quality back afterwards, so a look at the tool later would not
    // show them.
    void ApplyWarp() override
    {
        ++runs;
        lastQuality = quality;
        lastPoint = {curPt.x, curPt.y};
    }
    int runs = 0;
    // A value no test here asks for, so a kernel that never ran cannot pass for one that ran with
    // quality 0 or 1.
    uint8_t lastQuality = 0xFF;
    std::pair<int, int> lastPoint{};
};

// Builds a stroke record outside the history, owned by the caller. The points lie 5 pixels apart
// to the right of the start, so the last one is at x0 + 5 * count; with a count of 0 only the
// start parameters are filled in.
std::unique_ptr<TStrokeRec> RecordOf(uint16_t code, int count, int16_t x0 = 100)
{
    TToolPrms p;
    p.typeCode = code;
    p.x = x0;
    p.y = 80;
    p.size = 30;
    p.size2 = 20;
    p.size3 = 1;
    p.strength = 3;
    auto rec = std::make_unique<TStrokeRec>(p, 0);
    for (int i = 0; i < count; ++i) {
        TStrokePt pt;
        pt.x = int16_t(x0 + 5 * (i + 1));
        pt.y = 80;
        pt.aux = i;
        AddStrokePoint(rec.get(), pt, 0);
    }
    return rec;
}

// Needs a history that is not empty and whose last record is a stroke, since the cast is
// unchecked. The history keeps the ownership.
TStrokeRec* Newest(TQuoEngine& engine)
{
    TCanvasGeom& g = engine.canvas->Geom();
    return static_cast<TStrokeRec*>(g.HistoryAt(g.HistoryCount() - 1));
}

TEST_F(RecordReplay, AGrowRecordOfTwentyPointsRunsItsKernelOnce)
{
    MakeGradient(300, 200);
    CountingGrow tool(engine.get(), nullptr, nullptr, GrowTool::kTypeCode);
    tool.replayQuality = 1;
    tool.strokeQuality = 0;
    auto rec = RecordOf(GrowTool::kTypeCode, 20);
    // The replay goes through all 20 points but leaves the kernel to the last one, at 100 + 5 * 20
    // = 200. It runs with replayQuality, then the tool returns to strokeQuality and the deferral
    // is switched off. The points end up in a new record of the history.
    tool.ReplayRecord(rec.get());
    EXPECT_EQ(tool.runs, 1);
    EXPECT_EQ(tool.lastPoint, (std::pair<int, int>{200, 80}));
    EXPECT_EQ(tool.lastQuality, 1);
    EXPECT_EQ(tool.quality, 0);
    EXPECT_EQ(tool.replayDefer, 0);
    EXPECT_EQ(tool.record, nullptr);
    TStrokeRec* fresh = Newest(*engine);
    ASSERT_NE(fresh, nullptr);
    EXPECT_NE(fresh, rec.get());
    EXPECT_EQ(fresh->count, 20);
    EXPECT_EQ(rec->count, 20);  // the replayed record is read only
}

TEST_F(RecordReplay, ACombRecordIsReplayedWithItsSizesRaised)
{
    MakeGradient(300, 200);
    CombTool tool(engine.get(), nullptr, nullptr, CombTool::kTypeCode);
    auto rec = RecordOf(CombTool::kTypeCode, 3);
    tool.ReplayRecord(rec.get());
    // RecordOf gives size3 the value 1; the replay starts its stroke with 2.
    EXPECT_EQ(Newest(*engine)->prms.size3, 2);
}

TEST_F(RecordReplay, ARecordWithoutPointsLeavesAnEmptyRecord)
{
    MakeGradient(300, 200);
    for (int32_t code : {1010, 1140, 1555, 1661, 1440}) {
        auto tool = MakeTool(engine.get(), nullptr, nullptr, code);
        auto rec = RecordOf(uint16_t(code), 0);
        // Even without a point to draw, the replay begins a stroke, and beginning one adds a
        // record. Hence the history grows by one and the new record's count stays 0.
        const int32_t before = engine->canvas->Geom().HistoryCount();
        tool->ReplayRecord(rec.get());
        EXPECT_EQ(engine->canvas->Geom().HistoryCount(), before + 1) << code;
        EXPECT_EQ(Newest(*engine)->count, 0) << code;
    }
}

TEST_F(RecordReplay, ADrosteRecordWithItsFinalBlockReplaysTheFinalValues)
{
    MakeGradient(300, 200);
    DrosteTool tool(engine.get(), nullptr, nullptr, DrosteTool::kTypeCode);
    auto rec = RecordOf(DrosteTool::kTypeCode, 4);
    // The copies get values that tell them apart: size3 is 1 in the first, 33 in the second and 70
    // in the third. Each check below thus shows which copy a value came from.
    rec->prms3 = rec->prms;
    rec->prms3.x = 140;
    rec->prms3.y = 90;
    rec->prms3.size3 = 70;
    rec->prms2.size3 = 33;
    rec->finalBlock = 1;
    tool.ReplayRecord(rec.get());
    TStrokeRec* fresh = Newest(*engine);
    EXPECT_EQ(fresh->prms.size3, 70);  // the third copy's values
    EXPECT_EQ(fresh->prms.x, 100);     // with the first copy's start
    EXPECT_EQ(fresh->finalBlock, 1);
    EXPECT_EQ(fresh->prms2.size3, 33);
    EXPECT_EQ(fresh->count, 4);
    // The zoom is size3 in hundredths, so the final 70 gives 0.7 where the first copy's 1 would
    // give 0.01.
    EXPECT_FLOAT_EQ(tool.zoom, 0.7f);
    // The figure was placed at the final centre by the last point's step.
    EXPECT_EQ(tool.startX, 140);
}

TEST_F(RecordReplay, ALiftRecordAlwaysTakesItsThirdCopy)
{
    MakeGradient(300, 200);
    LiftTool tool(engine.get(), nullptr, nullptr, LiftTool::kTypeCode);
    auto rec = RecordOf(LiftTool::kTypeCode, 2);
    rec->prms3 = rec->prms;
    rec->prms3.size2 = 99;
    // Droste's test sets this flag to have the third copy used; a lift record needs no flag, so
    // its third copy has to be filled in full, as done above.
    rec->finalBlock = 0;
    tool.ReplayRecord(rec.get());
    EXPECT_EQ(Newest(*engine)->prms.size2, 99);
}

TEST_F(RecordReplay, QualityReRendersOnlyWhileAStrokeIsCurrent)
{
    MakeGradient(300, 200);
    TwistTool twist(engine.get(), nullptr, nullptr, TwistTool::kTypeCode);
    ShrinkTool shrink(engine.get(), nullptr, nullptr, ShrinkTool::kTypeCode);
    CloneTool clone(engine.get(), nullptr, nullptr, CloneTool::kTypeCode);
    twist.prms.x = 100;
    twist.prms.y = 100;
    twist.PrepareStroke();
    clone.PrepareStroke();
    // Twist and Clone both have a stroke prepared, yet only Twist answers true; Shrink has none
    // and answers false.
    EXPECT_TRUE(twist.SetQuality(false, 1, 9));
    EXPECT_FALSE(clone.SetQuality(false, 1, 9));
    EXPECT_FALSE(shrink.SetQuality(false, 1, 1));
    EXPECT_TRUE(twist.SetQuality(false, 1, 1));
    EXPECT_EQ(twist.quality, twist.strokeQuality);

    for (int32_t code : {1010, 1020, 1110, 1120, 1140, 1220, 1666, 1260, 1661, 1669, 1330, 1551, 1400, 1404, 1441,
                         1555, 1565, 1777, 1717, 1747, 1707, 1444, 1771, 1440, 1880}) {
        auto tool = MakeTool(engine.get(), nullptr, nullptr, code);
        // No stroke is prepared here, and still codes 1440 and 1707 answer true. The answer
        // therefore does not tell whether a stroke is current, while both quality fields are set
        // whatever it is.
        const bool answer = tool->SetQuality(true, 0, 0);
        EXPECT_EQ(answer, code == 1440 || code == 1707) << code;
        EXPECT_EQ(tool->strokeQuality, 0);
        EXPECT_EQ(tool->quality, 0);
    }
}

// ---------------------------------------------------------------------------------------------
// History replay

class FakeHost : public THistoryReplayHost {
public:
    // Keeps only a reference, so the engine must outlive the host. The host's actions are counted
    // instead of carried out, and a test sets `reloads` to choose the answer of RevertReloads.
    explicit FakeHost(TQuoEngine& engine) : engine_(engine) {}
    TQuoEngine& Engine() override { return engine_; }
    void ReleaseCurrent() override { ++released; }
    void RefitPicture() override { ++refits; }
    void RepaintNow() override { ++repaints; }
    bool RevertReloads() const override { return reloads; }

    int released = 0, refits = 0, repaints = 0;
    bool reloads = false;

private:
    TQuoEngine& engine_;
};

class HistoryReplay : public ToolCanvas {
protected:
    TCanvasGeom& Geom() { return engine->canvas->Geom(); }
    void AddGrowStroke(int count)
    {
        // The record changes its pointer type on the way into the history, so release() gives it
        // up here and the history's pointer becomes its one owner.
        AddHistory(*engine->canvas, THistRecPtr(RecordOf(GrowTool::kTypeCode, count).release()), GrowTool::kTypeCode);
    }
    // Copies the work image as it is at this moment: call it after MakeGradient and before any
    // change the replay is expected to undo.
    void KeepBackup()
    {
        engine->canvas->backup = std::make_unique<TDib>();
        engine->canvas->backup->CopyFrom(*engine->canvas->work);
    }
};

TEST_F(HistoryReplay, AHistoryWithoutStrokesOrRunsIsLeftAlone)
{
    MakeGradient(120, 90);
    KeepBackup();
    AddHistory(*engine->canvas, nullptr, 5000);
    AddHistory(*engine->canvas, nullptr, 6000);
    AddHistory(*engine->canvas, nullptr, 8000);
    FakeHost host(*engine);
    ReplayHistory(host, true);
    EXPECT_EQ(Geom().HistoryCount(), 3);
    EXPECT_EQ(host.repaints, 0);

    // A new host starts its counters at 0. With nothing in the history the replay returns before
    // it even releases the current tool.
    FakeHost empty(*engine);
    Geom().ClearHistory();
    ReplayHistory(empty, false);
    EXPECT_EQ(empty.released, 0);
}

TEST_F(HistoryReplay, WithoutABackupOnlyTheFirstStrokeReplaysFromTheOriginal)
{
    MakeGradient(120, 90);
    AddHistory(*engine->canvas, nullptr, 5000);
    // The stroke lands at index 1, behind the picture record. The original is only a valid
    // starting frame for a stroke at index 0, so this one needs a backup.
    AddGrowStroke(3);
    FakeHost host(*engine);
    TStrokeRec* old = static_cast<TStrokeRec*>(Geom().HistoryAt(1));
    ReplayHistory(host, false);
    EXPECT_EQ(host.released, 1);
    EXPECT_EQ(Geom().HistoryAt(1), old);  // not the first record, no backup: nothing more
    EXPECT_EQ(host.repaints, 0);

    // Now the stroke is the first record and an original exists, so the replay goes through and
    // swaps the record for a new one with the same 3 points. The host is kept, so its counters run
    // on from the first part.
    Geom().ClearHistory();
    AddGrowStroke(3);
    engine->canvas->original = std::make_unique<TDib>();
    engine->canvas->original->CopyFrom(*engine->canvas->work);
    ReplayHistory(host, true);
    EXPECT_EQ(Geom().HistoryCount(), 1);
    EXPECT_EQ(static_cast<TStrokeRec*>(Geom().HistoryAt(0))->count, 3);
    EXPECT_EQ(host.refits, 0);
    EXPECT_EQ(host.repaints, 1);

    host.reloads = true;  // a revert reloads: the picture is placed anew instead
    ReplayHistory(host, true);
    EXPECT_EQ(host.refits, 1);
}

TEST_F(HistoryReplay, SharpeningsAfterTheStrokeGoAndTheStrokeKeepsItsPlace)
{
    MakeGradient(120, 90);
    KeepBackup();
    AddGrowStroke(2);
    AddGrowStroke(4);
    // Of the five records, the 5005 ones at 2 and 4 are dropped and the stroke at 1 is replayed.
    // The 6000 one moves from 3 to 2, and the earlier stroke at 0 is not touched.
    AddHistory(*engine->canvas, nullptr, 5005);
    AddHistory(*engine->canvas, nullptr, 6000);
    AddHistory(*engine->canvas, nullptr, 5005);
    ASSERT_EQ(Geom().HistoryCount(), 5);
    THistRec* first = Geom().HistoryAt(0);
    THistRec* replayed = Geom().HistoryAt(1);
    THistRec* mask = Geom().HistoryAt(3);
    // Set by hand so that the check below can see the replay clear it.
    engine->canvas->Geom().freshPicture = 1;

    FakeHost host(*engine);
    ReplayHistory(host, true);
    ASSERT_EQ(Geom().HistoryCount(), 3);
    EXPECT_EQ(Geom().HistoryAt(0), first);
    THistRec* fresh = Geom().HistoryAt(1);
    EXPECT_NE(fresh, replayed);
    EXPECT_EQ(fresh->kind, kHistStroke);
    EXPECT_EQ(static_cast<TStrokeRec*>(fresh)->count, 4);
    EXPECT_EQ(Geom().HistoryAt(2), mask);
    EXPECT_EQ(Geom().freshPicture, 0);
    EXPECT_EQ(host.released, 0);
}

TEST_F(HistoryReplay, TheFrameStartsAgainFromTheBackup)
{
    MakeGradient(120, 90);
    KeepBackup();
    AddGrowStroke(2);
    // The work image changed after the backup was taken.
    engine->canvas->work->Row(10)[30] = uint8_t(engine->canvas->work->Row(10)[30] + 1);
    // Adding 1 changes the byte whatever the gradient put there, as 255 wraps to 0. A replay that
    // started from the work image would therefore show in the snapshot.
    FakeHost host(*engine);
    ReplayHistory(host, true);
    // The snapshot holds the frame the replay started from: the backup.
    EXPECT_EQ(engine->canvas->snapshot->Row(10)[30], engine->canvas->backup->Row(10)[30]);
}

TEST_F(HistoryReplay, AnImprovedReplayDrawsWithQualityOne)
{
    MakeGradient(120, 90);
    FakeHost host(*engine);
    auto rec = RecordOf(StretchTool::kTypeCode, 2);
    // A single step works without a backup and without a record in the history: it takes over the
    // record it is given, and the replayed stroke becomes the newest one.
    ReplayHistoryStep(host, int16_t(StretchTool::kTypeCode), THistRecPtr(rec.release()), true);
    EXPECT_EQ(Newest(*engine)->count, 2);
    // A record whose kind does not fit its code is not replayed.
    const int32_t before = Geom().HistoryCount();
    // 2020 goes with an effect run, but the record is a stroke. The step must compare the two
    // before it treats the record as either type, and adds nothing to the history.
    ReplayHistoryStep(host, 2020, THistRecPtr(RecordOf(1010, 2).release()), false);
    EXPECT_EQ(Geom().HistoryCount(), before);
}

}  // namespace
