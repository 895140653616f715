#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <tuple>

#include "../tools/tool_fixture.h"
#include "kernel_threads.h"
#include "kernels/figure_maps.h"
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
