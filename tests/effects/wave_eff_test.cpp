// The Wave effect: the geometry of a front, packets and trains, bounces, presets and replay.
#include "effects/wave_eff.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>
#include <numbers>

#include "effect_fixture.h"
#include "effects/eff_factory.h"
#include "engine/history.h"
#include "sequons/sequon_library.h"

namespace {

using effect_test::EffectFixture;
using effect_test::SamePixels;

constexpr int kW = 48;
constexpr int kH = 36;
constexpr int kCx = kW / 2;
constexpr int kCy = kH / 2;
constexpr float kPi = std::numbers::pi_v<float>;

class WaveTest : public EffectFixture {
protected:
    void SetUp() override { MakeFrame(kW, kH); }

    std::unique_ptr<WaveEff> NewWave()
    {
        auto wave = std::make_unique<WaveEff>(&engine, nullptr, nullptr);
        wave->BeginRun(true);
        wave->Prms.ColourOn = 0;
        return wave;
    }

    static TWaveEvent Place(WaveEff& wave, char kind, int x, int y, int size, int amp, int speed, int subKind = 0)
    {
        TWaveEvent e{};
        e.kind = kind;
        e.x = int16_t(x);
        e.y = int16_t(y);
        e.size = int16_t(size);
        e.amplitude = int16_t(amp);
        e.speed = int16_t(speed);
        e.subKind = int16_t(subKind);
        wave.Store(e);
        wave.PlaceStep();
        return EventAs<TWaveEvent>(wave.Run->events[wave.Run->count - 1]);
    }
};

TEST_F(WaveTest, FrontGeometryOnTheCentreColumnAndRow)
{
    struct Case {
        int x, y;
        float angle;
        float slope;
    };
    const Case cases[] = {
        {kCx, 5, kPi / 2, -1.0e-8f},           // above the centre
        {kCx, kCy, kPi / 2, -1.0e-8f},         // on it
        {kCx, 30, 3 * kPi / 2, 1.0e-8f},       // below it
        {40, kCy, 0.0f, 1.0e8f},               // right of it, on its row
        {5, kCy, kPi, -1.0e8f},                // left of it
    };
    auto wave = NewWave();
    for (const Case& c : cases) {
        const TWaveEvent e = Place(*wave, 'd', c.x, c.y, 10, 100, 2);
        EXPECT_FLOAT_EQ(e.angle, c.angle) << c.x << "," << c.y;
        EXPECT_FLOAT_EQ(e.slope, c.slope) << c.x << "," << c.y;
        // The front passes through the event.
        EXPECT_NEAR((e.slope * float(c.x) + float(c.y) + e.intercept) * e.norm, 0.0f, 1e-3f);
        EXPECT_EQ(e.curX, c.x);
        EXPECT_FLOAT_EQ(e.strength, 100 * 1.2f * 0.125f);
    }
    // Below the centre the direction is turned round.
    const TWaveEvent below = Place(*wave, 'd', kCx, 30, 10, 100, 2);
    EXPECT_FLOAT_EQ(below.sine, 1.0f);
}

// Exposes the sampling rectangles, for a reference render of the whole clip rectangle.
class OpenWave : public WaveEff {
public:
    using WaveEff::WaveEff;
    using WaveEff::SampleArea;
    using WaveEff::SubSamples;
};

// Every pixel of the clip rectangle, every sample summing every live front.
void ReferenceRender(OpenWave& wave, const TDib& snapshot, TDib& work)
{
    work.CopyFrom(snapshot);
    std::vector<TWaveEvent> fronts;
    for (int32_t i = 0; i < wave.Run->count; ++i) {
        const TWaveEvent e = EventAs<TWaveEvent>(wave.Run->events[i]);
        if (e.strength != 0.0f)
            fronts.push_back(e);
    }
    const bool colourOn = wave.Prms.ColourOn != 0;
    auto displace = [&](float px, float py, float& dx, float& dy) {
        for (const TWaveEvent& e : fronts) {
            const float j = (e.slope * px + py + e.intercept) * e.norm;
            float t = 0.0f;
            float strength = 0.0f;
            if (e.kind != 'd') {
                if (!(std::fabs(j) < e.wavelength))
                    continue;
                t = float(std::sin(double(e.waveNumber * j)));
                strength = e.waveNumber * e.strength;
            } else {
                const float f = e.subKind ? e.waveNumber * std::fabs(j) * e.chirp : e.waveNumber;
                t = float(std::cos(double(f * j)));
                strength = e.strength * f;
            }
            dx += e.cosine * t * strength;
            const float down = e.sine * t * strength;
            dy -= colourOn ? down * e.sign : down;
        }
    };
    const int16_t weights[3] = {wave.Prms.Colour[0], wave.Prms.Colour[1], wave.Prms.Colour[2]};
    const float comp = wave.SizeComp;
    auto tint = [&](float, float, float dx, float dy, TColour& colour) {
        if (colourOn)
            displaced::AddTint(colour, weights, displaced::TintTerm(4.0f * comp * (dx - dy), 1024));
    };
    RenderDisplaced(snapshot, work, wave.SampleArea(), wave.SubSamples(), wave.CurQuality != 0, displace, tint);
}

// A row leaves out the plane fronts whose band cannot reach it: fronts along the rows with their
// band's edges on and between rows, steep and slanted ones, drops, and odd fronts (no number, an
// infinite slope, a far intercept) must draw what a sum of every front at every sample draws.
TEST_F(WaveTest, FramesMatchARenderOfEveryFrontAtEverySample)
{
    auto wave = std::make_unique<OpenWave>(&engine, nullptr, nullptr);
    wave->BeginRun(true);
    wave->Prms.Colour[0] = 1;
    wave->Prms.Colour[1] = -2;
    wave->Prms.Colour[2] = 3;
    Place(*wave, 'p', kCx, 4, 4, 300, 0);  // a front along row 4, band rows 0..8
    Place(*wave, 'p', kCx, kH - 6, 5, -250, 0);
    Place(*wave, 'p', 40, kCy, 6, 300, 0);  // a vertical front
    Place(*wave, 'p', 9, 7, 3, 400, 0);  // slanted
    Place(*wave, 'p', 30, 25, 2, 500, 0);
    Place(*wave, 'd', 5, 5, 12, 400, 2, 1);
    Place(*wave, 'p', 12, 20, 7, 300, 0);
    Place(*wave, 'p', 20, 12, 7, 300, 0);
    Place(*wave, 'p', 36, 12, 7, 300, 0);
    auto edit = [&](int i, auto change) {
        TWaveEvent e = EventAs<TWaveEvent>(wave->Run->events[i]);
        change(e);
        StoreEvent(wave->Run->events[i], e);
    };
    // Fronts placed on the centre column lie along the rows: row 4's band ends on whole rows, the
    // second one's is moved to end between rows.
    edit(1, [](TWaveEvent& e) { e.intercept = -float(kH - 6) + 0.5f; });
    edit(6, [](TWaveEvent& e) { e.slope = std::nanf(""); });
    edit(7, [](TWaveEvent& e) { e.slope = std::numeric_limits<float>::infinity(); });
    edit(8, [](TWaveEvent& e) { e.intercept = 3.0e38f; });
    TDib reference;
    for (uint8_t colour : {uint8_t(0), uint8_t(1)})
        for (uint8_t quality : {uint8_t(0), uint8_t(1)}) {
            wave->Prms.ColourOn = colour;
            wave->CurQuality = quality;
            ReferenceRender(*wave, snapshot(), reference);
            wave->RenderFrame();
            EXPECT_TRUE(SamePixels(work(), reference)) << int(colour) << int(quality);
            EXPECT_FALSE(SamePixels(work(), snapshot()));
        }
}

// Drop trains are summed for a run of a row at once, many cosines at a time: on pictures whose rows
// leave every tail a lane width can leave, with trains plain and chirped, and with angles the
// narrowed cosine hands to the library (past its series' range), every sample must still be
// the sum one sample at a time gives.
TEST_F(WaveTest, DropTrainsMatchTheReferenceOnEveryRowLength)
{
    struct Frame {
        int left, top, width, height;
    };
    const Frame frames[] = {{0, 0, kW, kH}, {5, 3, 37, 29}, {7, 2, 1, 30}, {3, 4, 2, 25}, {1, 1, 3, 20}};
    for (const Frame& f : frames) {
        MakeFrame(kW, kH, f.left, f.top, f.width, f.height, 1);
        auto wave = std::make_unique<OpenWave>(&engine, nullptr, nullptr);
        wave->BeginRun(true);
        wave->Prms.Colour[0] = -3;
        wave->Prms.Colour[1] = 2;
        wave->Prms.Colour[2] = 1;
        Place(*wave, 'd', 5, 5, 12, 400, 2, 1);
        Place(*wave, 'd', 40, 30, 9, -300, 2, 0);
        Place(*wave, 'd', kCx, 2, 2, 900, 1, 1);  // the shortest chirped train: large angles
        Place(*wave, 'd', 44, 9, 30, 500, 3, 0);
        Place(*wave, 'd', 20, 25, 17, -600, 3, 0);
        Place(*wave, 'd', 2, 33, 11, 250, 2, 1);
        auto edit = [&](int i, auto change) {
            TWaveEvent e = EventAs<TWaveEvent>(wave->Run->events[i]);
            change(e);
            StoreEvent(wave->Run->events[i], e);
        };
        edit(4, [](TWaveEvent& e) { e.waveNumber = 4.0e4f; });  // angles past 1e6 in most columns
        TDib reference;
        for (uint8_t colour : {uint8_t(0), uint8_t(1)})
            for (uint8_t quality : {uint8_t(0), uint8_t(1)}) {
                wave->Prms.ColourOn = colour;
                wave->CurQuality = quality;
                ReferenceRender(*wave, snapshot(), reference);
                wave->RenderFrame();
                EXPECT_TRUE(SamePixels(work(), reference)) << f.width << " " << int(colour) << int(quality);
                EXPECT_FALSE(SamePixels(work(), snapshot()));
            }
    }
}

// Rows wider than the runs the sampler displaces at once: each run gets its own positions, and a
// packet is left out of a run only where its band misses every sample of the run (or of the
// scattered pixels that need all nine samples). Bands here start and end inside runs, cross run
// boundaries and lie between them, on rows of whole runs and with a short last run.
TEST_F(WaveTest, PacketBandsMatchTheReferenceAcrossTheRunsOfWideRows)
{
    struct Frame {
        int w, h, left, top, width, height;
    };
    const Frame frames[] = {{256, 24, 0, 0, 256, 24}, {211, 26, 3, 2, 203, 22}};
    for (const Frame& f : frames) {
        MakeFrame(f.w, f.h, f.left, f.top, f.width, f.height, 1);
        auto wave = std::make_unique<OpenWave>(&engine, nullptr, nullptr);
        wave->BeginRun(true);
        wave->Prms.Colour[0] = 2;
        wave->Prms.Colour[1] = -1;
        wave->Prms.Colour[2] = 3;
        const int cx = f.w / 2;
        Place(*wave, 'p', 30, 4, 5, 400, 0);  // steep bands across the left runs
        Place(*wave, 'p', 63, 20, 3, -350, 0);  // near a run boundary
        Place(*wave, 'p', 130, 2, 6, 300, 0);
        Place(*wave, 'p', f.w - 20, 18, 9, 450, 0);  // in the short last run
        Place(*wave, 'p', cx, 6, 2, 500, 0);  // along the rows: every run of a few rows
        Place(*wave, 'd', 5, 5, 12, 300, 2, 1);
        TDib reference;
        for (uint8_t colour : {uint8_t(0), uint8_t(1)})
            for (uint8_t quality : {uint8_t(0), uint8_t(1)}) {
                wave->Prms.ColourOn = colour;
                wave->CurQuality = quality;
                ReferenceRender(*wave, snapshot(), reference);
                wave->RenderFrame();
                EXPECT_TRUE(SamePixels(work(), reference)) << f.w << " " << int(colour) << int(quality);
                EXPECT_TRUE(effect_test::SameWithOneAndManyThreads(work(), [&] { wave->RenderFrame(); }))
                    << f.w << " " << int(colour) << int(quality);
            }
    }
}

// Runs of 64 pixels that no packet's band reaches keep the snapshot unsampled. Bands whose edges
// are swept in quarter pixels across a run's first and last columns, and across rows so that
// only some sub-samples of a row lie in them, must still draw what every front at every sample
// draws.
TEST_F(WaveTest, RunsNoBandReachesAreLeftAsTheSnapshotAndTheRestAreDrawn)
{
    constexpr int kWide = 192;
    constexpr int kRows = 20;
    MakeFrame(kWide, kRows);
    for (int x = 59; x <= 68; ++x) {
        for (int quarter = 0; quarter < 4; ++quarter) {
            SCOPED_TRACE(::testing::Message() << "front at " << x << " + " << quarter << "/4");
            auto wave = std::make_unique<OpenWave>(&engine, nullptr, nullptr);
            wave->BeginRun(true);
            wave->Prms.ColourOn = 0;
            const float shift = 0.25f * float(quarter);
            // A front along the columns, moved right by the shift, and one along the rows, moved down.
            const TWaveEvent across = Place(*wave, 'p', x, kRows / 2, 2 + quarter % 2, 400, 0);
            const TWaveEvent along = Place(*wave, 'p', kWide / 2, 3 + (x % 3) * 5, 2, -300, 0);
            TWaveEvent e = across;
            e.intercept -= e.slope * shift;
            StoreEvent(wave->Run->events[0], e);
            e = along;
            e.intercept -= shift + 0.1f * float(x % 3);
            StoreEvent(wave->Run->events[1], e);
            TDib reference;
            for (uint8_t quality : {uint8_t(0), uint8_t(1)}) {
                wave->CurQuality = quality;
                ReferenceRender(*wave, snapshot(), reference);
                wave->RenderFrame();
                EXPECT_TRUE(SamePixels(work(), reference)) << "quality " << int(quality);
            }
        }
    }
}

TEST_F(WaveTest, PacketMovesOnlyWithinOneWavelengthOfItsFront)
{
    auto wave = NewWave();
    Place(*wave, 'p', 40, kCy, 6, 300, 0);  // a vertical front at column 40
    wave->RenderFrame();
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x <= 33; ++x)
            ASSERT_EQ(std::memcmp(work().Row(y) + 3 * x, snapshot().Row(y) + 3 * x, 3), 0) << x << "," << y;
    bool moved = false;
    for (int x = 35; x < kW && !moved; ++x)
        moved = std::memcmp(work().Row(10) + 3 * x, snapshot().Row(10) + 3 * x, 3) != 0;
    EXPECT_TRUE(moved);
}

TEST_F(WaveTest, VelocityTurnsInTheFrameTheRoundedPositionLeavesTheClip)
{
    auto wave = NewWave();
    Place(*wave, 'd', kW - 3, kCy, 10, 300, 3);  // heading right along the centre row
    wave->AnimateStep();  // placed in this frame: it does not move yet
    TWaveEvent e = EventAs<TWaveEvent>(wave->Run->events[0]);
    EXPECT_EQ(e.curX, kW - 3);
    wave->AnimateStep();
    e = EventAs<TWaveEvent>(wave->Run->events[0]);
    EXPECT_EQ(e.curX, kW);
    EXPECT_FLOAT_EQ(e.velocity, -3.0f);
    EXPECT_FLOAT_EQ(e.intercept, -float(kCy) - float(kW) * e.slope);
    wave->AnimateStep();
    e = EventAs<TWaveEvent>(wave->Run->events[0]);
    EXPECT_EQ(e.curX, kW - 3);
    EXPECT_FLOAT_EQ(e.velocity, -3.0f);
}

TEST_F(WaveTest, FadedFrontsAreDeadAndLeaveThePictureAlone)
{
    auto wave = NewWave();
    Place(*wave, 'd', 10, 10, 10, 1, 3);  // strength 0.15, below the stop threshold
    EXPECT_TRUE(wave->AnimateStep());
    EXPECT_EQ(wave->Prms.Frame, 0);
    EXPECT_EQ(wave->Run->events[0].Strength, 0.0f);
    EXPECT_TRUE(SamePixels(work(), snapshot()));
    wave->RenderFrame();
    EXPECT_TRUE(SamePixels(work(), snapshot()));
}

TEST_F(WaveTest, OneThreadAndManyGiveTheSameFrame)
{
    auto wave = NewWave();
    wave->Prms.ColourOn = 1;
    wave->Prms.Colour[0] = 1;
    wave->Prms.Colour[1] = 2;
    wave->Prms.Colour[2] = 3;
    Place(*wave, 'd', 5, 5, 12, 400, 2, 1);
    Place(*wave, 'd', 40, 30, 9, -300, 2, 0);
    Place(*wave, 'p', kCx, 8, 7, 250, 1);
    for (uint8_t quality : {uint8_t(0), uint8_t(1)}) {
        wave->CurQuality = quality;
        EXPECT_TRUE(effect_test::SameWithOneAndManyThreads(work(), [&] { wave->RenderFrame(); }));
        EXPECT_FALSE(SamePixels(work(), snapshot()));
    }
}

TEST_F(WaveTest, NothingIsDrawnOutsideThePicture)
{
    MakeFrame(kW, kH, 5, 4, 34, 26, 1);
    auto wave = NewWave();
    Place(*wave, 'd', 8, 8, 10, 444, 2);
    Place(*wave, 'd', 36, 26, 7, -444, 2, 1);
    wave->CurQuality = 1;
    wave->RenderFrame();
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            if (x >= 5 && x < 39 && y >= 4 && y < 30)
                continue;
            ASSERT_EQ(std::memcmp(work().Row(y) + 3 * x, snapshot().Row(y) + 3 * x, 3), 0) << x << "," << y;
        }
}

TEST_F(WaveTest, RingPresetPlacesEightPacketsAroundTheCentre)
{
    auto wave = std::make_unique<WaveEff>(&engine, nullptr, nullptr);
    wave->ChoosePreset(3, false, 0, 0, 0);
    ASSERT_NE(wave->Run, nullptr);
    ASSERT_EQ(wave->Run->count, 8);
    const int d = std::min(kW, kH) / 4;
    const int v = EventAs<TWaveEvent>(wave->Run->events[1]).speed;
    const int expected[8][3] = {{kCx, kCy - d, -v}, {kCx, kCy + d, v},     {kCx - d, kCy + d, -v},
                                {kCx + d, kCy + d, -v}, {kCx + d, kCy, -v}, {kCx - d, kCy, -v},
                                {kCx - d, kCy - d, v}, {kCx + d, kCy - d, v}};
    for (int i = 0; i < 8; ++i) {
        const TWaveEvent e = EventAs<TWaveEvent>(wave->Run->events[i]);
        EXPECT_EQ(e.kind, 'p');
        EXPECT_EQ(e.subKind, 0);
        EXPECT_EQ(e.x, expected[i][0]) << i;
        EXPECT_EQ(e.y, expected[i][1]) << i;
        EXPECT_EQ(e.speed, expected[i][2]) << i;
    }
    EXPECT_EQ(wave->NextFrame, 22);
}

TEST_F(WaveTest, ReplayRecordRedrawsTheLastFrameOfTheRun)
{
    auto wave = std::make_unique<WaveEff>(&engine, nullptr, nullptr);
    wave->ChoosePreset(1, false, 0, 0, 0);
    int steps = 0;
    while (!wave->StepRun() && ++steps < 500) {
    }
    EXPECT_LT(steps, 500);
    TDib last;
    last.CopyFrom(work());
    const TEffRunRec recorded(*wave->Run);
    wave->ReleaseBuffers();
    const int32_t before = canvas().Geom().HistoryCount();

    work().CopyFrom(snapshot());
    auto replay = std::make_unique<WaveEff>(&engine, nullptr, nullptr);
    replay->Quality[1] = replay->Quality[0];  // the run's own quality
    replay->ReplayRecord(&recorded);
    EXPECT_TRUE(SamePixels(work(), last));
    EXPECT_EQ(replay->Run, nullptr);
    EXPECT_EQ(canvas().Geom().HistoryCount(), before + 1);
}

TEST_F(WaveTest, FactoryMakesTheClassAndItSeedsAnOlderLibraryRow)
{
    TSeqLibrary* library = SequonLibraryOf(engine);
    const int row = engine.CodeIndex(WaveEff::kTypeCode);
    ASSERT_NE(library, nullptr);
    ASSERT_GE(row, 0);
    library->Row(row).initialised = 0;
    auto effect = MakeEffect(&engine, nullptr, nullptr, WaveEff::kTypeCode);
    ASSERT_NE(dynamic_cast<WaveEff*>(effect.get()), nullptr);
    const uint8_t expected[9] = {10, 10, 11, 0, 20, 20, 20, 20, 21};
    EXPECT_EQ(std::memcmp(library->Row(row).presetBytes, expected, 9), 0);
    EXPECT_EQ(effect->PresetCount, 3);
    EXPECT_EQ(effect->Quality[3], 1);
}

}  // namespace
