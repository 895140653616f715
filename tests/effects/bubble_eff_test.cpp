// The Bubble effect: the lens, its rim and bounds, bounces, the ring preset, replay and threads.
#include "effects/bubble_eff.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "effect_fixture.h"
#include "effects/eff_factory.h"
#include "engine/class_blocks.h"

namespace {

using effect_test::EffectFixture;
using effect_test::SamePixels;

// Places lenses with known centres and radii and checks which pixels they move, how they bounce,
// and what presets and replays leave behind. NewBubble opens a run with the tint off; Place stores
// an event, lets PlaceStep derive bounds and squared radius, and returns the placed event.
// AnimateStep moves the lenses, while RenderFrame draws the current ones from the snapshot into
// work. ReferenceRender visits the whole sampling rectangle from those same events, so columns
// wrongly skipped by the effect show up as a difference.
constexpr int kW = 48;
constexpr int kH = 36;

class BubbleTest : public EffectFixture {
protected:
    void SetUp() override { MakeFrame(kW, kH); }

    // The tint is switched off after BeginRun, so a changed pixel means displacement. A test that
    // wants the tint sets it again.
    std::unique_ptr<BubbleEff> NewBubble()
    {
        auto bubble = std::make_unique<BubbleEff>(&engine, nullptr, nullptr);
        bubble->BeginRun(true);
        bubble->Prms.ColourOn = 0;
        return bubble;
    }

    // The event is read back from the run, not returned as passed in, because the bounds and the
    // squared radius appear there once it is placed.
    static TBubbleEvent Place(BubbleEff& bubble, int x, int y, int size, int amp, int vx = 0, int vy = 0)
    {
        TBubbleEvent e{};
        e.kind = 'd';
        e.x = int16_t(x);
        e.y = int16_t(y);
        e.size = int16_t(size);
        e.amplitude = int16_t(amp);
        e.vx = int16_t(vx);
        e.vy = int16_t(vy);
        bubble.Store(e);
        bubble.PlaceStep();
        return EventAs<TBubbleEvent>(bubble.Run->events[bubble.Run->count - 1]);
    }

    std::span<uint8_t> Block() { return engine.ClassBlockBytes(ClassBlockIndexOfCode(BubbleEff::kTypeCode)); }

    bool PixelKept(int x, int y) { return std::memcmp(work().Row(y) + 3 * x, snapshot().Row(y) + 3 * x, 3) == 0; }
};

TEST_F(BubbleTest, LensMovesOnlyPixelsStrictlyInsideItsRim)
{
    auto bubble = NewBubble();
    const TBubbleEvent e = Place(*bubble, 20, 15, 5, 400);
    // The bounds lie one pixel beyond the radius and are themselves excluded: centre 20 with
    // radius 5 gives 14 and 26, which leaves columns 15 to 25.
    EXPECT_EQ(e.left, 14);
    EXPECT_EQ(e.right, 26);
    EXPECT_EQ(e.top, 9);
    EXPECT_EQ(e.bottom, 21);
    EXPECT_FLOAT_EQ(e.radiusSq, 25.0f);
    bubble->RenderFrame();
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const int d2 = (x - 20) * (x - 20) + (y - 15) * (y - 15);
            if (d2 >= 25) {
                ASSERT_TRUE(PixelKept(x, y)) << x << "," << y;  // on the rim (d2 = r^2) too
            }
        }
    EXPECT_TRUE(PixelKept(20, 15));  // the centre has no direction to move in
    // Two pixels right of the centre, the squared distance is 4, well inside 25, so this pixel has
    // to move.
    EXPECT_FALSE(PixelKept(22, 15));
}

TEST_F(BubbleTest, BubbleTurnsBackOneRadiusInsideTheClip)
{
    auto bubble = NewBubble();
    Place(*bubble, kW - 9, 15, 5, 400, 4, 0);
    bubble->AnimateStep();  // placed in this frame: it stays
    bubble->AnimateStep();  // 39 + 4 = 43 passes 47 - 5 = 42: turn and step back
    const TBubbleEvent e = EventAs<TBubbleEvent>(bubble->Run->events[0]);
    // The reversed step starts from 39 and not from 43, so the centre lands on 35. The strength
    // has been multiplied by Factor once, which shows that the first of the two AnimateStep calls
    // did not age the lens.
    EXPECT_FLOAT_EQ(e.velX, -4.0f);
    EXPECT_EQ(e.curX, kW - 13);
    EXPECT_EQ(e.left, kW - 13 - 6);
    EXPECT_FLOAT_EQ(e.strength, 400.0f * bubble->Factor);
}

TEST_F(BubbleTest, RingPresetAlternatesACrossWithHalfSizeDiagonals)
{
    Block()[24] = 0;  // the block's own event fields
    auto bubble = std::make_unique<BubbleEff>(&engine, nullptr, nullptr);
    bubble->ChoosePreset(3, false, 0, 0, 0);
    ASSERT_EQ(bubble->Run->count, 4);
    // In this 48 by 36 frame the second term is 18 - 100 = -82, so the quarter width wins and the
    // ring radius is 12. The cross starts at (12,18), (36,18), (24,6) and (24,30), with each
    // bubble heading for the centre.
    const int r = std::max(kW / 4, std::min(kW, kH) / 2 - 100);
    const int s = bubble->RingSpeed;
    const int cross[4][4] = {{24 - r, 18, s, 0}, {24 + r, 18, -s, 0}, {24, 18 - r, 0, s}, {24, 18 + r, 0, -s}};
    for (int i = 0; i < 4; ++i) {
        const TBubbleEvent e = EventAs<TBubbleEvent>(bubble->Run->events[i]);
        EXPECT_EQ(e.x, cross[i][0]);
        EXPECT_EQ(e.y, cross[i][1]);
        EXPECT_EQ(e.vx, cross[i][2]);
        EXPECT_EQ(e.vy, cross[i][3]);
        EXPECT_EQ(e.size, 44);
    }
    EXPECT_EQ(bubble->Phase, 2);
    EXPECT_EQ(bubble->NextFrame, 16);
    // Four diagonal rings follow the cross, placed at phases 2 to 5. Each adds four bubbles at
    // once; the first of them starts at the upper left and moves right and down at the same speed.
    // The assertion in the inner loop ends the wait if the run finishes early.
    for (int phase = 2; phase <= 5; ++phase) {
        const int32_t count = bubble->Run->count;
        while (bubble->Run->count == count)
            ASSERT_FALSE(bubble->StepRun());
        ASSERT_EQ(bubble->Run->count, count + 4);
        const TBubbleEvent diagonal = EventAs<TBubbleEvent>(bubble->Run->events[count]);
        EXPECT_EQ(diagonal.x, 24 - r);
        EXPECT_EQ(diagonal.y, 18 - r);
        EXPECT_EQ(diagonal.size, 22);
        EXPECT_EQ(diagonal.vx, s);
        EXPECT_EQ(diagonal.vy, s);
    }
    EXPECT_EQ(bubble->Phase, 1);  // the cross comes next
}

TEST_F(BubbleTest, ReplayDrawsOnlyTheLensesStrongerThanOne)
{
    auto bubble = NewBubble();
    Place(*bubble, 12, 12, 6, 300);
    Place(*bubble, 34, 22, 6, 300);
    TEffRunRec recorded(*bubble->Run);
    // Exactly 1 is the edge case: the lens has to be stronger than that to be drawn, so this one
    // is dropped.
    recorded.events[1].Strength = 1.0f;
    bubble->ReleaseBuffers();

    auto replay = std::make_unique<BubbleEff>(&engine, nullptr, nullptr);
    replay->ReplayRecord(&recorded);
    // The newest history record is the one the replay added. It holds the surviving lens alone,
    // not a copy of both.
    const auto* copy = static_cast<const TEffRunRec*>(canvas().Geom().HistoryAt(canvas().Geom().HistoryCount() - 1));
    ASSERT_EQ(copy->count, 1);
    EXPECT_EQ(copy->events[0].X, 12);
    EXPECT_FALSE(PixelKept(14, 12));
    EXPECT_TRUE(PixelKept(36, 22));
    EXPECT_EQ(replay->Run, nullptr);
}

TEST_F(BubbleTest, OneThreadAndManyGiveTheSameFrame)
{
    auto bubble = NewBubble();
    bubble->Prms.ColourOn = 1;
    bubble->Prms.Colour[0] = 1;
    bubble->Prms.Colour[1] = 2;
    bubble->Prms.Colour[2] = 3;
    Place(*bubble, 10, 10, 9, 444);
    // Overlaps the first lens with a negative amplitude, so pixels in both get a sum of opposite
    // pushes.
    Place(*bubble, 15, 14, 6, -300);
    Place(*bubble, 40, 30, 12, 600);
    for (uint8_t quality : {uint8_t(0), uint8_t(1)}) {
        bubble->CurQuality = quality;
        EXPECT_TRUE(effect_test::SameWithOneAndManyThreads(work(), [&] { bubble->RenderFrame(); }));
        EXPECT_FALSE(SamePixels(work(), snapshot()));
    }
}

// Exposes the sampling rectangles, for a reference render of the whole clip rectangle.
class OpenBubble : public BubbleEff {
public:
    using BubbleEff::BubbleEff;
    using BubbleEff::SampleArea;
    using BubbleEff::SubSamples;
};

// Every pixel of the clip rectangle, each from every lens whose bounds hold it.
void ReferenceRender(OpenBubble& bubble, const TDib& snapshot, TDib& work)
{
    work.CopyFrom(snapshot);
    const TSampleArea area = bubble.SampleArea();
    const TSubSamples sub = bubble.SubSamples();
    std::vector<TBubbleEvent> lenses;
    for (int32_t i = 0; i < bubble.Run->count; ++i) {
        const TBubbleEvent e = EventAs<TBubbleEvent>(bubble.Run->events[i]);
        // A lens of zero strength moves nothing and is left out before the pixels are visited.
        if (e.strength != 0.0f)
            lenses.push_back(e);
    }
    auto noTint = [](float, float, float, float, TColour&) {};
    for (int32_t y = area.firstRow; y <= area.lastRow; ++y)
        for (int32_t x = area.firstCol; x <= area.lastCol; ++x) {
            std::vector<const TBubbleEvent*> on;
            for (const TBubbleEvent& e : lenses)
                if (e.left < x && x < e.right && e.top < y && y < e.bottom)
                    on.push_back(&e);
            if (on.empty())
                continue;
            auto displace = [&](float px, float py, float& dx, float& dy) {
                // Overlapping lenses add their pushes before one sample is fetched; they are not
                // drawn one over another.
                float sumX = 0.0f, sumY = 0.0f;
                for (const TBubbleEvent* e : on) {
                    const float kx = px - float(e->curX), ky = py - float(e->curY);
                    const float d2 = kx * kx + ky * ky;
                    // Rejects samples on or beyond the rim, which also keeps the root below from
                    // being zero. Written as a negation, it drops a NaN radius as well, and a
                    // negative one never exceeds a squared distance.
                    if (!(e->radiusSq > d2))
                        continue;
                    // The push grows toward the rim. Strength 400 and radius 5, two pixels right
                    // of the centre: 400 / sqrt(25 - 4) is about 87.3, times 2 and 0.125 gives a
                    // shift of about 21.8.
                    const float w = e->strength / float(std::sqrt(double(e->radiusSq - d2)));
                    sumX += w * kx;
                    sumY += w * ky;
                }
                dx = sumX * 0.125f;
                dy = sumY * 0.125f;
            };
            displaced::RenderPixel(snapshot, work.Row(y), area, sub, bubble.CurQuality != 0, x, y, displace, noTint);
        }
}

// The frame visits only the columns near each lens's disc: overlapping, touching, clipped and
// odd lenses (a radius beyond the bounds, none, or no number) must draw what a visit of every
// pixel draws.
TEST_F(BubbleTest, FramesMatchARenderOfEveryPixel)
{
    auto bubble = std::make_unique<OpenBubble>(&engine, nullptr, nullptr);
    bubble->BeginRun(true);
    bubble->Prms.ColourOn = 0;
    Place(*bubble, 10, 10, 9, 444);
    Place(*bubble, 15, 14, 6, -300);
    Place(*bubble, 27, 14, 6, 500);  // its bounds touch the previous one's
    Place(*bubble, 44, 33, 12, 600);  // clipped at the corner
    Place(*bubble, 30, 28, 3, 900);
    Place(*bubble, 6, 30, 4, 300);
    Place(*bubble, 36, 8, 4, 300);
    // Edits the placed event, so the bounds keep the values of the original radius.
    auto edit = [&](int i, auto change) {
        TBubbleEvent e = EventAs<TBubbleEvent>(bubble->Run->events[i]);
        change(e);
        StoreEvent(bubble->Run->events[i], e);
    };
    // With such a radius the bounds alone limit the lens; the two edits after it leave lenses that
    // move nothing.
    edit(4, [](TBubbleEvent& e) { e.radiusSq = 1.0e30f; });
    edit(5, [](TBubbleEvent& e) { e.radiusSq = std::nanf(""); });
    edit(6, [](TBubbleEvent& e) { e.radiusSq = -4.0f; });
    TDib reference;
    for (uint8_t quality : {uint8_t(0), uint8_t(1)}) {
        bubble->CurQuality = quality;
        ReferenceRender(*bubble, snapshot(), reference);
        bubble->RenderFrame();
        EXPECT_TRUE(SamePixels(work(), reference)) << int(quality);
        EXPECT_FALSE(SamePixels(work(), snapshot()));
    }
}

// The cast checks the concrete class made for the code, which a non-null effect alone would not
// show.
TEST_F(BubbleTest, FactoryMakesTheClass)
{
    auto effect = MakeEffect(&engine, nullptr, nullptr, BubbleEff::kTypeCode);
    ASSERT_NE(dynamic_cast<BubbleEff*>(effect.get()), nullptr);
    EXPECT_EQ(effect->PresetCount, 3);
}

}  // namespace
