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
    EXPECT_EQ(wrap.Fold(300), 45);
    EXPECT_EQ(wrap.Fold(-300), -45);  // still negative: it enters the curve as it is
    EXPECT_EQ(wrap.Apply(-300), 0);   // c <= 127 keeps -45, clamped
    EXPECT_EQ(TTintTone::ForSteps(2).Fold(300), 255);  // without wrap: clamped
}

TEST(TintTone, InfinitePeriodsGiveTheLowestWave)
{
    const float inf = std::numeric_limits<float>::infinity();
    EXPECT_EQ(TintWave(37.0f, inf, 0.0f), -1.0f);
    EXPECT_FLOAT_EQ(TintWave(5.0f, 10.0f, 0.1f), 0.0f);    // half way up
    EXPECT_FLOAT_EQ(TintWave(15.0f, 10.0f, 0.1f), 0.0f);   // half way down
    EXPECT_FLOAT_EQ(TintWave(10.0f, 10.0f, 0.1f), 1.0f);   // the top
    EXPECT_EQ(RoundOffset(2.5f), 3);
    EXPECT_EQ(RoundOffset(-2.5f), -3);
    EXPECT_EQ(RoundOffset(std::numeric_limits<float>::quiet_NaN()), 0);
    EXPECT_EQ(RoundOffset(-std::numeric_limits<float>::infinity()), -1000000);
}


constexpr float kNoiseMargin = 0.66f;
constexpr float kNoiseCentreShare = 0.4f;
constexpr float kNoiseGain = 1.5f;

enum TTintPattern { kLattice, kRings, kSquares, kNoise };

TTintPattern PatternOf(int16_t variant)
{
    switch (variant) {
    case 1: return kRings;
    case 2: return kSquares;
    case 3: return kNoise;
    default: return kLattice;
    }
}

float FadeShare(float distance, float factor)
{
    const float s = float(std::sin(double(distance * factor)));
    return s * s;
}

// The kernel straight from its formulas, one pixel and one library call at a time: the frame a
// stroke of `t` draws over the snapshot.
void ReferenceTint(TintTool& t, const TDib& snap, const TCanvasGeom* geom, TDib& work)
{
    work.CopyFrom(snap);
    const TTintPattern pattern = PatternOf(t.tintVariant);
    const int32_t size = t.prms.size;
    TFootprint fp;
    int32_t halfW, halfH;
    float originX, originY;
    bool fade = false;
    if (t.prms.flagA != 0) {
        fp = {geom->tileLeft, geom->tileEndX, geom->tileTop, geom->tileEndY};
        halfW = geom->tileWidth / 2;
        halfH = geom->tileHeight / 2;
        t.centreX = geom->tileLeft + halfW;
        t.centreY = geom->tileTop + halfH;
        t.brushCx = float(t.centreX);
        t.brushCy = float(t.centreY);
        originX = float(geom->tileLeft);
        originY = float(geom->tileTop);
    } else {
        fp = ClipFootprint({t.centreX - size, t.centreX + size, t.centreY - size, t.centreY + size}, geom->clipLeft,
                           geom->clipEndX, geom->clipTop, geom->clipEndY);
        halfW = halfH = size;
        originX = float(t.centreX - size);
        originY = float(t.centreY - size);
        fade = t.plain != 0;
    }
    fp = ClipFootprint(fp, 0, work.width, 0, work.height);
    t.renderedQuality = 0;
    if (fp.left >= fp.end || fp.top >= fp.endY)
        return;

    float ox = t.shifts[0] * float(halfW);
    float oy = t.shifts[1] * float(halfH);
    if (pattern == kLattice || pattern == kNoise) {
        ox *= kNoiseCentreShare;
        oy *= kNoiseCentreShare;
    }
    const float base = pattern == kNoise ? t.weight2 + 1.0f + kNoiseMargin : t.weight2 + 1.0f;
    const float grow = t.weight1 + 1.0f;
    float scale, scaleY = 0.0f;
    switch (pattern) {
    case kLattice: scale = grow * (1.0f - t.shifts[2]) * 1.8f; break;
    case kSquares: scale = std::max(0.01f, grow * (1.0f - t.shifts[2]) * 2.5f); break;
    case kNoise:
        scale = std::max(0.01f, grow * (1.0f - t.shifts[2]) * 3.0f);
        scaleY = grow * (1.0f - t.shifts[3]) * 3.0f;
        break;
    default: scale = grow * (1.0f - t.shifts[2]) * 2.5f; break;
    }
    float period[3], invPeriod[3], noiseX[3], noiseY[3];
    for (int c = 0; c < 3; ++c) {
        period[c] = t.bandWidths[c] / scale;
        invPeriod[c] = 1.0f / period[c];
        noiseX[c] = scale / t.bandWidths[c];
        noiseY[c] = scaleY / t.bandWidths[c];
    }
    const float phase3 = t.shifts[2] * kTwoPi;
    const float phase4 = t.shifts[3] * kTwoPi;
    const TTintTone tone = TTintTone::ForSteps(t.steps);
    const float fadeFactor = float((kHalfPiD) / double(std::max<int16_t>(t.fadeWidth, 1)));
    const float fadeLimit = float(t.fadeWidth);
    TNoiseState noiseBase;
    noiseBase.turned = 1;
    noiseBase.gradCos = float(std::cos(double(t.hueRad)));
    noiseBase.gradSin = -float(std::sin(double(t.hueRad)));
    noiseBase.derivatives = 0;
    noiseBase.permX = t.bandBytes[0];
    noiseBase.permY = t.bandBytes[2];
    const float cx = float(t.centreX), cy = float(t.centreY);
    const int32_t midX = t.centreX, midY = t.centreY;
    const float squareAspect = float(halfH) / float(std::max(halfW, 1));

    {
        for (int32_t y = fp.top; y < fp.endY; ++y) {
            float rowShare = 1.0f;
            bool rowFades = false;
            if (fade) {
                const float ey = float(size - std::abs(midY - y));
                if (ey < fadeLimit) {
                    rowShare = FadeShare(ey, fadeFactor);
                    rowFades = true;
                }
            }
            uint8_t* row = work.Row(y);
            for (int32_t x = fp.left; x < fp.end; ++x) {
                uint8_t* px = row + int64_t(x) * 3;
                const int32_t own[3] = {px[2], px[1], px[0]};  // R, G, B
                float share = 1.0f;
                bool fades = false;
                if (fade) {
                    const float ex = float(size - std::abs(x - midX));
                    if (ex < fadeLimit) {
                        share = FadeShare(ex, fadeFactor) * rowShare;
                        fades = true;
                    } else {
                        share = rowShare;
                        fades = rowFades;
                    }
                }
                const float amplitude = base * share;

                float q[3];
                if (pattern == kNoise) {
                    const float dx3 = float(x) - originX - ox;
                    const float dy3 = float(y) - originY + oy;
                    for (int c = 0; c < 3; ++c) {
                        TNoiseState n = noiseBase;
                        n.x = dx3 * noiseX[c];
                        n.y = dy3 * noiseY[c];
                        SimplexNoise2D(n);
                        q[c] = n.value * kNoiseGain * t.levels[c] * amplitude;
                    }
                } else {
                    const float dx = float(x) - cx - ox;
                    const float dy = cy - float(y) - oy;
                    const float theta = PolarAngle(dx, dy);
                    float turn[3];
                    for (int c = 0; c < 3; ++c) {
                        turn[c] = theta - t.hueAngles[c];
                        if (turn[c] < 0.0f)
                            turn[c] += kTwoPi;
                    }
                    if (pattern == kSquares) {
                        const float r = std::max(std::fabs(dx), std::fabs(dy) * squareAspect);
                        constexpr float kTurns[3] = {4.0f, 3.0f, 2.0f};
                        for (int c = 0; c < 3; ++c)
                            q[c] = (TintWave(r, period[c], invPeriod[c]) +
                                    float(std::sin(double(kTurns[c] * turn[c] + phase4)))) *
                                   amplitude * t.levels[c];
                    } else {
                        const float r = float(std::sqrt(double(dx * dx + dy * dy)));
                        if (pattern == kRings) {
                            const float g[3] = {float(std::cos(double(2.0f * turn[0] + phase4))),
                                                float(std::sin(double(3.0f * turn[1] + phase4))),
                                                float(std::sin(double(4.0f * turn[2] + phase4)))};
                            for (int c = 0; c < 3; ++c)
                                q[c] = (TintWave(r, period[c], invPeriod[c]) + g[c]) * amplitude * t.levels[c];
                        } else {
                            for (int c = 0; c < 3; ++c) {
                                const float u = std::fabs(float(std::cos(double(turn[c] + phase3))) * r);
                                const float v = std::fabs(float(std::sin(double(turn[c] + phase4))) * r);
                                q[c] = (TintWave(u, period[c], invPeriod[c]) + TintWave(v, period[c], invPeriod[c])) *
                                       amplitude * t.levels[c];
                            }
                        }
                    }
                }

                int32_t out[3];
                for (int c = 0; c < 3; ++c) {
                    const int32_t from = tone.mix ? (own[(c + 1) % 3] + own[(c + 2) % 3]) / 2 : own[c];
                    out[c] = tone.Apply(from + RoundOffset(q[c]));
                    if (fades)
                        out[c] = ClampByte(int32_t(float(out[c]) * share + float(own[c]) * (1.0f - share)));
                }
                px[0] = uint8_t(out[2]);
                px[1] = uint8_t(out[1]);
                px[2] = uint8_t(out[0]);
            }
        }
    }
}

class TintKernel : public ToolCanvas {
protected:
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
        t->PrepareStroke();
        return t;
    }
};

TEST_F(TintKernel, MixWithoutOffsetsTakesTheMeanOfTheOtherChannels)
{
    MakePicture(120, 90, [](int32_t, int32_t) { return std::tuple<int, int, int>{0, 0, 255}; });
    auto t = MakeTool(1, 6, 0);
    ASSERT_TRUE(t->StrokeTo(60, 45));
    const uint8_t* p = WorkAt(60, 45);
    EXPECT_EQ(p[2], 0);    // red
    EXPECT_EQ(p[1], 127);  // green
    EXPECT_EQ(p[0], 127);  // blue
    EXPECT_EQ(WorkAt(19, 45)[2], 255);  // outside the square
    EXPECT_EQ(t->renderedQuality, 0);   // Tint has no quality render
}

TEST_F(TintKernel, TheFadedEdgeKeepsItsColour)
{
    MakeGradient(120, 90);
    auto t = MakeTool(2, 0, 40);
    t->prms.byteC = 1;
    t->PrepareStroke();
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
    for (const Case c : {Case{0, 0, 0, 60, 45}, Case{1, 0, 0, 60, 45}, Case{2, 0, 0, 60, 45}, Case{3, 0, 0, 60, 45},
                         Case{0, 0, 1, 150, 50}, Case{1, 0, 1, 20, 90}, Case{2, 0, 1, 5, 5}, Case{0, 1, 0, 60, 45},
                         Case{1, 1, 0, 60, 45}, Case{2, 1, 1, 60, 45}}) {
        SCOPED_TRACE(testing::Message() << "variant " << c.variant << " whole " << int(c.whole) << " faded "
                                        << int(c.faded) << " at " << c.x << "," << c.y);
        auto t = MakeTool(c.variant, int16_t(c.variant + 2), 50);
        t->prms.x = int16_t(c.x);
        t->prms.y = int16_t(c.y);
        t->prms.flagA = c.whole;
        t->prms.byteC = c.faded;
        const int8_t shifts[4] = {12, -25, 31, -17};  // phases t3 and t4 apart, the centre off
        std::memcpy(t->prms.As<TTintPrms>().shifts, shifts, sizeof(shifts));
        t->PrepareStroke();
        ASSERT_TRUE(t->StrokeTo(c.x, c.y));
        ASSERT_NE(t->shifts[2], t->shifts[3]);
        TDib want;
        ReferenceTint(*t, *engine->canvas->snapshot, t->Geom(), want);
        const TDib& got = *engine->canvas->work;
        for (int32_t y = 0; y < got.height; ++y)
            ASSERT_EQ(std::memcmp(got.Row(y), want.Row(y), size_t(got.width) * 3), 0) << "row " << y;
        EXPECT_GT(ChangedPixels(), 500);
    }
}

TEST_F(TintKernel, WholePictureModeCentresOnTheTile)
{
    MakeGradient(140, 100);
    auto t = MakeTool(0, 1, 50);
    t->prms.flagA = 1;
    t->PrepareStroke();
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
    t->renderedQuality = 7;
    t->ApplyWarp();  // as a quality render would
    EXPECT_EQ(engine->canvas->work->width, 120);
    EXPECT_EQ(engine->canvas->work->height, 90);
    EXPECT_EQ(t->renderedQuality, 7);
}

}  // namespace
