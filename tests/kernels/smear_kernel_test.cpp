#include <gtest/gtest.h>

#include <array>
#include <tuple>

#include "path_kernel_fixture.h"
#include "tools/smear_tool.h"

namespace {

using quoril_test::PathKernelCanvas;
using quoril_test::WindingStroke;

class SmearKernel : public PathKernelCanvas {
protected:
    void Prepare(SmearTool& t, int16_t variant, int16_t n, int16_t strength)
    {
        t.prms.x = 40;
        t.prms.y = 60;
        t.prms.size = 12;
        t.prms.size2 = n;
        t.prms.strength = strength;
        t.prms.variant = variant;
        t.PrepareStroke();
    }
};

TEST_F(SmearKernel, NoSamplesWriteNothingYetTheStepIsRecorded)
{
    MakeTexture();
    SmearTool t(engine.get(), nullptr, nullptr, SmearTool::kTypeCode);
    Prepare(t, 0, 0, 0);
    ASSERT_TRUE(t.StrokeTo(70, 60));
    EXPECT_EQ(ChangedPixels(), 0);
    EXPECT_EQ(t.trailCount, 0.0f);
    EXPECT_EQ(t.record->count, 1);
    EXPECT_EQ(t.segCount, 1);
    EXPECT_FLOAT_EQ(t.pathLength, 30.0f);
}

TEST_F(SmearKernel, OneSampleTakesThePixelItselfAndVariantFourInvertsIt)
{
    MakeTexture();
    SmearTool keep(engine.get(), nullptr, nullptr, SmearTool::kTypeCode);
    Prepare(keep, 3, 1, 0);  // the first sample is also the last
    ASSERT_TRUE(keep.StrokeTo(70, 60));
    EXPECT_EQ(ChangedPixels(), 0);
    EXPECT_GT(keep.trailCount, 0.0f);

    SmearTool invert(engine.get(), nullptr, nullptr, SmearTool::kTypeCode);
    Prepare(invert, 4, 1, 0);
    ASSERT_TRUE(invert.StrokeTo(70, 60));
    for (int32_t x : {41, 55, 70})
        for (int32_t y : {55, 60, 66}) {
            const uint8_t* w = WorkAt(x, y);
            const uint8_t* s = SnapAt(x, y);
            EXPECT_EQ(w[0], 255 - s[0]) << x << "," << y;
            EXPECT_EQ(w[1], 255 - s[1]);
            EXPECT_EQ(w[2], 255 - s[2]);
        }
    // Outside the brush nothing changes.
    EXPECT_EQ(WorkAt(55, 80)[0], SnapAt(55, 80)[0]);
}

TEST_F(SmearKernel, TheSoftEdgeKeepsThePixelAtTheRadiusAndAveragesTenPixelsIn)
{
    MakeTexture();
    SmearTool t(engine.get(), nullptr, nullptr, SmearTool::kTypeCode);
    t.prms.x = 40;
    t.prms.y = 60;
    t.prms.size = 20;
    t.prms.size2 = 1;
    t.prms.strength = 1;
    t.prms.variant = 4;  // one sample: the pixel inverted
    t.PrepareStroke();
    ASSERT_TRUE(t.StrokeTo(80, 60));
    // At V = R the own colour is kept; at V = R - 10 the inverted sample is taken whole.
    const uint8_t* edge = WorkAt(60, 40);
    EXPECT_EQ(edge[0], SnapAt(60, 40)[0]);
    const uint8_t* inner = WorkAt(60, 50);
    EXPECT_EQ(inner[0], 255 - SnapAt(60, 50)[0]);
    EXPECT_EQ(inner[2], 255 - SnapAt(60, 50)[2]);
}

TEST_F(SmearKernel, VariantsAboveFourteenActAsNine)
{
    MakeTexture();
    SmearTool nine(engine.get(), nullptr, nullptr, SmearTool::kTypeCode);
    Prepare(nine, 9, 4, 0);
    nine.StrokeTo(70, 60);
    const auto expected = WorkBytes();
    MakeTexture();
    SmearTool above(engine.get(), nullptr, nullptr, SmearTool::kTypeCode);
    Prepare(above, 23, 4, 0);
    above.StrokeTo(70, 60);
    EXPECT_TRUE(WorkBytes() == expected);
}

// On a picture of one colour every average of samples inside it is that colour: a sample above
// the top row or left of the first column counted in the average would darken the pixel.
TEST_F(SmearKernel, SamplesOutsideTheClipAreNotCounted)
{
    static constexpr int kR = 90, kG = 140, kB = 200;
    MakePicture(kW, kH, [](int32_t, int32_t) { return std::tuple<int, int, int>{kB, kG, kR}; });  // B, G, R
    for (const auto& [fromX, fromY, toX, toY] : {std::array{4, 0, 40, 0}, std::array{0, 4, 0, 40}}) {
        SCOPED_TRACE(testing::Message() << "along " << fromX << "," << fromY << " to " << toX << "," << toY);
        SmearTool t(engine.get(), nullptr, nullptr, SmearTool::kTypeCode);
        t.prms.x = int16_t(fromX);
        t.prms.y = int16_t(fromY);
        t.prms.size = 8;
        t.prms.size2 = 8;
        t.prms.variant = 1;  // the cross reaches rows above the top row and columns left of the first
        t.PrepareStroke();
        ASSERT_TRUE(t.StrokeTo(toX, toY));
        EXPECT_GT(t.trailCount, 20.0f);  // pixels along the edge were written
        for (int32_t y = 0; y < kH; ++y)
            for (int32_t x = 0; x < kW; ++x) {
                const uint8_t* p = WorkAt(x, y);
                ASSERT_TRUE(p[0] == kB && p[1] == kG && p[2] == kR) << x << "," << y << " " << int(p[0]) << " " << int(p[1]) << " " << int(p[2]);
            }
    }
}

TEST_F(SmearKernel, RowsOnEveryCoreGiveTheBytesOfOneThread)
{
    for (int16_t variant : {0, 1, 2, 3, 10})
        ExpectSameBytesForAnyThreads<SmearTool>(
            [&](SmearTool& t) {
                t.prms.x = 40;
                t.prms.y = 60;
                t.prms.size = 10;
                t.prms.size2 = 6;
                t.prms.strength = 1;
                t.prms.variant = variant;
            },
            WindingStroke());
}

}  // namespace
