/*
 * Checks the Tint stroke against a second, slower calculation and against hand-worked values. The
 * first tests pin the small helpers (tone curve, wave, offset rounding), because the reference
 * renderer further down calls those same helpers and could not reveal an error in them. The
 * reference takes its working values from a tool that has already stroked, draws the frame again
 * from the snapshot, and the result is compared with the canvas byte by byte. The fixture builds
 * prepared tools for the remaining tests, which cover channel mixing, the faded edge, thread
 * counts, whole-tile centring and a snapshot of the wrong size.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <memory>
#include <tuple>

#include "../tools/tool_fixture.h"
#include "engine/noise.h"
#include "kernel_threads.h"
#include "kernels/figure_maps.h"
#include "kernels/radial_maps.h"
#include "kernels/warp_sampler.h"
#include "platform/math_consts.h"
#include "tools/tint_tool.h"

namespace {

using quoril_test::ExpectSameBytesOnAnyThreads;
using quoril_test::ToolCanvas;

TEST(TintTone, CurvesByTheSteps)
{
    const TTintTone zero = TTintTone::ForSteps(0);
    EXPECT_EQ(zero.Apply(203), 0);  // 53 - c is negative
    EXPECT_EQ(zero.Apply(202), 0);
    EXPECT_EQ(zero.Apply(0), 202);
    EXPECT_EQ(zero.Apply(-40), 202);  // clamped before the curve
    EXPECT_EQ(TTintTone::ForSteps(9).Apply(0), 202);  // 7 and above work as 0

    struct Case {
        int steps, in, out;
    };
    const Case cases[] = {{1, 200, 55}, {1, 100, 100}, {2, 200, 134}, {2, 50, 0},  {3, 200, 134},
                          {3, 100, 89}, {4, 100, 30},  {4, 200, 0},   {5, 200, 73}, {5, 100, 28},
                          {6, 77, 77}};
    for (const Case& c : cases)
        EXPECT_EQ(TTintTone::ForSteps(c.steps).Apply(c.in), c.out) << c.steps << " " << c.in;
}

TEST(TintTone, WrapFoldsOnceBy255)
{
    const TTintTone wrap = TTintTone::ForSteps(1);
    ASSERT_TRUE(wrap.wrap);
    EXPECT_EQ(wrap.Fold(-10), 245);
    // The period is 255, not 256: 300 - 255 = 45, where a plain cast to a byte would give 44.
    EXPECT_EQ(wrap.Fold(300), 45);
    EXPECT_EQ(wrap.Fold(-300), -45);  // still negative: it enters the curve as it is
    EXPECT_EQ(wrap.Apply(-300), 0);   // c <= 127 keeps -45, clamped
    EXPECT_EQ(TTintTone::ForSteps(2).Fold(300), 255);  // without wrap: clamped
}

TEST(TintTone, InfinitePeriodsGiveTheLowestWave)
{
    const float inf = std::numeric_limits<float>::infinity();
    // Draw meets this case when the pattern scale d is 0: the band width divided by it is infinite
    // and the inverse is 0. The wave must then be exactly -1 and not a NaN.
    EXPECT_EQ(TintWave(37.0f, inf, 0.0f), -1.0f);
    // The third argument is the reciprocal of the second. A band of 10 is the distance from the
    // bottom of the wave to its top, so a full cycle takes 20.
    EXPECT_FLOAT_EQ(TintWave(5.0f, 10.0f, 0.1f), 0.0f);    // half way up
    EXPECT_FLOAT_EQ(TintWave(15.0f, 10.0f, 0.1f), 0.0f);   // half way down
    EXPECT_FLOAT_EQ(TintWave(10.0f, 10.0f, 0.1f), 1.0f);   // the top
    // Halves round away from zero on both sides, so equal positive and negative offsets stay
    // symmetrical.
    EXPECT_EQ(RoundOffset(2.5f), 3);
    EXPECT_EQ(RoundOffset(-2.5f), -3);
    // Converting a NaN or an infinity to an integer is undefined in C++, so these inputs need
    // fixed results. The bound of a million also leaves room to add a channel value without
    // overflow.
    EXPECT_EQ(RoundOffset(std::numeric_limits<float>::quiet_NaN()), 0);
    EXPECT_EQ(RoundOffset(-std::numeric_limits<float>::infinity()), -1000000);
}


// Tint straight from its formulas, one pixel at a time with the library's sine, cosine and
// square root, from the tool's working values: the frame a stroke of `t` draws over the
// snapshot. The wave, the rounding of the offsets and the tone curves are the helpers pinned
// by the tests above.
namespace tint_formulas {

constexpr float kTwoPiF = 6.2831855f;

// Columns run from left up to but not including end, rows from top up to but not including endY.
// The origin serves the noise pattern of variant 3 only; the other patterns measure from the
// tool's centre.
struct TFrame {
    int32_t left, end, top, endY;
    int32_t halfW, halfH;
    float originX, originY;
    bool fade;
};

// The square about the centre within the clip, or the whole tile with its centre taken.
TFrame FrameOf(TintTool& t, const TCanvasGeom& g, const TDib& work)
{
    TFrame f{};
    if (t.prms.flagA != 0) {
        f = {g.tileLeft, g.tileEndX, g.tileTop, g.tileEndY, g.tileWidth / 2, g.tileHeight / 2,
             float(g.tileLeft), float(g.tileTop), false};
        // This writes to the tool itself, and Draw reads the centre only after this call. Halves
        // are whole numbers: a tile 140 wide starting at 0 gives centre 70.
        t.centreX = g.tileLeft + f.halfW;
        t.centreY = g.tileTop + f.halfH;
    } else {
        const int32_t size = t.prms.size;
        // Only the edges are clipped. The origin stays at centre - size, so a square cut off by
        // the clip shows the same part of the pattern as an uncut one. With centre 60 and size 40
        // the columns are 20 to 99.
        f = {std::max(t.centreX - size, g.clipLeft), std::min(t.centreX + size, g.clipEndX),
             std::max(t.centreY - size, g.clipTop),  std::min(t.centreY + size, g.clipEndY),
             size, size, float(t.centreX - size), float(t.centreY - size), t.plain != 0};
    }
    // Draw indexes the rows directly with these bounds, so they must also lie within the bitmap,
    // whatever the clip says.
    f.left = std::max(f.left, 0);
    f.end = std::min(f.end, work.width);
    f.top = std::max(f.top, 0);
    f.endY = std::min(f.endY, work.height);
    return f;
}

// sin^2 of a distance into the fade band.
float FadeOf(float distance)
{
    // Scales the band of 25 pixels to a quarter turn: distance 0 gives 0, 12.5 gives 0.5 and 25
    // gives 1, so the fade meets the unfaded inside without a step.
    const float y = float(kHalfPiD / 25.0);
    const float s = float(std::sin(double(distance * y)));
    return s * s;
}

// Call it after the tool's own stroke, since it reads the shifts, band widths, levels and centre
// as the stroke left them.
void Draw(TintTool& t, const TDib& snap, const TCanvasGeom& g, TDib& work)
{
    // The copy comes first because it also gives an empty `work` its size, which FrameOf reads.
    // Drawing in place is then possible, as a pixel depends on its own three bytes and on no
    // neighbour.
    work.CopyFrom(snap);
    const TFrame f = FrameOf(t, g, work);
    if (f.left >= f.end || f.top >= f.endY)
        return;
    const int16_t v = t.tintVariant;
    const float t1 = t.shifts[0], t2 = t.shifts[1], t3 = t.shifts[2], t4 = t.shifts[3];

    // Centre offsets: shared by 0.4 for variants 0 and 3 only.
    float ox = t1 * float(f.halfW), oy = t2 * float(f.halfH);
    if (v == 0 || v == 3) {
        ox *= 0.4f;
        oy *= 0.4f;
    }
    const float a0 = v == 3 ? t.weight2 + 1.0f + 0.66f : t.weight2 + 1.0f;
    // Pattern scale: variant 1 and every variant not named take 2.5.
    const float grow = t.weight1 + 1.0f;
    float d = grow * (1.0f - t3) * 2.5f, d2 = 0.0f;
    if (v == 0)
        d = grow * (1.0f - t3) * 1.8f;
    else if (v == 2)
        d = std::max(0.01f, grow * (1.0f - t3) * 2.5f);
    else if (v == 3) {
        // The floor keeps the scale above zero even when t3 is 1. The second scale has no floor:
        // at t4 = 1 it is 0 and the noise no longer changes from row to row.
        d = std::max(0.01f, grow * (1.0f - t3) * 3.0f);
        d2 = grow * (1.0f - t4) * 3.0f;
    }
    float period[3], inverse[3];
    for (int c = 0; c < 3; ++c) {
        period[c] = t.bandWidths[c] / d;
        inverse[c] = 1.0f / period[c];
    }
    // The shifts are fractions of a turn here. Both phases enter the lattice, variants 1 and 2 use
    // only the second, and variant 3 uses neither.
    const float p3 = t3 * kTwoPiF, p4 = t4 * kTwoPiF;
    const TTintTone tone = TTintTone::ForSteps(t.steps);
    const float cx = float(t.centreX), cy = float(t.centreY);
    const int32_t size = t.prms.size;

    for (int32_t row = f.top; row < f.endY; ++row) {
        float fy = 1.0f;
        bool rowFades = false;
        if (f.fade) {
            // Distance to the nearer horizontal edge. The square is half open, so its first row
            // has distance 0 and its last row has distance 1: only the first is left entirely
            // unchanged.
            const float ey = float(size - std::abs(t.centreY - row));
            if (ey < 25.0f) {
                fy = FadeOf(ey);
                rowFades = true;
            }
        }
        for (int32_t col = f.left; col < f.end; ++col) {
            uint8_t* px = work.Row(row) + 3 * col;
            // Pixels are stored blue, green, red, while the arrays here run red, green, blue. The
            // copy also keeps the original values for the mix and the blend below.
            const int32_t own[3] = {px[2], px[1], px[0]};
            float ff = 1.0f;
            bool fades = false;
            if (f.fade) {
                const float ex = float(size - std::abs(col - t.centreX));
                fades = ex < 25.0f || rowFades;
                // Near a corner the two fades multiply, so 0.5 across and 0.5 down leave 0.25.
                ff = ex < 25.0f ? FadeOf(ex) * fy : fy;
            }
            // The fade acts twice: it shrinks the offset here, and below it blends the finished
            // colour with the pixel's own.
            const float a = a0 * ff;

            float q[3];
            if (v == 3) {
                const float dx3 = float(col) - f.originX - ox;
                // Rows count downwards here but upwards in dy below, so adding oy moves the noise
                // the same way that subtracting it moves the other patterns.
                const float dy3 = float(row) - f.originY + oy;
                for (int c = 0; c < 3; ++c) {
                    // Each channel starts from a fresh state. The channels share the permutation
                    // bytes and the turn, and differ in band width and level.
                    TNoiseState n;
                    n.turned = 1;
                    n.gradCos = float(std::cos(double(t.hueRad)));
                    n.gradSin = -float(std::sin(double(t.hueRad)));
                    n.derivatives = 0;
                    n.permX = t.bandBytes[0];
                    n.permY = t.bandBytes[2];
                    n.x = dx3 * (d / t.bandWidths[c]);
                    n.y = dy3 * (d2 / t.bandWidths[c]);
                    SimplexNoise2D(n);
                    q[c] = n.value * 1.5f * t.levels[c] * a;
                }
            } else {
                const float dx = float(col) - cx - ox;
                const float dy = cy - float(row) - oy;
                const float theta = PolarAngle(dx, dy);
                float ac[3];
                for (int c = 0; c < 3; ++c) {
                    ac[c] = theta - t.hueAngles[c];
                    // The angle is multiplied by whole numbers before the sine, so adding a full
                    // turn changes only the rounding. That still matters when results are compared
                    // byte for byte.
                    if (ac[c] < 0.0f)
                        ac[c] += kTwoPiF;
                }
                if (v == 1) {
                    const float r = float(std::sqrt(double(dx * dx + dy * dy)));
                    // The term repeats 2, 3 and 4 times around the centre for red, green and blue,
                    // and red takes the cosine where the others take the sine.
                    const float gc[3] = {float(std::cos(double(2.0f * ac[0] + p4))),
                                         float(std::sin(double(3.0f * ac[1] + p4))),
                                         float(std::sin(double(4.0f * ac[2] + p4)))};
                    for (int c = 0; c < 3; ++c)
                        q[c] = (TintWave(r, period[c], inverse[c]) + gc[c]) * a * t.levels[c];
                } else if (v == 2) {
                    // The larger of the two distances gives straight-sided rings instead of
                    // circles. In a square stroke the ratio is 1 and the rings are square.
                    const float r = std::max(std::fabs(dx), std::fabs(dy) * (float(f.halfH) / float(f.halfW)));
                    const float k[3] = {4.0f, 3.0f, 2.0f};
                    for (int c = 0; c < 3; ++c)
                        q[c] = (TintWave(r, period[c], inverse[c]) + float(std::sin(double(k[c] * ac[c] + p4)))) *
                               a * t.levels[c];
                } else {  // the lattice: variant 0 and 4 and above
                    const float r = float(std::sqrt(double(dx * dx + dy * dy)));
                    for (int c = 0; c < 3; ++c) {
                        // These are distances from two lines through the centre. The lines cross
                        // at right angles when both phases are equal; different phases skew the
                        // lattice.
                        const float u = std::fabs(float(std::cos(double(ac[c] + p3))) * r);
                        const float w = std::fabs(float(std::sin(double(ac[c] + p4))) * r);
                        q[c] = (TintWave(u, period[c], inverse[c]) + TintWave(w, period[c], inverse[c])) * a *
                               t.levels[c];
                    }
                }
            }

            int32_t out[3];
            for (int c = 0; c < 3; ++c) {
                // The two other channels are found by stepping around the array, and their mean
                // drops the fraction: 255 and 0 give 127.
                const int32_t base = tone.mix ? (own[(c + 1) % 3] + own[(c + 2) % 3]) / 2 : own[c];
                // The offset is rounded before the tone curve, and the blend comes after it, so a
                // fading pixel mixes its own colour with a finished tone.
                out[c] = tone.Apply(base + RoundOffset(q[c]));
                if (fades)
                    out[c] = std::clamp(int32_t(float(out[c]) * ff + float(own[c]) * (1.0f - ff)), 0, 255);
            }
            px[0] = uint8_t(out[2]);
            px[1] = uint8_t(out[1]);
            px[2] = uint8_t(out[0]);
        }
    }
}

}  // namespace tint_formulas

class TintKernel : public ToolCanvas {
protected:
    // Builds a tool whose square covers columns 20 to 99 and rows 5 to 84. The same weight goes
    // into three parameter bytes.
    std::unique_ptr<TintTool> MakeTool(int16_t variant, int16_t steps, uint8_t weight)
    {
        auto t = std::make_unique<TintTool>(engine.get(), nullptr, nullptr, TintTool::kTypeCode);
        TToolPrms& p = t->prms;
        p.x = 60;
        p.y = 45;
        p.size = 40;
        p.size2 = 30;
        p.strength = 20;
        p.variant = variant;
        p.option = steps;
        p.byteE = p.byteF = p.byteG = weight;
        p.valueH = 30;
        p.valueI = 120;
        p.valueJ = 240;
        p.valueK = 12;
        p.valueL = 17;
        p.valueM = 23;
        t->quality = 1;
        // Derives the working values from the parameters, so a test that changes `prms` afterwards
        // has to call it again before the stroke.
        t->PrepareStroke();
        return t;
    }
};

TEST_F(TintKernel, MixWithoutOffsetsTakesTheMeanOfTheOtherChannels)
{
    // The picture is pure red, as the values are given in blue, green, red order. With the offsets
    // at 0, red becomes (0 + 0) / 2 and the others (255 + 0) / 2.
    MakePicture(120, 90, [](int32_t, int32_t) { return std::tuple<int, int, int>{0, 0, 255}; });
    auto t = MakeTool(1, 6, 0);
    ASSERT_TRUE(t->StrokeTo(60, 45));
    const uint8_t* p = WorkAt(60, 45);
    EXPECT_EQ(p[2], 0);    // red
    EXPECT_EQ(p[1], 127);  // green
    EXPECT_EQ(p[0], 127);  // blue
    // The square begins at column 60 - 40 = 20, so 19 is the nearest column that must stay as it
    // was.
    EXPECT_EQ(WorkAt(19, 45)[2], 255);  // outside the square
    EXPECT_EQ(t->renderedQuality, 0);   // Tint has no quality render
}

TEST_F(TintKernel, TheFadedEdgeKeepsItsColour)
{
    MakeGradient(120, 90);
    auto t = MakeTool(2, 0, 40);
    t->prms.byteC = 1;
    t->PrepareStroke();
    // A nonzero `plain` is what turns the fade on in FrameOf, despite its name.
    ASSERT_EQ(t->plain, 1);
    ASSERT_TRUE(t->StrokeTo(60, 45));
    for (int32_t y = 5; y < 85; ++y)
        for (int c = 0; c < 3; ++c)
            ASSERT_EQ(WorkAt(20, y)[c], SnapAt(20, y)[c]) << y;  // the first column: Ff = 0
    EXPECT_GT(ChangedPixels(), 2000);
}

TEST_F(TintKernel, EveryPatternDrawsTheSameBytesOnAnyNumberOfThreads)
{
    MakeGradient(140, 100);
    for (int16_t variant = 0; variant <= 4; ++variant)
        for (uint8_t whole : {0, 1}) {
            SCOPED_TRACE(testing::Message() << variant << " " << int(whole));
            // Each call builds its own tool, so no stroke state carries over between runs. The
            // returned bitmap belongs to the canvas and outlives that tool.
            ExpectSameBytesOnAnyThreads([&]() -> const TDib& {
                auto t = MakeTool(variant, int16_t(variant + 1), 50);
                t->prms.flagA = whole;
                t->prms.byteC = 1;
                t->PrepareStroke();
                EXPECT_TRUE(t->StrokeTo(60, 45));
                return *engine->canvas->work;
            });
            EXPECT_GT(ChangedPixels(), 1000);
        }
}

// The kernel takes the sines and cosines of a row together; its bytes are those of the formulas
// taken pixel by pixel, for every pattern, in a square (plain and faded, inside the picture and
// clipped at its corner) and over the whole tile.
TEST_F(TintKernel, EveryPatternGivesTheBytesOfItsFormulas)
{
    MakeGradient(210, 100);
    struct Case {
        int16_t variant;
        uint8_t whole;
        uint8_t faded;
        int32_t x, y;
    };
    // Variants 4 and above come from stored Sequons, scripts and the option block: the lattice
    // drawn with the rings' centre and scale.
    for (const Case c : {Case{0, 0, 0, 60, 45}, Case{1, 0, 0, 60, 45}, Case{2, 0, 0, 60, 45}, Case{3, 0, 0, 60, 45},
                         Case{4, 0, 0, 60, 45}, Case{6, 0, 0, 60, 45}, Case{0, 0, 1, 150, 50}, Case{1, 0, 1, 20, 90},
                         Case{2, 0, 1, 5, 5}, Case{3, 0, 1, 150, 50}, Case{5, 0, 1, 20, 90}, Case{0, 1, 0, 60, 45},
                         Case{1, 1, 0, 60, 45}, Case{2, 1, 1, 60, 45}, Case{3, 1, 0, 60, 45}, Case{4, 1, 0, 60, 45}}) {
        SCOPED_TRACE(testing::Message() << "variant " << c.variant << " whole " << int(c.whole) << " faded "
                                        << int(c.faded) << " at " << c.x << "," << c.y);
        // Steps run from 2 to 8 with the variant: variant 4 gets the channel mix of 6, and variant
        // 6 gets 8, which works as 0.
        auto t = MakeTool(c.variant, int16_t(c.variant + 2), 50);
        t->prms.x = int16_t(c.x);
        t->prms.y = int16_t(c.y);
        t->prms.flagA = c.whole;
        t->prms.byteC = c.faded;
        const int8_t shifts[4] = {12, -25, 31, -17};  // phases t3 and t4 apart, the centre off
        // The shifts are written into the parameter block as signed bytes, and must be in place
        // before PrepareStroke reads them.
        std::memcpy(t->prms.As<TTintPrms>().shifts, shifts, sizeof(shifts));
        t->PrepareStroke();
        ASSERT_TRUE(t->StrokeTo(c.x, c.y));
        // With equal phases, a kernel that took one for the other would still match, so the
        // comparison needs them to differ.
        ASSERT_NE(t->shifts[2], t->shifts[3]);
        TDib want;
        tint_formulas::Draw(*t, *engine->canvas->snapshot, *t->Geom(), want);
        const TDib& got = *engine->canvas->work;
        // Compares only the pixel bytes of each row, so padding at row ends cannot cause a
        // mismatch.
        for (int32_t y = 0; y < got.height; ++y)
            ASSERT_EQ(std::memcmp(got.Row(y), want.Row(y), size_t(got.width) * 3), 0) << "row " << y;
        // Guards against a stroke that draws nothing, where both pictures would equal the snapshot
        // and agree.
        EXPECT_GT(ChangedPixels(), 500);
    }
}

TEST_F(TintKernel, WholePictureModeCentresOnTheTile)
{
    MakeGradient(140, 100);
    auto t = MakeTool(0, 1, 50);
    t->prms.flagA = 1;
    t->PrepareStroke();
    // The stroke point is far from the middle on purpose: the centre must come from the tile, 140
    // / 2 and 100 / 2.
    ASSERT_TRUE(t->StrokeTo(10, 10));
    EXPECT_EQ(t->centreX, 70);
    EXPECT_EQ(t->centreY, 50);
}

TEST_F(TintKernel, ASnapshotOfAnotherSizeNeverReplacesTheFrame)
{
    MakeGradient(120, 90);
    auto t = MakeTool(1, 1, 50);
    ASSERT_TRUE(t->StrokeTo(60, 45));
    engine->canvas->snapshot = std::make_unique<TDib>();
    ASSERT_TRUE(engine->canvas->snapshot->Create(50, 40, 0, 0));
    // A marker value: if it is still 7 after the call, the refused render has not recorded a
    // quality either.
    t->renderedQuality = 7;
    t->ApplyWarp();  // as a quality render would
    EXPECT_EQ(engine->canvas->work->width, 120);
    EXPECT_EQ(engine->canvas->work->height, 90);
    EXPECT_EQ(t->renderedQuality, 7);
}

}  // namespace
