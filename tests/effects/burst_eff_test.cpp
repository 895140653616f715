// The Burst effect: grid sizes, spectrum wrap, big bursts, the rays' growth, the render's
// bounds, threads and the replay of a whole run.
#include "effects/burst_eff.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "effect_fixture.h"
#include "effects/quo_eff.h"
#include "engine/dib.h"
#include "engine/shared_ctx.h"
#include "platform/math_consts.h"

namespace {

using effect_test::EffectFixture;
using effect_test::SamePixels;

// Grows bursts from fixed parameters and checks their ray grids, their pixels and whole runs.
// Place stores an event and calls PlaceStep, which adds a BurstShape; AnimateStep then lengthens
// the rays held in its tip cells and paints them onto work. Because work is not restored between
// frames, each frame builds on the one before, and tests that compare runs first copy the snapshot
// back. ReferenceBurst repeats one burst's drawing from its shape, sample by sample, over a saved
// copy of work.
constexpr int kW = 160;
constexpr int kH = 120;

class BurstTest : public EffectFixture {
protected:
    void SetUp() override { MakeFrame(kW, kH); }

    std::unique_ptr<BurstEff> NewBurst() { return std::make_unique<BurstEff>(&engine, nullptr, nullptr); }

    // The seed is fixed along with the other fields, so two bursts placed with the same arguments
    // can be compared byte for byte.
    static void Place(BurstEff& burst, int x, int y, int w, int h, int shape, uint8_t colourMode)
    {
        TBurstEvent e{};
        e.kind = 'd';
        e.x = int16_t(x);
        e.y = int16_t(y);
        e.width = int16_t(w);
        e.height = int16_t(h);
        e.shape = int16_t(shape);
        e.density = 55;
        e.spin = 4;
        e.drift = 4;
        e.seed = 77;
        e.octaves = 6;
        e.colourMode = colourMode;
        e.colour1 = 0x3060F0;
        e.colour2 = 0xF06030;
        StoreEvent(burst.Event, e);
        burst.PlaceStep();
    }

    // Counts cells above 0.01, the same limit below which the sample formula in ReferenceBurst
    // draws nothing. The count therefore follows what can be seen.
    static int32_t RayCells(const BurstShape& s)
    {
        int32_t n = 0;
        for (const float t : s.tip)
            n += t > 0.01f ? 1 : 0;
        return n;
    }
};

TEST(BurstGrid, SizesSwitchAt300And750)
{
    struct Case {
        int32_t w, h;
        int16_t rows, columns;
    };
    // The larger side decides: 300 by 10 and 10 by 300 both get the middle grid. The cases sit on
    // both sides of each switch, and the columns stay at 1.8 times the rows.
    for (const Case c : {Case{299, 299, 100, 180}, Case{300, 10, 200, 360}, Case{10, 300, 200, 360},
                         Case{749, 749, 200, 360}, Case{750, 10, 400, 720}, Case{10, 750, 400, 720}}) {
        int16_t rows = 0, columns = 0;
        BurstEff::GridSize(c.w, c.h, rows, columns);
        EXPECT_EQ(rows, c.rows) << c.w << "x" << c.h;
        EXPECT_EQ(columns, c.columns) << c.w << "x" << c.h;
    }
}

TEST(BurstSpectrum, RimEntryWrapsByTrueModulo)
{
    // i - (Random(10) + n/2) x 2 can lie more than n below 0: adding n once would read before the
    // table.
    EXPECT_EQ(BurstEff::WrapEntry(-1, 360), 359);
    // One addition of 360 would leave -18; the second gives 342.
    EXPECT_EQ(BurstEff::WrapEntry(-378, 360), 342);
    EXPECT_EQ(BurstEff::WrapEntry(-720, 360), 0);
    EXPECT_EQ(BurstEff::WrapEntry(365, 360), 5);
    EXPECT_EQ(BurstEff::WrapEntry(12, 360), 12);
}

TEST_F(BurstTest, AtMostOneBigBurstPerRun)
{
    auto burst = NewBurst();
    burst->BeginRun(true);
    int big = 0;
    // The parameters are drawn at random, so the loop needs enough draws for a big burst to turn
    // up once. It is placed as soon as it does, and the remaining draws have to come out ordinary.
    for (int i = 0; i < 200; ++i) {
        burst->SetParams('d', true);
        if (burst->Event.classByte1)
            ++big;
        // Placing a big burst forbids every further one.
        if (burst->Event.classByte1 && !burst->BigPlaced) {
            burst->Event.X = 80;
            burst->Event.Y = 60;
            burst->PlaceStep();
            EXPECT_TRUE(burst->BigPlaced);
        }
    }
    EXPECT_EQ(big, 1);
    burst->ReleaseBuffers();
}

TEST_F(BurstTest, RaysAccumulateAndStopWhenTheBurstDies)
{
    for (const int shape : {0, 1, 2, 3}) {
        auto burst = NewBurst();
        burst->BeginRun(true);
        Place(*burst, 80, 60, 120, 90, shape, 4);
        ASSERT_EQ(burst->ShapeCount, 1);
        int32_t before = 0;
        // The count of ray cells may stand still from one frame to the next but must not fall, as
        // rays are added to and not taken back.
        for (int frame = 0; frame < 12; ++frame) {
            burst->AnimateStep();
            const int32_t now = RayCells(burst->Shapes[0]);
            EXPECT_GE(now, before) << "shape " << shape;
            before = now;
        }
        EXPECT_GT(before, 0) << "shape " << shape;
        // A dead burst keeps its rays and no longer grows.
        burst->Run->events[0].Strength = 0.4f;
        // A copy, since the step below works on the same vector and a reference would compare it
        // with itself.
        const std::vector<float> tips = burst->Shapes[0].tip;
        EXPECT_TRUE(burst->AnimateStep());
        EXPECT_EQ(burst->Run->events[0].Strength, 0.0f);
        EXPECT_EQ(burst->Shapes[0].tip, tips);
        burst->ReleaseBuffers();
    }
}

TEST_F(BurstTest, DrawsOnlyInsideItsEllipseAndOverWhatIsThere)
{
    auto burst = NewBurst();
    burst->BeginRun(true);
    // Width 80 and height 60 around (60,50) give columns 20 to 99 and rows 20 to 79. The test
    // checks this box, not the curve of the ellipse.
    Place(*burst, 60, 50, 80, 60, 0, 4);
    TDib before;
    before.CopyFrom(work());
    for (int i = 0; i < 8; ++i)
        burst->AnimateStep();
    int changed = 0;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const bool inside = x >= 20 && x < 100 && y >= 20 && y < 80;
            const bool same = std::memcmp(work().Row(y) + 3 * x, before.Row(y) + 3 * x, 3) == 0;
            if (!inside) {
                EXPECT_TRUE(same) << x << "," << y;
            }
            changed += same ? 0 : 1;
        }
    EXPECT_GT(changed, 0);
    // The work image is never restored: a pixel painted over stays painted after the snapshot
    // changes.
    effect_test::FillFlat(snapshot(), 1, 2, 3);
    TDib drawn;
    drawn.CopyFrom(work());
    burst->AnimateStep();
    // Row 0 lies above the burst's box, so it could change here only if the frame were restored
    // from the new snapshot.
    EXPECT_EQ(std::memcmp(work().Row(0), drawn.Row(0), 3 * kW), 0);
    burst->ReleaseBuffers();
}

// A burst drawn straight from the sample's formulas, one sample at a time with the library's
// arc tangent, over the burst's box (inside the picture here).
void ReferenceBurst(const BurstShape& s, const TSubSamples& sub, bool quality, TDib& work)
{
    const int32_t left = s.x - s.W / 2, top = s.y - s.H / 2;
    const TDib& image = *s.image;
    for (int32_t y = top; y < top + s.H; ++y)
        for (int32_t x = left; x < left + s.W; ++x) {
            uint8_t* p = work.Row(y) + 3 * x;
            // The pixel already in work is the answer for a sample that misses the burst. Where
            // sub-samples are averaged, the burst's edge thus mixes with what was painted before.
            const TColour own{p[0], p[1], p[2]};
            const TColour out = displaced::AverageSubSamples(sub, quality, [&](float ox, float oy) {
                const float dx = float(x - left) + ox - float(s.W / 2);
                // Rows count downward, so the difference is turned round to make dy point up, as
                // the angle formulas expect.
                const float dy = float(s.H / 2) - float(y - top) - oy;
                const float rho = float(std::sqrt(double(dx * dx + dy * dy)));
                const float c = rho > 0.0f ? dx / rho : 0.0f;
                // At the exact centre there is no direction; straight up is taken, which agrees
                // with the angle chosen below when dx and dy are both zero.
                const float sn = rho > 0.0f ? dy / rho : 1.0f;
                // Turns the ellipse into a circle measured along its long axis. For a wide burst
                // with oneMinusE2 of 0.25, a point 40 to the right keeps r = 40, and a point 20
                // above the centre gets 40 as well, so one comparison with Rb covers the whole
                // rim.
                const float stretch = s.wide ? s.oneMinusE2 * c * c + sn * sn : s.oneMinusE2 * sn * sn + c * c;
                const float r = rho * float(std::sqrt(double(stretch))) * s.invRootOneMinusE2;
                if (!(r < s.Rb))
                    return own;
                float theta = float(std::atan2(double(dy), double(dx)));
                if (dx == 0.0f)
                    theta = dy >= 0.0f ? kHalfPi : 3.0f * kHalfPi;
                else if (theta < 0.0f)
                    theta += kTwoPi;
                const int32_t iu = std::clamp(int32_t(std::floor(r * float(s.R) / s.Rb + 0.5f)), 0, s.R - 1);
                // Rounds to the nearest column and clamps at the end instead of wrapping. With 180
                // columns, 359.5 degrees gives 179.75, which rounds to 180 and becomes 179, not 0.
                const int32_t iv = std::clamp(int32_t(std::floor(theta * float(s.C) / kTwoPi + 0.5f)), 0, s.C - 1);
                const float T = s.tip[s.Cell(iu, iv)];
                if (!(T > 0.01f))
                    return own;
                // The tip value is in the circle's units; rho / r takes it back to picture
                // distance along the same direction. The zero check covers the centre.
                const float src = r > 0.0f ? T * rho / r : 0.0f;
                const float sx = src * c + float(image.width) / 2.0f;
                const float sy = float(image.height) / 2.0f - src * sn;
                const int32_t ix = std::clamp(int32_t(std::floor(sx)), 0, image.width - 1);
                const int32_t iy = std::clamp(int32_t(std::floor(sy + 0.5f)), 0, image.height - 1);
                // In the last column the fraction is dropped, so the right-hand neighbour is not
                // read past the row's end. The next line does the same for the last row.
                const float fx = ix < image.width - 1 ? sx - std::floor(sx) : 0.0f;
                const float fy = iy < image.height - 1 ? sy - std::floor(sy) : 0.0f;
                const uint8_t* r0 = image.Row(iy) + 3 * ix;
                const uint8_t* r1 = image.Row(fy != 0.0f ? iy + 1 : iy) + 3 * ix;
                const int32_t step = fx != 0.0f ? 3 : 0;
                const float bright = s.brightness[s.Cell(iu, iv)];
                TColour colour;
                for (int ch = 0; ch < 3; ++ch) {
                    const float v = float(r0[ch]) * (1.0f - fx) * (1.0f - fy) + float(r0[ch + step]) * fx * (1.0f - fy) +
                                    float(r1[ch]) * (1.0f - fx) * fy + float(r1[ch + step]) * fx * fy;
                    // Cuts to a whole number before dimming and again after it. Changing either
                    // cut would shift some bytes by one and break the exact comparison.
                    colour[ch] = bright < 1.0f ? int32_t(float(int32_t(v)) * bright) : int32_t(v);
                }
                return colour;
            });
            for (int ch = 0; ch < 3; ++ch)
                p[ch] = uint8_t(std::clamp(out[ch], 0, 255));
        }
}

// Wide and tall bursts of two shapes, plain and at quality: the render gives the bytes of the
// formulas taken sample by sample.
TEST_F(BurstTest, DrawsTheBytesOfTheSampleFormulas)
{
    const TSubSamples sub{engine.ctx->subX.data(), engine.ctx->subY.data(), engine.ctx->recip.data(),
                          engine.ctx->colourThreshold};
    for (const int shape : {0, 2})
        for (const uint8_t quality : {uint8_t(0), uint8_t(1)}) {
            // Bursts paint over whatever is in work, so each case has to start from the snapshot
            // again.
            work().CopyFrom(snapshot());
            auto burst = NewBurst();
            burst->CurQuality = quality;
            burst->BeginRun(true);
            // An odd-sized wide burst and, after it, an odd-sized tall one that overlaps it: both
            // branches of the ellipse formula are used, and the second reads pixels the first has
            // just painted.
            Place(*burst, 70, 60, 131, 97, shape, 4);
            Place(*burst, 110, 55, 41, 87, 3, 0);
            for (int i = 0; i < 4; ++i)
                burst->AnimateStep();
            // Saved after four frames and before the fifth. The reference draws on top of it with
            // the rays as the fifth step leaves them, so copying later or drawing earlier would
            // compare different states.
            TDib before;
            before.CopyFrom(work());
            burst->AnimateStep();
            // In placing order, because a later burst keeps or averages the pixels an earlier one
            // left.
            for (int32_t i = 0; i < burst->ShapeCount; ++i)
                ReferenceBurst(burst->Shapes[size_t(i)], sub, quality != 0, before);
            int32_t wrong = 0;
            for (int y = 0; y < kH; ++y)
                wrong += std::memcmp(work().Row(y), before.Row(y), 3 * kW) != 0 ? 1 : 0;
            EXPECT_EQ(wrong, 0) << shape << "/" << int(quality);
            burst->ReleaseBuffers();
        }
}

TEST_F(BurstTest, SameBytesWithOneAndManyThreads)
{
    for (const uint8_t quality : {uint8_t(1), uint8_t(0)})
        for (const int shape : {0, 2}) {
            for (const uint8_t mode : {uint8_t(0), uint8_t(4)}) {
                work().CopyFrom(snapshot());
                // Builds and releases a whole burst run per call, so that growth and drawing are
                // both repeated for each thread setting and no ray state carries over.
                auto make = [&] {
                    auto burst = NewBurst();
                    burst->CurQuality = quality;
                    burst->BeginRun(true);
                    Place(*burst, 70, 60, 150, 110, shape, mode);
                    Place(*burst, 100, 40, 60, 50, 3, 4);
                    for (int i = 0; i < 6; ++i)
                        burst->AnimateStep();
                    burst->ReleaseBuffers();
                };
                EXPECT_TRUE(effect_test::SameWithOneAndManyThreads(work(), make))
                    << shape << "/" << int(mode) << "/" << int(quality);
            }
        }
}

TEST_F(BurstTest, ReplayGivesTheLiveRunsFinalFrame)
{
    // Preset 2 draws random numbers, so a fixed seed keeps the test the same from one execution to
    // the next.
    SeedRandom(7);
    auto live = NewBurst();
    live->PresetRun = true;
    live->Preset = 2;
    while (!live->StepRun()) {
    }
    live->SetQuality(false, 1, 1);
    // The pointer is taken before the release and used after it, so this relies on the record
    // outliving the run's buffers.
    const TEffRunRec* record = live->Run;
    ASSERT_NE(record, nullptr);
    live->ReleaseBuffers();
    TDib liveFrame;
    liveFrame.CopyFrom(work());
    EXPECT_FALSE(SamePixels(liveFrame, snapshot()));

    // The replay paints onto work like a live run, so it must start from the same clean picture to
    // reach the same final frame.
    work().CopyFrom(snapshot());
    auto replay = NewBurst();
    replay->ReplayRecord(record);
    EXPECT_TRUE(SamePixels(liveFrame, work()));
}

TEST_F(BurstTest, PresetPatternsPlaceTheirBursts)
{
    struct Case {
        int32_t preset, events;
    };
    for (const Case c : {Case{1, 1}, Case{2, 9}, Case{3, 16}}) {
        auto burst = NewBurst();
        burst->PresetRun = true;
        burst->Preset = c.preset;
        burst->DrawingOn = false;  // the pattern does not depend on what is drawn
        int guard = 0;
        // The guard ends the loop after 1000 steps if a preset does not finish; the event count is
        // then checked on what has been placed.
        while (!burst->StepRun() && ++guard < 1000) {
        }
        ASSERT_NE(burst->Run, nullptr);
        EXPECT_EQ(burst->Run->count, c.events) << "preset " << c.preset;
        if (c.preset == 1) {
            // The single burst of preset 1 has to be the big one.
            EXPECT_EQ(burst->Run->events[0].classByte1, 1);
        }
        burst->ReleaseBuffers();
    }
}

}  // namespace
