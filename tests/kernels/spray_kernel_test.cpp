/*
 * Sprays drops with SprayTool over a gradient of 160 by 120 and checks which pixels change, the
 * table of drop cells and the anchor the tool keeps between steps. A stroke's first step fills the
 * disc around the start; later steps draw only once the pointer is a full spacing from the anchor.
 * Drops are placed at random, so tests that depend on their positions seed the generator before
 * drawing.
 */
#include <gtest/gtest.h>

#include "../tools/tool_fixture.h"
#include "engine/class_blocks.h"
#include "engine/random.h"
#include "stamp_test_support.h"
#include "tools/spray_tool.h"

namespace {

using quoril_test::ToolCanvas;

class SprayKernel : public ToolCanvas {
protected:
    void SetUp() override
    {
        ToolCanvas::SetUp();
        MakeGradient(160, 120);
        tool = std::make_unique<SprayTool>(engine.get(), nullptr, nullptr, SprayTool::kTypeCode);
    }

    // Drops of diameter 6 within a radius of 30 around (80, 60), spaced 6 apart.
    void Prepare(int16_t profile, int16_t cycle, bool paint, int16_t radius = 30)
    {
        // The start point is set before SetParams, the other values after it, and PrepareStroke
        // comes last so that the stroke begins with all of them.
        tool->prms.x = 80;
        tool->prms.y = 60;
        tool->SetParams(false);
        TToolPrms& p = tool->prms;
        p.size = radius;
        p.size2 = 4;
        p.size3 = 6;
        p.strength = 10;
        p.variant = profile;
        p.colourMode = cycle;
        p.option = paint ? 1 : 0;
        p.colour = 0x2060A0;
        p.useCanvasWrap = 0;
        tool->PrepareStroke();
    }

    std::unique_ptr<SprayTool> tool;
};

TEST_F(SprayKernel, TheFirstStepFillsTheDiscAndLaterShortStepsDrawNothing)
{
    Prepare(0, 0, false);
    ASSERT_EQ(tool->spacing, 6);
    SeedRandom(5);
    EXPECT_TRUE(tool->StrokeTo(82, 60));  // nearer than a spacing, yet the rings are drawn
    // Six table cells per unit of size3: 6 gives a side of 36, and the size of 1 in a later test
    // gives 6.
    EXPECT_EQ(tool->tableSide, 36);
    const int64_t first = ChangedPixels();
    EXPECT_GT(first, 500);
    // Puts the picture back so that the next count covers the second step alone.
    engine->canvas->work->CopyFrom(*engine->canvas->snapshot);
    EXPECT_FALSE(tool->StrokeTo(84, 60));
    EXPECT_EQ(ChangedPixels(), 0);
    EXPECT_TRUE(tool->StrokeTo(100, 60));  // 20 pixels: three fans
    // The short steps left the anchor at 80. Of the 20 pixels to 100, three spacings of 6 fit,
    // which moves it to 80 + 18 = 98 and leaves 2 over.
    EXPECT_EQ(tool->anchorX, 98);
    EXPECT_GT(ChangedPixels(), 0);
}

TEST_F(SprayKernel, AColourCycleOfTwentyFourStartsAtRowZero)
{
    engine->colourTriples = kColourTriples;
    Prepare(4, 24, true, 2);  // a radius below the spacing: no rings
    tool->quality = 0;
    SeedRandom(1);
    ASSERT_TRUE(tool->StrokeTo(81, 60));
    EXPECT_EQ(tool->colourIndex, 0);
    // Row 0 multiplies the shade by (0, 0, 1): only red is shaded on the painted drop.
    for (int32_t x = 77; x <= 83; ++x) {
        const uint8_t* px = WorkAt(x, 60);
        const uint8_t* was = SnapAt(x, 60);
        // Pixels the drop did not reach still equal the snapshot and say nothing about its colour.
        if (px[0] == was[0] && px[1] == was[1] && px[2] == was[2])
            continue;
        // Pixel bytes run blue, green, red, while the colour 0x2060A0 holds red in its low byte:
        // blue 0x20, green 0x60, red 0xA0.
        EXPECT_EQ(px[0], 0x20) << x;
        EXPECT_EQ(px[1], 0x60) << x;
    }
    EXPECT_EQ(WorkAt(80, 60)[2], 0xA0);  // flat middle: no shade on red either
}

TEST_F(SprayKernel, AnAbsurdDropSizeFailsTheBuildAndDrawsNothing)
{
    Prepare(0, 0, false);
    // At six cells per unit the side would be 180000, or 32.4 billion cells.
    tool->prms.size3 = 30000;
    EXPECT_FALSE(tool->BuildSprayTables());
    EXPECT_TRUE(tool->dropTable.empty());
    // The step still reports true after the failed build; brushBuilt and the unchanged picture
    // show that nothing was drawn.
    EXPECT_TRUE(tool->StrokeTo(90, 60));
    EXPECT_EQ(tool->brushBuilt, 0);
    EXPECT_EQ(ChangedPixels(), 0);
    tool->prms.size3 = 0;  // raised to 1
    EXPECT_TRUE(tool->BuildSprayTables());
    EXPECT_EQ(tool->prms.size3, 1);
    EXPECT_EQ(tool->tableSide, 6);
}

TEST_F(SprayKernel, FlatDropsShadeOnlyTheirRim)
{
    Prepare(4, 0, false);
    ASSERT_TRUE(tool->BuildSprayTables());
    const int32_t n = tool->tableSide;
    // Inside the flat disc there is no slope and no shade; on its rim there is.
    const SprayTool::TDropCell& inside = tool->dropTable[size_t(n / 2) * n + n / 2];
    EXPECT_EQ(inside.shiftX, 0.0f);
    EXPECT_EQ(inside.shade, 0.0f);
    const SprayTool::TDropCell& rim = tool->dropTable[size_t(n / 2) * n + 0];
    EXPECT_NE(rim.shiftX, 0.0f);
}

TEST_F(SprayKernel, EveryProfileGivesTheSameBytesForAnyThreadCount)
{
    for (int16_t profile = 0; profile <= 4; ++profile)
        for (bool wrap : {false, true}) {
            const auto reset = [&] {
                engine->canvas->work->CopyFrom(*engine->canvas->snapshot);
                Prepare(profile, profile == 1 ? 7 : 0, profile == 3);
                tool->wrapX = tool->wrapY = wrap ? 1 : 0;
                tool->quality = 1;
                // Seeding belongs in the reset: both runs must draw the same random drops, or
                // their bytes would differ whatever the thread count.
                SeedRandom(11);
            };
            const auto draw = [&] {
                tool->StrokeTo(82, 60);
                // With a radius of 30 the spray here reaches past column 159 and row 119, where
                // wrapping makes a difference.
                tool->StrokeTo(150, 110);
            };
            EXPECT_TRUE(quoril_test::SameBytesForAnyThreadCount(*engine, reset, draw)) << profile;
            EXPECT_GT(ChangedPixels(), 100) << profile;
        }
}

}  // namespace
