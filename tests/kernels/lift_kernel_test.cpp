#include <gtest/gtest.h>

#include <memory>
#include <tuple>
#include <utility>

#include "../tools/tool_fixture.h"
#include "engine/dib.h"
#include "kernel_threads.h"
#include "kernels/lift_lines.h"
#include "tools/lift_tool.h"

namespace {

using quoril_test::ToolCanvas;

std::unique_ptr<TDib> Grey(int32_t w, int32_t h, uint8_t level)
{
    auto d = std::make_unique<TDib>();
    EXPECT_TRUE(d->Create(w, h, 0, 0));
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < 3 * w; ++x)
            d->Row(y)[x] = level;
    return d;
}

int32_t Changed(const TDib& d, uint8_t level)
{
    int32_t n = 0;
    for (int32_t y = 0; y < d.height; ++y)
        for (int32_t x = 0; x < d.width; ++x)
            n += d.Row(y)[3 * x] != level ? 1 : 0;
    return n;
}

TEST(LiftLines, APlainStreakSetsFivePixelsAndEndsAtItsTarget)
{
    auto d = Grey(30, 30, 100);
    DrawLiftStreak(*d, {0, 30, 0, 30}, 10, 10, 15, 12, TColour{7, 8, 9}, false);
    EXPECT_EQ(Changed(*d, 100), 5);
    EXPECT_EQ(d->Row(12)[45], 7);
    EXPECT_EQ(d->Row(10)[30], 100);  // the start is not drawn
    EXPECT_EQ(d->Row(10)[33], 7);    // (11, 10)
    EXPECT_EQ(d->Row(11)[36], 7);    // (12, 11)
}

TEST(LiftLines, ASoftStreakEndsOnTheExactColour)
{
    auto d = Grey(30, 30, 100);
    DrawLiftStreak(*d, {0, 30, 0, 30}, 10, 10, 15, 12, TColour{7, 8, 9}, true);
    EXPECT_EQ(d->Row(12)[45], 7);
    EXPECT_EQ(d->Row(12)[46], 8);
    EXPECT_EQ(d->Row(10)[30], 100);
}

TEST(LiftLines, StreaksStayInsideTheClip)
{
    auto d = Grey(30, 30, 100);
    DrawLiftStreak(*d, {0, 12, 0, 30}, 10, 10, 25, 10, TColour{7, 8, 9}, false);
    EXPECT_EQ(Changed(*d, 100), 1);  // only (11, 10)
    DrawLiftStreak(*d, {0, 30, 0, 30}, 25, 25, 60, 40, TColour{7, 8, 9}, true);  // runs off the picture
}

TEST(LiftLines, CreasesDrawFromTheSecondEndPoint)
{
    auto d = Grey(20, 20, 100);
    DrawLiftCrease(*d, {0, 20, 0, 20}, 5, 5, 5, 5, false);
    EXPECT_EQ(Changed(*d, 100), 0);
    DrawLiftCrease(*d, {0, 20, 0, 20}, 5, 5, 9, 5, true);
    EXPECT_EQ(Changed(*d, 100), 4);
    EXPECT_EQ(d->Row(5)[15], 100);
    for (int32_t x = 6; x <= 9; ++x)
        EXPECT_EQ(d->Row(5)[3 * x], 0) << x;
}

TEST(LiftLines, ASoftWideCreaseKeeps0_2256OnTheLine)
{
    auto d = Grey(20, 20, 200);
    DrawLiftCrease(*d, {0, 20, 0, 20}, 2, 2, 12, 7, true);
    // (4, 3) lies on the line: 200 * 0.2256 = 45.12
    EXPECT_EQ(d->Row(3)[12], 45);
    EXPECT_EQ(d->Row(15)[15], 200);  // far from the segment
    auto thin = Grey(20, 20, 200);
    DrawLiftCrease(*thin, {0, 20, 0, 20}, 2, 2, 12, 7, false);
    EXPECT_EQ(thin->Row(7)[36], 0);  // the end point: acc = 0
}

class LiftKernel : public ToolCanvas {
protected:
    std::unique_ptr<LiftTool> MakeTool(int16_t variant, int16_t height, int16_t side)
    {
        auto t = std::make_unique<LiftTool>(engine.get(), nullptr, nullptr, LiftTool::kTypeCode);
        TToolPrms& p = t->prms;
        p.x = 40;
        p.y = 30;
        p.size = 60;
        p.size3 = 50;
        p.size2 = height;
        p.strength = side;
        p.variant = variant;
        t->quality = 0;
        t->PrepareStroke();
        t->lastX = 40;
        t->lastY = 30;
        return t;
    }
};

TEST_F(LiftKernel, OneGreyLevelMovesNothing)
{
    MakePicture(80, 60, [](int32_t, int32_t) { return std::tuple<int, int, int>{90, 90, 90}; });
    auto t = MakeTool(0, 100, 10);
    ASSERT_TRUE(t->StrokeTo(40, 30));
    EXPECT_EQ(ChangedPixels(), 0);
    EXPECT_EQ(t->blurredMin, t->blurredMax);
    t->renderedQuality = 0;
    t->quality = 1;
    t->DrawLift0();
    EXPECT_EQ(t->renderedQuality, 1);
}

// A rectangle wholly outside the clip draws nothing and is complete: the final render is not
// asked for again.
TEST_F(LiftKernel, ARectangleOutsideTheClipIsAFinishedRender)
{
    MakeGradient(80, 60);
    auto t = MakeTool(0, 40, 10);
    ASSERT_TRUE(t->StrokeTo(40, 30));
    for (const auto& [left, top] : {std::pair{200, 10}, std::pair{10, 200}, std::pair{-300, -300}}) {
        SCOPED_TRACE(testing::Message() << left << "," << top);
        t->rectLeft = left;
        t->rectTop = top;
        t->renderedQuality = 0;
        t->quality = 1;
        t->DrawLift0();
        EXPECT_EQ(t->renderedQuality, 1);
        EXPECT_EQ(ChangedPixels(), 0);
    }
}

TEST_F(LiftKernel, BrightPixelsStreakOutwards)
{
    MakePicture(80, 60, [](int32_t x, int32_t) { return std::tuple<int, int, int>{x < 60 ? 20 : 240, 20, 20}; });
    auto t = MakeTool(0, 40, 10);
    ASSERT_TRUE(t->StrokeTo(40, 30));
    EXPECT_GT(ChangedPixels(), 50);
    EXPECT_EQ(WorkAt(40, 30)[0], SnapAt(40, 30)[0]);  // the centre never moves
}

TEST_F(LiftKernel, BoxAndPyramidRenderersLeaveTheRenderedQuality)
{
    MakeGradient(80, 60);
    for (int16_t v = 1; v <= 4; ++v) {
        auto t = MakeTool(v, 100, 10);
        t->renderedQuality = 9;
        ASSERT_TRUE(t->StrokeTo(40, 30));
        EXPECT_EQ(t->renderedQuality, 9) << v;
        EXPECT_GT(ChangedPixels(), 100) << v;
    }
}

TEST_F(LiftKernel, ACellPushedRightShowsALeftWallAndTwoCreases)
{
    // One bright cell right of the centre in a dark picture.
    MakePicture(80, 60, [](int32_t x, int32_t y) {
        const bool bright = x >= 50 && x < 60 && y >= 25 && y < 35;
        return std::tuple<int, int, int>{bright ? 200 : 10, bright ? 200 : 10, bright ? 200 : 10};
    });
    auto t = MakeTool(1, 10, 10);  // cells from (10, 5); the bright one's centre (55, 30)
    ASSERT_TRUE(t->StrokeTo(40, 30));
    // The lid moved right: its rim is black and its inside brightened.
    int32_t lidLeft = -1;
    for (int32_t x = 51; x < 79 && lidLeft < 0; ++x)
        if (WorkAt(x, 30)[0] == 0)
            lidLeft = x;
    ASSERT_GT(lidLeft, 53);
    EXPECT_EQ(WorkAt(lidLeft + 3, 30)[0], 220);  // 200 * 1.1
    // Between the cell's left edge and the lid the wall in the x-wall shade (200 * 0.6).
    EXPECT_EQ(WorkAt(lidLeft - 1, 30)[0], 120);
    EXPECT_EQ(WorkAt(51, 30)[0], 120);
    EXPECT_EQ(WorkAt(lidLeft - 1, 34)[0], 120);  // no y wall: the lid did not move up or down
    // The creases along the wall's top and bottom sides.
    EXPECT_EQ(WorkAt(lidLeft - 1, 25)[0], 0);
    EXPECT_EQ(WorkAt(lidLeft - 1, 35)[0], 0);
}

TEST_F(LiftKernel, AnUnpushedPyramidGetsEightCreases)
{
    MakePicture(80, 60, [](int32_t, int32_t) { return std::tuple<int, int, int>{100, 100, 100}; });
    auto t = MakeTool(3, 40, 10);
    t->prms.size = 10;
    t->prms.size3 = 10;
    t->prms.flagA = 0;
    t->lastX = t->lastY = 35;
    ASSERT_TRUE(t->StrokeTo(35, 35));  // one cell 30..40, apex (35, 35)
    // The four edges and the four half diagonals are black.
    EXPECT_EQ(WorkAt(35, 30)[0], 0);
    EXPECT_EQ(WorkAt(30, 35)[0], 0);
    EXPECT_EQ(WorkAt(40, 35)[0], 0);
    EXPECT_EQ(WorkAt(35, 40)[0], 0);
    EXPECT_EQ(WorkAt(32, 32)[0], 0);
    EXPECT_EQ(WorkAt(38, 32)[0], 0);
    EXPECT_EQ(WorkAt(32, 38)[0], 0);
    EXPECT_EQ(WorkAt(38, 38)[0], 0);
    // Faces: top and bottom in the lid shade, left and right in the cell colour.
    EXPECT_EQ(WorkAt(35, 32)[0], 110);
    EXPECT_EQ(WorkAt(35, 38)[0], 110);
    EXPECT_EQ(WorkAt(32, 35)[0], 100);
}

TEST_F(LiftKernel, BrightnessPassIsTheSameOnAnyNumberOfThreads)
{
    MakeGradient(160, 120);
    for (int16_t v = 0; v <= 4; ++v)
        quoril_test::ExpectSameBytesOnAnyThreads([&]() -> const TDib& {
            auto t = MakeTool(v, 60, 8);
            t->prms.flagA = 1;
            t->quality = 1;
            EXPECT_TRUE(t->StrokeTo(40, 30));
            return *engine->canvas->work;
        });
}

// Far-pushed pyramids of small cells overlap their neighbours, and there are more of them than
// one batch of painted faces holds: the later pyramid and its creases still cover the earlier.
TEST_F(LiftKernel, OverlappingPyramidsAreTheSameOnAnyNumberOfThreads)
{
    MakePicture(230, 170, [](int32_t x, int32_t y) {
        return std::tuple<int, int, int>{(x * 7 + y) % 256, ((x ^ y) * 3) % 256, (y * 5 + x / 3) % 256};
    });
    for (int q : {0, 1})
        quoril_test::ExpectSameBytesOnAnyThreads([&]() -> const TDib& {
            auto t = MakeTool(4, 250, 3);
            t->prms.size = 180;
            t->prms.size3 = 140;
            t->quality = uint8_t(q);
            EXPECT_TRUE(t->StrokeTo(45, 25));
            EXPECT_GT(ChangedPixels(), 5000);
            return *engine->canvas->work;
        });
}

}  // namespace
