/*
 * Strokes the mosaic tool once over generated pictures and checks the sizes it corrects, the
 * flatness of its tiles and that its bytes do not depend on the thread count. MakeTool gives a
 * prepared tool with a 60 x 50 footprint; tests override single parameters before the stroke, and
 * one calls the cell drawing directly.
 */
#include <gtest/gtest.h>

#include <memory>
#include <tuple>

#include "../tools/tool_fixture.h"
#include "kernel_threads.h"
#include "tools/mosaic_tool.h"

namespace {

using quoril_test::ToolCanvas;

class MosaicKernel : public ToolCanvas {
protected:
    // The tile kind goes into variant and the cell size into strength. The last position is set
    // after PrepareStroke.
    std::unique_ptr<MosaicTool> MakeTool(int16_t kind, int16_t cell, int16_t snap)
    {
        auto t = std::make_unique<MosaicTool>(engine.get(), nullptr, nullptr, MosaicTool::kTypeCode);
        TToolPrms& p = t->prms;
        p.x = 60;
        p.y = 45;
        p.size = 60;
        p.size3 = 50;
        p.size2 = 0;
        p.strength = cell;
        p.variant = kind;
        p.SetAt<int16_t>(18, snap);
        p.SetAt<uint8_t>(24, 0);
        p.SetAt<uint8_t>(25, 0);
        p.option = 45;
        p.colour = 0xFFFFFF;
        p.valueH = 0;
        p.valueK = 0;
        t->quality = 0;
        t->PrepareStroke();
        t->lastX = 60;
        t->lastY = 45;
        return t;
    }
};

TEST_F(MosaicKernel, AFootprintSmallerThanTwoCellsGrowsAndIsWrittenBack)
{
    MakeGradient(120, 90);
    auto t = MakeTool(4, 20, 100);
    // Two cells of 20 need 40 pixels, so both 10 and 15 are raised to 40 during the stroke.
    t->prms.size = 10;
    t->prms.size3 = 15;
    ASSERT_TRUE(t->StrokeTo(60, 45));
    EXPECT_EQ(t->prms.size, 40);
    EXPECT_EQ(t->prms.size3, 40);
    EXPECT_EQ(t->footWidth, 40);
}

TEST_F(MosaicKernel, ACellSizeOf0IsTakenAs1)
{
    MakeGradient(60, 40);
    auto t = MakeTool(4, 0, 100);
    t->prms.size = 6;
    t->prms.size3 = 6;
    ASSERT_TRUE(t->StrokeTo(30, 20));
    EXPECT_EQ(t->cellSize, 1);
}

TEST_F(MosaicKernel, Snap100KeepsARegularGridOfFlatTiles)
{
    // Strong vertical edges every 7 pixels would pull any corner that may move.
    MakePicture(120, 90, [](int32_t x, int32_t y) {
        const int v = (x / 7) % 2 != 0 ? 220 : 30;
        return std::tuple<int, int, int>{v, (y * 3) % 256, v};
    });
    for (int16_t kind : {4, 6, 8, 3}) {
        auto t = MakeTool(kind, 10, 100);
        ASSERT_TRUE(t->StrokeTo(60, 45));
        EXPECT_GT(ChangedPixels(), 1000) << kind;
    }
    auto t = MakeTool(4, 10, 100);
    ASSERT_TRUE(t->StrokeTo(60, 45));
    // Footprint 60 x 50 from (30, 20): squares of 10 from there, each one flat colour.
    for (int32_t ty = 20; ty < 70; ty += 10)
        for (int32_t tx = 30; tx < 90; tx += 10) {
            // Each tile's outermost pixels are left out: for the tile at 30, columns 31 to 38 are
            // compared with the pixel at 31.
            const uint8_t* first = WorkAt(tx + 1, ty + 1);
            for (int32_t y = ty + 1; y < ty + 9; ++y)
                for (int32_t x = tx + 1; x < tx + 9; ++x)
                    for (int c = 0; c < 3; ++c)
                        ASSERT_EQ(WorkAt(x, y)[c], first[c]) << tx << "," << ty << " " << x << "," << y;
        }
}

TEST_F(MosaicKernel, ATileOutsideThePictureGetsTheMarkerColour)
{
    MakeGradient(40, 30);
    auto t = MakeTool(4, 10, 100);
    ASSERT_TRUE(t->StrokeTo(20, 15));
    t->footLeft = -10;
    t->footWidth = 50;
    // Four x, y pairs round a tile from -10 to 0, left of the picture except for its edge.
    const int32_t corners[8] = {-10, 0, 0, 0, 0, 10, -10, 10};
    t->DrawMosaicCell(corners, 4);
    const uint8_t* p = WorkAt(0, 5);  // the tile's last column rounds onto column 0
    EXPECT_EQ(p[0], 222);
    EXPECT_EQ(p[1], 22);
    EXPECT_EQ(p[2], 111);
}

TEST_F(MosaicKernel, EveryKindDrawsTheSameBytesOnAnyNumberOfThreads)
{
    MakeGradient(160, 120);
    for (int16_t kind : {4, 6, 8, 3})
        quoril_test::ExpectSameBytesOnAnyThreads([&]() -> const TDib& {
            // Seeded inside the lambda, so that both renders draw the same random numbers;
            // otherwise they could differ for reasons other than threads.
            SeedRandom(7);
            auto t = MakeTool(kind, 24, 30);
            t->prms.flagA = 1;
            t->prms.size2 = 4;
            t->prms.SetAt<uint8_t>(24, 1);
            t->prms.SetAt<uint8_t>(25, 1);
            t->prms.valueH = 2;
            t->quality = 1;
            // Prepared again because the parameters changed after MakeTool had done so.
            t->PrepareStroke();
            EXPECT_TRUE(t->StrokeTo(40, 30));
            return *engine->canvas->work;
        });
}

}  // namespace
