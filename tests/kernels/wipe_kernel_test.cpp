/*
 * Strokes the wipe tool over small pictures of known bytes and compares the work picture, and the
 * tool's coverage plane, with values worked out by hand. MakeGrey or MakeGradient sets the picture
 * up first, then MakeTool prepares a tool starting at (20, 50), and StrokeTo draws. Coverage lasts
 * from one StrokeTo to the next, so a test that needs a fresh start makes a new tool and restores
 * the work picture.
 */
#include <gtest/gtest.h>

#include <memory>
#include <tuple>

#include "../tools/tool_fixture.h"
#include "kernel_threads.h"
#include "kernels/figure_maps.h"
#include "tools/wipe_tool.h"

namespace {

using quoril_test::ExpectSameBytesOnAnyThreads;
using quoril_test::ToolCanvas;

TEST(WipeMaps, FoldsOfOneChannel)
{
    // Both folds turn 200 into 255 - 200 = 55; they differ at 100, which WipeFold leaves as it is.
    EXPECT_EQ(WipeFold(200), 55);
    EXPECT_EQ(WipeFold(100), 100);
    EXPECT_EQ(WipeFoldDown(200), 55);
    EXPECT_EQ(WipeFoldDown(100), 41);
    EXPECT_EQ(WipeLift(100), 81);
    EXPECT_EQ(WipeLift(200), 200);
}

class WipeKernel : public ToolCanvas {
protected:
    // A picture of one grey whose original is `original`.
    void MakeGrey(int grey, int original)
    {
        MakePicture(100, 100, [=](int32_t, int32_t) { return std::tuple<int, int, int>{grey, grey, grey}; });
        TCanvas& c = *engine->canvas;
        c.original = std::make_unique<TDib>();
        ASSERT_TRUE(c.original->Create(100, 100, 0, 0));
        // Counts bytes, not pixels: 100 pixels of three channels make 300.
        for (int32_t y = 0; y < 100; ++y)
            for (int32_t x = 0; x < 300; ++x)
                c.original->Row(y)[x] = uint8_t(original);
    }

    // The settings must be in place before PrepareStroke. Variants 0, 1 and 4 take size2 as a
    // percentage, so 25 weighs 0.25.
    std::unique_ptr<WipeTool> MakeTool(int16_t variant, int16_t size, int16_t soft, int16_t size2)
    {
        auto t = std::make_unique<WipeTool>(engine.get(), nullptr, nullptr, WipeTool::kTypeCode);
        TToolPrms& p = t->prms;
        p.x = 20;
        p.y = 50;
        p.size = size;
        p.size2 = size2;
        p.strength = soft;
        p.variant = variant;
        t->quality = 0;
        t->PrepareStroke();
        return t;
    }
};

TEST_F(WipeKernel, TheBandReachesExactlyTheBrushSize)
{
    MakeGrey(200, 200);
    auto t = MakeTool(10, 10, 0, 50);
    ASSERT_TRUE(t->StrokeTo(20, 50));
    ASSERT_TRUE(t->StrokeTo(60, 50));
    EXPECT_EQ(WorkAt(40, 40)[0], 55);   // 10 from the line: inside
    EXPECT_EQ(WorkAt(40, 39)[0], 200);  // beyond
    EXPECT_EQ(WorkAt(68, 50)[0], 55);   // the round end
    // 8 across and 8 down from the end point is about 11.3 away, past the radius of 10; a square
    // end would have wiped it.
    EXPECT_EQ(WorkAt(68, 58)[0], 200);
    // Coverage holds one byte per pixel, indexed as y * width + x; 255 is fully wiped.
    EXPECT_EQ(t->coverage[40 * 100 + 40], 255);
    EXPECT_EQ(t->renderedQuality, 0);
}

TEST_F(WipeKernel, ASoftEdgeNeverWipesAPixelTwice)
{
    MakeGrey(250, 250);
    auto t = MakeTool(10, 20, 1, 50);
    ASSERT_TRUE(t->StrokeTo(20, 50));
    ASSERT_TRUE(t->StrokeTo(80, 50));
    // 17 from the line, 3 inside the band's edge: a = 0.3, coverage 76.
    EXPECT_EQ(t->coverage[67 * 100 + 50], 76);
    const float first = 0.3f;
    EXPECT_EQ(WorkAt(50, 67)[0], int(5.0f * first + 250.0f * (1.0f - first)));

    // At x = 50 this line runs at y = 49, so the pixel is only 2 inside the edge. That is weaker
    // than the 0.3 it already has, and the stored 76 stays.
    ASSERT_TRUE(t->StrokeTo(20, 48));  // passes about 18 from the pixel: t near 2
    EXPECT_EQ(t->coverage[67 * 100 + 50], 76);
    const float kept = 76.0f * 0.003921569f;
    // The mix starts from the untouched 250 again, not from the 176 of the first pass, which would
    // have darkened the pixel further.
    EXPECT_EQ(WorkAt(50, 67)[0], int(5.0f * kept + 250.0f * (1.0f - kept)));
    EXPECT_EQ(t->coverage[50 * 100 + 50], 255);  // the band's middle is done
}

TEST_F(WipeKernel, TheOptionLeavesUnchangedPixelsAlone)
{
    MakeGrey(120, 120);
    auto t = MakeTool(1, 10, 0, 30);
    // Without the option this variant would brighten 120 to 132; here the picture equals its
    // original, so the pixels are skipped and their coverage stays 0.
    t->prms.option = 1;
    ASSERT_TRUE(t->StrokeTo(20, 50));
    ASSERT_TRUE(t->StrokeTo(60, 50));
    EXPECT_EQ(ChangedPixels(), 0);
    EXPECT_EQ(t->coverage[50 * 100 + 40], 0);
}

TEST_F(WipeKernel, BrighterClampsAtWhite)
{
    MakeGrey(240, 0);
    auto t = MakeTool(1, 10, 0, 30);  // factor 1 + 0.3 / 3 = 1.1
    ASSERT_TRUE(t->StrokeTo(20, 50));
    // 240 x 1.1 is 264, which would wrap to 8 in a byte if it were not clamped.
    EXPECT_EQ(WorkAt(20, 50)[1], 255);
    MakeGrey(100, 0);
    auto u = MakeTool(1, 10, 0, 30);
    ASSERT_TRUE(u->StrokeTo(20, 50));
    EXPECT_EQ(WorkAt(20, 50)[1], 110);
}

TEST_F(WipeKernel, TowardTheOriginalAndItsInverse)
{
    MakeGrey(200, 40);
    auto t = MakeTool(0, 10, 0, 25);  // 40 x 0.25 + 200 x 0.75
    ASSERT_TRUE(t->StrokeTo(20, 50));
    EXPECT_EQ(WorkAt(20, 50)[0], 160);
    // Puts 200 back under the brush; otherwise the second tool would start from 160.
    engine->canvas->work->CopyFrom(*engine->canvas->snapshot);
    // Both sides are inverted before mixing: 255 - 40 = 215 and 255 - 200 = 55.
    auto u = MakeTool(4, 10, 0, 25);  // 215 x 0.25 + 55 x 0.75
    ASSERT_TRUE(u->StrokeTo(20, 50));
    EXPECT_EQ(WorkAt(20, 50)[0], 95);
}

TEST_F(WipeKernel, SameBytesOnAnyNumberOfThreads)
{
    MakeGradient(100, 100);
    TCanvas& c = *engine->canvas;
    c.original = std::make_unique<TDib>();
    ASSERT_TRUE(c.original->CopyFrom(*c.snapshot));
    for (int32_t y = 0; y < 100; y += 3)
        c.original->Row(y)[y] ^= 0x55;
    for (int16_t variant = 0; variant <= 16; ++variant) {
        SCOPED_TRACE(variant);
        ExpectSameBytesOnAnyThreads([&]() -> const TDib& {
            // The lambda runs once per draw, so each run must start from the same bytes.
            c.work->CopyFrom(*c.snapshot);
            auto t = MakeTool(variant, 18, 1, 40);
            t->quality = 1;
            t->prms.colour = 0x203040;
            // MakeTool has already prepared the stroke with quality 0, so it is prepared again
            // with the new quality and colour.
            t->PrepareStroke();
            EXPECT_TRUE(t->StrokeTo(20, 50));
            EXPECT_TRUE(t->StrokeTo(70, 30));
            EXPECT_TRUE(t->StrokeTo(30, 80));
            return *c.work;
        });
    }
}

}  // namespace
