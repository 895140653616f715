// The Flow effect: channel lines and their reference points, the band, the ring preset, threads.
#include "effects/flow_eff.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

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

// Exposes the sampling rectangles, for a reference render of the whole clip rectangle.
class OpenFlow : public FlowEff {
public:
    using FlowEff::FlowEff;
    using FlowEff::SampleArea;
    using FlowEff::SubSamples;
};

struct TReferenceSum {
    float dx = 0.0f;
    float dy = 0.0f;
    float dyTint = 0.0f;
};

// Every live wave at one sample, straight from the formulas in double-narrowed library maths.
TReferenceSum ReferenceSum(const std::vector<TFlowEvent>& waves, float px, float py)
{
    TReferenceSum sum;
    for (const TFlowEvent& e : waves) {
        const float g = (e.slope * px + py + e.intercept) * e.norm;
        if (!(std::fabs(g) < e.halfBand))
            continue;
        float j = e.width - float(std::sqrt(double(e.widthSq - g * g)));
        if (e.velocity < 0.0f)
            j = -j;
        const float qx = px + e.sine * e.side * g + e.cosine * j;
        const float qy = py + e.cosine * e.side * g - e.sine * j;
        const float ex = qx - e.posX;
        const float ey = qy - e.posY;
        const float d = float(std::sqrt(double(ex * ex + ey * ey)));
        const float f = e.subKind ? e.waveNumber * (d * e.invWavelength) : e.waveNumber;
        const float t = float(std::cos(double(f * d)));
        const float a = t * (1.0f - std::fabs(g) / e.halfBand) * e.strength * f;
        sum.dx += e.cosine * a;
        sum.dy -= e.sine * a;
        sum.dyTint -= float(e.sign) * e.sine * a;
    }
    return sum;
}

// Every pixel of the clip rectangle, every sample summing every live wave.
void ReferenceRender(OpenFlow& flow, const TDib& snapshot, TDib& work)
{
    work.CopyFrom(snapshot);
    std::vector<TFlowEvent> waves;
    for (int32_t i = 0; i < flow.Run->count; ++i) {
        const TFlowEvent e = EventAs<TFlowEvent>(flow.Run->events[i]);
        if (e.strength != 0.0f)
            waves.push_back(e);
    }
    auto displace = [&](float px, float py, float& dx, float& dy) {
        const TReferenceSum sum = ReferenceSum(waves, px, py);
        dx += sum.dx;
        dy += sum.dy;
    };
    const int16_t weights[3] = {flow.Prms.Colour[0], flow.Prms.Colour[1], flow.Prms.Colour[2]};
    const float comp = flow.SizeComp;
    auto tint = [&](float px, float py, float dx, float, TColour& colour) {
        if (flow.Prms.ColourOn)
            displaced::AddTint(colour, weights,
                               displaced::TintTerm(4.0f * comp * (dx - ReferenceSum(waves, px, py).dyTint), 1024));
    };
    RenderDisplaced(snapshot, work, flow.SampleArea(), flow.SubSamples(), flow.CurQuality != 0, displace, tint);
}

// Rows and columns leave out the waves whose band cannot reach them: channels along rows and
// columns with band edges on and between pixels, slanted and nearly flat ones, both kinds, chirped
// and plain waves, waves travelling backwards, and odd ones (no number, an infinite slope, a far
// intercept, no band) must draw what a sum of every wave at every sample draws.
TEST_F(FlowTest, FramesMatchARenderOfEveryWaveAtEverySample)
{
    MakeFrame(160, 96);
    auto flow = std::make_unique<OpenFlow>(&engine, nullptr, nullptr);
    flow->BeginRun(true);
    flow->Prms.Colour[0] = 1;
    flow->Prms.Colour[1] = -2;
    flow->Prms.Colour[2] = 3;
    flow->SizeComp = 1.25f;
    Place(*flow, 'd', 80, 10, 9, 400, 30.0f);       // along the centre column
    Place(*flow, 'd', 10, 48, 7, -300, 8.0f, -3);   // along the centre row
    Place(*flow, 'd', 150, 50, 12, 350, 12.0f);     // nearly flat
    Place(*flow, 'p', 40, 20, 5, 300, 40.0f);
    Place(*flow, 'p', 120, 90, 6, -250, 20.0f, -2);
    Place(*flow, 'p', 30, 70, 8, 200, 15.0f);
    Place(*flow, 'p', 60, 60, 8, 200, 15.0f);
    Place(*flow, 'p', 100, 40, 8, 200, 15.0f);
    Place(*flow, 'p', 140, 10, 8, 200, 15.0f);
    Place(*flow, 'p', 20, 30, 8, 200, 15.0f);
    auto edit = [&](int i, auto change) {
        TFlowEvent e = EventAs<TFlowEvent>(flow->Run->events[i]);
        change(e);
        StoreEvent(flow->Run->events[i], e);
    };
    edit(1, [](TFlowEvent& e) { e.halfBand = 6.5f; });  // band edges between rows
    edit(3, [](TFlowEvent& e) { e.subKind = 1; });
    edit(4, [](TFlowEvent& e) { e.subKind = 1; });
    edit(6, [](TFlowEvent& e) { e.slope = std::nanf(""); });
    edit(7, [](TFlowEvent& e) { e.slope = std::numeric_limits<float>::infinity(); });
    edit(8, [](TFlowEvent& e) { e.intercept = 3.0e38f; });
    edit(9, [](TFlowEvent& e) { e.halfBand = 0.0f; });
    // Waves away from where they were laid, as they are after a few frames.
    flow->AnimateStep();
    flow->AnimateStep();
    flow->AnimateStep();
    TDib reference;
    for (uint8_t colour : {uint8_t(0), uint8_t(1)})
        for (uint8_t quality : {uint8_t(0), uint8_t(1)}) {
            flow->Prms.ColourOn = colour;
            flow->CurQuality = quality;
            ReferenceRender(*flow, snapshot(), reference);
            flow->RenderFrame();
            EXPECT_TRUE(SamePixels(work(), reference)) << int(colour) << int(quality);
            EXPECT_FALSE(SamePixels(work(), snapshot()));
        }
}

// Random runs at a larger size: many rows cut by many band edges.
TEST_F(FlowTest, RandomRunsMatchTheReferenceRender)
{
    MakeFrame(200, 150);
    for (uint64_t seed : {3u, 11u, 29u}) {
        SeedRandom(seed);
        auto flow = std::make_unique<OpenFlow>(&engine, nullptr, nullptr);
        flow->BeginRun(true);
        flow->Prms.ColourOn = uint8_t(seed & 1);
        flow->Prms.Colour[0] = 2;
        flow->Prms.Colour[1] = 1;
        flow->Prms.Colour[2] = -1;
        for (int i = 0; i < 12; ++i) {
            const char kind = i % 3 == 0 ? 'd' : 'p';
            flow->Event.Kind = kind;
            flow->SetParams(kind, true);
            flow->PickPosition(1, 1, true, false);
            flow->PlaceStep();
        }
        TDib reference;
        for (int frame = 0; frame < 4; ++frame) {
            flow->CurQuality = uint8_t(frame == 3);
            flow->AnimateStep();
            ReferenceRender(*flow, snapshot(), reference);
            flow->RenderFrame();
            EXPECT_TRUE(SamePixels(work(), reference)) << seed << " frame " << frame;
        }
        flow->ReleaseBuffers();
    }
}

// Quality rows over a flat area take all nine samples of few pixels (asked for one by one) and
// rows over a busy area those of most pixels (summed a line at a time); the highlight reads the
// sum each sample was moved by in both, and in the runs' partial last stretch of columns.
TEST_F(FlowTest, FlatAndBusyRowsMatchTheReferenceRender)
{
    MakeFrame(150, 120);
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 150; ++x) {
            uint8_t* p = snapshot().Row(y) + 3 * x;
            p[0] = 90;
            p[1] = 120;
            p[2] = uint8_t(150 + (x > 75));
        }
    ASSERT_TRUE(work().CopyFrom(snapshot()));
    auto flow = std::make_unique<OpenFlow>(&engine, nullptr, nullptr);
    flow->BeginRun(true);
    flow->Prms.ColourOn = 1;
    flow->Prms.Colour[0] = -1;
    flow->Prms.Colour[1] = 2;
    flow->Prms.Colour[2] = 1;
    Place(*flow, 'd', 75, 5, 6, 500, 60.0f);
    Place(*flow, 'd', 5, 60, 5, -400, 50.0f);
    Place(*flow, 'p', 30, 100, 4, 450, 45.0f);
    Place(*flow, 'p', 120, 20, 7, 350, 40.0f, -2);
    TDib reference;
    for (uint8_t quality : {uint8_t(1), uint8_t(0)}) {
        flow->CurQuality = quality;
        flow->AnimateStep();
        ReferenceRender(*flow, snapshot(), reference);
        flow->RenderFrame();
        EXPECT_TRUE(SamePixels(work(), reference)) << int(quality);
        EXPECT_FALSE(SamePixels(work(), snapshot()));
    }
}

// A row's span of a band must hold every sample whose float g passes the band test, right up to
// the band's edges, for channels of every slope; and it must leave out what lies well beyond.
TEST(FlowBand, RowSpanHoldsEverySampleInsideTheBand)
{
    struct Channel {
        float slope;
        float intercept;
        float halfBand;
    };
    const Channel channels[] = {
        {0.0f, -40.0f, 6.5f},       {1.0e-7f, -900.0f, 700.0f}, {-0.002f, -300.0f, 35.0f},
        {0.3f, -120.0f, 20.0f},     {1.0f, 0.0f, 17.3f},        {-2.5f, 4000.0f, 60.0f},
        {57.0f, -60000.0f, 40.0f},  {1.0e8f, -2.0e11f, 554.0f}, {-1.0e8f, 3.0e11f, 30.0f},
    };
    const double minX = -1.5;
    const double maxX = 3841.5;
    int inside = 0;
    for (const Channel& c : channels)
        for (float normSign : {1.0f, -1.0f}) {
            TFlowEvent e{};
            e.slope = c.slope;
            e.intercept = c.intercept;
            e.halfBand = c.halfBand;
            e.norm = normSign / float(std::sqrt(double(c.slope * c.slope + 1.0f)));
            for (int y = 0; y < 2200; y += 7) {
                const double pyLo = y - 0.5;
                const double pyHi = y + 0.5;
                float firstX = 0.0f;
                float lastX = 0.0f;
                const bool reaches = flow_band::ReachRow(e, minX, maxX, pyLo, pyHi, firstX, lastX);
                std::vector<float> probes;
                for (float py : {float(y) - 0.5f, float(y) - 0.25f, float(y), float(y) + 0.375f, float(y) + 0.5f}) {
                    // The exact band edges on this row and the floats around them.
                    for (double side : {-1.0, 1.0}) {
                        const double edge = side * double(e.halfBand) / std::fabs(double(e.norm));
                        if (e.slope != 0.0f) {
                            float px = float((edge - double(py) - double(e.intercept)) / double(e.slope));
                            for (int k = 0; k < 40; ++k)
                                px = std::nextafter(px, -std::numeric_limits<float>::infinity());
                            for (int k = 0; k < 80; ++k, px = std::nextafter(px, std::numeric_limits<float>::infinity()))
                                probes.push_back(px);
                        }
                    }
                    for (float px = float(minX); px <= float(maxX); px += 13.25f)
                        probes.push_back(px);
                    for (float px : probes) {
                        if (!(px >= float(minX) && px <= float(maxX)))
                            continue;
                        const float g = (e.slope * px + py + e.intercept) * e.norm;
                        if (!(std::fabs(g) < e.halfBand))
                            continue;
                        ++inside;
                        ASSERT_TRUE(reaches) << c.slope << " row " << y << " px " << px;
                        ASSERT_TRUE(px >= firstX && px <= lastX)
                            << c.slope << " row " << y << " px " << px << " span " << firstX << ".." << lastX;
                    }
                    probes.clear();
                }
            }
        }
    EXPECT_GT(inside, 10000);

    // The span is tight: a channel of slope 1 through the origin, band 10, reaches row 100 only
    // near px = -100 +- 10 sqrt 2 (beyond the picture's left edge for a wider band it misses).
    TFlowEvent e{};
    e.slope = 1.0f;
    e.intercept = -200.0f;
    e.halfBand = 10.0f;
    e.norm = 1.0f / float(std::sqrt(2.0));
    float firstX = 0.0f;
    float lastX = 0.0f;
    ASSERT_TRUE(flow_band::ReachRow(e, minX, maxX, 99.5, 100.5, firstX, lastX));
    EXPECT_NEAR(firstX, 100.0f - 14.14f - 0.5f, 2.5f);
    EXPECT_NEAR(lastX, 100.0f + 14.14f + 0.5f, 2.5f);
    EXPECT_FALSE(flow_band::ReachRow(e, minX, maxX, 3999.5, 4000.5, firstX, lastX));
    e.halfBand = 0.0f;
    EXPECT_FALSE(flow_band::ReachRow(e, minX, maxX, 99.5, 100.5, firstX, lastX));
    e.halfBand = 10.0f;
    e.slope = std::nanf("");
    ASSERT_TRUE(flow_band::ReachRow(e, minX, maxX, 3999.5, 4000.5, firstX, lastX));
    EXPECT_TRUE(firstX <= float(minX) && lastX >= float(maxX));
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
