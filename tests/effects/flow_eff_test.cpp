// The Flow effect: channel lines and their reference points, the band, the ring preset, threads.
#include "effects/flow_eff.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "effect_fixture.h"
#include "effects/eff_factory.h"

namespace {

using effect_test::EffectFixture;
using effect_test::SamePixels;

constexpr int kW = 48;
constexpr int kH = 36;
constexpr int kCx = kW / 2;
constexpr int kCy = kH / 2;
constexpr float kPi = std::numbers::pi_v<float>;

class FlowTest : public EffectFixture {
protected:
    void SetUp() override { MakeFrame(kW, kH); }

    std::unique_ptr<FlowEff> NewFlow()
    {
        auto flow = std::make_unique<FlowEff>(&engine, nullptr, nullptr);
        flow->BeginRun(true);
        flow->Prms.ColourOn = 0;
        return flow;
    }

    static TFlowEvent Place(FlowEff& flow, char kind, int x, int y, int size, int amp, float width, int speed = 2)
    {
        TFlowEvent e{};
        e.kind = kind;
        e.x = int16_t(x);
        e.y = int16_t(y);
        e.size = int16_t(size);
        e.amplitude = int16_t(amp);
        e.width = width;
        e.speed = int16_t(speed);
        flow.Store(e);
        flow.PlaceStep();
        return EventAs<TFlowEvent>(flow.Run->events[flow.Run->count - 1]);
    }
};

TEST_F(FlowTest, DropAtTheCentreRunsAVerticalChannel)
{
    auto flow = NewFlow();
    const TFlowEvent e = Place(*flow, 'd', kCx, kCy, 10, 100, 20.0f);
    EXPECT_FLOAT_EQ(e.slope, 1.0e8f);
    EXPECT_FLOAT_EQ(e.sine, 1.0f);
    EXPECT_NEAR(e.cosine, 0.0f, 1e-6f);
    EXPECT_FLOAT_EQ(e.intercept, -float(kCy) - float(kCx) * 1.0e8f);
    EXPECT_GT(e.norm, 0.0f);
    EXPECT_EQ(e.side, -1.0f);  // pi/2 lies outside (0.8 pi, 1.8 pi)
    EXPECT_FLOAT_EQ(e.strength, 100 * 2.0f * 0.25f);
    EXPECT_FLOAT_EQ(e.halfBand, float(std::sin(std::numbers::pi / 3.0)) * 20.0f);
}

TEST_F(FlowTest, SeriesEventsReferToThePreviousEventAndTheFirstToTheOrigin)
{
    auto flow = NewFlow();
    // Right after BeginRun the previous event is (0, 0): the line through it and (30, 10).
    const TFlowEvent first = Place(*flow, 'p', 30, 10, 10, 100, 20.0f);
    EXPECT_FLOAT_EQ(first.slope, 10.0f / -30.0f);
    EXPECT_EQ(first.intercept, 0.0f);
    EXPECT_LT(first.norm, 0.0f);  // an intercept of 0 turns the norm
    const float angle = float(std::atan(double(10.0f / -30.0f))) + kPi;  // the origin lies left
    EXPECT_FLOAT_EQ(first.sine, float(std::sin(double(angle))));
    const TFlowEvent second = Place(*flow, 'p', 20, 20, 10, 100, 20.0f);
    EXPECT_FLOAT_EQ(second.slope, 1.0f);  // (20 - 10) / (30 - 20)
    EXPECT_EQ(flow->LastX, 20);
    EXPECT_EQ(flow->LastY, 20);
}

TEST_F(FlowTest, PixelsBeyondTheHalfBandDoNotMove)
{
    auto flow = NewFlow();
    // A horizontal channel along the centre row; the band reaches sin(pi/3) x 8 = 6.93 rows.
    Place(*flow, 'd', 10, kCy, 8, 300, 8.0f);
    for (uint8_t quality : {uint8_t(0), uint8_t(1)}) {
        flow->CurQuality = quality;
        flow->RenderFrame();
        for (int y = 0; y < kH; ++y) {
            if (std::abs(y - kCy) < 8)
                continue;
            ASSERT_EQ(std::memcmp(work().Row(y), snapshot().Row(y), 3 * kW), 0) << y;
        }
        EXPECT_FALSE(SamePixels(work(), snapshot()));
    }
}

TEST_F(FlowTest, RingPresetPlacesTwoRingsAndThenNoMore)
{
    auto flow = std::make_unique<FlowEff>(&engine, nullptr, nullptr);
    flow->ChoosePreset(4, false, 0, 0, 0);
    ASSERT_NE(flow->Run, nullptr);
    ASSERT_EQ(flow->Run->count, 8);
    auto ringPoint = [](float radius, float angle) {
        return std::pair{kCx + int(float(std::cos(double(angle))) * radius),
                         kCy - int(float(std::sin(double(angle))) * radius)};
    };
    const float outer = float(std::min(kW, kH)) * 0.44f;
    for (int i = 0; i < 8; ++i) {
        const auto [x, y] = ringPoint(outer, float(i * std::numbers::pi / 4));
        EXPECT_EQ(flow->Run->events[i].X, x) << i;
        EXPECT_EQ(flow->Run->events[i].Y, y) << i;
    }
    // The first channel closes the ring: it runs from the last point of the ring.
    const auto [lx, ly] = ringPoint(outer, 5.4977874755859375f);
    const TFlowEvent first = EventAs<TFlowEvent>(flow->Run->events[0]);
    EXPECT_FLOAT_EQ(first.slope, float(first.y - ly) / float(lx - first.x));
    EXPECT_EQ(flow->NextFrame, flow->EndFrame / 2);

    while (flow->Run->count == 8 && !flow->StepRun()) {
    }
    ASSERT_EQ(flow->Run->count, 16);
    const float inner = float(std::min(kW, kH)) * 0.33f;
    for (int i = 0; i < 8; ++i) {
        const auto [x, y] = ringPoint(inner, float(i * std::numbers::pi / 4));
        EXPECT_EQ(flow->Run->events[8 + i].X, x) << i;
        EXPECT_EQ(flow->Run->events[8 + i].Y, y) << i;
    }
    int steps = 0;
    while (!flow->StepRun() && ++steps < 500) {
    }
    EXPECT_EQ(flow->Run->count, 16);
}

TEST_F(FlowTest, OneThreadAndManyGiveTheSameFrame)
{
    auto flow = NewFlow();
    flow->Prms.ColourOn = 1;
    flow->Prms.Colour[0] = 2;
    flow->Prms.Colour[1] = 1;
    flow->Prms.Colour[2] = 0;
    Place(*flow, 'd', 4, 30, 9, 400, 30.0f);
    Place(*flow, 'p', 40, 6, 7, -300, 12.0f, -3);
    Place(*flow, 'p', 30, 30, 5, 200, 18.0f);
    for (uint8_t quality : {uint8_t(0), uint8_t(1)}) {
        flow->CurQuality = quality;
        EXPECT_TRUE(effect_test::SameWithOneAndManyThreads(work(), [&] { flow->RenderFrame(); }));
        EXPECT_FALSE(SamePixels(work(), snapshot()));
    }
}

TEST_F(FlowTest, ChannelsStayPutWhileTheirWavesTravelAndTurn)
{
    auto flow = NewFlow();
    // Left of the centre on its row, heading away from it: the position -2 rounds to -1.
    Place(*flow, 'd', 2, kCy, 10, 300, 10.0f, -4);
    const TFlowEvent placed = EventAs<TFlowEvent>(flow->Run->events[0]);
    EXPECT_FLOAT_EQ(placed.cosine, 1.0f);
    flow->AnimateStep();
    flow->AnimateStep();
    const TFlowEvent moved = EventAs<TFlowEvent>(flow->Run->events[0]);
    EXPECT_EQ(moved.intercept, placed.intercept);
    EXPECT_FLOAT_EQ(moved.posX, -2.0f);
    EXPECT_EQ(moved.curX, -1);
    EXPECT_FLOAT_EQ(moved.velocity, 4.0f);
}

TEST_F(FlowTest, FactoryMakesTheClass)
{
    auto effect = MakeEffect(&engine, nullptr, nullptr, FlowEff::kTypeCode);
    ASSERT_NE(dynamic_cast<FlowEff*>(effect.get()), nullptr);
    EXPECT_EQ(effect->PresetCount, 4);
    EXPECT_TRUE(effect->CanRefine);
}

}  // namespace
