// The Drop effect: its damped height field, the disturbance of a drop, the refraction, the
// quality re-render and the replay of a recorded run.
#include "effects/drop_eff.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "effect_fixture.h"
#include "engine/class_blocks.h"
#include "platform/parallel_rows.h"
#include "engine/history.h"
#include "sequons/sequon_library.h"

namespace {

using effect_test::EffectFixture;
using effect_test::SamePixels;

constexpr int kW = 48;
constexpr int kH = 36;

class DropTest : public EffectFixture {
protected:
    void SetUp() override { MakeFrame(kW, kH); }

    std::unique_ptr<DropEff> NewDrop() { return std::make_unique<DropEff>(&engine, nullptr, nullptr); }

    std::span<uint8_t> Block() { return engine.ClassBlockBytes(ClassBlockIndexOfCode(DropEff::kTypeCode)); }

    // Opens a run and makes the buffers with a drop that disturbs nothing.
    static void OpenQuietRun(DropEff& drop)
    {
        drop.BeginRun(true);
        drop.Event = TEffEvent{};
        drop.Event.Kind = 'd';
        drop.Event.X = 10;
        drop.Event.Y = 10;
        drop.Event.Size = 1;
        drop.PlaceStep();
        ASSERT_TRUE(drop.BufReady);
    }

    static void PlaceDrop(DropEff& drop, int x, int y, int radius, int amp, int shape)
    {
        drop.Event = TEffEvent{};
        drop.Event.Kind = 'd';
        drop.Event.X = int16_t(x);
        drop.Event.Y = int16_t(y);
        drop.Event.Size = int16_t(radius);
        DropEff::SetShape(drop.Event, int16_t(shape));
        DropEff::SetAmplitude(drop.Event, int16_t(amp));
        drop.PlaceStep();
    }

    static int32_t* Heights(DropEff& drop) { return drop.CurInt; }

    // The highlight on or off, with fixed channel weights.
    static void SetHighlight(DropEff& drop, bool on, int16_t blue, int16_t green, int16_t red)
    {
        drop.Prms.ColourOn = on;
        drop.Prms.ColourMode = 0;
        drop.Prms.Colour[0] = blue;
        drop.Prms.Colour[1] = green;
        drop.Prms.Colour[2] = red;
    }
};

TEST_F(DropTest, DefaultSpeedDampsEachStepByOne256th)
{
    auto drop = NewDrop();
    OpenQuietRun(*drop);
    EXPECT_EQ(drop->Prms.Speed, 8);
    EXPECT_EQ(drop->ShiftCount(), 8);
    EXPECT_EQ(drop->Divisor, 256.0f);

    // The buffer that becomes current at the next step holds -1024 two steps back; all
    // neighbours are flat, so the new height is 1024 less its 1/256.
    const int cell = 20 * kW + 20;
    drop->PrevInt[cell] = -1024;
    drop->HeightsWritten();
    drop->AnimateStep();
    EXPECT_EQ(drop->CurInt[cell], 1024 - 4);
    EXPECT_EQ(drop->Prms.Frame, 1);
}

TEST_F(DropTest, FloatStepDampsTheSameWay)
{
    auto drop = NewDrop();
    drop->SetQuality(true, 1, 0);  // quality frames from now on: float buffers
    OpenQuietRun(*drop);
    ASSERT_NE(drop->PrevFloat, nullptr);
    const int cell = 20 * kW + 20;
    drop->PrevFloat[cell] = -1024.0f;
    drop->HeightsWritten();
    drop->AnimateStep();
    EXPECT_FLOAT_EQ(drop->CurFloat[cell], 1020.0f);
    EXPECT_EQ(drop->LastQuality, 2);
}

TEST_F(DropTest, ShiftCountStaysWithinTheWidthOfAnInteger)
{
    auto drop = NewDrop();
    struct Case {
        int16_t blockSpeed;
        int expectedShift;
    };
    for (const Case c : {Case{4, 8}, Case{12, 0}, Case{20, 0}, Case{-19, 31}, Case{-30000, 31}}) {
        std::memcpy(Block().data() + 24, &c.blockSpeed, sizeof c.blockSpeed);
        drop->BeginRun(true);
        EXPECT_EQ(drop->ShiftCount(), c.expectedShift) << c.blockSpeed;
        EXPECT_EQ(drop->Divisor, std::ldexp(1.0f, c.expectedShift)) << c.blockSpeed;
        drop->ReleaseBuffers();
    }
}

TEST_F(DropTest, RadiusOneDisturbsNothingAndTheFirstRowAndColumnStayFlat)
{
    auto drop = NewDrop();
    OpenQuietRun(*drop);
    // The distance test is strict, and the ring profiles vanish at their centre.
    PlaceDrop(*drop, 20, 20, 1, 444, 0);
    PlaceDrop(*drop, 25, 20, 1, -444, 1);
    PlaceDrop(*drop, 30, 20, 1, 444, 2);
    PlaceDrop(*drop, 5, 5, 0, 444, 0);  // a radius of 0 counts as 1
    EXPECT_TRUE(std::all_of(drop->CurInt, drop->CurInt + kW * kH, [](int32_t h) { return h == 0; }));

    PlaceDrop(*drop, 0, 0, 6, 444, 3);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(drop->CurInt[i], 0) << i;       // row 0
        EXPECT_EQ(drop->CurInt[i * kW], 0) << i;  // column 0
    }
    EXPECT_NE(drop->CurInt[1 * kW + 1], 0);
    // The dome: sqrt(r^2 - d2) times a twelfth of the amplitude.
    EXPECT_EQ(drop->CurInt[1 * kW + 1], int32_t(float(std::sqrt(double(36 - 2))) * 37.0f));
}

TEST_F(DropTest, NegativeSlopeShiftsArithmeticallyByOnePixel)
{
    auto drop = NewDrop();
    OpenQuietRun(*drop);
    drop->Prms.ColourOn = 0;
    const int x = 20;
    const int y = 15;
    // Slope -1 at (x, y): h(x - 1, y - 1) = 0, h(x, y - 1) = 1. -1 >> 3 is -1, so the pixel
    // shows its right-hand neighbour; the +1 slope next to it shifts by 0.
    drop->CurInt[(y - 1) * kW + x] = 1;
    drop->HeightsWritten();
    drop->RenderFrame();
    EXPECT_EQ(std::memcmp(work().Row(y) + 3 * x, snapshot().Row(y) + 3 * (x + 1), 3), 0);
    EXPECT_EQ(std::memcmp(work().Row(y) + 3 * (x + 1), snapshot().Row(y) + 3 * (x + 1), 3), 0);
    EXPECT_EQ(drop->LastQuality, 0);
}

TEST_F(DropTest, FlatFrameLeavesTheSnapshotAndReportsIdleWithoutEndingTheRun)
{
    auto drop = NewDrop();
    drop->PresetRun = false;
    OpenQuietRun(*drop);
    drop->EndFrame = 3;
    EXPECT_TRUE(drop->AnimateStep());
    EXPECT_TRUE(SamePixels(work(), snapshot()));
    EXPECT_EQ(drop->Prms.Frame, 1);
    EXPECT_EQ(drop->Run->prms.Frame, 1);
}

TEST_F(DropTest, FrameSizeChangeRemakesTheBuffersAndLosesTheHeights)
{
    auto drop = NewDrop();
    OpenQuietRun(*drop);
    PlaceDrop(*drop, 20, 20, 8, 444, 0);
    ASSERT_TRUE(std::any_of(drop->CurInt, drop->CurInt + kW * kH, [](int32_t h) { return h != 0; }));
    MakeFrame(30, 20);
    PlaceDrop(*drop, 2, 2, 1, 444, 0);
    EXPECT_EQ(drop->BufW, 30);
    EXPECT_EQ(drop->BufH, 20);
    EXPECT_TRUE(std::all_of(drop->CurInt, drop->CurInt + 30 * 20, [](int32_t h) { return h == 0; }));
}

TEST_F(DropTest, QualityRenderConvertsIntegerHeightsToFloat)
{
    auto drop = NewDrop();
    OpenQuietRun(*drop);
    PlaceDrop(*drop, 24, 18, 10, 444, 0);
    for (int i = 0; i < 5; ++i)
        drop->AnimateStep();
    const std::vector<int32_t> a(drop->HeightA.get(), drop->HeightA.get() + kW * kH);
    const std::vector<int32_t> b(drop->HeightB.get(), drop->HeightB.get() + kW * kH);
    const int16_t frame = drop->Prms.Frame;

    ASSERT_TRUE(drop->SetQuality(false, 1, 1));
    ASSERT_NE(drop->HeightFA, nullptr);
    for (int i = 0; i < kW * kH; ++i) {
        ASSERT_EQ(drop->HeightFA[i], float(a[size_t(i)])) << i;
        ASSERT_EQ(drop->HeightFB[i], float(b[size_t(i)])) << i;
    }
    EXPECT_EQ(drop->LastQuality, 2);
    EXPECT_EQ(drop->CurQuality, 0);
    EXPECT_FALSE(drop->FloatMode);
    EXPECT_EQ(drop->Prms.Frame, frame);
    EXPECT_FALSE(SamePixels(work(), snapshot()));
    // The integer run goes on from its own heights.
    EXPECT_TRUE(std::equal(a.begin(), a.end(), drop->HeightA.get()));
    drop->AnimateStep();
    EXPECT_EQ(drop->Prms.Frame, frame + 1);
}

TEST_F(DropTest, QualityRenderInTheModeInUseKeepsTheHeights)
{
    auto drop = NewDrop();
    OpenQuietRun(*drop);
    PlaceDrop(*drop, 24, 18, 10, 444, 0);
    drop->AnimateStep();
    TDib shown;
    shown.CopyFrom(work());
    const std::vector<int32_t> a(drop->HeightA.get(), drop->HeightA.get() + kW * kH);
    ASSERT_TRUE(drop->SetQuality(false, 0, 1));
    EXPECT_TRUE(std::equal(a.begin(), a.end(), drop->HeightA.get()));
    EXPECT_TRUE(SamePixels(work(), shown));
}

TEST_F(DropTest, PresetRunLastsItsDrawnNumberOfFrames)
{
    auto drop = NewDrop();
    ScriptRandom({});
    drop->ChoosePreset(3, false, 0, 0, 0);
    ASSERT_NE(drop->Run, nullptr);
    EXPECT_EQ(drop->Preset, 3);
    EXPECT_GE(drop->EndFrame, 161);
    EXPECT_LE(drop->EndFrame, 281);
    int calls = 1;  // ChoosePreset played the first frame
    while (!drop->StepRun())
        ++calls;
    EXPECT_EQ(calls + 1, drop->EndFrame);
    EXPECT_GT(drop->Run->count, 1);
    EXPECT_EQ(drop->Run->events[0].Kind, 'd');
}

TEST_F(DropTest, ConvergingPresetPlacesFourCornersAndItsSeries)
{
    Block()[28] = 0;  // the block's own event fields instead of random ones
    auto drop = NewDrop();
    drop->ChoosePreset(1, false, 0, 0, 0);
    ASSERT_NE(drop->Run, nullptr);
    ASSERT_EQ(drop->Run->count, 4);
    const int ox = kW / 5;
    const int oy = kH / 5;
    EXPECT_EQ(drop->Run->events[0].X, ox);
    EXPECT_EQ(drop->Run->events[0].Y, oy);
    EXPECT_EQ(drop->Run->events[1].X, kW - ox);
    EXPECT_EQ(drop->Run->events[1].Y, kH - oy);
    EXPECT_EQ(drop->Event.Kind, 'p');
    EXPECT_EQ(drop->NextFrame, 11);
    // The block's fields: "d" radius 66, amplitude 444, shape 0.
    EXPECT_EQ(drop->Run->events[0].Size, 66);
    EXPECT_EQ(DropEff::AmplitudeOf(drop->Run->events[0]), 444);
}

TEST_F(DropTest, ReplayRecordRedrawsTheLastFrameOfTheRun)
{
    auto drop = NewDrop();
    drop->Prms.ColourOn = 0;
    drop->ChoosePreset(3, false, 0, 0, 0);
    for (int i = 0; i < 20; ++i)
        drop->StepRun();
    TDib last;
    last.CopyFrom(work());
    const TEffRunRec recorded(*drop->Run);
    drop->ReleaseBuffers();
    const int32_t before = canvas().Geom().HistoryCount();

    work().CopyFrom(snapshot());
    auto replay = NewDrop();
    replay->Quality[1] = 0;  // replay in the run's own integer mode
    replay->ReplayRecord(&recorded);
    EXPECT_TRUE(SamePixels(work(), last));
    EXPECT_EQ(replay->Run, nullptr);
    EXPECT_EQ(replay->HeightA, nullptr);
    ASSERT_EQ(canvas().Geom().HistoryCount(), before + 1);
    const auto* copy = static_cast<const TEffRunRec*>(canvas().Geom().HistoryAt(before));
    EXPECT_EQ(copy->count, recorded.count);
    EXPECT_EQ(copy->prms.Frame, recorded.prms.Frame);
}

TEST_F(DropTest, ReplayStopsAtTheEngineStopFlag)
{
    auto drop = NewDrop();
    drop->ChoosePreset(3, false, 0, 0, 0);
    for (int i = 0; i < 10; ++i)
        drop->StepRun();
    const TEffRunRec recorded(*drop->Run);
    drop->ReleaseBuffers();
    work().CopyFrom(snapshot());
    engine.stopFlag = 1;
    auto replay = NewDrop();
    replay->ReplayRecord(&recorded);
    engine.stopFlag = 0;
    EXPECT_TRUE(SamePixels(work(), snapshot()));
    EXPECT_EQ(replay->Run, nullptr);
}

TEST_F(DropTest, ConstructorSeedsAnOlderLibraryRow)
{
    TSeqLibrary* library = SequonLibraryOf(engine);
    const int row = engine.CodeIndex(DropEff::kTypeCode);
    ASSERT_NE(library, nullptr);
    ASSERT_GE(row, 0);
    library->Row(row).initialised = 0;
    auto drop = NewDrop();
    const TSeqLibRow& seeded = library->Row(row);
    EXPECT_EQ(seeded.initialised, 1);
    const uint8_t expected[6] = {1, 10, 10, 10, 10, 11};
    EXPECT_EQ(std::memcmp(seeded.presetBytes, expected, 6), 0);
    EXPECT_TRUE(library->IndexDirty());
    EXPECT_EQ(drop->CodeIndex, row);
    EXPECT_EQ(drop->Quality[0], 0);
    EXPECT_EQ(drop->Quality[1], 1);
    EXPECT_EQ(drop->Quality[3], 1);
}

TEST_F(DropTest, ExtremeHeightsStayDefined)
{
    auto drop = NewDrop();
    OpenQuietRun(*drop);
    drop->Prms.ColourOn = 1;
    drop->Prms.Colour[0] = 3;
    for (int i = 0; i < kW * kH; i += 7) {
        drop->CurInt[i] = (i & 8) ? INT32_MAX : INT32_MIN;
        drop->PrevInt[i] = (i & 16) ? INT32_MIN : INT32_MAX;
    }
    drop->HeightsWritten();
    PlaceDrop(*drop, 20, 15, 30, -32768, 3);
    for (int i = 0; i < 4; ++i)
        drop->AnimateStep();
    ASSERT_TRUE(drop->SetQuality(false, 1, 1));

    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    for (int i = 0; i < kW * kH; i += 5) {
        drop->HeightFA[i] = (i & 8) ? nan : inf;
        drop->HeightFB[i] = (i & 16) ? -inf : 3.0e38f;
    }
    drop->HeightsWritten();
    drop->RenderFine();
    drop->SetQuality(true, 1, 0);
    drop->AnimateStep();
    ASSERT_TRUE(drop->SetQuality(false, 0, 1));  // floats back to integers

    // Heights that are no number become flat; endless ones saturate.
    for (int i = 0; i < kW * kH; ++i) {
        drop->HeightFA[i] = (i % 3 == 0) ? nan : (i % 3 == 1) ? inf : -inf;
        drop->HeightFB[i] = (i % 2 == 0) ? 3.0e38f : -2.5f;
    }
    ASSERT_TRUE(drop->SetQuality(false, 0, 1));
    for (int i = 0; i < kW * kH; ++i) {
        const int32_t a = (i % 3 == 0) ? 0 : (i % 3 == 1) ? INT32_MAX : INT32_MIN;
        ASSERT_EQ(drop->HeightA[i], a) << i;
        ASSERT_EQ(drop->HeightB[i], (i % 2 == 0) ? INT32_MAX : -3) << i;  // halves away from zero
    }
    EXPECT_EQ(work().width, kW);
    EXPECT_EQ(work().height, kH);
}

TEST_F(DropTest, StartAtOpensARunAndPlacesOneEvent)
{
    auto drop = NewDrop();
    drop->StartAt(12, 9, 'p');
    ASSERT_NE(drop->Run, nullptr);
    ASSERT_EQ(drop->Run->count, 1);
    EXPECT_EQ(drop->Run->events[0].X, 12);
    EXPECT_EQ(drop->Run->events[0].Y, 9);
    EXPECT_EQ(drop->Run->events[0].Kind, 'p');
    EXPECT_EQ(drop->Prms.Frame, 1);
    EXPECT_EQ(drop->LastX, 12);
}

TEST_F(DropTest, ReusedObjectStartsItsNextFreeRunWithADrop)
{
    auto drop = NewDrop();
    drop->PresetRun = false;
    while (!drop->StepRun()) {
    }
    drop->ReleaseBuffers();
    EXPECT_FALSE(drop->StepRun());
    ASSERT_NE(drop->Run, nullptr);
    EXPECT_EQ(drop->Run->count, 1);
    EXPECT_EQ(drop->Run->prms.Frame, 1);
}

// A plain fused loop over the cells, as the height step and the refraction read per cell:
// the row-by-row render must give the same frames.
class FusedReference {
public:
    FusedReference(const DropEff& drop, bool useFloat)
        : w(drop.BufW), h(drop.BufH), useFloat(useFloat), flip(drop.Flip)
    {
        if (!useFloat) {
            ia.assign(drop.HeightA.get(), drop.HeightA.get() + w * h);
            ib.assign(drop.HeightB.get(), drop.HeightB.get() + w * h);
        } else {
            fa.assign(drop.HeightFA.get(), drop.HeightFA.get() + w * h);
            fb.assign(drop.HeightFB.get(), drop.HeightFB.get() + w * h);
        }
    }

    void Frame(const TDib& snap, TDib& out, const TSampleArea& a, int shift, float divisor,
               const int16_t colour[3], bool colourOn)
    {
        out.CopyFrom(snap);
        flip ^= 1;
        const float inv = 1.0f / divisor;
        for (int y = a.firstRow; y <= a.lastRow; ++y) {
            for (int x = a.firstCol; x <= a.lastCol; ++x) {
                auto at = [&](int cx, int cy) {
                    return std::clamp(cy, 0, h - 1) * w + std::clamp(cx, 0, w - 1);
                };
                const int xm = std::max(x - 1, 0);
                const int ym = std::max(y - 1, 0);
                TColour value;
                bool write = false;
                if (useFloat) {
                    std::vector<float>& cur = flip ? fb : fa;
                    const std::vector<float>& prev = flip ? fa : fb;
                    const float sum = prev[at(x - 1, y - 1)] + prev[at(x, y - 1)] + prev[at(x + 1, y - 1)] +
                                      prev[at(x - 1, y)] + prev[at(x + 1, y)] + prev[at(x - 1, y + 1)] +
                                      prev[at(x, y + 1)] + prev[at(x + 1, y + 1)];
                    const float n = float(double(sum) * 0.25 - double(cur[at(x, y)]));
                    cur[at(x, y)] = n - n * inv;
                    const float gx = cur[at(xm, ym)] - cur[at(x, ym)];
                    const float gy = cur[at(xm, ym)] - cur[at(xm, y)];
                    if (gx != 0.0f || gy != 0.0f) {
                        value = displaced::SampleDisplaced(snap, float(x) - gx * 0.125f,
                                                           float(ym) - gy * 0.125f, a);
                        if (colourOn)
                            for (int c = 0; c < 3; ++c)
                                value[c] += colour[c] * int32_t(0.5f * 1.0f * (gx - gy));
                        write = true;
                    }
                } else {
                    std::vector<int32_t>& cur = flip ? ib : ia;
                    const std::vector<int32_t>& prev = flip ? ia : ib;
                    const int32_t sum = prev[at(x - 1, y - 1)] + prev[at(x, y - 1)] + prev[at(x + 1, y - 1)] +
                                        prev[at(x - 1, y)] + prev[at(x + 1, y)] + prev[at(x - 1, y + 1)] +
                                        prev[at(x, y + 1)] + prev[at(x + 1, y + 1)];
                    const int32_t n = (sum >> 2) - cur[at(x, y)];
                    cur[at(x, y)] = n - (n >> shift);
                    const int32_t gx = cur[at(xm, ym)] - cur[at(x, ym)];
                    const int32_t gy = cur[at(xm, ym)] - cur[at(xm, y)];
                    if (gx != 0 || gy != 0) {
                        const int64_t sx = gx ? displaced::PlaceCoordInt(x - (gx >> 3), a.edgeX, a.mirrorX, a.firstCol, a.lastCol) : x;
                        const int64_t sy = gy ? displaced::PlaceCoordInt(y - (gy >> 3), a.edgeY, a.mirrorY, a.firstRow, a.lastRow) : y;
                        value = displaced::PixelAt(snap, int(sx), int(sy));
                        if (colourOn)
                            for (int c = 0; c < 3; ++c)
                                value[c] += colour[c] * int32_t(0.5f * 1.0f * float(gx - gy));
                        write = sx != x || sy != y || colourOn;
                    }
                }
                if (write) {
                    displaced::ClampColour(value);
                    for (int c = 0; c < 3; ++c)
                        out.Row(y)[3 * x + c] = uint8_t(value[c]);
                }
            }
        }
    }

    int w, h;
    bool useFloat;
    int flip;
    std::vector<int32_t> ia, ib;
    std::vector<float> fa, fb;
};

class DropFusedTest : public DropTest, public ::testing::WithParamInterface<std::tuple<bool, bool, uint8_t>> {
protected:
    // The area the drop's frames sample: the clip rectangle, its mirror spans, the drop's edge
    // options and the background.
    TSampleArea AreaOf(const DropEff& drop)
    {
        const TCanvasGeom& g = canvas().Geom();
        TSampleArea a;
        a.firstCol = g.clipLeft;
        a.lastCol = g.clipLastX;
        a.firstRow = g.clipTop;
        a.lastRow = g.clipLastY;
        a.mirrorX = {g.spanLeft, g.spanLastX, g.spanWidth, g.spanF[0], g.spanF[1]};
        a.mirrorY = {g.spanTop, g.spanLastY, g.spanHeight, g.spanF[2], g.spanF[3]};
        a.edgeX = drop.EdgeX;
        a.edgeY = drop.EdgeY;
        a.background[0] = engine.ctx->bgBlue;
        a.background[1] = engine.ctx->bgGreen;
        a.background[2] = engine.ctx->bgRed;
        return a;
    }
};

TEST_P(DropFusedTest, RowByRowFramesEqualTheFusedLoop)
{
    const auto [useFloat, colourOn, effectsArea] = GetParam();
    // A picture that leaves margins, so that clip, fold and clamp all take part.
    MakeFrame(kW, kH, 4, 3, 38, 29, effectsArea);
    auto drop = NewDrop();
    if (useFloat)
        drop->SetQuality(true, 1, 0);
    OpenQuietRun(*drop);
    SetHighlight(*drop, colourOn, 1, 2, 3);
    PlaceDrop(*drop, 12, 10, 9, 900, 0);
    PlaceDrop(*drop, 30, 25, 14, -700, 3);
    PlaceDrop(*drop, 40, 5, 6, 500, 2);

    FusedReference reference(*drop, useFloat);
    TDib expected;
    const TSampleArea area = AreaOf(*drop);
    for (int frame = 0; frame < 12; ++frame) {
        drop->AnimateStep();
        reference.Frame(snapshot(), expected, area, drop->ShiftCount(), drop->Divisor,
                        drop->Prms.Colour, colourOn);
        ASSERT_TRUE(SamePixels(work(), expected)) << "frame " << frame;
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, DropFusedTest,
                         ::testing::Combine(::testing::Bool(), ::testing::Bool(),
                                            ::testing::Values(uint8_t(0), uint8_t(1))));

// Small drops in a wide frame leave still water around their rings for many frames: the step and
// the refraction visit only the columns near moving water, and must still give the frames of the
// plain loop over every cell. Drops land at the clip edges, beside and inside earlier rings, and
// with -0 heights in the float field, which count as moving.
TEST_P(DropFusedTest, StillWaterAroundSmallDropsEqualsTheFusedLoop)
{
    const auto [useFloat, colourOn, effectsArea] = GetParam();
    constexpr int kWideW = 150;
    constexpr int kWideH = 90;
    MakeFrame(kWideW, kWideH, 9, 5, 130, 80, effectsArea);
    auto drop = NewDrop();
    if (useFloat)
        drop->SetQuality(true, 1, 0);
    OpenQuietRun(*drop);
    SetHighlight(*drop, colourOn, 2, -1, 3);
    if (useFloat) {
        drop->CurFloat[40 * kWideW + 120] = -0.0f;
        drop->PrevFloat[60 * kWideW + 20] = -0.0f;
        drop->HeightsWritten();
    }

    const TCanvasGeom& g = canvas().Geom();
    const TSampleArea area = AreaOf(*drop);

    struct Placed {
        int frame, x, y, radius, amp, shape;
    };
    const Placed drops[] = {
        {0, 75, 45, 6, 2000, 0},                          // alone in the middle
        {0, g.clipLeft + 2, g.clipTop + 3, 5, -900, 3},   // at the first clip corner
        {4, g.clipLastX - 1, 30, 4, 1500, 2},             // at the last clip column
        {9, 80, 47, 3, -3000, 1},                         // inside the first ring
        {15, 20, g.clipLastY - 2, 7, 800, 3},             // at the last clip row
        {22, 130, 10, 5, 30000, 0},                       // steep, far from the rest
    };
    FusedReference reference(*drop, useFloat);
    TDib expected;
    for (int frame = 0; frame < 40; ++frame) {
        bool placed = false;
        for (const Placed& p : drops)
            if (p.frame == frame) {
                PlaceDrop(*drop, p.x, p.y, p.radius, p.amp, p.shape);
                placed = true;
            }
        if (placed)
            reference = FusedReference(*drop, useFloat);
        drop->AnimateStep();
        reference.Frame(snapshot(), expected, area, drop->ShiftCount(), drop->Divisor, drop->Prms.Colour,
                        colourOn);
        ASSERT_TRUE(SamePixels(work(), expected)) << "frame " << frame;
    }
}

// Each band copies its own rows back before it redraws them. Mid-run the snapshot is repainted
// (the boxes the last frame named no longer tell what differs, and the whole picture comes back)
// and the work picture is scribbled over where the frames never draw: every frame still equals
// the plain loop from a whole copy of the snapshot.
TEST_P(DropFusedTest, BandsRestoreTheirRowsWhenTheSnapshotChangesMidRun)
{
    const auto [useFloat, colourOn, effectsArea] = GetParam();
    constexpr int kTallW = 40;
    constexpr int kTallH = 75;  // five bands of rows, the last one short
    MakeFrame(kTallW, kTallH, 3, 2, 35, 70, effectsArea);
    auto drop = NewDrop();
    if (useFloat)
        drop->SetQuality(true, 1, 0);
    OpenQuietRun(*drop);
    SetHighlight(*drop, colourOn, 3, 1, -2);
    PlaceDrop(*drop, 20, 15, 8, 1200, 0);
    PlaceDrop(*drop, 12, 55, 6, -900, 3);

    FusedReference reference(*drop, useFloat);
    TDib expected;
    const TSampleArea area = AreaOf(*drop);
    for (int frame = 0; frame < 16; ++frame) {
        if (frame == 6) {
            TDib& snap = *canvas().snapshot;
            for (int64_t i = 0; i < snap.ByteSize(); ++i)
                snap.pixels[i] = uint8_t(i * 5 + 77);
            canvas().SnapshotChanged();
        }
        if (frame == 10) {
            // Still water far from the drops: only a whole copy puts these pixels back.
            for (int y = 0; y < kTallH; ++y)
                std::memset(work().Row(y), 0xEE, 3 * 4);
            canvas().SnapshotChanged();
        }
        drop->AnimateStep();
        reference.Frame(snapshot(), expected, area, drop->ShiftCount(), drop->Divisor, drop->Prms.Colour,
                        colourOn);
        ASSERT_TRUE(SamePixels(work(), expected)) << "frame " << frame;
    }
}

// Heights step and rows refract on every core: a preset run gives the same frames, integer and
// float, with one thread and with many.
TEST_F(DropTest, OneThreadAndManyGiveTheSameFrames)
{
    auto play = [&](int32_t threads, bool fine) {
        platform::TRowThreadLimit limit(threads);
        effect_test::FillPattern(work());
        effect_test::FillPattern(*canvas().snapshot);
        SeedRandom(99);
        auto drop = NewDrop();
        if (fine)
            drop->SetQuality(true, 1, 0);  // every frame in the float mode
        drop->ChoosePreset(3, false, 0, 0, 0);
        std::vector<uint8_t> frames;
        for (int i = 0; i < 12; ++i) {
            drop->StepRun();
            frames.insert(frames.end(), work().pixels, work().pixels + work().ByteSize());
        }
        if (fine) {
            drop->SetQuality(true, 1, 1);
            frames.insert(frames.end(), work().pixels, work().pixels + work().ByteSize());
        }
        return frames;
    };
    for (bool fine : {false, true})
        EXPECT_TRUE(play(1, fine) == play(8, fine)) << fine;
}

// The step and refraction in lanes (four or sixteen columns at a time) take the decisions of the
// one-by-one ones: frames of water with still rows, moderate heights, heights too steep for a
// lane and heights beyond the lane bound, with and without the highlight, in a full frame and in
// one with mirrored margins.
TEST_F(DropTest, LanesGiveTheFramesOfOneByOne)
{
    constexpr int kWideW = 203;
    constexpr int kWideH = 41;
    auto play = [&](int32_t lanes, bool colourOn, bool margins) {
        if (margins) {
            MakeFrame(kWideW, kWideH, 17, 6, 150, 30);
            canvas().Geom().mirrorMarginsActive = 1;
        } else {
            MakeFrame(kWideW, kWideH);
        }
        auto drop = NewDrop();
        drop->Lanes = lanes;
        OpenQuietRun(*drop);
        SetHighlight(*drop, colourOn, 3, -2, 1);
        uint32_t seed = 12345;
        auto next = [&seed] {
            seed = seed * 1664525u + 1013904223u;
            return seed >> 8;
        };
        for (int y = 0; y < kWideH; ++y) {
            if (y % 9 == 4)
                continue;  // a still row
            for (int x = 0; x < kWideW; ++x) {
                const uint32_t pick = next() % 100;
                const int32_t sign = (next() & 1) ? 1 : -1;
                const int32_t height = pick < 80   ? int32_t(next() % 300)
                                       : pick < 95 ? int32_t(next() % 40000)
                                                   : int32_t((1u << 28) + next() % (1u << 29));
                drop->CurInt[y * kWideW + x] = sign * height;
                drop->PrevInt[y * kWideW + x] = (pick % 3 == 0) ? 0 : -sign * (height / 2);
            }
        }
        drop->HeightsWritten();
        std::vector<uint8_t> frames;
        drop->RenderFrame();
        // The frames must really move, or the comparison shows nothing.
        EXPECT_FALSE(SamePixels(work(), snapshot()));
        for (int i = 0; i <= 6; ++i) {
            frames.insert(frames.end(), work().pixels, work().pixels + work().ByteSize());
            drop->AnimateStep();
        }
        return frames;
    };
    for (bool colourOn : {false, true})
        for (bool margins : {false, true}) {
            const std::vector<uint8_t> oneByOne = play(1, colourOn, margins);
            for (int32_t lanes : {4, 16})
                EXPECT_TRUE(play(lanes, colourOn, margins) == oneByOne) << lanes << colourOn << margins;
        }
}

// The last pixel of the picture's memory (the last column of the top row, rows being bottom-up)
// is read as three bytes and never four, whichever loop reads it.
TEST_F(DropTest, TheLastPixelInMemoryIsReadWithinThePicture)
{
    constexpr int kNarrowW = 64;  // rows without padding: the pixel ends the memory
    constexpr int kNarrowH = 8;
    for (int32_t lanes : {1, 4, 16}) {
        MakeFrame(kNarrowW, kNarrowH);
        ASSERT_EQ(snapshot().stride, 3 * kNarrowW);
        auto drop = NewDrop();
        drop->Lanes = lanes;
        OpenQuietRun(*drop);
        drop->Prms.ColourOn = 0;
        std::fill(drop->CurInt, drop->CurInt + kNarrowW * kNarrowH, 0);
        // Row 0 stands 8 above row 1 over the last sixteen columns: each pixel of row 1 there
        // moves one row up, the last one onto the last pixel of row 0.
        std::fill(drop->CurInt + kNarrowW - 16, drop->CurInt + kNarrowW, 8);
        drop->HeightsWritten();
        drop->RenderFrame();
        const uint8_t* last = snapshot().Row(0) + 3 * (kNarrowW - 1);
        ASSERT_EQ(last + 3, snapshot().pixels + snapshot().ByteSize());
        EXPECT_EQ(0, std::memcmp(work().Row(1) + 3 * (kNarrowW - 1), last, 3)) << lanes;
    }
}

}  // namespace

namespace {

// The window grows in the middle of a run: the frame and the work image take the new size while
// the snapshot still has the old one. The run must neither shrink the frame back nor stall.
TEST_F(DropTest, ARunAcrossAFrameSizeChangeEndsAndKeepsTheNewFrame)
{
    auto drop = NewDrop();
    bool done = false;
    for (int i = 0; i < 5 && !done; ++i)
        done = drop->StepRun();
    ASSERT_FALSE(done);
    ASSERT_NE(drop->Run, nullptr);

    const int grownW = kW + 16;
    const int grownH = kH + 8;
    engine.ctx->frameWidth = grownW;
    engine.ctx->frameHeight = grownH;
    canvas().work = std::make_unique<TDib>();
    ASSERT_TRUE(canvas().work->Create(grownW, grownH, 0, 0));
    effect_test::FillFlat(work(), 1, 2, 3);
    TCanvasGeom& g = canvas().Geom();
    g.picWidth = grownW;
    g.picHeight = grownH;
    g.picEndX = grownW;
    g.picEndY = grownH;
    canvas().RebuildGeometry();

    int steps = 0;
    done = false;
    while (!done && steps < 1000) {
        done = drop->StepRun();
        ++steps;
    }
    EXPECT_TRUE(done);
    EXPECT_EQ(steps, 1);
    EXPECT_TRUE(drop->CannotDraw);
    EXPECT_EQ(work().width, grownW);
    EXPECT_EQ(work().height, grownH);
    EXPECT_EQ(work().Row(grownH / 2)[3 * (grownW / 2)], 1);  // nothing of the old frame came back

    // Nor does the final render draw the old snapshot, or answer that it could.
    EXPECT_FALSE(drop->SetQuality(false, 1, 9));
    EXPECT_FALSE(drop->SetQuality(false, 1, 1));
    EXPECT_EQ(work().width, grownW);

    // The next run starts afresh once the snapshot has the frame size again.
    drop->ReleaseBuffers();
    EXPECT_FALSE(drop->CannotDraw);
    canvas().snapshot = std::make_unique<TDib>();
    ASSERT_TRUE(canvas().snapshot->CopyFrom(work()));
    EXPECT_FALSE(drop->StepRun());
    EXPECT_FALSE(drop->CannotDraw);
}

}  // namespace
