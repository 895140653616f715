// The Beam effect: directions, the geometry of lines, rays and short beams, their ends, the
// patterns and the run's geometry list.
#include "effects/beam_eff.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "effect_fixture.h"
#include "effects/quo_eff.h"
#include "effects/spectrum_colour.h"
#include "platform/fast_trig.h"
#include "platform/parallel_rows.h"

namespace {

using effect_test::EffectFixture;
using effect_test::SamePixels;

// Places beams on a small frame and checks the events, the geometry list and the pixels they lead
// to. A test opens a run, fills the pending Event, lets PlaceStep add it to the run, and then
// draws with RenderFrame or AnimateStep; the preset and replay tests let the effect place its own
// beams. Events and Geoms share one index, so both lists must grow together. The byte-for-byte
// tests compare with a plain painter that takes its geometry from the effect itself, so wrong
// geometry shows only in the tests that look at fixed pixels and fields.
constexpr int kW = 96;
constexpr int kH = 72;
constexpr float kPi = std::numbers::pi_v<float>;

// The beams of a run painted pixel by pixel straight from their formulas, sines from the
// division-based series, over the snapshot, on the whole frame.
void PaintReference(const BeamEff& beam, const TDib& snapshot, TDib& out, spectrum_colour::TSpectrum spectrum)
{
    using spectrum_colour::Floor;
    using spectrum_colour::Trunc;
    // The argument stays in double and only the result is rounded to float, so the shift by pi / 2
    // that makes a cosine below is not rounded on its own.
    auto sine = [](double x) { return float(fast_trig::SinOfRadians(x)); };
    const int32_t count = spectrum.count;
    // Each frame is built anew from the snapshot; the beams then go over one another in event
    // order, which matters because later ones blend with earlier ones.
    out.CopyFrom(snapshot);
    for (int32_t i = 0; i < beam.Run->count; ++i) {
        const TBeamEvent e = EventAs<TBeamEvent>(beam.Run->events[i]);
        const TBeamGeom& gm = beam.Geoms[size_t(i)];
        // Written as a negated comparison so that a strength that is not a number is skipped too.
        if (!(e.strength > BeamEff::kDeadStrength) || gm.empty)
            continue;
        // The squared sine of the bands repeats once in this many units of u. Eight bands with a
        // step of 1 give bandK = pi / 8, so the pattern repeats every 8 units. A zero product
        // would divide by zero, hence the fixed pi / 2.
        const float bands = float(e.bandCount == 0 ? 8 : e.bandCount) * e.specStep;
        const float bandK = bands == 0.0f ? kPi / 2.0f : kPi / bands;
        // rowMin and rowMax both lie outside the beam, so the rows run from rowMin + 1 to rowMax -
        // 1, cut to the frame.
        for (int y = std::max(0, gm.rowMin + 1); y < std::min(out.height, gm.rowMax); ++y) {
            const float py = float(y) - gm.sy;
            int32_t x0 = 0, x1 = out.width - 1;
            if (gm.vertical) {
                x0 = std::max(x0, Floor(gm.sx - gm.r));
                x1 = std::min(x1, Trunc(std::ceil(gm.sx + gm.r)));
            } else if (!gm.horizontal && std::fabs(gm.nX) > 1.0e-6f) {
                // Solves px * nX + py * nY = -r and = +r for the columns where this row crosses
                // the two long edges. The sign of nX decides which is the left one, hence min and
                // max below. A level beam has nX near zero and keeps the whole row instead.
                const float a = (-gm.r - py * gm.nY) / gm.nX + gm.sx;
                const float c = (gm.r - py * gm.nY) / gm.nX + gm.sx;
                // One spare column on either side absorbs rounding; the distance test in the loop
                // decides which pixels really belong.
                x0 = std::max(x0, Floor(std::min(a, c)) - 1);
                x1 = std::min(x1, Trunc(std::ceil(std::max(a, c))) + 1);
            }
            for (int x = x0; x <= x1; ++x) {
                const float px = float(x) - gm.sx;
                const float d = px * gm.nX + py * gm.nY;
                const float ad = std::fabs(d);
                const float along = px * gm.dirX + py * gm.dirY;
                // The long sides are exclusive, so a pixel exactly r from the axis is left out,
                // while both ends of a finite beam, 0 and length, are included.
                if (!(ad < gm.r) || (gm.finite && (along < 0.0f || along > gm.length)))
                    continue;
                float hp = 1.0f;
                if (ad > gm.r - gm.h) {
                    // The weight stays 1 in the core and falls with the square of the depth q into
                    // the outer strip of width h.
                    const float q = ad - (gm.r - gm.h);
                    hp = (gm.h2 - q * q) * gm.invH2;
                }
                // The end fade multiplies the side fade, so corners get both. The start is tested
                // first: on a beam shorter than 2 * h, pixels in both end zones take only the
                // start's fade.
                if (gm.finite && along < gm.h) {
                    const float q = gm.h - along;
                    hp *= (gm.h2 - q * q) * gm.invH2;
                } else if (gm.finite && along > gm.length - gm.h) {
                    const float q = along - (gm.length - gm.h);
                    hp *= (gm.h2 - q * q) * gm.invH2;
                }
                const float kappa = gm.k1 * e.pulseF, lambda = gm.k2 * e.pulseF, t = e.phase;
                const bool acrossFirst = e.shape < 2;
                // The shape chooses which distance drives each wave: 0 uses the distance from the
                // axis for both, 2 the distance along the beam, and 1 and 3 mix the two. Phase
                // enters the second wave with a minus for shapes 0 and 3, so there the two waves
                // shift in opposite senses.
                const float cosArg = e.shape == 0 ? d * kappa + t : e.shape == 2 ? along * kappa + t : (along - d) * kappa + t;
                const float sinArg = e.shape == 0 ? lambda * d - t : e.shape == 1 ? lambda * d + t
                                   : e.shape == 2 ? lambda * along + t : lambda * along - t;
                const float wi = gm.da * sine(double(cosArg) + std::numbers::pi / 2.0);
                const float wj = gm.ca * sine(double(sinArg));
                // Shapes 0 and 1 read the spectrum by the distance along the beam, shapes 2 and 3
                // by the signed distance from its axis; the waves then bend that coordinate.
                const float u = (acrossFirst ? along : d) + wi + wj;
                if (e.profile) {
                    // Where the two waves are equal, q is 0.5 and the weight drops to a quarter;
                    // it grows as they part.
                    const float q = std::fabs(wi - wj) * gm.invWave + 0.5f;
                    hp *= q * q;
                }
                // The remainder keeps the sign of its left side, so -3 with a count of 256 stays
                // -3 and becomes 253 below. The count must not be zero, which the callers assert
                // first.
                int64_t n = int64_t(Floor(u * e.specStep + float(e.specIndex) + 0.52f)) % count;
                if (n < 0)
                    n += count;
                const TColour band = spectrum.At(int32_t(n));
                uint8_t* pixel = out.Row(y) + 3 * x;
                // Read from the output, not the snapshot, so it already holds the beams painted
                // before this one.
                TColour picture = spectrum_colour::PixelOf(pixel);
                TColour halo;
                for (int c = 0; c < 3; ++c) {
                    const float tc = float(gm.tint[c]), sc = float(band[c]);
                    float v = sc;
                    if (e.colourMode == 0) {
                        // Counts from the nearer end of the spectrum: entry 0 gives 0.77, and the
                        // middle entry gives 0.5 / 2.5 + 0.77 = 0.97.
                        const float fade = float(std::min<int64_t>(n, count - n)) / (2.5f * float(count)) + 0.77f;
                        v = (tc * 0.88f + sc * 0.11f) * fade;
                    } else if (e.colourMode == 2) {
                        v = tc * 0.66f + sc * 0.33f;
                    } else if (e.colourMode == 3) {
                        // Two full channels give 510 * 0.88, about 448, so this mode can pass 255
                        // unless e.clamp is set.
                        v = (sc + float(picture[c])) * 0.88f;
                    } else if (e.colourMode == 4) {
                        v = tc * (c == 0 ? 0.66f : 0.44f) + sc * 0.33f;
                    } else if (e.colourMode == 5) {
                        const int32_t st = snapshot.Row(y)[3 * x + c];
                        // Reads the untouched snapshot, so earlier beams do not matter here. A
                        // channel of 200 becomes 55 and one of 100 becomes 41; the reversed value
                        // stays within 0 to 141.
                        v = float(st >= 128 ? 255 - st : 141 - st) * 0.7f + sc * 0.3f;
                    }
                    halo[c] = Trunc(v);
                }
                if (e.colourMode == 6) {
                    // Fades the inversion in over the weak rim: a weight of 0.15 gives about 0.5,
                    // and from 0.3 on it is full.
                    float k = hp < 0.3f ? hp * 3.3333f : 1.0f;
                    if (e.strength < BeamEff::kDeadStrength)
                        k *= e.strength * 5.0f;
                    spectrum_colour::InvertTowards(picture, halo, k, false);
                }
                if (e.band) {
                    const float s = sine(double((u + float(e.specIndex) + 0.52f) * bandK));
                    // Shifts the channels by -33 where the sine is zero and by up to 88 - 33 = 55
                    // at its peaks.
                    spectrum_colour::AddBand(halo, Trunc(88.8f * s * s) - 33, e.clamp != 0);
                }
                if (e.clamp)
                    displaced::ClampColour(halo);
                spectrum_colour::Blend(pixel, picture, halo, std::clamp(hp * e.strength, 0.0f, 1.0f));
            }
        }
    }
}

class BeamTest : public EffectFixture {
protected:
    void SetUp() override { MakeFrame(kW, kH); }

    std::unique_ptr<BeamEff> NewBeam() { return std::make_unique<BeamEff>(&engine, nullptr, nullptr); }

    static void Place(BeamEff& beam, int x, int y, float angle, int lengthKind, int radius = 8,
                      int mode = 1, int shape = 0)
    {
        // Starts from zeros rather than from the beam's Event, so a test depends only on the
        // values set here and on what PlaceStep derives from them.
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

    // Sum of the absolute channel differences between work picture and snapshot at one pixel; zero
    // means the pixel was left as it was.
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
    // One and a half turns must come back as pi, just as -pi / 2 comes back as 3 * pi / 2.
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
    // With the radius of 8, a row 9 away from the axis is surely outside.
    EXPECT_EQ(Difference(10, 20 + 9), 0);
    beam->ReleaseBuffers();

    auto up = NewBeam();
    up->BeginRun(true);
    Place(*up, 50, 40, kPi / 2.0f, 0);
    up->RenderFrame();
    for (int y = 0; y < kH; ++y)
        EXPECT_GT(Difference(50, y), 0) << y;
    // Row 10 lies clear of the first, level beam, which covers rows 13 to 27, so only the upright
    // beam could change it.
    EXPECT_EQ(Difference(50 + 9, 10), 0);
}

TEST_F(BeamTest, ShortBeamsFadeAtBothEnds)
{
    // On a black snapshot the difference is simply the brightness painted, so pixels can be
    // compared with each other.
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
    // Columns 19 and 51 are one pixel before the start and one past the end, at -1 and 31 along a
    // beam of length 30.
    EXPECT_EQ(Difference(19, 30), 0);
    EXPECT_EQ(Difference(51, 30), 0);
}

TEST_F(BeamTest, WeakBeamsDieButKeepTheirGeometry)
{
    auto beam = NewBeam();
    beam->BeginRun(true);
    Place(*beam, 40, 20, 0.3f, 2);
    // Written straight into the placed event, so one step is enough to reach the low strength.
    beam->Run->events[0].Strength = 0.19f;
    EXPECT_TRUE(beam->AnimateStep());
    EXPECT_EQ(beam->Run->events[0].Strength, 0.0f);
    // Dropping the entry would shift later geometry against its events, since both are read with
    // the same index.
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
    // If the first run's two entries stayed, the new event 0 would be drawn with old geometry.
    EXPECT_EQ(beam->Geoms.size(), 1u);
    beam->ReleaseBuffers();
    EXPECT_TRUE(beam->Geoms.empty());
    // With no open run, StepRun starts one itself, and the lists must again match in length.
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
        // The cap turns a run that never ends into a failure instead of a hang.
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

TEST_F(BeamTest, EveryShapeModeAndLengthGivesTheBytesOfItsFormulasFrameAfterFrame)
{
    auto beam = NewBeam();
    beam->BeginRun(true);
    for (int i = 0; i < 14; ++i) {
        // The shape uses i / 2 so that it is not tied to the length kind: i = 4 gives length 0 and
        // shape 2, i = 8 length 0 and shape 0.
        Place(*beam, 5 + 7 * i, 4 + 5 * i, 0.3f + 0.77f * float(i), i % 4, 5 + i, i % 7, (i / 2) % 4);
        // The event is read back from the run and changed there, which keeps the fields PlaceStep
        // worked out.
        TBeamEvent e = EventOf(*beam, i);
        e.band = uint8_t(i % 3 != 0);
        e.clamp = uint8_t(i % 2);
        e.profile = uint8_t(i % 5 == 1);
        StoreEvent(beam->Run->events[i], e);
    }
    const spectrum_colour::TSpectrum spectrum = spectrum_colour::EnsureSpectrum(&engine);
    ASSERT_GT(spectrum.count, 0);
    TDib expected;
    for (int frame = 0; frame < 5; ++frame) {
        beam->AnimateStep();
        // Must follow the step, because it reads strength and phase from the run as the step left
        // them.
        PaintReference(*beam, snapshot(), expected, spectrum);
        EXPECT_TRUE(SamePixels(work(), expected)) << frame;
    }
    // Guards against an empty success in which neither painter drew anything.
    EXPECT_FALSE(SamePixels(work(), snapshot()));
    beam->ReleaseBuffers();
}

// Beams wider than the frame's short side, level and upright lines among them, so that most of a
// row's pixels lie inside and are worked out four at a time: the bytes of the formulas, on one
// thread and on many.
TEST_F(BeamTest, WideBeamsGiveTheBytesOfTheirFormulasOnOneAndManyThreads)
{
    const spectrum_colour::TSpectrum spectrum = spectrum_colour::EnsureSpectrum(&engine);
    ASSERT_GT(spectrum.count, 0);
    const float angles[] = {0.0f, kPi / 2.0f, kPi, 0.7f, 2.2f, 4.0f, 5.5f};
    auto beam = NewBeam();
    beam->BeginRun(true);
    for (int i = 0; i < 7; ++i) {
        Place(*beam, 8 + 13 * i, 6 + 9 * i, angles[i], i % 4, 30 + 2 * i, i, i % 4);
        TBeamEvent e = EventOf(*beam, i);
        e.band = uint8_t(i % 2 == 0);
        e.clamp = uint8_t(i % 3 == 0);
        e.profile = uint8_t(i % 3 == 1);
        StoreEvent(beam->Run->events[i], e);
    }
    TDib expected;
    for (int frame = 0; frame < 3; ++frame) {
        beam->AnimateStep();
        PaintReference(*beam, snapshot(), expected, spectrum);
        ASSERT_TRUE(SamePixels(work(), expected)) << "frame " << frame;
        // Uses RenderFrame, not AnimateStep, because the beams must not age between the drawings
        // that are compared.
        ASSERT_TRUE(effect_test::SameWithOneAndManyThreads(work(), [&] { beam->RenderFrame(); })) << frame;
    }
    EXPECT_FALSE(SamePixels(work(), snapshot()));
    beam->ReleaseBuffers();
}

TEST_F(BeamTest, OneAndManyThreadsGiveTheSameBytes)
{
    TDib frames[2];
    for (int pass = 0; pass < 2; ++pass) {
        // Lives until the end of the pass, so placing and drawing both run under the limit.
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
    // Copied before the release, so the replay does not depend on what the release does to the
    // run.
    const TEffRunRec recorded(*beam->Run);
    beam->ReleaseBuffers();
    // Wipes the last frame, so a match can come only from what the replay draws.
    work().CopyFrom(snapshot());
    NewBeam()->ReplayRecord(&recorded);
    EXPECT_TRUE(SamePixels(work(), last));
}

}  // namespace
