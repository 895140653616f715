// The Aura effect: the halo shapes, the colour cycling, drift, the blend and its guards.
#include "effects/aura_eff.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "effect_fixture.h"
#include "effects/quo_eff.h"
#include "effects/spectrum_colour.h"
#include "platform/fast_trig.h"
#include "platform/math_consts.h"
#include "platform/parallel_rows.h"

namespace {

using effect_test::EffectFixture;
using effect_test::SamePixels;

// Checks the halo effect by placing events, stepping or rendering them, and comparing the work
// picture with the untouched snapshot. The exact comparison rests on a second, slow painter that
// reads the effect's stored events and recomputes each pixel directly, so both must agree byte for
// byte. Tests start a run, place halos through the effect's own placing step, then often rewrite
// the stored events to reach states that placing does not give. Stepping moves those events on, so
// a reference picture has to be painted after the step it is compared with.
constexpr int kW = 96;
constexpr int kH = 72;

// The halos of a run painted pixel by pixel straight from their formulas (polar angle from the
// arc tangent, sines from the division-based series), over the snapshot, on the whole frame.
void PaintReference(const AuraEff& aura, const TDib& snapshot, TDib& out, spectrum_colour::TSpectrum spectrum)
{
    using spectrum_colour::Floor;
    using spectrum_colour::Trunc;
    auto sine = [](float x) { return float(fast_trig::SinOfRadians(double(x))); };
    out.CopyFrom(snapshot);
    // The radius cap depends on the frame: for 96 x 72 it is 2 * 96 + 2 = 194.
    const float span = 2.0f * float(std::max(out.width, out.height)) + 2.0f;
    for (int32_t i = 0; i < aura.Run->count; ++i) {
        const TAuraEvent e = EventAs<TAuraEvent>(aura.Run->events[i]);
        // Written as a negated comparison so that a strength that is not a number is skipped too.
        if (!(e.strength > AuraEff::kDeadStrength))
            continue;
        const int shape = std::clamp<int>(e.shape, 0, 3);
        const float r = std::clamp(e.radiusF, 2.0f, span);
        // Radius 30 gives petals of 4.8 for shape 2 and 6 for shape 3, so the outer radii are 34.8
        // and 36.
        const float petal = shape >= 2 ? r * (shape == 2 ? 0.16f : 0.2f) : 0.0f;
        const float petals = shape == 2 ? 12.0f : 24.0f;
        const float outer = r + petal;
        const float inner = shape == 1 ? 0.22f * outer : 0.0f;
        // The floor of 1 keeps the divisor below from getting tiny: radius 2 would give a half
        // width of only 0.78.
        const float ringHalf = std::max(1.0f, (outer - inner) / 2.0f);
        // For a ring of radius 30 the inner radius is 6.6, the half width 11.7 and the centre line
        // lies at 18.3.
        const float ringCentre = ringHalf + inner;
        const float bands = float(e.bandCount == 0 ? 6 : e.bandCount) * e.specStep;
        // A colour step of zero makes the band width zero, so a fixed factor replaces the
        // division.
        const float bandK = bands == 0.0f ? kPi / 2.0f : kPi / bands;
        for (int y = 0; y < out.height; ++y) {
            for (int x = 0; x < out.width; ++x) {
                const int dx = x - e.curX, dy = y - e.curY;
                const float n = float(dx * dx + dy * dy);
                // Both bounds are strict. With an inner radius of 0 the centre pixel has n = 0 and
                // fails the first test, which is why it stays unpainted.
                if (!(n > inner * inner && n < outer * outer))
                    continue;
                const float rho = std::sqrt(n);
                float f = 0.0f, ev = rho;
                if (shape == 0) {
                    f = 1.0f - n / (outer * outer);
                } else if (shape == 1) {
                    // Distance is measured from the ring's centre line, so colours mirror on both
                    // sides of it and the weight falls from 1 there to 0 at either edge.
                    ev = std::fabs(rho - ringCentre);
                    f = 1.0f - (ev / ringHalf) * (ev / ringHalf);
                } else {
                    const float up = float(-dy);
                    // Straight above or below the centre the quotient would divide by zero, so the
                    // angle is set directly.
                    float theta = up > 0.0f ? kPi / 2.0f : 3.0f * kPi / 2.0f;
                    if (dx != 0) {
                        // The arc tangent covers only half a turn, so the left half gets pi and
                        // the lower right quarter gets two pi. For dx = -1, up = 1 it gives -pi/4,
                        // which becomes 3 pi/4.
                        theta = std::atan(up / float(dx));
                        if (dx < 0)
                            theta += kPi;
                        else if (up < 0.0f)
                            theta += kTwoPi;
                    }
                    // The petal edge swings between r - petal and r + petal; for shape 2 and
                    // radius 30 that is 25.2 to 34.8. Pixels past the edge keep weight 0.
                    const float pr = r + petal * sine((theta - e.angle) * petals);
                    if (rho < pr) {
                        f = (pr * pr - n) / (pr * pr);
                        ev = rho * pr / r;
                    }
                }
                // Reflected into the table; the middle entry when still outside.
                int64_t index = Floor(ev * e.specStep + e.specIndex + 0.5f);
                const int64_t period = 2 * int64_t(spectrum.count);
                if (index >= spectrum.count) {
                    index %= period;
                    // With 360 entries, 361 folds to 720 - 361 - 1 = 358, while 725 first reduces
                    // to 5 and needs no fold.
                    if (index >= spectrum.count)
                        index = period - index - 1;
                } else if (index < 0) {
                    index = -index;
                }
                // Only a large negative index gets here: with 360 entries, -400 becomes 400 and
                // takes entry 180.
                if (index >= spectrum.count)
                    index = spectrum.count / 2;
                TColour halo = spectrum.At(int32_t(index));
                if (e.colourMode == 5)
                    halo = TColour{halo[2], halo[0], halo[1]};
                uint8_t* pixel = out.Row(y) + 3 * x;
                // Read from the output and not from the snapshot, so a later halo blends over the
                // earlier ones and the event order matters.
                TColour picture = spectrum_colour::PixelOf(pixel);
                // The pull used by the inverting modes rises from 0 to about 1 while the weight
                // goes from 0 to 0.3, which softens the rim.
                float k = f < 0.3f ? f * 3.3333f : 1.0f;
                if (e.strength < 0.2f)
                    k *= e.strength * 5.0f;
                for (int c = 0; c < 3; ++c) {
                    if (e.colourMode == 1)
                        halo[c] += picture[c];
                    // Bright channels are replaced by their inverse, 250 becoming 5; darker ones
                    // keep the halo's colour.
                    if (e.colourMode == 3 && picture[c] > 127)
                        halo[c] = 255 - picture[c];
                }
                if (e.colourMode == 2 || e.colourMode == 4)
                    spectrum_colour::InvertTowards(picture, halo, k, e.colourMode == 4);
                if (e.band) {
                    // The squared sine repeats every bandCount * specStep units of distance, 16
                    // for the values Place sets, and the offset runs from -33 to 55.
                    const float s = sine((ev + e.specIndex) * bandK);
                    spectrum_colour::AddBand(halo, Trunc(88.8f * s * s) - 33, e.clamp != 0);
                }
                // Comes after the mode and band changes, since both can push a channel out of
                // range. Without the flag the raw values go into the blend.
                if (e.clamp)
                    displaced::ClampColour(halo);
                spectrum_colour::Blend(pixel, picture, halo, f * e.strength);
            }
        }
    }
}

class AuraTest : public EffectFixture {
protected:
    void SetUp() override { MakeFrame(kW, kH); }

    std::unique_ptr<AuraEff> NewAura() { return std::make_unique<AuraEff>(&engine, nullptr, nullptr); }

    static void Place(AuraEff& aura, int x, int y, int shape, int radius, int mode, int amp = 90)
    {
        // Zeroed first, so spin, drift and the moving flag stay off until a test sets them in the
        // stored event.
        TAuraEvent e{};
        e.kind = 'd';
        e.x = int16_t(x);
        e.y = int16_t(y);
        e.shape = int16_t(shape);
        e.radius = int16_t(radius);
        e.amplitude = int16_t(amp);
        e.colourMode = int16_t(mode);
        e.specIndex0 = 100.0f;
        e.specStep0 = 2.0f;
        e.colourStep0 = 3.0f;
        e.bandCount = 8;
        StoreEvent(aura.Event, e);
        // Goes through the effect's own placing step, so its checks apply. The tests call BeginRun
        // before this.
        aura.PlaceStep();
    }

    // Returns a copy; an edit takes effect only once StoreEvent writes it back.
    static TAuraEvent EventOf(const AuraEff& aura, int i) { return EventAs<TAuraEvent>(aura.Run->events[i]); }

    // Also false when a pixel was painted with the colour it already had.
    bool Changed(int x, int y) { return std::memcmp(work().Row(y) + 3 * x, snapshot().Row(y) + 3 * x, 3) != 0; }
};

TEST_F(AuraTest, CentrePixelIsNeverPaintedAndARingLeavesItsInnerPartAlone)
{
    for (const int shape : {0, 1, 2, 3}) {
        auto aura = NewAura();
        aura->BeginRun(true);
        Place(*aura, 48, 36, shape, 30, 0);
        aura->RenderFrame();
        EXPECT_FALSE(Changed(48, 36)) << shape;
        // A distance of 20 lies inside every shape: the ring spans 6.6 to 30 and the shallowest
        // petal edge is at 24.
        EXPECT_TRUE(Changed(48 + 20, 36)) << shape;
        if (shape == 1) {
            // Inner radius 0.22 x 30 = 6.6: nothing within it changes.
            for (int y = 36 - 6; y <= 36 + 6; ++y) {
                for (int x = 48 - 6; x <= 48 + 6; ++x) {
                    // 6.6 squared is 43.56, so 43 is the largest whole squared distance still
                    // inside the hole.
                    if ((x - 48) * (x - 48) + (y - 36) * (y - 36) <= 43) {
                        EXPECT_FALSE(Changed(x, y)) << x << "," << y;
                    }
                }
            }
        }
        // Nothing beyond the outer radius (flowers reach 20 % further).
        EXPECT_FALSE(Changed(48 + 37, 36)) << shape;
        EXPECT_FALSE(Changed(5, 5)) << shape;
        aura->ReleaseBuffers();
    }
}

TEST_F(AuraTest, WeakHalosDieAndTheRunGoesIdle)
{
    auto aura = NewAura();
    aura->BeginRun(true);
    Place(*aura, 48, 36, 0, 20, 0);
    EXPECT_FALSE(aura->AnimateStep());
    aura->Run->events[0].Strength = 0.099f;
    // Taken after the first step, so the comparison below shows that the idle step does not
    // advance the frame counter.
    const int16_t frame = aura->Prms.Frame;
    EXPECT_TRUE(aura->AnimateStep());
    EXPECT_EQ(aura->Run->events[0].Strength, 0.0f);
    EXPECT_EQ(aura->Prms.Frame, frame);
}

TEST_F(AuraTest, OnlyMovingHalosDriftAndTheyTurnOneRadiusInside)
{
    auto aura = NewAura();
    aura->BeginRun(true);
    Place(*aura, 48, 36, 0, 10, 0);
    Place(*aura, 80, 36, 0, 10, 0);
    TAuraEvent still = EventOf(*aura, 0);
    // Drift without the moving flag must have no effect, so this halo has to stay at 48.
    still.driftXF = 5.0f;
    StoreEvent(aura->Run->events[0], still);
    TAuraEvent moving = EventOf(*aura, 1);
    moving.moving = 1;
    moving.driftXF = 4.0f;
    StoreEvent(aura->Run->events[1], moving);
    aura->AnimateStep();  // placed at this frame: not stepped
    aura->AnimateStep();
    EXPECT_EQ(EventOf(*aura, 0).curX, 48);
    EXPECT_EQ(EventOf(*aura, 1).curX, 84);
    aura->AnimateStep();  // 88 would pass 95 - 10: turns back instead
    // The reversed drift is applied in the same step, 84 - 4 = 80, rather than the halo pausing at
    // 84.
    EXPECT_EQ(EventOf(*aura, 1).curX, 80);
    EXPECT_EQ(EventOf(*aura, 1).driftXF, -4.0f);
}

TEST_F(AuraTest, ColourCyclingReversesAtTheEndsOfTheSpectrum)
{
    auto aura = NewAura();
    aura->BeginRun(true);
    Place(*aura, 48, 36, 0, 10, 0);
    TAuraEvent e = EventOf(*aura, 0);
    e.specIndex = 357.0f;
    e.colourStep = 4.0f;
    StoreEvent(aura->Run->events[0], e);
    aura->AnimateStep();
    // The first step leaves a freshly placed halo alone; this one takes 357 + 4 = 361 and folds it
    // to 358.
    aura->AnimateStep();
    e = EventOf(*aura, 0);
    EXPECT_EQ(e.colourStep, -4.0f);
    EXPECT_EQ(e.specIndex, 2.0f * 360.0f - 361.0f - 1.0f);
    // Only the size is checked, so the sign of the step is left open.
    EXPECT_EQ(std::fabs(e.specStep), 2.0f);
}

TEST(AuraBlend, AboveTwoFiftyFiveWrapsAndNegativeClampsToZero)
{
    struct Case {
        int32_t picture, halo;
        float a;
        int expected;
    };
    // Wrapping takes off 255, not 256: 400 gives 145, and 255 blended 0.9 of the way to 510 is
    // 484.5, giving 229. Exactly 255 stays 255.
    for (const Case c : {Case{200, 400, 1.0f, 145}, Case{100, 300, 0.5f, 200}, Case{255, 510, 0.9f, 229},
                         Case{100, -80, 1.0f, 0}, Case{10, -200, 0.5f, 0}, Case{0, 255, 1.0f, 255}}) {
        EXPECT_EQ(spectrum_colour::BlendChannel(c.picture, c.halo, c.a), c.expected)
            << c.picture << " " << c.halo << " " << c.a;
    }
    TColour halo{300, -20, 100};
    spectrum_colour::AddBand(halo, 40, false);  // out-of-range channels keep their values
    EXPECT_EQ(halo[0], 300);
    EXPECT_EQ(halo[1], -20);
    EXPECT_EQ(halo[2], 140);
    // The clamp flag brings the two channels skipped before into range, while the third moves from
    // 140 to 110.
    spectrum_colour::AddBand(halo, -30, true);
    EXPECT_EQ(halo[0], 255);
    EXPECT_EQ(halo[1], 0);
    EXPECT_EQ(halo[2], 110);
}

TEST_F(AuraTest, EveryColourModePaintsWithBandsAndClampFlags)
{
    // Over a bright picture with bands, additive channels pass 255 and wrap and inverted ones go
    // below 0 before they are clamped.
    effect_test::FillFlat(snapshot(), 250, 240, 5);
    for (int mode = 0; mode < 7; ++mode) {
        auto aura = NewAura();
        aura->BeginRun(true);
        // Modes 4 to 6 reuse shapes 0 to 2, and mode 6 lies beyond those the reference painter
        // treats specially.
        Place(*aura, 48, 36, mode % 4, 30, mode, 100);
        TAuraEvent e = EventOf(*aura, 0);
        e.band = 1;
        e.clamp = uint8_t(mode & 1);
        StoreEvent(aura->Run->events[0], e);
        aura->RenderFrame();
        EXPECT_TRUE(Changed(48 + 10, 36)) << mode;
        aura->ReleaseBuffers();
    }
}

TEST_F(AuraTest, SpectrumFloatsThatAreNoNumbersPlaceNothing)
{
    auto aura = NewAura();
    aura->BeginRun(true);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (const size_t offset : {offsetof(TAuraEvent, specIndex0), offsetof(TAuraEvent, colourStep0),
                                offsetof(TAuraEvent, specStep0)}) {
        // Rewrites the whole event, so each round has one good placement followed by one with a
        // single bad field.
        Place(*aura, 48, 36, 0, 20, 0);
        aura->Event.SetAt<float>(offset, nan);
        aura->PlaceStep();
    }
    EXPECT_EQ(aura->Run->count, 3);  // only the three good ones
    Place(*aura, 48, 36, 0, 20, 0);
    // Huge but finite values are accepted and limited, unlike those that are not numbers.
    aura->Event.SetAt<float>(offsetof(TAuraEvent, specIndex0), 1.0e30f);
    aura->Event.SetAt<float>(offsetof(TAuraEvent, specStep0), -1.0e30f);
    aura->PlaceStep();
    // Three from the loop, one good and one extreme; it must hold before event 4 is read.
    ASSERT_EQ(aura->Run->count, 5);
    EXPECT_EQ(EventOf(*aura, 4).specIndex, 359.0f);
    EXPECT_EQ(EventOf(*aura, 4).specStep, -360.0f);
    aura->RenderFrame();
}

TEST_F(AuraTest, EveryShapeAndModeGivesTheBytesOfItsFormulasFrameAfterFrame)
{
    // Whole halos, halos cut by the frame's edges and one larger than the frame, in every
    // colour mode with and without bands and clamping, drawn over several turning frames.
    auto aura = NewAura();
    aura->BeginRun(true);
    // Each entry is x, y, shape and radius.
    const int halos[][4] = {{30, 30, 0, 20}, {50, 40, 1, 26}, {60, 30, 2, 24}, {45, 20, 3, 18},
                            {4, 66, 0, 30},  {90, 4, 1, 33},  {2, 2, 2, 28},   {94, 70, 3, 30},
                            {48, 36, 0, 90}, {48, 36, 2, 70}, {20, 50, 1, 9},  {70, 55, 3, 12}};
    int mode = 0;
    for (const auto& h : halos) {
        Place(*aura, h[0], h[1], h[2], h[3], mode % 6, 60 + 3 * mode);
        TAuraEvent e = EventOf(*aura, aura->Run->count - 1);
        e.band = uint8_t(mode % 3 != 0);
        e.clamp = uint8_t(mode % 2);
        // Gives -1.5, -0.5, 0.5 or 1.5, so colours run both ways through the spectrum and the step
        // is not zero.
        e.specStep = float(mode % 4) - 1.5f;
        e.spin = 0.05f * float(mode + 1);
        StoreEvent(aura->Run->events[aura->Run->count - 1], e);
        ++mode;
    }
    const spectrum_colour::TSpectrum spectrum = spectrum_colour::EnsureSpectrum(&engine);
    // The reference painter takes a remainder by twice this count, so zero would divide by zero.
    ASSERT_GT(spectrum.count, 0);
    TDib expected;
    for (int frame = 0; frame < 6; ++frame) {
        aura->AnimateStep();
        // Uses the events as the step left them; painting it earlier would show the previous
        // frame's angles and colours.
        PaintReference(*aura, snapshot(), expected, spectrum);
        EXPECT_TRUE(SamePixels(work(), expected)) << frame;
    }
    // Faint halos also scale the inverting modes' pull toward the inverse by their strength.
    for (int32_t i = 0; i < aura->Run->count; ++i) {
        TAuraEvent e = EventOf(*aura, i);
        // Strengths from 0.12 to 0.18 stay under the 0.2 limit, so the pull is scaled by 0.6 to
        // 0.9.
        e.strength = 0.12f + 0.01f * float(i % 7);
        StoreEvent(aura->Run->events[i], e);
    }
    // Renders without stepping, so the strengths just written are the ones drawn.
    aura->RenderFrame();
    PaintReference(*aura, snapshot(), expected, spectrum);
    EXPECT_TRUE(SamePixels(work(), expected)) << "faint";
    aura->ReleaseBuffers();
}

TEST_F(AuraTest, OneAndManyThreadsGiveTheSameBytes)
{
    TDib frames[2];
    for (int pass = 0; pass < 2; ++pass) {
        // Held for the whole pass, so the rendering below runs under this limit.
        platform::TRowThreadLimit limit(pass == 0 ? 1 : 8);
        auto aura = NewAura();
        aura->BeginRun(true);
        Place(*aura, 30, 30, 0, 25, 1);
        // The halos overlap, so a change in their order at a shared pixel could show up as
        // different bytes.
        Place(*aura, 50, 40, 1, 30, 2);
        Place(*aura, 60, 30, 2, 28, 4);
        Place(*aura, 45, 20, 3, 22, 5);
        aura->RenderFrame();
        // Copied because the next pass draws into the same work picture.
        frames[pass].CopyFrom(work());
    }
    EXPECT_TRUE(SamePixels(frames[0], frames[1]));
}

TEST_F(AuraTest, PresetsPlayToTheirEndAndReplayRedrawsTheLastFrame)
{
    for (const int preset : {1, 2, 3}) {
        auto aura = NewAura();
        aura->ChoosePreset(preset, false, 0, 0, 0);
        ASSERT_NE(aura->Run, nullptr);
        int calls = 0;
        // The call limit turns a run that does not end into a failure instead of a hang.
        while (!aura->StepRun())
            ASSERT_LT(++calls, 600) << preset;
        EXPECT_GT(aura->Run->count, 1) << preset;
        TDib last;
        last.CopyFrom(work());
        // Copied before the buffers are released, so the replay does not depend on the first
        // effect's run.
        const TEffRunRec recorded(*aura->Run);
        aura->ReleaseBuffers();
        // Wipes the finished picture, so a match can only come from what the replay draws.
        work().CopyFrom(snapshot());
        NewAura()->ReplayRecord(&recorded);
        EXPECT_TRUE(SamePixels(work(), last)) << preset;
    }
    // With no preset chosen, stepping alone must still start a run and bring it to an end.
    auto aura = NewAura();
    int calls = 0;
    while (!aura->StepRun())
        ASSERT_LT(++calls, 600);
}

}  // namespace
