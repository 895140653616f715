// The Vortex effect: the swirl's disc, faded swirls, the turning spin, swirls drawn in turn,
// the background beyond the picture and threads.
#include "effects/vortex_eff.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "effect_fixture.h"
#include "effects/eff_factory.h"

namespace {

using effect_test::EffectFixture;
using effect_test::SamePixels;

constexpr int kW = 48;
constexpr int kH = 36;
constexpr float kPi = std::numbers::pi_v<float>;

class VortexTest : public EffectFixture {
protected:
    void SetUp() override { MakeFrame(kW, kH); }

    std::unique_ptr<VortexEff> NewVortex()
    {
        auto vortex = std::make_unique<VortexEff>(&engine, nullptr, nullptr);
        vortex->BeginRun(true);
        return vortex;
    }

    static void Place(VortexEff& vortex, int x, int y, int size, int amp, int spin = 8, int vx = 0, int vy = 0)
    {
        TVortexEvent e{};
        e.kind = 'd';
        e.x = int16_t(x);
        e.y = int16_t(y);
        e.size = int16_t(size);
        e.amplitude = int16_t(amp);
        e.spin = int16_t(spin);
        e.vx = int16_t(vx);
        e.vy = int16_t(vy);
        vortex.Store(e);
        vortex.PlaceStep();
    }

    bool PixelKept(int x, int y) { return std::memcmp(work().Row(y) + 3 * x, snapshot().Row(y) + 3 * x, 3) == 0; }
};

TEST_F(VortexTest, SwirlKeepsItsCentreAndEverythingFromTheRimOut)
{
    auto vortex = NewVortex();
    Place(*vortex, 20, 15, 8, 5, -8);
    EXPECT_FLOAT_EQ(vortex->Run->events[0].At<float>(offsetof(TVortexEvent, twist)), -kPi / 2);
    vortex->RenderFrame();
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            if ((x - 20) * (x - 20) + (y - 15) * (y - 15) >= 64) {
                ASSERT_TRUE(PixelKept(x, y)) << x << "," << y;
            }
        }
    EXPECT_TRUE(PixelKept(20, 15));
    EXPECT_FALSE(SamePixels(work(), snapshot()));
}

// Every pixel of the disc shows the picture from where the swirl's formulas send it: the
// distance from the centre folded back and forth (rho = r (N - n), mirrored for odd n) and the
// angle turned by M x phi. The picture's blue and green grow by 4 and 6 a pixel, so the colour
// tells the place sampled.
TEST_F(VortexTest, TheSwirlSamplesWhereItsFoldAndTurnSendIt)
{
    effect_test::FillRamp(snapshot(), 4, 6);
    work().CopyFrom(snapshot());
    constexpr int kCx = 24, kCy = 18, kR = 12;
    constexpr float kStrength = 3.0f, kTurn = 0.9f;
    auto vortex = NewVortex();
    vortex->CurQuality = 0;  // one sample a pixel
    Place(*vortex, kCx, kCy, kR, 5);
    TVortexEvent e = EventAs<TVortexEvent>(vortex->Run->events[0]);
    ASSERT_EQ(e.radius, float(kR));
    e.strength = kStrength;
    e.twist = kTurn;
    StoreEvent(vortex->Run->events[0], e);
    vortex->RenderFrame();

    int folded = 0;
    for (int py = kCy - kR; py < kCy + kR; ++py)
        for (int px = kCx - kR; px < kCx + kR; ++px) {
            const double k = px - kCx, l = kCy - py;
            const double d = std::sqrt(k * k + l * l);
            if (d >= kR || d == 0.0)
                continue;
            const double m = 1.0 - d / kR;
            const double n = m * kStrength + 1.0;
            const int whole = int(n);
            double rho = kR * (n - whole);
            if (whole % 2 != 0) {
                rho = kR - rho;
                ++folded;
            }
            double theta = std::atan2(l, k);
            if (theta < 0.0)
                theta += 2.0 * std::numbers::pi;
            theta += m * kTurn;
            const double sx = kCx + std::cos(theta) * rho, sy = kCy - std::sin(theta) * rho;
            const uint8_t* got = work().Row(py) + 3 * px;
            // Bilinear samples of a straight ramp, truncated: within a step of the ramp.
            EXPECT_NEAR(got[0], 4.0 * sx, 2.0) << px << "," << py;
            EXPECT_NEAR(got[1], 6.0 * sy, 3.0) << px << "," << py;
        }
    EXPECT_GT(folded, 100);  // most of the disc lies in the mirrored folds
}

TEST_F(VortexTest, FadedSwirlStopsButIsStillDrawn)
{
    auto vortex = NewVortex();
    Place(*vortex, 12, 12, 8, 5, 8, 2, 2);
    Place(*vortex, 36, 24, 8, 5, 8, 2, 2);
    vortex->Run->events[0].Strength = 0.5f;
    const TVortexEvent before = EventAs<TVortexEvent>(vortex->Run->events[0]);
    vortex->AnimateStep();
    vortex->AnimateStep();
    const TVortexEvent after = EventAs<TVortexEvent>(vortex->Run->events[0]);
    EXPECT_EQ(after.strength, 0.5f);
    EXPECT_EQ(after.twist, before.twist);
    EXPECT_EQ(after.curX, before.curX);
    EXPECT_FALSE(PixelKept(14, 12));  // its swirl is drawn with the live one's
    EXPECT_EQ(vortex->Prms.Frame, 2);

    vortex->Run->events[1].Strength = 0.5f;
    EXPECT_TRUE(vortex->AnimateStep());  // nothing live: the frame counter stands
    EXPECT_EQ(vortex->Prms.Frame, 2);
}

TEST_F(VortexTest, SpinTurnsBackPastAFullTurn)
{
    auto vortex = NewVortex();
    Place(*vortex, 20, 15, 8, 5, 6);
    TEffEvent& event = vortex->Run->events[0];
    event.SetAt<float>(offsetof(TVortexEvent, twist), 2 * kPi - 0.05f);
    vortex->AnimateStep();  // placed in this frame: it does not turn yet
    vortex->AnimateStep();
    const float spin = 6.0f * kPi / 180.0f;
    EXPECT_FLOAT_EQ(event.At<float>(offsetof(TVortexEvent, twist)), 2 * kPi - 0.05f + spin);
    EXPECT_FLOAT_EQ(event.At<float>(offsetof(TVortexEvent, spinRad)), -spin);
    EXPECT_EQ(event.At<int16_t>(offsetof(TVortexEvent, spin)), 6);  // as placed
}

TEST_F(VortexTest, OverlappingSwirlsAreDrawnInTurn)
{
    auto vortex = NewVortex();
    Place(*vortex, 18, 16, 10, 5, 8);
    Place(*vortex, 26, 19, 9, 6, -8);
    const TEffEvent first = vortex->Run->events[0];
    const TEffEvent second = vortex->Run->events[1];
    vortex->RenderFrame();
    TDib both;
    both.CopyFrom(work());

    // The second swirl samples the picture as the first left it.
    vortex->Run->count = 1;
    vortex->RenderFrame();
    snapshot().CopyFrom(work());
    vortex->Run->events[0] = second;
    vortex->RenderFrame();
    EXPECT_TRUE(SamePixels(work(), both));
    vortex->Run->events[0] = first;
    vortex->Run->count = 2;
}

TEST_F(VortexTest, WithoutTheEdgeOptionSwirlsShowTheBackgroundBeyondThePicture)
{
    MakeFrame(kW, kH, 6, 4, 36, 28, 1);
    engine.ctx->bgBlue = 1;
    engine.ctx->bgGreen = 2;
    engine.ctx->bgRed = 250;
    auto vortex = std::make_unique<VortexEff>(&engine, nullptr, nullptr);
    vortex->Prms.EdgeOpt = 0;
    vortex->BeginRun(false);
    Place(*vortex, 8, 18, 10, 5, 8);
    vortex->RenderFrame();
    int background = 0;
    for (int y = 4; y < 32; ++y)
        for (int x = 6; x < 42; ++x) {
            const uint8_t* p = work().Row(y) + 3 * x;
            background += p[0] == 1 && p[1] == 2 && p[2] == 250;
        }
    EXPECT_GT(background, 0);
    EXPECT_TRUE(PixelKept(3, 18));  // outside the picture nothing is drawn
}

TEST_F(VortexTest, OneThreadAndManyGiveTheSameFrame)
{
    auto vortex = NewVortex();
    Place(*vortex, 12, 12, 11, 5, 8);
    Place(*vortex, 20, 16, 9, 7, -8);
    Place(*vortex, 40, 30, 14, 6, 8);
    for (uint8_t quality : {uint8_t(0), uint8_t(1)}) {
        vortex->CurQuality = quality;
        EXPECT_TRUE(effect_test::SameWithOneAndManyThreads(work(), [&] { vortex->RenderFrame(); }));
        EXPECT_FALSE(SamePixels(work(), snapshot()));
    }
}

// The render that displaces a row's samples together gives the bytes of the one that asks for
// each sample's displacement alone: swirls over one another and across the picture's edges, where
// their reads fold or take the background, in both qualities, over frames in which they drift.
TEST_F(VortexTest, RowRunsGiveTheBytesOfSampleBySample)
{
    struct Case {
        bool inset;
        bool edges;
        uint8_t quality;
        bool wide = false;  // runs of hundreds of samples: every lane width of the batched turns
        float strength = 0.0f;  // a recorded strength of the first swirl, when not 0
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (const Case c : {Case{false, true, 0}, Case{false, true, 1}, Case{true, false, 0}, Case{true, false, 1},
                         Case{true, true, 0}, Case{false, true, 0, true}, Case{false, false, 1, true},
                         Case{false, true, 0, false, 3.0e9f}, Case{false, true, 1, false, -2.5e9f},
                         Case{false, true, 0, false, nan}, Case{false, true, 0, false, 1.0e38f}}) {
        if (c.wide)
            MakeFrame(7 * kW, 2 * kH);
        else if (c.inset)
            MakeFrame(kW, kH, 6, 4, 36, 28, 1);
        else
            MakeFrame(kW, kH);
        auto vortex = std::make_unique<VortexEff>(&engine, nullptr, nullptr);
        vortex->Prms.EdgeOpt = c.edges ? 1 : 0;
        vortex->BeginRun(false);
        Place(*vortex, 20, 15, 14, 5, 9, 2, 1);
        Place(*vortex, 26, 18, 10, 7, -12, -1, 2);
        Place(*vortex, 3, 30, 9, 4, 6, 1, -1);
        Place(*vortex, 44, 2, 12, 8, -4);
        if (c.wide) {
            Place(*vortex, 170, 36, 150, 9, 14, 1, 0);
            Place(*vortex, 300, 60, 90, 6, -7, -2, 1);
        }
        if (c.strength != 0.0f) {
            // Folds too many to count in an int, or no number: as a record read from a file may hold.
            TVortexEvent e = EventAs<TVortexEvent>(vortex->Run->events[0]);
            e.strength = c.strength;
            StoreEvent(vortex->Run->events[0], e);
        }
        vortex->CurQuality = c.quality;
        for (int frame = 0; frame < 5; ++frame) {
            vortex->AnimateStep();
            vortex->CurQuality = c.quality;
            vortex->RenderFrame();
            TDib runs;
            runs.CopyFrom(work());
            vortex->RenderFrameSampleBySample();
            ASSERT_TRUE(SamePixels(runs, work())) << "frame " << frame << ", quality " << int(c.quality);
            ASSERT_FALSE(SamePixels(work(), snapshot()));
        }
        vortex->ReleaseBuffers();
    }
}

TEST_F(VortexTest, LargePresetPlacesOneStillVortexForTheWholeRun)
{
    auto vortex = std::make_unique<VortexEff>(&engine, nullptr, nullptr);
    vortex->ChoosePreset(1, false, 0, 0, 0);
    ASSERT_EQ(vortex->Run->count, 1);
    const TVortexEvent e = EventAs<TVortexEvent>(vortex->Run->events[0]);
    EXPECT_EQ(e.x, kW / 2);
    EXPECT_EQ(e.y, kH / 2);
    EXPECT_EQ(e.size, kH / 2 - 1);
    EXPECT_EQ(e.vx, 0);
    int steps = 0;
    while (!vortex->StepRun() && ++steps < 1000) {
    }
    EXPECT_EQ(vortex->Run->count, 1);
    EXPECT_EQ(vortex->Prms.Frame, vortex->EndFrame);
}

TEST_F(VortexTest, FactoryMakesTheClass)
{
    auto effect = MakeEffect(&engine, nullptr, nullptr, VortexEff::kTypeCode);
    ASSERT_NE(dynamic_cast<VortexEff*>(effect.get()), nullptr);
    EXPECT_EQ(effect->PresetCount, 3);
}

}  // namespace
