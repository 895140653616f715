// The Plop effect: life by radius ratio, gradient mode 0 rims, the seam at 0 degrees, the preset
// patterns, the picked rim colour and the render's threads.
#include "effects/plop_eff.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "effect_fixture.h"
#include "effects/quo_eff.h"
#include "engine/dib.h"
#include "engine/noise.h"
#include "platform/math_consts.h"

namespace {

using effect_test::EffectFixture;
using effect_test::SamePixels;

constexpr int kW = 200;
constexpr int kH = 150;

uint32_t Rgb(int r, int g, int b) { return uint32_t(r) | (uint32_t(g) << 8) | (uint32_t(b) << 16); }

class PlopTest : public EffectFixture {
protected:
    void SetUp() override { MakeFrame(kW, kH); }

    std::unique_ptr<PlopEff> NewPlop() { return std::make_unique<PlopEff>(&engine, nullptr, nullptr); }

    static void Place(PlopEff& plop, int x, int y, int shape, int drift, uint8_t colourMode = 4)
    {
        TPlopEvent e{};
        e.kind = 'd';
        e.x = int16_t(x);
        e.y = int16_t(y);
        e.width = 60;
        e.height = 40;
        e.shape = int16_t(shape);
        e.density = 11;
        e.strengthPercent = 40;
        e.growth = 7;
        e.drift = int16_t(drift);
        e.seed = 140;
        e.colourMode = colourMode;
        e.gradientMode = 1;
        e.colour1 = Rgb(20, 40, 200);
        e.colour2 = Rgb(230, 200, 30);
        StoreEvent(plop.Event, e);
        plop.PlaceStep();
    }
};

TEST(PlopColours, GradientModeZeroRim)
{
    struct Case {
        uint32_t centre, rim;
    };
    for (const Case c : {Case{Rgb(200, 10, 10), Rgb(44, 2, 2)}, Case{Rgb(127, 0, 0), Rgb(27, 0, 0)},
                         Case{Rgb(100, 50, 0), Rgb(255, 127, 0)}, Case{Rgb(0, 0, 0), Rgb(255, 255, 255)},
                         Case{Rgb(100, 100, 20), Rgb(255, 255, 51)}, Case{Rgb(126, 126, 126), Rgb(255, 255, 255)}}) {
        EXPECT_EQ(PlopEff::DerivedRim(c.centre), c.rim) << std::hex << c.centre;
    }
}

TEST(PlopSeam, RadiiBlendBetween356And4Degrees)
{
    bool blended = false;
    float t = -1.0f;
    EXPECT_FLOAT_EQ(PlopEff::SeamBlend(0.0f, 10.0f, 20.0f, blended, t), 15.0f);
    EXPECT_TRUE(blended);
    EXPECT_NEAR(PlopEff::SeamBlend(0.0349066f, 10.0f, 20.0f, blended, t), 12.5f, 1e-4);
    EXPECT_NEAR(PlopEff::SeamBlend(6.2482787f, 10.0f, 20.0f, blended, t), 17.5f, 1e-4);
    PlopEff::SeamBlend(0.07f, 10.0f, 20.0f, blended, t);
    EXPECT_FALSE(blended);
    PlopEff::SeamBlend(3.0f, 10.0f, 20.0f, blended, t);
    EXPECT_FALSE(blended);
}

// The render leaves samples at or beyond ReachOf at the picture's colour without asking for their
// angle or noise, so the reach must lie beyond every radius a rim can take: the inner radius
// R1 (1 + strength x noise) at any angle the render gives the noise (a turn and a seam blend
// included), the outer one k times it, and R2. Swept over every noise seed, angular frequencies
// of the densities and beyond, and strengths of either sign.
TEST(PlopReach, LiesBeyondEveryRadiusTheRimsTake)
{
    constexpr int kSteps = 1500;
    for (const float freq : {9.0f / kTwoPi, 16.0f / kTwoPi, 3.7f, 40.0f})
        for (const float strength : {0.33f, 0.5f, -0.45f, 1.5f})
            for (const float ring : {1.1f, 1.6f}) {
                PlopShape s;
                s.R1 = 57.5f;
                s.strength = strength;
                s.angularFreq = freq;
                s.R2 = ring * s.R1 * (strength * 0.77f + 1.0f);
                const float turn = 2.5f;
                const float reach = PlopEff::ReachOf(s, ring, turn);
                ASSERT_TRUE(std::isfinite(reach));
                float widest = std::max(s.R1, s.R2);
                for (int seed = 0; seed < 256; ++seed)
                    for (int i = 0; i <= kSteps; ++i) {
                        const float psi = -kTwoPi + float(i) * (3.0f * kTwoPi / float(kSteps));
                        TNoiseState n;
                        n.permX = int16_t(seed);
                        n.x = psi * s.angularFreq;
                        Noise1D(n);
                        const float rin = s.R1 * (1.0f + s.strength * n.value);
                        widest = std::max({widest, rin, ring * rin});
                    }
                EXPECT_LT(widest, reach) << freq << " " << strength << " " << ring;
                // Not so far out for the plops' own strengths that the corners of the region
                // keep their work.
                if (strength > 0.0f) {
                    EXPECT_LT(reach, 1.05f * widest) << freq << " " << strength << " " << ring;
                }
            }
}

// Every seed's noise runs through the same lattice cells (the seed only shifts which comes
// first), so a sweep of one seed's lattice at fine steps meets the noise's extremes: a full
// strength rim reaches 1 +- 81/128 of R1 there, and the reach still lies beyond it.
TEST(PlopReach, LiesBeyondTheNoisesExtremes)
{
    float farthest = 0.0f;
    for (const float strength : {1.0f, -1.0f}) {
        PlopShape s;
        s.R1 = 1.0f;
        s.strength = strength;
        s.angularFreq = 1.0f;
        s.R2 = 0.0f;
        const float reach = PlopEff::ReachOf(s, 1.0f, 0.0f);
        float widest = 0.0f;
        for (int i = 0; i < 256 * 512; ++i) {
            TNoiseState n;
            n.x = float(i) / 512.0f;
            Noise1D(n);
            widest = std::max(widest, s.R1 * (1.0f + s.strength * n.value));
        }
        EXPECT_LT(widest, reach) << strength;
        farthest = std::max(farthest, widest);
    }
    EXPECT_GT(farthest, 1.63f);  // the sweep met the extreme
}

// Where the noise coordinate could leave the range of ints its lattice is found with, no bound
// holds and nothing is left out.
TEST(PlopReach, IsInfiniteForTurnsAndFrequenciesBeyondTheLattice)
{
    PlopShape s;
    s.R1 = 40.0f;
    s.strength = 0.4f;
    s.R2 = 60.0f;
    s.angularFreq = 2.0f;
    EXPECT_TRUE(std::isfinite(PlopEff::ReachOf(s, 1.2f, 1.0f)));
    EXPECT_EQ(PlopEff::ReachOf(s, 1.2f, 3.0e9f), INFINITY);
    EXPECT_EQ(PlopEff::ReachOf(s, 1.2f, NAN), INFINITY);
    s.angularFreq = 1.0e9f;
    EXPECT_EQ(PlopEff::ReachOf(s, 1.2f, 1.0f), INFINITY);
    s.angularFreq = 2.0f;
    s.R1 = NAN;
    EXPECT_EQ(PlopEff::ReachOf(s, 1.2f, 1.0f), INFINITY);
}

TEST_F(PlopTest, LivesWhileItsRingIsBelowTheFactor)
{
    auto plop = NewPlop();
    plop->BeginRun(true);
    Place(*plop, 100, 75, 0, 4);
    // R2 / Rb starts at ring factor x (strength x 0.77 + 1) = 1.4 x 1.308 and grows by 0.7 % a
    // frame; at speed 4 it lives while the ratio is below 7.
    const float start = plop->Shapes[0].R2 / plop->Shapes[0].Rb;
    EXPECT_NEAR(start, 1.4f * 1.308f, 1e-4);
    EXPECT_FALSE(plop->AnimateStep());
    EXPECT_FALSE(plop->AnimateStep());
    EXPECT_GT(plop->Shapes[0].R1, plop->Shapes[0].Rb);
    plop->ReleaseBuffers();

    // At speed 10 the factor is 1: a plop whose ring is at least its image never grows.
    plop->BeginRun(true);
    plop->Factor = 11.0f - 10.0f;
    Place(*plop, 100, 75, 2, 0);
    const float r1 = plop->Shapes[0].R1;
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(plop->AnimateStep());
    EXPECT_EQ(plop->Shapes[0].R1, r1);
    EXPECT_EQ(plop->Prms.Frame, 0);
    plop->ReleaseBuffers();
}

TEST_F(PlopTest, PresetPatternsPlaceTheirPlops)
{
    struct Case {
        int32_t preset, events;
        int16_t endFrame;
    };
    for (const Case c : {Case{2, 12, 111}, Case{4, 9, 141}, Case{5, 5, -1}, Case{1, 6, 169}}) {
        auto plop = NewPlop();
        plop->PresetRun = true;
        plop->Preset = c.preset;
        plop->DrawingOn = false;  // the pattern does not depend on what is drawn
        int guard = 0;
        while (!plop->StepRun() && ++guard < 1000) {
        }
        ASSERT_NE(plop->Run, nullptr);
        EXPECT_EQ(plop->Run->count, c.events) << "preset " << c.preset;
        if (c.endFrame > 0) {
            EXPECT_EQ(plop->EndFrame, c.endFrame) << "preset " << c.preset;
        }
        plop->ReleaseBuffers();
    }
}

TEST_F(PlopTest, PictureColoursComeFromTheFarSideAtTheMirrorEdge)
{
    // The plop's left top (-20, -10) lies left of and above the picture: its rim comes from image
    // column -20 + W - 2 = 38 and row -10 + H - 2 = 28, i.e. frame pixel (18, 18).
    effect_test::FillFlat(snapshot(), 9, 9, 9);
    auto plop = NewPlop();
    plop->BeginRun(true);
    TPlopEvent e{};
    e.kind = 'd';
    e.x = 10;
    e.y = 10;
    e.width = 60;
    e.height = 40;
    e.density = 11;
    e.strengthPercent = 40;
    e.growth = 7;
    e.drift = 4;
    e.colourMode = 0;
    e.gradientMode = 1;
    StoreEvent(plop->Event, e);
    snapshot().Row(18)[3 * 18 + 0] = 30;
    snapshot().Row(18)[3 * 18 + 1] = 60;
    snapshot().Row(18)[3 * 18 + 2] = 90;
    plop->PlaceStep();
    const TPlopEvent stored = EventAs<TPlopEvent>(plop->Run->events[0]);
    EXPECT_EQ(stored.colour1, Rgb(90, 60, 30));
    plop->ReleaseBuffers();
}

TEST_F(PlopTest, RestoresThePictureAndDrawsOnlyAroundThePlops)
{
    auto plop = NewPlop();
    plop->BeginRun(true);
    Place(*plop, 60, 60, 1, 4);
    for (int i = 0; i < 3; ++i)
        plop->AnimateStep();
    const PlopShape& s = plop->Shapes[0];
    int changed = 0;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const bool same = std::memcmp(work().Row(y) + 3 * x, snapshot().Row(y) + 3 * x, 3) == 0;
            const bool inside = x >= 60 - s.halfWidth && x < 60 + s.halfWidth && y >= 60 - s.halfHeight &&
                                y < 60 + s.halfHeight;
            if (!inside) {
                EXPECT_TRUE(same) << x << "," << y;
            }
            changed += same ? 0 : 1;
        }
    EXPECT_GT(changed, 0);
    plop->ReleaseBuffers();
}

TEST_F(PlopTest, SameBytesWithOneAndManyThreads)
{
    for (const uint8_t quality : {uint8_t(1), uint8_t(0)}) {
        work().CopyFrom(snapshot());
        auto make = [&] {
            auto plop = NewPlop();
            plop->CurQuality = quality;
            plop->BeginRun(true);
            for (int shape = 0; shape < 6; ++shape)
                Place(*plop, 30 + shape * 28, 40 + (shape % 2) * 60, shape, 4);
            plop->AnimateStep();
            plop->AnimateStep();
            plop->ReleaseBuffers();
        };
        EXPECT_TRUE(effect_test::SameWithOneAndManyThreads(work(), make)) << int(quality);
    }
}

TEST_F(PlopTest, ReplayDrawsTheRecordedRun)
{
    SeedRandom(11);
    auto live = NewPlop();
    live->PresetRun = true;
    live->Preset = 4;
    while (!live->StepRun()) {
    }
    live->SetQuality(false, 1, 1);
    const TEffRunRec* record = live->Run;
    live->ReleaseBuffers();
    TDib liveFrame;
    liveFrame.CopyFrom(work());
    work().CopyFrom(snapshot());
    auto replay = NewPlop();
    replay->ReplayRecord(record);
    EXPECT_TRUE(SamePixels(liveFrame, work()));
}

}  // namespace
