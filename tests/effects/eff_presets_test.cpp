// Presets, stored runs fitted to the picture, positions and run colours.
#include "effects/eff_presets.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <cmath>

#include "effect_fixture.h"
#include "effects/drop_eff.h"
#include "engine/class_blocks.h"
#include "sequons/engine_with_parts.h"
#include "sequons/sequon_library.h"

namespace {

using effect_test::EffectFixture;
using namespace eff_presets;

// Checks how a preset number is drawn and how a stored run is fitted to the current picture, then
// where an effect places its events and how its run colours are chosen. The first tests call the
// free functions with plain numbers. The later ones drive a DropEff on a fixture engine: random
// draws are scripted in the order the code consumes them, ChoosePreset or BeginRun sets up the
// run, and StepRun or AnimateStep moves it on. Stored runs go through a real library file, so
// saving, indexing and loading are exercised along with the scaling.
TEST(PresetNumbers, DrawsCountBuiltInPresetsFirstThenStoredSequons)
{
    struct Case {
        int32_t r, presets, expected;
    };
    for (const Case c : {Case{1, 3, 1}, Case{3, 3, 3}, Case{4, 3, 1001}, Case{5, 3, 1002},
                         Case{1, 0, 1001}, Case{6, 5, 1001}}) {
        EXPECT_EQ(PresetFromDraw(c.r, c.presets), c.expected) << c.r << " of " << c.presets;
    }
}

// The effects area is treated as two decimal digits. Without keep, the result is the stored
// value's units digit plus the current value's tens digit: stored 1 with current 10 gives 11, and
// stored 11 with current 0 gives 1. With keep, the current value comes back unchanged.
TEST(EffectsArea, StoredUnitsDigitMeetsTheCurrentTensDigit)
{
    struct Case {
        uint8_t stored, current;
        bool keep;
        uint8_t expected;
    };
    for (const Case c : {Case{1, 0, false, 1}, Case{1, 10, false, 11}, Case{11, 0, false, 1},
                         Case{0, 11, false, 10}, Case{10, 1, false, 0}, Case{11, 10, false, 11},
                         Case{1, 10, true, 10}, Case{0, 11, true, 11}}) {
        EXPECT_EQ(MergeEffectsArea(c.stored, c.current, c.keep), c.expected)
            << int(c.stored) << " " << int(c.current) << " " << c.keep;
    }
}

// Each axis scales by current size over recorded size, so 400 / 800 gives 0.5. Rescaling is off
// when the caller's flag is false, when the sizes already match, or when a recorded dimension is
// zero.
TEST(SequonScale, FitsTheRecordedPictureToTheEffectArea)
{
    const TSequonScale half = SequonScaleFor(true, 800, 600, 400, 300);
    EXPECT_TRUE(half.rescale);
    EXPECT_EQ(half.x, 0.5f);
    EXPECT_EQ(half.y, 0.5f);
    EXPECT_EQ(half.size, 0.5f);
    EXPECT_FALSE(SequonScaleFor(true, 400, 300, 400, 300).rescale);  // same size
    EXPECT_FALSE(SequonScaleFor(true, 0, 300, 400, 300).rescale);    // size unknown
    EXPECT_FALSE(SequonScaleFor(false, 800, 600, 400, 300).rescale);
    // The axes may scale differently: 300 / 100 = 3 and 200 / 400 = 0.5. The size factor is their
    // mean, (3 + 0.5) / 2 = 1.75.
    const TSequonScale mixed = SequonScaleFor(true, 100, 400, 300, 200);
    EXPECT_EQ(mixed.x, 3.0f);
    EXPECT_EQ(mixed.y, 0.5f);
    EXPECT_EQ(mixed.size, 1.75f);
}

// An engine whose library is a fresh file holding two stored Drop runs recorded on an 800 x 600
// picture.
class StoredRunTest : public EffectFixture {
protected:
    // The library path must be set before the library is opened, and the index is loaded after
    // both saves so that it counts them. A fatal failure in here, including one inside SaveRun,
    // keeps the test body from running.
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        engine.libraryPath = folder.filePath("effects.qlb").toStdString();
        OpenSequonLibrary(engine);
        row = engine.CodeIndex(DropEff::kTypeCode);
        ASSERT_GE(row, 0);
        SaveRun("first", 11, 0);
        SaveRun("second", 1, 3);
        LoadSequonIndex(engine, row);
        ASSERT_EQ(SequonLibraryOf(engine)->EntryCount(row), 2);
    }

    // Stores a run of two 'd' events starting at frames 0 and 10. An event that starts before
    // replayFirst is not replayed, so a value above 10 leaves nothing to play. The run length of
    // 40 lies below replayLast, which makes it the limit that decides the replay's end.
    void SaveRun(const char* name, uint8_t effectsArea, int16_t shape, uint16_t replayFirst = 0,
                 uint16_t interval = 50)
    {
        TEffPrms prms;
        prms.TypeCode = DropEff::kTypeCode;
        prms.Speed = 8;
        prms.EffectsArea = effectsArea;
        prms.EdgeOpt = 1;
        TEffRunRec record(prms, 0);
        for (int16_t start : {0, 10}) {
            TEffEvent event;
            event.Kind = 'd';
            event.X = int16_t(100 + start);
            event.Y = 60;
            event.StartFrame = start;
            event.Size = 20;
            DropEff::SetShape(event, shape);
            // An odd amplitude, so that halving it gives a fraction and shows the rounding.
            DropEff::SetAmplitude(event, -301);
            AddEvent(&record, event);
        }
        TSequonHeader header;
        header.Sign();
        header.code = DropEff::kTypeCode;
        header.SetName(name);
        header.imageWidth = 800;
        header.imageHeight = 600;
        header.rescale = 1;
        header.interval = interval;
        header.runLength = 40;
        header.replayFirst = replayFirst;
        header.replayLast = 60;
        header.version = 31;
        ASSERT_TRUE(SaveCustomSequon(engine, row, 0, true, header, &record, false));
    }

    std::unique_ptr<DropEff> NewDrop() { return std::make_unique<DropEff>(&engine, nullptr, nullptr); }

    QTemporaryDir folder;
    int row = -1;
};

TEST_F(StoredRunTest, RandomDrawOverPresetsAndStoredRunsPicksTheFirstStoredRun)
{
    MakeFrame(400, 300);
    auto drop = NewDrop();
    // With three built-in presets and two stored runs, draws 1 to 3 mean a built-in preset and 4
    // and 5 the stored runs, numbered from 1001.
    ScriptRandom({3});  // Random(3 + 2) = 3: r = 4
    drop->ChoosePreset(0, true, 0, 0, 0);
    EXPECT_EQ(drop->Preset, 1001);
    EXPECT_TRUE(drop->Replaying);
    ASSERT_NE(drop->Seq, nullptr);
    EXPECT_STREQ(drop->SeqHead.name, "first");

    auto second = NewDrop();
    ScriptRandom({4});
    second->ChoosePreset(0, true, 0, 0, 0);
    EXPECT_EQ(second->Preset, 1002);
    EXPECT_STREQ(second->SeqHead.name, "second");
}

TEST_F(StoredRunTest, HalfSizePictureScalesPlacesSizesAmplitudesAndTime)
{
    MakeFrame(400, 300);
    // Replaces the fixture's default of 1, so that the units digit expected below can come from
    // the stored value alone.
    engine.ctx->effectsArea = 0;
    auto drop = NewDrop();
    drop->ChoosePreset(1001, false, 0, 0, 0);
    ASSERT_TRUE(drop->Replaying);
    EXPECT_TRUE(drop->Rescale);
    EXPECT_EQ(drop->ScaleX, 0.5f);
    EXPECT_EQ(drop->ScaleY, 0.5f);
    EXPECT_EQ(drop->ScaleS, 0.5f);
    EXPECT_FLOAT_EQ(drop->SizeComp, 1.0f / std::sqrt(0.5f));
    EXPECT_EQ(drop->ReplayEnd, 20);  // the shorter of run length 40 and last frame 60, halved
    // Start frames scale with the size factor as well: frame 10 becomes 5.
    EXPECT_EQ(drop->Seq->events[1].StartFrame, 5);
    EXPECT_EQ(drop->Prms.EffectsArea, 1);  // stored 11: its units digit, the current tens digit
    EXPECT_EQ(engine.frameInterval, 50);

    ASSERT_NE(drop->Run, nullptr);
    ASSERT_EQ(drop->Run->count, 1);  // ChoosePreset played the first frame
    const TEffEvent& placed = drop->Run->events[0];
    EXPECT_EQ(placed.X, 50);
    EXPECT_EQ(placed.Y, 30);
    EXPECT_EQ(placed.Size, 10);
    EXPECT_EQ(DropEff::AmplitudeOf(placed), -151);  // -150.5 rounded away from zero

    // StepRun returns true on the step that ends the run, and this loop counts that step too. One
    // frame from ChoosePreset and 19 steps make the 20 frames of ReplayEnd; the second event, due
    // at frame 5, has joined the run by then.
    int calls = 1;  // ChoosePreset's
    do
        ++calls;
    while (!drop->StepRun());
    EXPECT_EQ(calls, 20);
    EXPECT_EQ(drop->Run->count, 2);
}

TEST_F(StoredRunTest, ARunWithNothingLeftToReplayLeavesTheNextStepAFreeRun)
{
    SaveRun("all before", 1, 0, 30);  // both events start before frame 30
    // The index was loaded in SetUp with two entries; loading it again makes the new run reachable
    // as 1003.
    LoadSequonIndex(engine, row);
    ASSERT_EQ(SequonLibraryOf(engine)->EntryCount(row), 3);
    MakeFrame(400, 300);
    const int32_t recordsBefore = canvas().Geom().HistoryCount();
    auto drop = NewDrop();
    drop->ChoosePreset(1003, false, 0, 0, 0);
    EXPECT_FALSE(drop->Replaying);
    EXPECT_FALSE(drop->PresetRun);
    EXPECT_EQ(drop->Run, nullptr);
    // The abandoned replay must leave no record behind in the canvas history.
    EXPECT_EQ(canvas().Geom().HistoryCount(), recordsBefore);
    EXPECT_EQ(engine.frameInterval, engine.defaultFrameInterval);

    // The frame tick's next step opens a free run that lasts its drawn length.
    ASSERT_FALSE(drop->StepRun());
    ASSERT_NE(drop->Run, nullptr);
    EXPECT_GE(drop->EndFrame, 161);
    // Starts at 1 for the step that opened the run. The loop leaves out the step that returns
    // true, hence the calls + 1 below, and the limit of 1000 stops a run that would never end.
    int calls = 1;
    while (!drop->StepRun() && calls < 1000)
        ++calls;
    EXPECT_EQ(calls + 1, drop->EndFrame);
}

TEST_F(StoredRunTest, AStoredFrameIntervalBelowTenMillisecondsIsIgnored)
{
    SaveRun("fast", 1, 0, 0, 4);
    LoadSequonIndex(engine, row);
    MakeFrame(400, 300);
    auto drop = NewDrop();
    drop->ChoosePreset(1003, false, 0, 0, 0);
    ASSERT_TRUE(drop->Replaying);
    EXPECT_EQ(engine.frameInterval, engine.defaultFrameInterval);

    auto stored = NewDrop();
    stored->ChoosePreset(1001, false, 0, 0, 0);  // 50 ms is kept
    EXPECT_EQ(engine.frameInterval, 50);
}

// Preset 1002 was saved with shape 3. Its size still halves from 20 to 10, but the amplitude stays
// at -301, where the shape 0 run gets -151 at the same scale.
TEST_F(StoredRunTest, DomeAmplitudesKeepTheirStrength)
{
    MakeFrame(400, 300);
    auto drop = NewDrop();
    drop->ChoosePreset(1002, false, 0, 0, 0);
    ASSERT_NE(drop->Run, nullptr);
    EXPECT_EQ(DropEff::AmplitudeOf(drop->Run->events[0]), -301);
    EXPECT_EQ(drop->Run->events[0].Size, 10);
}

// Time stretches with the picture: the end goes from 40 to 80 and the second start from 10 to 20.
TEST_F(StoredRunTest, DoubleSizePictureStartsAndEndsTwiceAsLate)
{
    MakeFrame(1600, 1200);
    auto drop = NewDrop();
    drop->ChoosePreset(1001, false, 0, 0, 0);
    ASSERT_TRUE(drop->Replaying);
    EXPECT_EQ(drop->ScaleS, 2.0f);
    EXPECT_EQ(drop->ReplayEnd, 80);
    EXPECT_EQ(drop->Seq->events[1].StartFrame, 20);
}

// The header asks for rescaling, yet equal sizes switch it off, so places and times stay as
// recorded.
TEST_F(StoredRunTest, SameSizePictureReplaysWithoutRescaling)
{
    MakeFrame(800, 600);
    auto drop = NewDrop();
    drop->ChoosePreset(1001, false, 0, 0, 0);
    ASSERT_TRUE(drop->Replaying);
    EXPECT_FALSE(drop->Rescale);
    EXPECT_EQ(drop->ScaleS, 1.0f);
    EXPECT_EQ(drop->SizeComp, 1.0f);
    EXPECT_EQ(drop->ReplayEnd, 40);
    EXPECT_EQ(drop->Run->events[0].X, 100);
}

// Two runs are stored, so 1005 names none. ChoosePreset then leaves no run open, and the next
// StepRun begins a free one.
TEST_F(StoredRunTest, MissingStoredRunFallsBackToAFreeRun)
{
    MakeFrame(400, 300);
    auto drop = NewDrop();
    drop->ChoosePreset(1005, false, 0, 0, 0);
    EXPECT_FALSE(drop->Replaying);
    EXPECT_FALSE(drop->PresetRun);
    EXPECT_EQ(drop->Seq, nullptr);
    EXPECT_EQ(drop->Run, nullptr);
    EXPECT_FALSE(drop->StepRun());
    EXPECT_NE(drop->Run, nullptr);
}

// The picture is 60 x 50 at (10, 5) inside a 100 x 80 frame, so the expected positions start from
// that corner and not from the frame's. BeginRun must come first because it provides the run that
// AddRecorded fills.
class PositionTest : public EffectFixture {
protected:
    void SetUp() override
    {
        MakeFrame(100, 80, 10, 5, 60, 50, 1);
        drop = std::make_unique<DropEff>(&engine, nullptr, nullptr);
        drop->BeginRun(true);
    }
    void AddRecorded(char kind, int x, int y)
    {
        TEffEvent event;
        event.Kind = kind;
        event.X = int16_t(x);
        event.Y = int16_t(y);
        AddEvent(drop->Run, event);
    }
    std::unique_ptr<DropEff> drop;
};

// With no event recorded yet, one pair of draws settles the place: x first, then y, each added to
// the region's corner and the margin.
TEST_F(PositionTest, FirstEventTakesTheFirstDrawInsideTheMargins)
{
    ScriptRandom({7, 9});
    drop->PickPosition(3, 4, true, false);
    EXPECT_EQ(drop->Event.X, 10 + 3 + 7);
    EXPECT_EQ(drop->Event.Y, 5 + 4 + 9);
}

// Margins of 40 on both sides exceed the 60 x 50 region, so the range to draw from is held at 2
// and does not turn negative. 5 and 7 both reduce to 1.
TEST_F(PositionTest, MarginsWiderThanTheRegionStillLeaveTwoPixels)
{
    ScriptRandom({5, 7});  // both taken modulo 2
    drop->PickPosition(40, 40, true, false);
    EXPECT_EQ(drop->Event.X, 10 + 40 + 1);
    EXPECT_EQ(drop->Event.Y, 5 + 40 + 1);
}

// The recorded 'p' event makes the run non-empty, so all candidates are drawn, but it is no drop
// to measure a distance from. The draws count up from 0, so the expected 42 and 43 identify the
// last pair.
TEST_F(PositionTest, WithoutDropEventsTheLastCandidateIsUsed)
{
    AddRecorded('p', 30, 30);
    std::vector<int> draws;
    for (int i = 0; i < 2 * kPositionCandidates; ++i)
        draws.push_back(i);
    ScriptRandom(draws);
    drop->PickPosition(0, 0, true, false);
    EXPECT_EQ(drop->Event.X, 10 + 42);
    EXPECT_EQ(drop->Event.Y, 5 + 43);
}

TEST_F(PositionTest, CandidateFarthestFromTheDropsWins)
{
    AddRecorded('d', 12, 7);
    // Candidate k, counted from 0, takes draws 2k and 2k + 1. The zeros put the others at the
    // region's corner (10, 5), close to the drop at (12, 7).
    std::vector<int> draws(2 * kPositionCandidates, 0);
    draws[10] = 50;  // the sixth candidate lies far from the drop
    draws[11] = 40;
    draws[20] = 50;  // an equally far one later does not replace it
    draws[21] = 40;
    ScriptRandom(draws);
    drop->PickPosition(0, 0, true, false);
    EXPECT_EQ(drop->Event.X, 60);
    EXPECT_EQ(drop->Event.Y, 45);
    // Picking a place fills Event but adds nothing to the run.
    EXPECT_EQ(drop->Run->count, 1);
}

class ColourTest : public EffectFixture {
protected:
    void SetUp() override { MakeFrame(32, 24); }
    std::span<uint8_t> Block() { return engine.ClassBlockBytes(ClassBlockIndexOfCode(DropEff::kTypeCode)); }
};

TEST_F(ColourTest, FixedPresetModeTakesThatPreset)
{
    // Byte 30 of the class block holds the colour mode; 100 + n selects fixed preset n, so 105
    // gives preset 5. It is written before the effect is built and its run begins.
    Block()[30] = 105;
    DropEff drop(&engine, nullptr, nullptr);
    drop.BeginRun(true);
    EXPECT_EQ(drop.Prms.ColourIndex, 5);
    EXPECT_EQ(drop.Prms.Colour[0], 0);
    EXPECT_EQ(drop.Prms.Colour[1], 2);
    EXPECT_EQ(drop.Prms.Colour[2], 1);
}

TEST_F(ColourTest, RandomColourDrawFollowsItsBranches)
{
    DropEff drop(&engine, nullptr, nullptr);
    drop.RandomColours = true;
    // Neutral colour first (its index drawn), then: on (draw 3 of 11), r = 1 (a random fixed
    // preset), preset 7.
    ScriptRandom({4, 3, 1, 7});
    drop.BeginRun(true);
    EXPECT_EQ(drop.Prms.ColourOn, 1);
    EXPECT_EQ(drop.Prms.ColourMode, 107);
    EXPECT_EQ(drop.Prms.ColourIndex, 7);
    EXPECT_EQ(drop.Prms.Colour[1], 2);
    drop.ReleaseBuffers();

    // Draw 0 of 11 turns the colour off for Drop; r = 0 would take the block's preset 2.
    ScriptRandom({4, 0, 0, 9});
    drop.BeginRun(true);
    EXPECT_EQ(drop.Prms.ColourOn, 0);
    EXPECT_EQ(drop.Prms.ColourMode, 0);
    EXPECT_EQ(drop.Prms.Colour[0], 1);
    EXPECT_EQ(drop.Prms.ColourIndex, 9);
}

// Mode 1 cycles through the presets from a drawn start. Index 23 is the last, so the first
// AnimateStep wraps to 0 and the second gives 1.
TEST_F(ColourTest, CyclingAdvancesOnePresetPerFrameAndWraps)
{
    Block()[30] = 1;
    DropEff drop(&engine, nullptr, nullptr);
    ScriptRandom({23});
    drop.BeginRun(true);
    ASSERT_EQ(drop.Prms.ColourIndex, 23);
    TEffEvent quiet;
    quiet.Kind = 'd';
    quiet.X = 5;
    quiet.Y = 5;
    quiet.Size = 1;
    drop.Event = quiet;
    drop.PlaceStep();
    drop.AnimateStep();
    EXPECT_EQ(drop.Prms.ColourIndex, 0);
    EXPECT_EQ(drop.Prms.Colour[2], 1);  // preset 0 is (0, 0, 1)
    drop.AnimateStep();
    EXPECT_EQ(drop.Prms.ColourIndex, 1);
    // The open run's own parameters follow the cycling colour, not just the effect's.
    EXPECT_EQ(drop.Run->prms.ColourIndex, 1);
}

}  // namespace
