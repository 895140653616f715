// The run protocol every effect follows, shown on the Drop effect: opening and recording runs,
// replaying stored runs, releasing and the quality requests.
#include "effects/quo_eff.h"

#include <gtest/gtest.h>

#include "effect_fixture.h"
#include "effects/drop_eff.h"
#include "engine/history.h"
#include "sequons/sequon_library.h"

namespace {

using effect_test::EffectFixture;
using effect_test::SamePixels;

// SetUp gives each test a 40 by 30 frame. A test that needs another geometry calls MakeFrame again
// before it builds its effect.
class RunProtocolTest : public EffectFixture {
protected:
    void SetUp() override { MakeFrame(40, 30); }
    std::unique_ptr<DropEff> NewDrop(int32_t code = DropEff::kTypeCode)
    {
        return std::make_unique<DropEff>(&engine, nullptr, nullptr, code);
    }
    // The last history entry is cast without a check of its kind, so the history must not be empty
    // and its newest entry must be a run record. The pointer is the stored one, which lets the
    // tests compare it with the effect's Run by identity.
    const TEffRunRec* NewestRun()
    {
        const TCanvasGeom& g = canvas().Geom();
        return static_cast<const TEffRunRec*>(g.HistoryAt(g.HistoryCount() - 1));
    }
};

TEST_F(RunProtocolTest, ConstructionTakesTheEngineAndTheClassRow)
{
    TSeqLibrary* library = SequonLibraryOf(engine);
    ASSERT_NE(library, nullptr);
    const int row = engine.CodeIndex(DropEff::kTypeCode);
    // Both values are set before NewDrop because the constructor reads them: presetChoice 2 comes
    // back as DefPreset and Preset, effectsArea 11 as Prms.EffectsArea.
    library->Row(row).presetChoice = 2;
    engine.ctx->effectsArea = 11;

    auto drop = NewDrop();
    EXPECT_EQ(drop->Engine, &engine);
    EXPECT_EQ(drop->Ctx, engine.ctx.get());
    EXPECT_EQ(drop->Canvas, engine.canvas);
    EXPECT_EQ(drop->Prms.TypeCode, DropEff::kTypeCode);
    EXPECT_EQ(drop->Prms.EffectsArea, 11);
    EXPECT_EQ(drop->CodeIndex, row);
    EXPECT_EQ(drop->DefPreset, 2);
    EXPECT_EQ(drop->Preset, 2);
    EXPECT_EQ(drop->PresetCount, 3);
    EXPECT_TRUE(drop->CanRefine);
    EXPECT_EQ(drop->SizeComp, 1.0f);
    EXPECT_EQ(drop->Run, nullptr);
}

TEST_F(RunProtocolTest, CodeMissingFromTheTableTouchesNoLibraryRow)
{
    TSeqLibrary* library = SequonLibraryOf(engine);
    ASSERT_NE(library, nullptr);
    // The rows are copied by value, so the comparison at the end sees a change to any byte of the
    // library, not just to the fields an effect is known to use.
    std::vector<TSeqLibRow> rows;
    for (int i = 0; i < TSeqLibrary::kRows; ++i)
        rows.push_back(library->Row(i));
    const int32_t loadedRow = engine.loadedLibRow;

    auto drop = NewDrop(2021);
    EXPECT_EQ(drop->CodeIndex, -1);
    EXPECT_EQ(drop->DefPreset, 0);
    ScriptRandom({2});  // Random(3): no stored Sequons count, only the built-in presets
    drop->ChoosePreset(0, true, 0, 0, 0);
    // The draw counts from 0 and presets from 1, so the scripted 2 gives preset 3. ChoosePreset
    // also opens the run, without a StepRun call.
    EXPECT_EQ(drop->Preset, 3);
    EXPECT_NE(drop->Run, nullptr);
    EXPECT_EQ(engine.loadedLibRow, loadedRow);
    for (int i = 0; i < TSeqLibrary::kRows; ++i)
        EXPECT_EQ(std::memcmp(&rows[size_t(i)], &library->Row(i), sizeof(TSeqLibRow)), 0) << i;
}

TEST_F(RunProtocolTest, FreeRandomStartOpensAndRecordsItsRunAtOnce)
{
    auto drop = NewDrop();
    // The count is taken relative to what the fixture already holds, so the test does not depend
    // on an empty history.
    const int32_t before = canvas().Geom().HistoryCount();
    // The clock has to be replaced before the first StepRun, which opens the run and takes the
    // stamp. The value is beyond the signed 32-bit range, so it also shows that the tick is kept
    // as an unsigned number.
    engine.ctx->tickSource = [] { return 0xFFFFFF00u; };
    drop->PresetRun = false;
    // A false result means the run goes on; the replay test below loops until StepRun returns
    // true.
    EXPECT_FALSE(drop->StepRun());
    ASSERT_NE(drop->Run, nullptr);
    ASSERT_EQ(canvas().Geom().HistoryCount(), before + 1);
    EXPECT_EQ(NewestRun(), drop->Run);
    EXPECT_EQ(drop->Run->kind, kHistEffRun);
    EXPECT_EQ(drop->Run->code, DropEff::kTypeCode);
    // The run is stamped by the engine's clock.
    EXPECT_EQ(drop->Run->tick, 0xFFFFFF00u);
    EXPECT_EQ(drop->Run->prms.StartTick, 0xFFFFFF00u);
    EXPECT_EQ(drop->Prms.StartTick, 0xFFFFFF00u);
    EXPECT_EQ(drop->Run->count, 1);
    EXPECT_EQ(drop->Run->prms.Frame, 1);
}

TEST_F(RunProtocolTest, ReleasingTwiceIsHarmlessAndTheRecordKeepsTheLastFrame)
{
    auto drop = NewDrop();
    drop->PresetRun = false;
    for (int i = 0; i < 6; ++i)
        drop->StepRun();
    // The pointer is saved first because ReleaseBuffers clears Run. The history still holds the
    // record afterwards, so reading its Frame stays valid.
    const TEffRunRec* record = drop->Run;
    drop->ReleaseBuffers();
    drop->ReleaseBuffers();
    EXPECT_EQ(drop->Run, nullptr);
    EXPECT_FALSE(drop->BufReady);
    EXPECT_EQ(drop->HeightA, nullptr);
    EXPECT_EQ(record, NewestRun());
    EXPECT_EQ(record->prms.Frame, 6);
    // With no run open there is nothing to animate, and the call just returns false.
    EXPECT_FALSE(drop->AnimateStep());
    // The object can start again.
    EXPECT_FALSE(drop->StepRun());
    EXPECT_NE(drop->Run, nullptr);
}

TEST_F(RunProtocolTest, QualityRequestsLookOnlyAtTheLowByteOfTheMode)
{
    auto drop = NewDrop();
    EXPECT_FALSE(drop->SetQuality(false, 1, 9));  // no run open
    drop->PresetRun = false;
    drop->StepRun();
    drop->StepRun();
    // This copy of the image after two frames is the reference for the requests below that must
    // return true without drawing.
    TDib shown;
    shown.CopyFrom(work());
    const uint8_t lastQuality = drop->LastQuality;

    EXPECT_FALSE(drop->SetQuality(false, 1, 0));
    // 256 is 0x100, whose low byte is 0, so it is turned down just like mode 0. In the same way
    // 265 is 0x109 and acts as mode 9.
    EXPECT_FALSE(drop->SetQuality(false, 1, 256));
    EXPECT_TRUE(drop->SetQuality(false, 1, 9));
    EXPECT_TRUE(drop->SetQuality(false, 1, 265));
    EXPECT_TRUE(drop->SetQuality(false, 1, 255));
    EXPECT_TRUE(SamePixels(work(), shown));
    EXPECT_EQ(drop->LastQuality, lastQuality);

    EXPECT_TRUE(drop->SetQuality(false, 1, 257));  // low byte 1: a re-render
    EXPECT_EQ(drop->LastQuality, 2);
    // The re-render leaves the running quality alone: LastQuality reports what was drawn, while
    // CurQuality still applies to the next frames.
    EXPECT_EQ(drop->CurQuality, 0);

    // With true as the first argument the quality is stored for the coming frames, in Quality[0]
    // and CurQuality, even though mode 0 makes the call return false.
    EXPECT_FALSE(drop->SetQuality(true, 1, 0));
    EXPECT_EQ(drop->Quality[0], 1);
    EXPECT_EQ(drop->CurQuality, 1);
}

TEST_F(RunProtocolTest, StoredRunReplayEndsAfterExactlyItsRemainingFrames)
{
    auto drop = NewDrop();
    TEffPrms prms;
    prms.TypeCode = DropEff::kTypeCode;
    prms.Speed = 8;
    drop->Seq = std::make_unique<TEffRunRec>(prms, 0);
    // The replay starts at frame 5, so these events fall due 0, 1 and 4 frames into it. The new
    // run therefore records the third one at 9 - 5 = 4.
    for (int16_t start : {5, 6, 9}) {
        TEffEvent event;
        event.Kind = 'd';
        event.X = 20;
        event.Y = 15;
        event.StartFrame = start;
        event.Size = 6;
        DropEff::SetAmplitude(event, 300);
        AddEvent(drop->Seq.get(), event);
    }
    drop->Prms = prms;
    drop->BeginRun(false);
    drop->PresetRun = true;
    drop->Replaying = true;
    // ReplayEnd is exclusive: frames 5 to 11 are played, which makes seven steps, and the seventh
    // returns true.
    drop->ReplayFrame = 5;
    drop->ReplayEnd = 12;
    drop->ReplayIndex = 0;

    int calls = 0;
    bool done = false;
    // The limit of 100 turns a replay that never ends into a failed count instead of a hanging
    // test.
    while (!done && calls < 100) {
        done = drop->StepRun();
        ++calls;
    }
    EXPECT_EQ(calls, 12 - 5);
    ASSERT_NE(drop->Run, nullptr);
    EXPECT_EQ(drop->Run->count, 3);
    EXPECT_EQ(drop->Run->events[2].StartFrame, 4);  // placed at the run's own frame counter
}

TEST_F(RunProtocolTest, FinalRenderConditionsReadFromTheQualityBytes)
{
    auto drop = NewDrop();
    // DropPrms quality words 0, 1, 1, 1: plain frames, replay and final render at quality.
    EXPECT_EQ(drop->Quality[0], 0);
    EXPECT_EQ(drop->Quality[1], 1);
    EXPECT_EQ(drop->Quality[2], 1);
    EXPECT_EQ(drop->Quality[3], 1);
    EXPECT_EQ(drop->CurQuality, 0);
    EXPECT_EQ(drop->LastQuality, 0);
    EXPECT_FALSE(drop->FloatMode);
}

// A minimal class on the shared sampling scheme: every pixel shows the pixel one column to its
// right, and nothing moves while `still` is set.
class ShiftEff : public TQuoEff {
public:
    using TQuoEff::TQuoEff;
    // The displacement is subtracted from the pixel's position, so a dx of -1 makes column 10 show
    // column 11. The lambda reads `still` through this, so a test can switch it between two
    // renders of one object.
    bool Render() { return RenderDisplacedFrame([this](float, float, float& dx, float& dy) {
        dx = still ? 0.0f : -1.0f;
        dy = 0.0f;
    }); }
    void Open() { OpenRunRecord(); }
    bool still = false;
};

TEST_F(RunProtocolTest, SharedSamplingRendersFromTheSnapshotIntoTheClipRectangle)
{
    MakeFrame(40, 30, 5, 4, 30, 20, 1);
    ShiftEff effect(&engine, nullptr, nullptr, 2040);
    work().Row(10)[3 * 10] = 0xEE;  // the render starts again from the snapshot
    // Cleared so that the check below proves the render itself marks the canvas.
    canvas().dirty = 0;
    ASSERT_TRUE(effect.Render());
    EXPECT_EQ(effect.LastQuality, 0);
    EXPECT_EQ(canvas().dirty, 1);
    EXPECT_EQ(std::memcmp(work().Row(10) + 3 * 10, snapshot().Row(10) + 3 * 11, 3), 0);
    // Outside the clip rectangle (the picture) nothing is drawn.
    EXPECT_EQ(std::memcmp(work().Row(2) + 3 * 10, snapshot().Row(2) + 3 * 10, 3), 0);
    EXPECT_EQ(std::memcmp(work().Row(10) + 3 * 2, snapshot().Row(10) + 3 * 2, 3), 0);

    effect.CurQuality = 1;  // sub-samples blend the neighbours: only the quality is checked
    ASSERT_TRUE(effect.Render());
    EXPECT_EQ(effect.LastQuality, 1);

    // CurQuality is still 1 here, so this also shows that sub-sampling without displacement gives
    // back the snapshot exactly.
    effect.still = true;
    ASSERT_TRUE(effect.Render());
    EXPECT_TRUE(SamePixels(work(), snapshot()));

    // The snapshot is the source of all samples; without one Render reports false.
    canvas().snapshot.reset();
    EXPECT_FALSE(effect.Render());
}

TEST_F(RunProtocolTest, ASnapshotOfAnotherFrameSizeIsNeverCopiedOverTheWorkImage)
{
    MakeFrame(40, 30);
    ShiftEff effect(&engine, nullptr, nullptr, 2040);
    effect.Open();
    ASSERT_NE(effect.Run, nullptr);
    ASSERT_TRUE(effect.Render());
    EXPECT_FALSE(effect.CannotDraw);

    // The frame grew: a larger work image, the old snapshot.
    engine.ctx->frameWidth = 56;
    canvas().work = std::make_unique<TDib>();
    ASSERT_TRUE(canvas().work->Create(56, 30, 0, 0));
    // A known flat colour makes any copied snapshot pixel visible in the check of the first byte,
    // 9, below.
    effect_test::FillFlat(work(), 9, 8, 7);
    canvas().Geom().picWidth = 56;
    canvas().Geom().picEndX = 56;
    // The geometry is rebuilt only after the picture fields have their new values, so that frame,
    // work image and picture agree on 56 columns and only the snapshot is still 40 wide.
    canvas().RebuildGeometry();
    EXPECT_FALSE(effect.Render());
    EXPECT_TRUE(effect.CannotDraw);
    EXPECT_EQ(work().width, 56);
    // Column 50 exists only in the larger image, beyond the 40 columns of the old snapshot.
    EXPECT_EQ(work().Row(15)[3 * 50], 9);

    // A new run may draw again.
    effect.Open();
    EXPECT_FALSE(effect.CannotDraw);
}

}  // namespace
