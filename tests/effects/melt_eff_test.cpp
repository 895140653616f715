// The Melt effect: the region's edges, the band's sides, stopped melts and threads.
#include "effects/melt_eff.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "effect_fixture.h"
#include "effects/eff_factory.h"

namespace {

using effect_test::EffectFixture;
using effect_test::SamePixels;

constexpr int kW = 48;
constexpr int kH = 36;

class MeltTest : public EffectFixture {
protected:
    void SetUp() override { MakeFrame(kW, kH); }

    std::unique_ptr<MeltEff> NewMelt()
    {
        auto melt = std::make_unique<MeltEff>(&engine, nullptr, nullptr);
        melt->BeginRun(true);
        return melt;
    }

    static void Place(MeltEff& melt, int x, int y, int size, int amp, int profile = 0)
    {
        TMeltEvent e{};
        e.kind = 'd';
        e.x = int16_t(x);
        e.y = int16_t(y);
        e.size = int16_t(size);
        e.amplitude = int16_t(amp);
        e.profile = int16_t(profile);
        melt.Store(e);
        melt.PlaceStep();
    }

    static TMeltEvent EventOf(const MeltEff& melt, int i) { return EventAs<TMeltEvent>(melt.Run->events[i]); }
};

TEST_F(MeltTest, FreshMeltChangesNothingUntilItsBottomMoves)
{
    auto melt = NewMelt();
    Place(*melt, 20, 10, 8, 4);
    EXPECT_EQ(EventOf(*melt, 0).top, 10);
    EXPECT_EQ(EventOf(*melt, 0).bottom, 10);
    EXPECT_EQ(EventOf(*melt, 0).active, 1);
    EXPECT_FALSE(melt->AnimateStep());  // placed in this frame: drawn, not grown
    EXPECT_TRUE(SamePixels(work(), snapshot()));
    melt->AnimateStep();
    EXPECT_EQ(EventOf(*melt, 0).bottom, 10 + int(4 * melt->Factor + 0.5f));
    EXPECT_EQ(EventOf(*melt, 0).top, 9);
    EXPECT_FALSE(SamePixels(work(), snapshot()));
    // The band's outermost columns never move.
    for (int y = 0; y < kH; ++y) {
        ASSERT_EQ(std::memcmp(work().Row(y) + 3 * 12, snapshot().Row(y) + 3 * 12, 3), 0) << y;
        ASSERT_EQ(std::memcmp(work().Row(y) + 3 * 28, snapshot().Row(y) + 3 * 28, 3), 0) << y;
    }
}

// Each pixel of the region shows the row its profile sends it to: with f its share of the way
// down the region at its column, the sample row is e + f^(profile + 1) x (y - e). The picture's
// green grows by 6 a row, so the colour tells the row sampled.
TEST_F(MeltTest, TheRegionSamplesTheRowsOfItsProfile)
{
    effect_test::FillRamp(snapshot(), 4, 6);
    constexpr int kX = 24, kY = 6, kHalf = 10, kTop = 4, kBottom = 32;
    for (int profile : {0, 1, 2}) {
        SCOPED_TRACE(testing::Message() << "profile " << profile);
        work().CopyFrom(snapshot());
        auto melt = NewMelt();
        melt->CurQuality = 0;  // one sample a pixel
        Place(*melt, kX, kY, kHalf, 4, profile);
        TMeltEvent e = EventOf(*melt, 0);
        e.top = kTop;
        e.bottom = kBottom;
        StoreEvent(melt->Run->events[0], e);
        melt->RenderFrame();
        const int h = kBottom - kTop;
        int stretched = 0;
        for (int py = kTop; py < kBottom; ++py)
            for (int px = kX - kHalf; px < kX + kHalf; ++px) {
                const double k = std::sqrt(double(kHalf * kHalf - (px - kX) * (px - kX))) / kHalf;
                const double edge = kY - (kY - kTop) * k;
                const uint8_t* got = work().Row(py) + 3 * px;
                if (!(h * k > 0.0 && py >= edge && py - edge <= h * k)) {
                    EXPECT_EQ(std::memcmp(got, snapshot().Row(py) + 3 * px, 3), 0) << px << "," << py;
                    continue;
                }
                const double f = (py - edge) / (h * k);
                const double sy = edge + std::pow(f, profile + 1) * (py - edge);
                EXPECT_NEAR(got[1], 6.0 * sy, 3.0) << px << "," << py;
                EXPECT_EQ(got[0], 4 * px) << px << "," << py;  // the column stays
                stretched += py - sy > 2.0 ? 1 : 0;
            }
        EXPECT_GT(stretched, 50);
    }
}

TEST_F(MeltTest, EdgesStopAtTheClipEndAndAtOneHalfWidthAbove)
{
    auto melt = NewMelt();
    Place(*melt, 20, 28, 6, 5);
    Place(*melt, 36, 3, 8, 5);
    for (int i = 0; i < 60; ++i) {
        melt->AnimateStep();
        const TMeltEvent low = EventOf(*melt, 0);
        const TMeltEvent high = EventOf(*melt, 1);
        ASSERT_LT(low.bottom, kH);
        ASSERT_GE(low.top, 28 - 6);
        ASSERT_GE(high.top, 0);
    }
    EXPECT_EQ(EventOf(*melt, 0).top, 22);
    EXPECT_EQ(EventOf(*melt, 1).top, 0);
    EXPECT_GT(EventOf(*melt, 0).bottom, 31);
}

TEST_F(MeltTest, SamplesBesideTheBandAreNeverDisplaced)
{
    // On a flat picture every displaced sample gives the same colour; a sample beside the band
    // whose square root leaked a NaN would show the background instead.
    effect_test::FillFlat(snapshot(), 90, 120, 150);
    work().CopyFrom(snapshot());
    engine.ctx->bgBlue = 0;
    engine.ctx->bgGreen = 255;
    engine.ctx->bgRed = 0;
    auto melt = NewMelt();
    Place(*melt, 20, 6, 7, 5, 2);
    Place(*melt, 30, 4, 5, 4, 1);
    for (int i = 0; i < 8; ++i)
        melt->AnimateStep();
    for (uint8_t quality : {uint8_t(0), uint8_t(1)}) {
        melt->CurQuality = quality;
        melt->RenderFrame();
        // Bilinear reads of a flat picture may truncate one below it; a background sample would
        // take a ninth of a channel or more away.
        const uint8_t flat[3] = {90, 120, 150};
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x)
                for (int c = 0; c < 3; ++c)
                    ASSERT_LE(std::abs(work().Row(y)[3 * x + c] - flat[c]), 1) << x << "," << y;
        EXPECT_EQ(melt->LastQuality, quality);
    }
}

TEST_F(MeltTest, StoppedMeltKeepsItsRegionAndIsStillDrawn)
{
    auto melt = NewMelt();
    Place(*melt, 20, 8, 8, 5);
    for (int i = 0; i < 6; ++i)
        melt->AnimateStep();
    melt->Run->events[0].Strength = 0.1f;
    const TMeltEvent before = EventOf(*melt, 0);
    const int16_t frame = melt->Prms.Frame;
    work().CopyFrom(snapshot());
    EXPECT_TRUE(melt->AnimateStep());
    EXPECT_EQ(melt->Prms.Frame, frame);
    EXPECT_EQ(EventOf(*melt, 0).bottom, before.bottom);
    EXPECT_EQ(EventOf(*melt, 0).top, before.top);
    EXPECT_FALSE(SamePixels(work(), snapshot()));
}

TEST_F(MeltTest, OneThreadAndManyGiveTheSameFrame)
{
    auto melt = NewMelt();
    Place(*melt, 12, 4, 9, 5, 0);
    Place(*melt, 18, 8, 7, 4, 1);
    Place(*melt, 36, 2, 12, 6, 2);
    for (int i = 0; i < 10; ++i)
        melt->AnimateStep();
    for (uint8_t quality : {uint8_t(0), uint8_t(1)}) {
        melt->CurQuality = quality;
        EXPECT_TRUE(effect_test::SameWithOneAndManyThreads(work(), [&] { melt->RenderFrame(); }));
        EXPECT_FALSE(SamePixels(work(), snapshot()));
    }
}

// The render that displaces a row's samples together gives the bytes of the one that asks for
// each sample's displacement alone: melts of every profile over one another and at the picture's
// sides, in both qualities, folding or taking the background, while they run down.
TEST_F(MeltTest, RowRunsGiveTheBytesOfSampleBySample)
{
    struct Case {
        bool inset;
        bool edges;
        uint8_t quality;
    };
    for (const Case c : {Case{false, true, 0}, Case{false, true, 1}, Case{true, false, 0}, Case{true, false, 1}}) {
        if (c.inset)
            MakeFrame(kW, kH, 6, 4, 36, 28, 1);
        else
            MakeFrame(kW, kH);
        auto melt = std::make_unique<MeltEff>(&engine, nullptr, nullptr);
        melt->Prms.EdgeOpt = c.edges ? 1 : 0;
        melt->BeginRun(false);
        Place(*melt, 20, 6, 12, 5, 0);
        Place(*melt, 26, 10, 9, 6, 1);
        Place(*melt, 2, 4, 7, 4, 2);
        Place(*melt, 45, 12, 10, 7, 2);
        int drawn = 0;
        for (int frame = 0; frame < 8; ++frame) {
            melt->AnimateStep();
            melt->CurQuality = c.quality;
            melt->RenderFrame();
            TDib runs;
            runs.CopyFrom(work());
            melt->RenderFrameSampleBySample();
            ASSERT_TRUE(SamePixels(runs, work())) << "frame " << frame << ", quality " << int(c.quality);
            drawn += SamePixels(work(), snapshot()) ? 0 : 1;
        }
        EXPECT_GT(drawn, 4);
        melt->ReleaseBuffers();
    }
}

TEST_F(MeltTest, NarrowPicturesStillPlayEveryPreset)
{
    // Preset 3 draws from empty ranges here (Random(0) gives 0).
    MakeFrame(60, 1);
    for (int preset = 1; preset <= 4; ++preset) {
        auto melt = std::make_unique<MeltEff>(&engine, nullptr, nullptr);
        melt->ChoosePreset(preset, false, 0, 0, 0);
        ASSERT_NE(melt->Run, nullptr) << preset;
        int steps = 0;
        while (!melt->StepRun() && ++steps < 1000) {
        }
        EXPECT_LT(steps, 1000) << preset;
    }
}

TEST_F(MeltTest, FactoryMakesTheClass)
{
    auto effect = MakeEffect(&engine, nullptr, nullptr, MeltEff::kTypeCode);
    ASSERT_NE(dynamic_cast<MeltEff*>(effect.get()), nullptr);
    EXPECT_EQ(effect->PresetCount, 4);
}

}  // namespace
