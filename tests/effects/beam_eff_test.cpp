// The Beam effect: directions, the geometry of lines, rays and short beams, their ends, the
// patterns and the run's geometry list.
#include "effects/beam_eff.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "effect_fixture.h"
#include "effects/quo_eff.h"
#include "platform/parallel_rows.h"

namespace {

using effect_test::EffectFixture;
using effect_test::SamePixels;

constexpr int kW = 96;
constexpr int kH = 72;
constexpr float kPi = std::numbers::pi_v<float>;

class BeamTest : public EffectFixture {
protected:
    void SetUp() override { MakeFrame(kW, kH); }

    std::unique_ptr<BeamEff> NewBeam() { return std::make_unique<BeamEff>(&engine, nullptr, nullptr); }

    static void Place(BeamEff& beam, int x, int y, float angle, int lengthKind, int radius = 8,
                      int mode = 1, int shape = 0)
    {
        TBeamEvent e{};
        e.kind = 'd';
        e.x = int16_t(x);
        e.y = int16_t(y);
        e.angle = angle;
        e.lengthKind = float(lengthKind);
        e.radius = int16_t(radius);
        e.amplitude = 90;
        e.colourMode = int16_t(mode);
        e.shape = int16_t(shape);
        e.specIndex0 = 100;
        e.specStep0 = 1.0f;
        e.colourStep0 = -2.0f;
        e.bandCount = 8;
        StoreEvent(beam.Event, e);
        beam.PlaceStep();
    }

    static TBeamEvent EventOf(const BeamEff& beam, int i) { return EventAs<TBeamEvent>(beam.Run->events[i]); }

    int Difference(int x, int y)
    {
        int sum = 0;
        for (int c = 0; c < 3; ++c)
            sum += std::abs(int(work().Row(y)[3 * x + c]) - int(snapshot().Row(y)[3 * x + c]));
        return sum;
    }
};

TEST_F(BeamTest, VerticalDirectionsGetAHugeSlopeAndAngleIsNormalised)
{
    auto beam = NewBeam();
    beam->BeginRun(true);
    Place(*beam, 40, 10, kPi / 2.0f, 0);
    Place(*beam, 40, 10, -kPi / 2.0f, 0);
    Place(*beam, 40, 10, -kPi / 4.0f, 0);
    Place(*beam, 40, 10, 3.0f * kPi, 0);
    EXPECT_EQ(EventOf(*beam, 0).slope, 1.0e8f);
    EXPECT_FLOAT_EQ(EventOf(*beam, 0).angle, kPi / 2.0f);
    EXPECT_EQ(EventOf(*beam, 1).slope, -1.0e8f);
    EXPECT_FLOAT_EQ(EventOf(*beam, 1).angle, 3.0f * kPi / 2.0f);
    EXPECT_NEAR(EventOf(*beam, 2).angle, 7.0f * kPi / 4.0f, 1e-5);
    EXPECT_NEAR(EventOf(*beam, 3).angle, kPi, 1e-5);
    EXPECT_TRUE(beam->Geoms[0].vertical);
    EXPECT_TRUE(beam->Geoms[3].horizontal);
    ASSERT_EQ(beam->Geoms.size(), 4u);
}

TEST_F(BeamTest, HorizontalLineCoversWholeRowsAndAVerticalOneWholeColumns)
{
    auto beam = NewBeam();
    beam->BeginRun(true);
    Place(*beam, 40, 20, 0.0f, 0);
    beam->RenderFrame();
    for (int x = 0; x < kW; ++x)
        EXPECT_GT(Difference(x, 20), 0) << x;
    EXPECT_EQ(Difference(10, 20 + 9), 0);
    beam->ReleaseBuffers();

    auto up = NewBeam();
    up->BeginRun(true);
    Place(*up, 50, 40, kPi / 2.0f, 0);
    up->RenderFrame();
    for (int y = 0; y < kH; ++y)
        EXPECT_GT(Difference(50, y), 0) << y;
    EXPECT_EQ(Difference(50 + 9, 10), 0);
}

TEST_F(BeamTest, ShortBeamsFadeAtBothEnds)
{
    effect_test::FillFlat(snapshot(), 0, 0, 0);
    auto beam = NewBeam();
    beam->BeginRun(true);
    // A horizontal "d" beam of kind 3: 3 x radius long, from x = 20 to 20 + 3 x 10.
    Place(*beam, 20, 30, 0.0f, 3, 10, 2);
    beam->RenderFrame();
    const int start = Difference(20, 30);
    const int middle = Difference(35, 30);
    const int end = Difference(50, 30);
    EXPECT_LT(start, middle / 4);
    EXPECT_LT(end, middle / 4);
    EXPECT_GT(Difference(22, 30), start);
    EXPECT_EQ(Difference(19, 30), 0);
    EXPECT_EQ(Difference(51, 30), 0);
}

TEST_F(BeamTest, WeakBeamsDieButKeepTheirGeometry)
{
    auto beam = NewBeam();
    beam->BeginRun(true);
    Place(*beam, 40, 20, 0.3f, 2);
    beam->Run->events[0].Strength = 0.19f;
    EXPECT_TRUE(beam->AnimateStep());
    EXPECT_EQ(beam->Run->events[0].Strength, 0.0f);
    EXPECT_EQ(beam->Geoms.size(), 1u);
    EXPECT_TRUE(SamePixels(work(), snapshot()));
}

TEST_F(BeamTest, AReopenedRunStartsItsOwnGeometryList)
{
    auto beam = NewBeam();
    beam->BeginRun(true);
    Place(*beam, 40, 20, 0.3f, 2);
    Place(*beam, 40, 30, 0.3f, 2);
    beam->BeginRun(true);  // a new run on the same object without a release
    Place(*beam, 10, 20, 1.0f, 1);
    EXPECT_EQ(beam->Geoms.size(), 1u);
    beam->ReleaseBuffers();
    EXPECT_TRUE(beam->Geoms.empty());
    EXPECT_FALSE(beam->StepRun());
    EXPECT_EQ(int32_t(beam->Geoms.size()), beam->Run->count);
}

TEST_F(BeamTest, EdgeAndCrossPatternsStopPlacingBeforeTheirEnd)
{
    for (const int preset : {1, 2}) {
        auto beam = NewBeam();
        beam->ChoosePreset(preset, false, 0, 0, 0);
        ASSERT_NE(beam->Run, nullptr);
        int calls = 0;
        while (!beam->StepRun())
            ASSERT_LT(++calls, 400);
        EXPECT_GT(beam->NextFrame, beam->EndFrame) << preset;
        EXPECT_LE(beam->Run->count, preset == 2 ? 16 : 40) << preset;
        const int32_t lastStart = beam->Run->events[beam->Run->count - 1].StartFrame;
        EXPECT_LT(lastStart, beam->EndFrame) << preset;
        if (preset == 2) {
            EXPECT_EQ(beam->Run->count, 16);
        }
    }
    auto beam = NewBeam();
    beam->ChoosePreset(3, false, 0, 0, 0);
    int calls = 0;
    while (!beam->StepRun())
        ASSERT_LT(++calls, 400);
    EXPECT_GT(beam->Run->count, 20);
}

TEST_F(BeamTest, OneAndManyThreadsGiveTheSameBytes)
{
    TDib frames[2];
    for (int pass = 0; pass < 2; ++pass) {
        platform::TRowThreadLimit limit(pass == 0 ? 1 : 8);
        auto beam = NewBeam();
        beam->BeginRun(true);
        for (int mode = 0; mode < 7; ++mode)
            Place(*beam, 10 + 10 * mode, 5 + 8 * mode, 0.4f + 0.9f * float(mode), mode % 4, 6 + mode, mode, mode % 4);
        beam->RenderFrame();
        frames[pass].CopyFrom(work());
    }
    EXPECT_TRUE(SamePixels(frames[0], frames[1]));
    EXPECT_FALSE(SamePixels(frames[0], snapshot()));
}

TEST_F(BeamTest, ReplayRedrawsTheLastFrameOfAFreeRun)
{
    auto beam = NewBeam();
    int calls = 0;
    while (!beam->StepRun())
        ASSERT_LT(++calls, 400);
    TDib last;
    last.CopyFrom(work());
    const TEffRunRec recorded(*beam->Run);
    beam->ReleaseBuffers();
    work().CopyFrom(snapshot());
    NewBeam()->ReplayRecord(&recorded);
    EXPECT_TRUE(SamePixels(work(), last));
}

}  // namespace
