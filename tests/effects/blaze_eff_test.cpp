// The Blaze effect: shape draws, the sway, the rise, the presets, the envelopes and the threads.
#include "effects/blaze_eff.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "effect_fixture.h"

namespace {

using effect_test::EffectFixture;
using effect_test::SamePixels;

// Exercises flames from the drawing of their parameters to their pixels. PlaceStep turns the
// pending Event into an event of the run and a record in Shapes() at the same index; AnimateStep
// moves and ages them, and RenderFrame draws the current state without ageing it. Tests that place
// flames by hand must open the run with BeginRun first, while those for presets and the free run
// let StepRun open and fill it until it returns true.
constexpr int kW = 96;
constexpr int kH = 72;

class BlazeTest : public EffectFixture {
protected:
    void SetUp() override { MakeFrame(kW, kH); }

    // Changes only the listed fields of the pending Event; the others keep the values the effect
    // already had, so flames placed in a row differ only by the arguments.
    static void Place(BlazeEff& b, int x, int y, int w, int h, int shape, int rise = 8)
    {
        TBlazeEvent e = EventAs<TBlazeEvent>(b.Event);
        e.kind = 'd';
        e.x = int16_t(x);
        e.y = int16_t(y);
        e.width = int16_t(w);
        e.height = int16_t(h);
        e.shape = int16_t(shape);
        e.density = 40;
        e.strength0 = 22;
        e.spin = 4;
        e.rise = int16_t(rise);
        e.seed = 5;
        e.colour1 = 0x0000D4;
        e.colour2 = 0x00D4FC;
        StoreEvent(b.Event, e);
        b.PlaceStep();
    }
};

TEST_F(BlazeTest, ShapeDrawMapsToTheFiveShapes)
{
    // Indexed by a draw from 0 to 8: the ring, shape 3, comes up once in nine, the others twice
    // each.
    const int expected[9] = {0, 0, 1, 1, 2, 2, 3, 4, 4};
    for (int r = 0; r < 9; ++r) {
        BlazeEff blaze(&engine, nullptr, nullptr);
        // spin, its sign, rise, its sign, the shape draw
        ScriptRandom({0, 0, 0, 0, r});
        // The scripted numbers are used up in order, so the four zeros must go to spin and rise
        // for r to reach the shape. An extra draw placed before it in SetParams would break this
        // test.
        blaze.SetParams('d', true);
        ScriptRandom({});
        const TBlazeEvent e = EventAs<TBlazeEvent>(blaze.Event);
        EXPECT_EQ(e.shape, expected[r]) << r;
        // A ring has one size for both sides.
        if (e.shape == 3) {
            EXPECT_EQ(e.width, e.height);
        }
        EXPECT_GE(e.density, 33);
        EXPECT_LE(e.density, 54);
    }
}

TEST_F(BlazeTest, ANegativeRiseIsMadePositive)
{
    BlazeEff blaze(&engine, nullptr, nullptr);
    blaze.BeginRun(true);
    Place(blaze, 48, 36, 30, 30, 0, -12);
    const TBlazeEvent e = EventAs<TBlazeEvent>(blaze.Run->events[0]);
    EXPECT_EQ(e.rise, 12);
    // A rise of 12 gives 0.03 per frame, and the sway is a twentieth of that, 0.0015.
    EXPECT_FLOAT_EQ(e.risePerFrame, 12.0f / 400.0f);
    EXPECT_FLOAT_EQ(e.swayPerFrame, 12.0f / 400.0f * 0.05f);
    // The lowest 16-bit value has no positive twin, as 32768 does not fit, so it is held at 32767.
    Place(blaze, 48, 36, 30, 30, 0, -32768);
    EXPECT_EQ(EventAs<TBlazeEvent>(blaze.Run->events[1]).rise, 32767);
    blaze.ReleaseBuffers();
}

TEST_F(BlazeTest, TheSwayTurnsAfterTwelveAgedFrames)
{
    BlazeEff blaze(&engine, nullptr, nullptr);
    blaze.BeginRun(true);
    Place(blaze, 48, 36, 30, 30, 0);
    const float sway = EventAs<TBlazeEvent>(blaze.Run->events[0]).swayPerFrame;
    blaze.AnimateStep();  // the placing frame does not age it
    for (int i = 0; i < 11; ++i)
        blaze.AnimateStep();
    // Twelve steps have run, but the first did not count, so the age is 11 and the sway still has
    // its first sign.
    TBlazeEvent e = EventAs<TBlazeEvent>(blaze.Run->events[0]);
    EXPECT_EQ(e.aged, 11);
    EXPECT_FLOAT_EQ(e.swayPerFrame, sway);
    // The twelfth counted step resets the age to 0 and turns the sway round.
    blaze.AnimateStep();
    e = EventAs<TBlazeEvent>(blaze.Run->events[0]);
    EXPECT_EQ(e.aged, 0);
    EXPECT_FLOAT_EQ(e.swayPerFrame, -sway);
    // Twelve counted steps of 8 / 400 add up to 0.24; the sum is built in float step by step,
    // hence the tolerance.
    EXPECT_NEAR(e.risen, 12.0f * 8.0f / 400.0f, 1e-5f);
    // The record follows the offsets.
    EXPECT_FLOAT_EQ(blaze.Shapes()[0].scroll2, e.risen);
    EXPECT_FLOAT_EQ(blaze.Shapes()[0].scroll1, e.sway);
    blaze.ReleaseBuffers();
}

TEST_F(BlazeTest, PresetFourPlacesOneFireballOfTheAreaTimesOnePointOne)
{
    BlazeEff blaze(&engine, nullptr, nullptr);
    blaze.ChoosePreset(4, false, 0, 0, 0);
    int steps = 0;
    while (!blaze.StepRun() && steps < 400)
        ++steps;
    ASSERT_NE(blaze.Run, nullptr);
    ASSERT_EQ(blaze.Run->count, 1);
    const TBlazeEvent e = EventAs<TBlazeEvent>(blaze.Run->events[0]);
    EXPECT_EQ(e.shape, 4);
    // Rounded down: 1.1 * 96 = 105.6 gives 105, and the height, 79.2, gives 79.
    EXPECT_EQ(e.width, int(std::floor(1.1f * kW)));
    EXPECT_EQ(e.height, int(std::floor(1.1f * kH)));
    EXPECT_EQ(e.x, kW / 2);
    EXPECT_EQ(e.y, kH / 2);
    blaze.ReleaseBuffers();
}

TEST_F(BlazeTest, PresetTwoPlacesSixShrinkingRingsThenATongue)
{
    BlazeEff blaze(&engine, nullptr, nullptr);
    blaze.ChoosePreset(2, false, 0, 0, 0);
    int steps = 0;
    while (!blaze.StepRun() && steps < 400)
        ++steps;
    ASSERT_NE(blaze.Run, nullptr);
    ASSERT_EQ(blaze.Run->count, 7);
    int w = kW;
    for (int i = 0; i < 6; ++i) {
        const TBlazeEvent e = EventAs<TBlazeEvent>(blaze.Run->events[i]);
        EXPECT_EQ(e.shape, 3);
        EXPECT_EQ(e.width, w);
        EXPECT_EQ(e.startFrame, 11 * i);
        // Whole-number division cuts at each step, so the widths run 96, 72, 54, 40, 30, 22;
        // working from the first width with a power of 3 / 4 would not always give the same
        // numbers.
        w = w * 3 / 4;
    }
    const TBlazeEvent tongue = EventAs<TBlazeEvent>(blaze.Run->events[6]);
    EXPECT_EQ(tongue.shape, 2);
    EXPECT_LT(tongue.y, kH / 2);
    blaze.ReleaseBuffers();
}

TEST_F(BlazeTest, PresetThreePlacesSixteenTonguesInFourGroups)
{
    BlazeEff blaze(&engine, nullptr, nullptr);
    blaze.ChoosePreset(3, false, 0, 0, 0);
    int steps = 0;
    while (!blaze.StepRun() && steps < 400)
        ++steps;
    ASSERT_NE(blaze.Run, nullptr);
    ASSERT_EQ(blaze.Run->count, 16);
    for (int i = 0; i < 16; ++i) {
        const TBlazeEvent e = EventAs<TBlazeEvent>(blaze.Run->events[i]);
        // i / 4 * 4 is the first flame of the group, so flame 6 is compared with flame 4. Flames
        // of a group share seed and start frame, and the groups start at 0, 11, 22 and 33.
        const TBlazeEvent lead = EventAs<TBlazeEvent>(blaze.Run->events[i / 4 * 4]);
        EXPECT_EQ(e.shape, 2);
        EXPECT_EQ(e.startFrame, 11 * (i / 4));
        EXPECT_EQ(e.seed, lead.seed);
    }
    blaze.ReleaseBuffers();
}

TEST_F(BlazeTest, ARingIsCircularWhateverItsWidthAndHeight)
{
    BlazeEff blaze(&engine, nullptr, nullptr);
    blaze.BeginRun(true);
    Place(blaze, 48, 36, 60, 30, 3);
    const BlazeShape& s = blaze.Shapes()[0];
    // Radius min(60, 30) / 2 = 15 about (30, 15) of the record.
    for (int i = 0; i < s.H; ++i)
        for (int j = 0; j < s.W; ++j) {
            // Distance from the ring's centre at column 30, row 15; the sign of the row difference
            // does not matter.
            const float rho = std::hypot(float(j - 30), float(15 - i));
            const float v = s.envelope[size_t(i * s.W + j)];
            // The hole reaches to half the radius, 7.5. The strips from 7.5 to 9 and from 13.5 to
            // 15 are checked neither way, so the envelope is free in how it fades at its rims.
            if (rho > 15.0f || rho < 7.5f) {
                EXPECT_EQ(v, 0.0f) << j << "," << i;
            } else if (rho > 9.0f && rho < 13.5f) {
                EXPECT_GT(v, 0.0f) << j << "," << i;
            }
        }
    blaze.ReleaseBuffers();
}

TEST_F(BlazeTest, EveryShapeDrawsInsideItsBoxOnly)
{
    for (int shape = 0; shape <= 4; ++shape) {
        // Clears the previous shape's pixels, which would otherwise count as changes of this one.
        work().CopyFrom(snapshot());
        BlazeEff blaze(&engine, nullptr, nullptr);
        blaze.BeginRun(true);
        Place(blaze, 48, 36, 40, 40, shape);
        blaze.RenderFrame();
        int inside = 0;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                const bool changed = std::memcmp(work().Row(y) + 3 * x, snapshot().Row(y) + 3 * x, 3) != 0;
                // A box of 40 centred on (48, 36) covers columns 28 to 67 and rows 16 to 55; the
                // far edges are exclusive.
                if (x < 28 || x >= 68 || y < 16 || y >= 56)
                    EXPECT_FALSE(changed) << shape << " " << x << "," << y;
                else
                    inside += changed;
            }
        EXPECT_GT(inside, 50) << shape;
        blaze.ReleaseBuffers();
    }
}

// Flames take the cloud render with their own look (the ring's radial texture, the octaves
// subtracted): its lanes against one cell at a time, over every shape and from strong to faded.
TEST_F(BlazeTest, TheRenderGivesTheBytesOfOneCellAtATime)
{
    BlazeEff blaze(&engine, nullptr, nullptr);
    blaze.BeginRun(true);
    // The flames differ in size and overlap, and the first and last reach past the left and right
    // edges, so clipped rows are compared too.
    for (int shape = 0; shape < 5; ++shape)
        Place(blaze, 9 + 19 * shape, 30 + 5 * shape, 33 + 2 * shape, 45 - 3 * shape, shape);
    blaze.Factor = 0.96f;
    TDib reference;
    for (int frame = 0; frame < 50; ++frame) {
        blaze.AnimateStep();
        // The flames age on all fifty frames, but only every fifth is drawn both ways, which makes
        // ten comparisons.
        if (frame % 5 != 0)
            continue;
        blaze.RenderFrameCellByCell();
        // Both renders write to the work picture, so the first result has to be copied before the
        // second is drawn.
        reference.CopyFrom(work());
        blaze.RenderFrame();
        ASSERT_TRUE(effect_test::SamePixels(reference, work())) << "frame " << frame;
    }
    blaze.ReleaseBuffers();
}

TEST_F(BlazeTest, SameBytesWithOneAndManyThreads)
{
    BlazeEff blaze(&engine, nullptr, nullptr);
    blaze.BeginRun(true);
    // Centres 16 apart and widths of 40 make neighbours overlap, so a change in drawing order
    // between threads could show.
    for (int shape = 0; shape <= 4; ++shape)
        Place(blaze, 15 + 16 * shape, 36, 40, 50, shape);
    for (int i = 0; i < 3; ++i)
        blaze.AnimateStep();
    // Drawing alone is repeated; an AnimateStep here would change the flames between the compared
    // pictures.
    EXPECT_TRUE(effect_test::SameWithOneAndManyThreads(work(), [&] { blaze.RenderFrame(); }));
    blaze.ReleaseBuffers();
}

TEST_F(BlazeTest, TheStreamTheBandAndTheFreeRunEndAndDraw)
{
    // Stream flames keep their own size away from the picture's edges.
    MakeFrame(400, 300);
    for (const int preset : {0, 1, 5}) {
        BlazeEff blaze(&engine, nullptr, nullptr);
        // Preset 0 stands for the free run: ChoosePreset is not called and StepRun begins on its
        // own.
        if (preset > 0)
            blaze.ChoosePreset(preset, false, 0, 0, 0);
        int steps = 0;
        while (!blaze.StepRun() && steps < 400)
            ++steps;
        // The loop also stops quietly at its cap, so this check is what tells a finished run from
        // an endless one.
        EXPECT_LT(steps, 400) << preset;
        ASSERT_NE(blaze.Run, nullptr);
        EXPECT_GT(blaze.Run->count, 0);
        EXPECT_FALSE(SamePixels(work(), snapshot())) << preset;
        blaze.ReleaseBuffers();
    }
}

}  // namespace
