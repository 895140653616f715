// The Bolt effect: its deterministic paths, where they stop, the reveal cycle, the spectrum
// entries, the run's path lists and the render.
#include "effects/bolt_eff.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "effect_fixture.h"
#include "effects/quo_eff.h"
#include "platform/parallel_rows.h"

namespace {

using effect_test::EffectFixture;
using effect_test::SamePixels;

constexpr int kW = 160;
constexpr int kH = 120;
constexpr float kPi = std::numbers::pi_v<float>;

class BoltTest : public EffectFixture {
protected:
    static TEffEvent StoreAndReturn(const TBoltEvent& e)
    {
        TEffEvent event;
        StoreEvent(event, e);
        return event;
    }

    void SetUp() override { MakeFrame(kW, kH); }

    std::unique_ptr<BoltEff> NewBolt() { return std::make_unique<BoltEff>(&engine, nullptr, nullptr); }

    static void Place(BoltEff& bolt, int x, int y, int shape, float direction, float phase,
                      int mode = 0, int reveal = 0, char kind = 'd')
    {
        TBoltEvent e{};
        e.kind = kind;
        e.x = int16_t(x);
        e.y = int16_t(y);
        e.shape = int16_t(shape);
        e.thickness = 9;
        e.depth = 3;
        e.colourMode = int16_t(mode);
        e.reveal = int16_t(reveal);
        e.direction = direction;
        e.digitPhase = phase;
        e.digitStep = 5.0f * 0.017453292f;
        e.maxLength = float(kW);
        e.specStep = 2.0f;
        e.specIndex0 = 50.0f;
        e.colourStepParam = 3.0f;
        e.band = 1;
        StoreEvent(bolt.Event, e);
        bolt.PlaceStep();
    }
};

TEST(BoltSpectrum, EntriesWrapIntoTheTable)
{
    struct Case {
        int32_t i, expected;
    };
    for (const Case c : {Case{0, 0}, Case{359, 359}, Case{360, 0}, Case{725, 5}, Case{-1, 358},
                         Case{-360, 359}, Case{-361, 358}, Case{-2147483647 - 1, 360 - 128 - 1}}) {
        EXPECT_EQ(BoltEff::SpectrumEntry(c.i, 360), c.expected) << c.i;
    }
}

TEST_F(BoltTest, SameParametersGiveTheSamePath)
{
    for (const int shape : {0, 1, 2, 3, 4}) {
        auto bolt = NewBolt();
        bolt->BeginRun(true);
        Place(*bolt, 80, 110, shape, 1.5f, 2.0f);
        Place(*bolt, 80, 110, shape, 1.5f, 2.0f);
        ASSERT_EQ(bolt->Paths.size(), 2u);
        const TBoltPath a = bolt->Paths[0];
        const TBoltPath b = bolt->Paths[1];
        ASSERT_EQ(a.end - a.first, b.end - b.first) << shape;
        EXPECT_GT(a.end - a.first, 3) << shape;
        for (int32_t i = 0; i < a.end - a.first; ++i) {
            const TBoltSegment& s = bolt->Segments[size_t(a.first + i)];
            const TBoltSegment& t = bolt->Segments[size_t(b.first + i)];
            ASSERT_EQ(std::memcmp(&s, &t, sizeof s), 0) << shape << " segment " << i;
        }
        // Another digit phase makes another bolt.
        Place(*bolt, 80, 110, shape, 1.5f, 2.5f);
        const TBoltPath c = bolt->Paths[2];
        bool differs = c.end - c.first != a.end - a.first;
        for (int32_t i = 0; !differs && i < a.end - a.first; ++i)
            differs = bolt->Segments[size_t(a.first + i)].x1 != bolt->Segments[size_t(c.first + i)].x1;
        EXPECT_TRUE(differs) << shape;
    }
}

TEST_F(BoltTest, PathsStopAtTheClipRectangleAndTheirLengthAndGoOnWithTheirBranches)
{
    MakeFrame(kW, kH, 20, 10, 100, 80, 1);  // the clip rectangle is the picture
    const TCanvasGeom& g = canvas().Geom();
    auto bolt = NewBolt();
    bolt->BeginRun(true);
    Place(*bolt, 60, 80, 2, kPi / 2.0f, 1.0f);
    const TBoltPath p = bolt->Paths[0];
    bool branched = false;
    for (int32_t i = p.first; i < p.end; ++i) {
        const TBoltSegment& s = bolt->Segments[size_t(i)];
        EXPECT_TRUE(s.x0 >= g.clipLeft && s.x0 <= g.clipEndX && s.y0 >= g.clipTop && s.y0 <= g.clipEndY)
            << "segment " << i << " starts at " << s.x0 << "," << s.y0;
        EXPECT_LE(s.cumLength - s.length, float(kW));
        EXPECT_GE(s.thickness, 0.5f * 0.97f * 0.97f);
        branched = branched || s.level > 0;
    }
    EXPECT_TRUE(branched);
    // The main path leaves the rectangle: some segment ends outside it.
    bool leaves = false;
    for (int32_t i = p.first; i < p.end; ++i) {
        const TBoltSegment& s = bolt->Segments[size_t(i)];
        leaves = leaves || s.y1 < g.clipTop || s.x1 < g.clipLeft || s.x1 > g.clipEndX;
    }
    EXPECT_TRUE(leaves);
}

TEST_F(BoltTest, RevealCounterWrapsAtSeventeenOrTwentyThree)
{
    auto bolt = NewBolt();
    bolt->BeginRun(true);
    Place(*bolt, 80, 100, 2, kPi / 2.0f, 1.0f, 1, 1);
    Place(*bolt, 80, 100, 2, kPi / 2.0f, 1.0f, 1, 2);
    Place(*bolt, 80, 100, 2, kPi / 2.0f, 1.0f, 1, 0);
    bolt->AnimateStep();  // placed at this frame: not stepped
    for (int frame = 1; frame <= 23; ++frame) {
        bolt->AnimateStep();
        EXPECT_EQ(bolt->Run->events[0].At<int16_t>(64), frame % 17) << frame;
        EXPECT_EQ(bolt->Run->events[1].At<int16_t>(64), frame % 23) << frame;
        EXPECT_EQ(bolt->Run->events[2].At<int16_t>(64), 0) << frame;
    }
}

TEST_F(BoltTest, FadedBoltsStayDrawnAndTheRunGoesIdle)
{
    auto bolt = NewBolt();
    bolt->BeginRun(true);
    Place(*bolt, 80, 100, 2, kPi / 2.0f, 1.0f);
    bolt->Run->events[0].Strength = 0.049f;
    EXPECT_TRUE(bolt->AnimateStep());
    EXPECT_EQ(bolt->Run->events[0].Strength, 0.0f);
    EXPECT_FALSE(SamePixels(work(), snapshot()));
}

TEST_F(BoltTest, AReopenedRunStartsEmptyPathLists)
{
    auto bolt = NewBolt();
    bolt->BeginRun(true);
    Place(*bolt, 80, 100, 2, 1.0f, 1.0f);
    Place(*bolt, 60, 100, 1, 2.0f, 1.0f);
    bolt->BeginRun(true);  // a new run without a release
    EXPECT_TRUE(bolt->Paths.empty());
    EXPECT_TRUE(bolt->Segments.empty());
    Place(*bolt, 60, 100, 1, 2.0f, 1.0f);
    EXPECT_EQ(bolt->Paths.size(), 1u);
    bolt->ReleaseBuffers();
    EXPECT_TRUE(bolt->Segments.empty());
    EXPECT_FALSE(bolt->StepRun());
    EXPECT_EQ(int32_t(bolt->Paths.size()), bolt->Run->count);
}

TEST_F(BoltTest, OneAndManyThreadsGiveTheSameBytes)
{
    for (const uint8_t quality : {uint8_t(0), uint8_t(1)}) {
        TDib frames[2];
        for (int pass = 0; pass < 2; ++pass) {
            platform::TRowThreadLimit limit(pass == 0 ? 1 : 8);
            auto bolt = NewBolt();
            bolt->BeginRun(true);
            for (int mode = 0; mode < 7; ++mode)
                Place(*bolt, 20 + 20 * mode, 110 - 5 * mode, mode % 5, 0.9f + 0.3f * float(mode), 0.5f + float(mode), mode);
            bolt->CurQuality = quality;
            bolt->RenderFrame();
            frames[pass].CopyFrom(work());
        }
        EXPECT_TRUE(SamePixels(frames[0], frames[1])) << int(quality);
        EXPECT_FALSE(SamePixels(frames[0], snapshot()));
    }
}

TEST_F(BoltTest, PresetsPlayAndReplayRedrawsTheLastFrame)
{
    for (const int preset : {1, 2, 3}) {
        auto bolt = NewBolt();
        bolt->ChoosePreset(preset, false, 0, 0, 0);
        ASSERT_NE(bolt->Run, nullptr);
        for (int i = 0; i < 60 && !bolt->StepRun(); ++i) {
        }
        EXPECT_GT(bolt->Run->count, 1) << preset;
        EXPECT_EQ(int32_t(bolt->Paths.size()), bolt->Run->count);
        TDib last;
        last.CopyFrom(work());
        const TEffRunRec recorded(*bolt->Run);
        bolt->ReleaseBuffers();
        work().CopyFrom(snapshot());
        auto replay = NewBolt();
        replay->Quality[1] = 0;
        replay->ReplayRecord(&recorded);
        EXPECT_TRUE(SamePixels(work(), last)) << preset;
    }
    auto bolt = NewBolt();
    for (int i = 0; i < 40; ++i)
        bolt->StepRun();
    EXPECT_TRUE(bolt->SetQuality(false, 1, 1));
}

}  // namespace

namespace {

TEST_F(BoltTest, DamagedStoredBoltsBuildBoundedPathsAndDrawWhatTheyCan)
{
    auto bolt = NewBolt();
    bolt->BeginRun(true);
    // Thick, deep and endless: the thinning and the caps still end the path.
    TBoltEvent e{};
    e.kind = 'd';
    e.x = 80;
    e.y = 60;
    e.shape = 4;
    e.thickness = 32767;
    e.depth = 30000;
    e.direction = 1.0f;
    e.digitPhase = 1.0f;
    e.digitStep = 0.0f;
    e.maxLength = 1.0e30f;
    StoreEvent(bolt->Event, e);
    bolt->PlaceStep();
    ASSERT_EQ(bolt->Paths.size(), 1u);
    EXPECT_LE(bolt->Paths[0].end - bolt->Paths[0].first, BoltEff::kMaxPathSegments);

    // A history record whose derived fields are damaged: appended as it is, drawn without harm.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    TEffRunRec record(bolt->Prms, 0);
    e.thicknessF = nan;
    e.direction = nan;
    e.digitStep = nan;
    e.maxLength = nan;
    e.specIndex = nan;
    e.flicker = nan;
    e.colourMode = 3;
    AddEvent(&record, StoreAndReturn(e));
    e.thicknessF = 3.0e38f;
    e.x = -32768;
    e.maxLength = 50.0f;
    e.specIndex = -1.0e30f;
    AddEvent(&record, StoreAndReturn(e));
    bolt->ReleaseBuffers();
    auto replay = NewBolt();
    replay->ReplayRecord(&record);
    EXPECT_EQ(replay->Run, nullptr);
}

}  // namespace
