/*
 * Checks the mask the whisk tool makes for its brush, the pixels a single stamp writes, and that a
 * stroke gives equal bytes on differing thread counts. The tests set the tool up through Whisk,
 * which has to run before PrepareStroke cuts the brush at the set point and makes the mask.
 * ApplyWarp then stamps that brush at the tool's points, and the work picture is compared with the
 * snapshot.
 */
#include <gtest/gtest.h>

#include "path_kernel_fixture.h"
#include "tools/whisk_tool.h"

namespace {

using quoril_test::PathKernelCanvas;

class WhiskKernel : public PathKernelCanvas {
protected:
    static void Whisk(WhiskTool& t, int16_t shape, int16_t size)
    {
        t.prms.x = 60;
        t.prms.y = 60;
        t.prms.size = size;
        t.prms.size3 = size;
        t.prms.strength = 6;
        t.prms.variant = shape;
        t.quality = 0;
    }
};

TEST_F(WhiskKernel, ShapesFillTheBrushMaskWithoutOutline)
{
    MakeTexture();
    for (int16_t shape : {0, 1, 2, 3}) {
        WhiskTool t(engine.get(), nullptr, nullptr, WhiskTool::kTypeCode);
        Whisk(t, shape, 20);
        t.PrepareStroke();
        ASSERT_TRUE(t.brush && t.brushMask);
        const TImgMask& m = *t.brushMask;
        // The border rows and columns stay outside; the centre is inside.
        for (int32_t i = 0; i < 20; ++i) {
            EXPECT_EQ(m.LevelRow(0)[i], 0) << shape;
            EXPECT_EQ(m.LevelRow(19)[i], 0) << shape;
            EXPECT_EQ(m.LevelRow(i)[0], 0) << shape;
        }
        EXPECT_EQ(m.LevelRow(10)[10], 255) << shape;
    }
    // Without an outline the rectangle (1, 1, 18, 18) fills columns and rows 1 to 16, as GDI does.
    WhiskTool box(engine.get(), nullptr, nullptr, WhiskTool::kTypeCode);
    Whisk(box, 0, 20);
    box.PrepareStroke();
    // The mask's rows run bottom up, so rectangle row r is LevelRow(19 - r): row 16 is LevelRow(3)
    // and still filled, row 17 is LevelRow(2) and empty.
    EXPECT_EQ(box.brushMask->LevelRow(19 - 16)[16], 255);
    EXPECT_EQ(box.brushMask->LevelRow(19 - 1)[1], 255);
    EXPECT_EQ(box.brushMask->LevelRow(19 - 17)[16], 0);
    EXPECT_EQ(box.brushMask->LevelRow(19 - 16)[17], 0);
}

TEST_F(WhiskKernel, AZeroLengthStepStampsTheBrushAtThePoint)
{
    MakeTexture();
    WhiskTool t(engine.get(), nullptr, nullptr, WhiskTool::kTypeCode);
    Whisk(t, 0, 12);
    t.PrepareStroke();
    // Stamp the brush cut at (60, 60) at (100, 80) instead.
    t.pointAX = t.pointBX = 100;
    t.pointAY = t.pointBY = 80;
    t.ApplyWarp();
    // The rectangle (1, 1, 10, 10) fills brush columns and rows 1 to 8: (-5 .. 2) round the point.
    for (int32_t dy = -5; dy <= 2; ++dy)
        for (int32_t dx = -5; dx <= 2; ++dx) {
            // Brush column 1 less the centre 6 gives -5, column 8 gives 2. Inside the mask the
            // stamp is a plain copy, so equal offsets from both points hold equal bytes.
            const uint8_t* w = WorkAt(100 + dx, 80 + dy);
            const uint8_t* s = SnapAt(60 + dx, 60 + dy);
            EXPECT_EQ(w[0], s[0]) << dx << "," << dy;
            EXPECT_EQ(w[1], s[1]);
        }
    // Nothing outside the stamp's box changes.
    for (int32_t y = 0; y < kH; ++y)
        for (int32_t x = 0; x < kW; ++x)
            if (x < 100 - 7 || x >= 100 + 7 || y < 80 - 7 || y >= 80 + 7) {
                // The box is half the size, 6, plus a margin of one pixel. ASSERT stops at the
                // first stray pixel.
                ASSERT_EQ(WorkAt(x, y)[0], SnapAt(x, y)[0]) << x << "," << y;
            }
}

TEST_F(WhiskKernel, RowsOnEveryCoreGiveTheBytesOfOneThread)
{
    for (int16_t shape : {1, 3, 4})
        ExpectSameBytesForAnyThreads<WhiskTool>(
            [&](WhiskTool& t) {
                Whisk(t, shape, 24);
                // Set after Whisk, which puts quality back to 0.
                t.quality = 1;
            },
            {{70, 62}, {82, 66}, {96, 60}, {104, 48}});
}

}  // namespace
