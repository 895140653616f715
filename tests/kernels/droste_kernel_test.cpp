#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "../tools/tool_fixture.h"
#include "engine/engine.h"
#include "engine/shared_ctx.h"
#include "kernel_threads.h"
#include "kernels/figure_maps.h"
#include "tools/droste_tool.h"

namespace {

using quoril_test::ExpectSameBytesOnAnyThreads;
using quoril_test::ToolCanvas;

TEST(DrosteForm, ArmsAreLimitedByTheVariant)
{
    struct Case {
        int variant;
        float arms;
        float used;
    };
    const Case cases[] = {{2, 2.0f, 2.0f}, {2, 5.0f, 3.0f}, {7, 3.0f, 2.0f}, {7, -4.0f, 3.0f},
                          {5, 6.0f, 2.0f}, {0, -4.0f, 4.0f}, {9, 3.0f, 1.0f}, {20, 3.0f, 1.0f}};
    for (const Case& c : cases)
        EXPECT_EQ(TDrosteForm::For(c.variant, c.arms, 0.5f, 14).arms, c.used) << c.variant << " " << c.arms;
}

TEST(DrosteForm, LevelsAndSenseFollowTheVariant)
{
    EXPECT_EQ(TDrosteForm::LevelsFor(0.05f), 9);  // counted before the zoom is raised
    EXPECT_EQ(TDrosteForm::LevelsFor(0.5f), 14);
    EXPECT_EQ(TDrosteForm::LevelsFor(0.8f), 18);
    EXPECT_EQ(TDrosteForm::For(5, 1.0f, 0.5f, 14).levels, 16);
    EXPECT_EQ(TDrosteForm::For(8, 1.0f, 0.5f, 14).levels, 1);
    EXPECT_EQ(TDrosteForm::For(2, 1.0f, 0.5f, 14).sigma, -1.0f);
    EXPECT_EQ(TDrosteForm::For(6, -1.0f, 0.5f, 14).sigma, -1.0f);
    EXPECT_EQ(TDrosteForm::For(6, 1.0f, 0.5f, 14).sigma, 1.0f);
    EXPECT_FLOAT_EQ(TDrosteForm::For(1, 1.0f, 0.5f, 14).turnDegrees, 11.0f);
    EXPECT_FLOAT_EQ(TDrosteForm::For(3, 1.0f, 0.5f, 14).turnDegrees, 0.0f);
    // Without the angle of the spiral (variants 3, 4) the exponent is arms' itself.
    const TDrosteForm flat = TDrosteForm::For(4, 2.0f, 0.5f, 14);
    EXPECT_EQ(flat.phi, 0.0f);
    EXPECT_EQ(flat.k, 1.0f);
    // A negative arm count turns the spiral's angle.
    EXPECT_FLOAT_EQ(TDrosteForm::For(0, -1.0f, 0.5f, 14).phi, -TDrosteForm::For(0, 1.0f, 0.5f, 14).phi);
}

class DrosteKernel : public ToolCanvas {
protected:
    // A Droste tool placed at (x, y) with the given half size, prepared for a stroke.
    std::unique_ptr<DrosteTool> MakeTool(int16_t x, int16_t y, int16_t size, int16_t variant)
    {
        auto t = std::make_unique<DrosteTool>(engine.get(), nullptr, nullptr, DrosteTool::kTypeCode);
        t->prms.x = x;
        t->prms.y = y;
        t->prms.size = size;
        t->prms.size3 = 50;
        t->prms.size2 = 1;
        t->prms.strength = 1;
        t->prms.variant = variant;
        t->quality = 0;
        t->PrepareStroke();
        return t;
    }

    // The canvas's source picture with an alpha plane that is 0 where `hole(x, y)`.
    template <class Hole>
    void MakeAlpha(Hole hole)
    {
        TCanvas& c = *engine->canvas;
        c.source = std::make_unique<TDib>();
        ASSERT_TRUE(c.source->Create(c.work->width, c.work->height, 0, 0));
        c.source->alpha.assign(size_t(c.work->width) * size_t(c.work->height), 255);
        for (int32_t y = 0; y < c.work->height; ++y)
            for (int32_t x = 0; x < c.work->width; ++x)
                if (hole(x, y))
                    c.source->alpha[size_t(c.work->height - 1 - y) * size_t(c.work->width) + size_t(x)] = 0;
    }
};

TEST_F(DrosteKernel, ShapeRadiusAndAspectComeFromTheShorterSide)
{
    MakeGradient(40, 20);
    auto t = MakeTool(20, 10, 30, 1);
    t->prms.flagA = 1;
    ASSERT_TRUE(t->StrokeTo(20, 10));
    EXPECT_EQ(t->shapeWidth, 40);
    EXPECT_EQ(t->shapeHeight, 20);
    EXPECT_FLOAT_EQ(t->shapeRadius, 10.0f);
    EXPECT_FLOAT_EQ(t->aspectX, 2.0f);
    EXPECT_FLOAT_EQ(t->aspectY, 1.0f);
    EXPECT_EQ(t->fadeOn, 0);  // whole-picture mode never fades

    auto small = MakeTool(20, 10, 3, 0);
    ASSERT_TRUE(small->StrokeTo(20, 10));
    EXPECT_EQ(small->shapeWidth, 10);
    EXPECT_EQ(small->shapeHeight, 10);
    EXPECT_FLOAT_EQ(small->shapeRadius, 5.0f);
}

TEST_F(DrosteKernel, GeometricHolesByTheVariant)
{
    MakeGradient(120, 120);
    auto round = MakeTool(60, 60, 50, 0);  // zoom 0.5: hole radius 25
    ASSERT_TRUE(round->StrokeTo(60, 60));
    ASSERT_TRUE(round->shapeMask);
    EXPECT_EQ(round->circular, 1);
    const TImgMask& m = *round->shapeMask;
    const auto level = [&](int32_t j, int32_t i) { return m.levels[(m.height - 1 - i) * m.width + j]; };
    EXPECT_EQ(level(50, 50), 0);
    EXPECT_EQ(level(75, 50), 0);
    EXPECT_EQ(level(76, 50), 255);
    EXPECT_EQ(level(70, 70), 255);  // beyond the circle, inside its box

    auto square = MakeTool(60, 60, 50, 4);  // rectangular: half sizes 100 x 0.5 x 0.5 = 25
    ASSERT_TRUE(square->StrokeTo(60, 60));
    EXPECT_EQ(square->circular, 0);
    EXPECT_EQ(square->holeX0, 25);
    EXPECT_EQ(square->holeX1, 75);

    auto none = MakeTool(60, 60, 50, 13);
    ASSERT_TRUE(none->StrokeTo(60, 60));
    EXPECT_EQ(none->shapeMask->levels[50 * 100 + 50], 255);
    EXPECT_EQ(none->holeX0, none->holeX1);
}

TEST_F(DrosteKernel, AlphaHolesGiveTheShape)
{
    MakeGradient(300, 300);
    const auto alphaTool = [&](uint8_t fit) {
        auto t = MakeTool(150, 150, 100, 0);
        t->prms.SetAt<uint8_t>(26, 1);
        t->fitToHole = fit;
        return t;
    };

    // A hole 40 % of the shape wide and 20 % high fits the zoom to 0.42.
    MakeAlpha([](int32_t x, int32_t y) { return x >= 110 && x <= 190 && y >= 110 && y <= 150; });
    auto fitted = alphaTool(1);
    ASSERT_TRUE(fitted->StrokeTo(150, 150));
    EXPECT_EQ(fitted->alphaShape, 1);
    EXPECT_EQ(fitted->circular, 0);
    EXPECT_FLOAT_EQ(fitted->zoom, 0.42f);
    EXPECT_EQ(fitted->prms.size3, 42);
    EXPECT_EQ(fitted->record->prms3.size3, 42);
    EXPECT_EQ(fitted->BlockI16(2), 42);
    EXPECT_EQ(fitted->record->prms.size3, 42);
    EXPECT_TRUE(fitted->holeMask);
    EXPECT_EQ(fitted->holeX0, 60);
    EXPECT_EQ(fitted->holeX1, 140);

    // 95 % of the width leaves the zoom alone.
    MakeAlpha([](int32_t x, int32_t y) { return x >= 55 && x <= 245 && y >= 110 && y <= 150; });
    auto wide = alphaTool(1);
    ASSERT_TRUE(wide->StrokeTo(150, 150));
    EXPECT_EQ(wide->alphaShape, 1);
    EXPECT_FLOAT_EQ(wide->zoom, 0.5f);

    // Across the whole width: the full frame, no hole mask.
    MakeAlpha([](int32_t, int32_t y) { return y >= 140 && y <= 160; });
    auto across = alphaTool(0);
    ASSERT_TRUE(across->StrokeTo(150, 150));
    EXPECT_EQ(across->fullFrame, 1);
    EXPECT_EQ(across->holeX0, 0);
    EXPECT_EQ(across->holeX1, 199);
    EXPECT_EQ(across->holeY1, 199);
    EXPECT_FALSE(across->holeMask);

    // One pixel wide: the bounds, but no hole mask.
    MakeAlpha([](int32_t x, int32_t y) { return x == 150 && y >= 140 && y <= 160; });
    auto thin = alphaTool(0);
    ASSERT_TRUE(thin->StrokeTo(150, 150));
    EXPECT_EQ(thin->alphaShape, 1);
    EXPECT_EQ(thin->holeX0, thin->holeX1);
    EXPECT_FALSE(thin->holeMask);

    // No transparent pixel: the variant's own shape.
    MakeAlpha([](int32_t, int32_t) { return false; });
    auto opaque = alphaTool(1);
    ASSERT_TRUE(opaque->StrokeTo(150, 150));
    EXPECT_EQ(opaque->alphaShape, 0);
    EXPECT_EQ(opaque->circular, 1);
}

TEST_F(DrosteKernel, AZoomBelowATenthIsRaised)
{
    MakeGradient(120, 90);
    auto t = MakeTool(60, 45, 40, 0);
    t->prms.size3 = 5;
    ASSERT_TRUE(t->StrokeTo(60, 45));
    EXPECT_FLOAT_EQ(t->zoom, 0.1f);
    EXPECT_GT(ChangedPixels(), 500);
    EXPECT_EQ(t->renderedQuality, 0);
}

TEST_F(DrosteKernel, AnUndefinedSpiralTakesTheBackground)
{
    MakeGradient(120, 90);
    engine->ctx->bgRed = 10;
    engine->ctx->bgGreen = 20;
    engine->ctx->bgBlue = 30;
    for (uint8_t wrap : {0, 1}) {
        auto t = MakeTool(60, 45, 30, 0);
        t->prms.size3 = 10;
        t->prms.size2 = -9;  // the picture scale (size2 - 1) / 100 + zoom is 0
        t->prms.useCanvasWrap = wrap;
        ASSERT_TRUE(t->StrokeTo(60, 45));
        for (int32_t y = 15; y < 75; ++y)
            for (int32_t x = 30; x < 90; ++x) {
                const uint8_t* p = WorkAt(x, y);
                ASSERT_EQ(p[0], 30) << x << "," << y;
                ASSERT_EQ(p[2], 10);
            }
        EXPECT_EQ(WorkAt(29, 45)[0], SnapAt(29, 45)[0]);  // outside the square nothing changes
    }
}

TEST_F(DrosteKernel, EveryVariantDrawsTheSameBytesOnAnyNumberOfThreads)
{
    MakeGradient(160, 120);
    for (int16_t variant = 0; variant <= 15; ++variant) {
        SCOPED_TRACE(variant);
        ExpectSameBytesOnAnyThreads([&]() -> const TDib& {
            auto t = MakeTool(80, 60, 50, variant);
            t->prms.strength = variant % 3 == 0 ? -2 : 2;
            t->prms.byteC = 1;  // edge fade
            t->prms.useCanvasWrap = variant % 2;
            t->quality = 1;
            EXPECT_TRUE(t->StrokeTo(80, 60));
            EXPECT_EQ(t->renderedQuality, 1);
            return *engine->canvas->work;
        });
    }
}

TEST_F(DrosteKernel, TheEdgeFadeKeepsTheSquaresBorder)
{
    MakeGradient(160, 120);
    auto t = MakeTool(80, 60, 40, 2);
    t->prms.byteC = 1;
    ASSERT_TRUE(t->StrokeTo(80, 60));
    EXPECT_EQ(t->fadeWidth, 20);
    for (int32_t y = 20; y < 100; ++y) {
        const uint8_t* p = WorkAt(40, y);  // the first column: F = 0
        const uint8_t* s = SnapAt(40, y);
        ASSERT_EQ(p[0], s[0]);
        ASSERT_EQ(p[1], s[1]);
        ASSERT_EQ(p[2], s[2]);
    }
    EXPECT_GT(ChangedPixels(), 1000);
}

TEST_F(DrosteKernel, TheShapeIsRebuiltWhenItsMaskIsGone)
{
    MakeGradient(120, 90);
    auto t = MakeTool(60, 45, 30, 0);
    ASSERT_TRUE(t->StrokeTo(60, 45));
    t->shapeMask.reset();
    t->dragMode = 1;
    ASSERT_TRUE(t->StrokeTo(64, 45));  // the centre moves by 4
    ASSERT_TRUE(t->shapeMask);
    EXPECT_EQ(t->startX, 64);
    EXPECT_EQ(t->record->count, 2);
}

TEST_F(DrosteKernel, ASnapshotOfAnotherSizeNeverReplacesTheFrame)
{
    MakeGradient(120, 90);
    auto t = MakeTool(60, 45, 30, 0);
    ASSERT_TRUE(t->StrokeTo(60, 45));
    engine->canvas->snapshot = std::make_unique<TDib>();
    ASSERT_TRUE(engine->canvas->snapshot->Create(50, 40, 0, 0));
    t->renderedQuality = 7;
    t->ApplyWarp();  // as a quality render would
    EXPECT_EQ(engine->canvas->work->width, 120);
    EXPECT_EQ(engine->canvas->work->height, 90);
    EXPECT_EQ(t->renderedQuality, 7);
}

TEST_F(DrosteKernel, ADragRedrawsTheFigureWithTheEditedZoom)
{
    MakeGradient(160, 120);
    auto t = MakeTool(80, 60, 50, 1);
    ASSERT_TRUE(t->StrokeTo(80, 60));
    const std::vector<uint8_t> first = quoril_test::PixelsOf(*engine->canvas->work);
    t->dragMode = 0;
    ASSERT_TRUE(t->StrokeTo(88, 60));  // 8 pixels right: zoom + 0.02, the shape rebuilt
    EXPECT_FLOAT_EQ(t->zoom, 0.52f);
    EXPECT_EQ(t->holeHalfW, 26);
    EXPECT_NE(quoril_test::PixelsOf(*engine->canvas->work), first);
    EXPECT_EQ(t->startX, 80);  // the figure stays where it was placed
}

}  // namespace
