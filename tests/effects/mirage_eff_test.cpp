// The Mirage effect: the band, the untouched side of the mirror line, ageing and the threads.
#include "effects/mirage_eff.h"

#include <gtest/gtest.h>

#include <cstring>

#include "effect_fixture.h"

namespace {

using effect_test::EffectFixture;
using effect_test::SamePixels;

// Runs the effect on a small frame and judges it by comparing the work frame with the snapshot it
// was drawn from. A test calls BeginRun, fills an event and hands it to PlaceStep, which adds it
// to the run's records. From there AnimateStep ages and draws the run, or RenderFrame draws it as
// it stands. Tests that need a state which placing cannot give rewrite the stored record between
// those calls. The renders with a second path or thread count are held to the same bytes, and
// ReleaseBuffers closes the run.
constexpr int kW = 96;
constexpr int kH = 72;

class MirageTest : public EffectFixture {
protected:
    void SetUp() override { MakeFrame(kW, kH); }

    // Stores a fully determined event, so that the expected positions can be worked out by hand:
    // the drift is always (3, 4) and the seed 7, while the caller picks position, side, mode and
    // amplitude. PlaceStep reads m.Event, so the event has to be stored before that call. Repeated
    // calls add further mirages to the same run.
    static void Place(MirageEff& m, int x, int y, bool whole, int side, int mode = 0, int amp = 20)
    {
        TMirageEvent e{};
        e.kind = whole ? 'd' : 'p';
        e.wholeWidth = whole ? 1 : 0;
        e.x = int16_t(x);
        e.y = int16_t(y);
        e.side = int16_t(side);
        e.width = 40;
        e.bandHeight = 30.0f;
        e.scale = 30.0f;
        e.amplitude = int16_t(amp);
        e.squeeze = 1.0f;
        e.modeCode = float(mode);
        e.driftX = 3;
        e.driftY = 4;
        e.seed = 7;
        StoreEvent(m.Event, e);
        m.PlaceStep();
    }

    // Compares the 3 * kW colour bytes of the row and leaves out whatever may follow them in
    // memory.
    bool RowChanged(int y) { return std::memcmp(work().Row(y), snapshot().Row(y), size_t(3 * kW)) != 0; }
};

// At offset 0 a squeeze s above 1.01 gives s / (s + 1): 2 gives 2/3 and 3 gives 0.75. At squeeze 1
// the cases fit 0.5 + offset / 200, so 20 gives 0.6 and -40 gives 0.3. Squeeze 1.01 itself must
// still give 0.5; the quotient would be about 0.5025, far outside the tolerance.
TEST_F(MirageTest, BandFractionTakesTheSqueezeOnlyAbove101)
{
    struct Case {
        float offset, squeeze, fraction;
    };
    for (const Case c : {Case{0, 1.0f, 0.5f}, Case{0, 1.01f, 0.5f}, Case{0, 2.0f, 2.0f / 3.0f},
                         Case{0, 3.0f, 0.75f}, Case{20, 1.0f, 0.6f}, Case{-40, 1.0f, 0.3f}})
        EXPECT_NEAR(MirageEff::BandFraction(c.offset, c.squeeze), c.fraction, 1e-6f) << c.offset << " " << c.squeeze;
}

TEST_F(MirageTest, WholeWidthBelowTheLineLeavesEverythingAboveItUntouched)
{
    MirageEff m(&engine, nullptr, nullptr);
    m.BeginRun(true);
    Place(m, 10, 10, true, 0);
    m.RenderFrame();
    // Band fraction 0.5 of 72 rows: the mirror line is row 36.
    for (int y = 0; y < 36; ++y)
        EXPECT_FALSE(RowChanged(y)) << y;
    // At least 31 of the 36 rows from the line down must change, which leaves up to five free to
    // come out equal to the snapshot.
    int changed = 0;
    for (int y = 36; y < kH; ++y)
        changed += RowChanged(y);
    EXPECT_GT(changed, 30);
    m.ReleaseBuffers();
}

TEST_F(MirageTest, WholeWidthAboveTheLineLeavesEverythingBelowItUntouched)
{
    MirageEff m(&engine, nullptr, nullptr);
    m.BeginRun(true);
    Place(m, 10, 10, true, 1);
    m.RenderFrame();
    // The check starts at 37 because the mirror line, row 36, is not promised to stay unchanged
    // when the mirage lies above it.
    for (int y = 37; y < kH; ++y)
        EXPECT_FALSE(RowChanged(y)) << y;
    EXPECT_TRUE(RowChanged(5));
    m.ReleaseBuffers();
}

// Two steps age the mirage once, so the expected values are those of a single advance: (48, 36)
// plus the drift (3, 4) is (51, 40), and the phase has moved by exactly one phaseStep of 0.02. The
// strength has dropped below its initial amplitude of 20.
TEST_F(MirageTest, ModeOneHundredElevenDriftsTurnsAndBreathes)
{
    MirageEff m(&engine, nullptr, nullptr);
    m.BeginRun(true);
    Place(m, 48, 36, false, 0, 111);
    m.AnimateStep();  // the placing frame does not age it
    m.AnimateStep();
    const TMirageEvent e = EventAs<TMirageEvent>(m.Run->events[0]);
    EXPECT_EQ(e.curX, 48 + 3);
    EXPECT_EQ(e.curY, 36 + 4);
    EXPECT_FLOAT_EQ(e.turn, 6.0f);
    EXPECT_FLOAT_EQ(e.angle, 6.0f);
    EXPECT_FLOAT_EQ(e.phaseStep, 4.0f / 200.0f);
    EXPECT_FLOAT_EQ(e.phase, 0.02f);
    EXPECT_LT(e.strength, 20.0f);
    m.ReleaseBuffers();
}

// The first step leaves the new mirage in place. The second takes x from 94 to 97, which is held
// at the last column, 95, while the drift turns to -3. The third then moves it to 92, so the
// bounce costs no frame of standing still.
TEST_F(MirageTest, DriftBouncesAtTheClipRectangle)
{
    MirageEff m(&engine, nullptr, nullptr);
    m.BeginRun(true);
    Place(m, kW - 2, 36, false, 0, 100);
    m.AnimateStep();
    m.AnimateStep();
    TMirageEvent e = EventAs<TMirageEvent>(m.Run->events[0]);
    EXPECT_EQ(e.curX, kW - 1);
    EXPECT_FLOAT_EQ(e.driftXF, -3.0f);
    m.AnimateStep();
    e = EventAs<TMirageEvent>(m.Run->events[0]);
    EXPECT_EQ(e.curX, kW - 4);
    m.ReleaseBuffers();
}

// With no mirage strong enough to age, AnimateStep returns true and leaves the frame counter
// alone, yet it still renders: the changed row 45 comes from these calls, as the test never calls
// RenderFrame.
TEST_F(MirageTest, WeakMiragesNeitherAgeNorMoveButAreStillDrawn)
{
    MirageEff m(&engine, nullptr, nullptr);
    m.BeginRun(true);
    Place(m, 48, 36, false, 0, 111);
    TMirageEvent e = EventAs<TMirageEvent>(m.Run->events[0]);
    e.strength = 0.15f;
    // The event read above is a copy, so the lowered strength has no effect until it is stored
    // back into the run.
    StoreEvent(m.Run->events[0], e);
    const int16_t frame = m.Prms.Frame;
    EXPECT_TRUE(m.AnimateStep());
    EXPECT_TRUE(m.AnimateStep());
    const TMirageEvent after = EventAs<TMirageEvent>(m.Run->events[0]);
    EXPECT_FLOAT_EQ(after.strength, 0.15f);
    EXPECT_EQ(after.curX, 48);
    EXPECT_FLOAT_EQ(after.angle, 0.0f);
    EXPECT_EQ(m.Prms.Frame, frame);
    // The reflection below the line stays.
    EXPECT_TRUE(RowChanged(45));
    m.ReleaseBuffers();
}

// The empty mirage stays in the run as its first record, so the second half shows that the render
// passes over it and goes on to the next one instead of stopping there.
TEST_F(MirageTest, ZeroBandOrWidthDrawsNothingButLaterMiragesDraw)
{
    MirageEff m(&engine, nullptr, nullptr);
    m.BeginRun(true);
    // Filled by hand because Place fixes the width at 40 and the band at 30.
    TMirageEvent e{};
    e.kind = 'p';
    e.x = 48;
    e.y = 20;
    e.width = 0;
    e.bandHeight = 0.0f;
    e.scale = 30.0f;
    e.amplitude = 20;
    e.squeeze = 1.0f;
    StoreEvent(m.Event, e);
    m.PlaceStep();
    m.RenderFrame();
    EXPECT_TRUE(SamePixels(work(), snapshot()));
    Place(m, 48, 36, false, 0);
    m.RenderFrame();
    EXPECT_TRUE(RowChanged(40));
    m.ReleaseBuffers();
}

TEST_F(MirageTest, SameBytesWithOneAndManyThreadsAtQuality)
{
    MirageEff m(&engine, nullptr, nullptr);
    m.BeginRun(true);
    Place(m, 48, 30, false, 0, 111);
    Place(m, 30, 50, false, 1, 11);
    Place(m, 10, 10, true, 0, 11);
    m.AnimateStep();
    m.AnimateStep();
    // Set after the steps, so the renders compared below run at this quality whatever the steps
    // left there.
    m.CurQuality = 1;
    EXPECT_TRUE(effect_test::SameWithOneAndManyThreads(work(), [&] { m.RenderFrame(); }));
    m.ReleaseBuffers();
}

// The render that displaces a row's samples together gives the bytes of the one that asks for
// each sample's displacement alone: whole-width and local mirages on both sides of their lines,
// every mode, a band that folds several times, both qualities, folding at the edges or the
// background beyond a picture with margins, over frames in which the mirages drift and breathe.
TEST_F(MirageTest, RowRunsGiveTheBytesOfSampleBySample)
{
    struct Case {
        bool inset;
        bool edges;
        uint8_t quality;
    };
    for (const Case c : {Case{false, true, 0}, Case{false, true, 1}, Case{true, false, 0}, Case{true, false, 1},
                         Case{true, true, 1}}) {
        if (c.inset)
            MakeFrame(kW, kH, 7, 5, 80, 60, 1);
        else
            MakeFrame(kW, kH);
        MirageEff m(&engine, nullptr, nullptr);
        m.Prms.EdgeOpt = c.edges ? 1 : 0;
        m.BeginRun(false);
        Place(m, 48, 30, true, 0, 111);
        Place(m, 40, 50, true, 1, 11, 60);
        Place(m, 30, 40, false, 1, 110);
        Place(m, 70, 20, false, 0, 101, 90);
        Place(m, 5, 66, false, 1, 1);
        // The second mirage is changed in the run itself, after PlaceStep, because Place gives
        // every event band 30, squeeze 1 and no offset.
        TMirageEvent squeezed = EventAs<TMirageEvent>(m.Run->events[1]);
        squeezed.bandHeight = 70.0f;
        squeezed.squeeze = 2.5f;
        squeezed.bandOffset = 30.0f;
        StoreEvent(m.Run->events[1], squeezed);
        m.CurQuality = c.quality;
        for (int frame = 0; frame < 6; ++frame) {
            m.AnimateStep();
            m.CurQuality = c.quality;
            m.RenderFrame();
            // Both renders write to the work frame, so the first result has to be copied before
            // the second replaces it.
            TDib runs;
            runs.CopyFrom(work());
            m.RenderFrameSampleBySample();
            ASSERT_TRUE(SamePixels(runs, work())) << "frame " << frame << ", quality " << int(c.quality);
            // Guards the comparison above: two renders that both drew nothing would also agree.
            ASSERT_FALSE(SamePixels(work(), snapshot()));
        }
        m.ReleaseBuffers();
    }
}

// Local mirages wide and high enough to have a middle that their edges leave alone (drawn there
// without the colour term) give the bytes of sample by sample at their edges and in that middle:
// near the frame's sides, drifting over frames, both qualities, on one thread and on many.
TEST_F(MirageTest, LargeLocalMiragesGiveTheBytesOfSampleBySample)
{
    constexpr int kWide = 200;
    constexpr int kHigh = 150;
    for (const uint8_t quality : {uint8_t(0), uint8_t(1)}) {
        MakeFrame(kWide, kHigh);
        MirageEff m(&engine, nullptr, nullptr);
        m.BeginRun(false);
        // Leaves wholeWidth at 0 for both kinds, so a 'd' event is local here too, unlike in the
        // fixture's Place.
        auto place = [&](int x, int y, int side, int width, float band, int mode) {
            TMirageEvent e{};
            e.kind = side == 0 ? 'd' : 'p';
            e.x = int16_t(x);
            e.y = int16_t(y);
            e.side = int16_t(side);
            e.width = int16_t(width);
            e.bandHeight = band;
            e.scale = 40.0f;
            e.amplitude = 60;
            e.squeeze = 1.0f;
            e.modeCode = float(mode);
            e.driftX = 5;
            e.driftY = 3;
            e.seed = 11;
            StoreEvent(m.Event, e);
            m.PlaceStep();
        };
        place(100, 40, 0, 150, 180.0f, 111);
        place(60, 120, 1, 110, 140.0f, 101);
        place(185, 75, 0, 90, 120.0f, 11);
        m.CurQuality = quality;
        for (int frame = 0; frame < 5; ++frame) {
            m.AnimateStep();
            m.CurQuality = quality;
            m.RenderFrame();
            TDib runs;
            runs.CopyFrom(work());
            m.RenderFrameSampleBySample();
            ASSERT_TRUE(SamePixels(runs, work())) << "frame " << frame << ", quality " << int(quality);
            ASSERT_FALSE(SamePixels(work(), snapshot()));
            ASSERT_TRUE(effect_test::SameWithOneAndManyThreads(work(), [&] { m.RenderFrame(); }));
        }
        m.ReleaseBuffers();
    }
}

// Presets 1 and 2 must place exactly one and two whole-width mirages, preset 3 at least 16 local
// ones. The run's records are read after StepRun has reported the end and before ReleaseBuffers.
TEST_F(MirageTest, PresetsPlaceTheirPatternsAndEnd)
{
    struct Case {
        int preset;
        int events;  // before the run ends, or at least
        bool whole;
    };
    for (const Case c : {Case{1, 1, true}, Case{2, 2, true}, Case{3, 16, false}}) {
        MirageEff m(&engine, nullptr, nullptr);
        m.ChoosePreset(c.preset, false, 0, 0, 0);
        int steps = 0;
        // StepRun returns true at the end of the run. The cap keeps a run that never ends from
        // hanging the test, and the check of steps against 400 below turns that case into a
        // failure.
        while (!m.StepRun() && steps < 400)
            ++steps;
        ASSERT_NE(m.Run, nullptr);
        if (c.whole)
            EXPECT_EQ(m.Run->count, c.events) << c.preset;
        else
            EXPECT_GE(m.Run->count, c.events) << c.preset;
        EXPECT_EQ(EventAs<TMirageEvent>(m.Run->events[0]).wholeWidth, c.whole ? 1 : 0);
        EXPECT_LT(steps, 400);
        m.ReleaseBuffers();
    }
}

TEST_F(MirageTest, FreeRunAndReplayDrawWithoutFault)
{
    MirageEff m(&engine, nullptr, nullptr);
    int steps = 0;
    while (!m.StepRun() && steps < 400)
        ++steps;
    ASSERT_NE(m.Run, nullptr);
    const TEffRunRec* run = m.Run;
    m.ReleaseBuffers();
    TDib played;
    played.CopyFrom(work());
    MirageEff replay(&engine, nullptr, nullptr);
    // Puts the untouched picture back, so that a difference found afterwards is the replay's own
    // drawing and not what the live run left.
    work().CopyFrom(snapshot());
    replay.ReplayRecord(run);
    EXPECT_FALSE(SamePixels(work(), snapshot()));
}

}  // namespace
