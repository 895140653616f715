/*
 * Builds the bloom tool's brush and petal masks on a gradient canvas and checks them, the movement
 * of the petals and the blending into the picture. Prepare sets up a stroke; after it a test
 * either builds the stamp directly or lets StrokeTo build it and draw, and may then change the
 * tool's fields and call ApplyWarp for one controlled step. Since StrokeTo has already drawn, the
 * mask test copies the snapshot back over the work picture before it counts changed pixels.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "../tools/tool_fixture.h"
#include "stamp_test_support.h"
#include "tools/bloom_tool.h"

namespace {

using quoril_test::ToolCanvas;

class BloomKernel : public ToolCanvas {
protected:
    void SetUp() override
    {
        ToolCanvas::SetUp();
        MakeGradient(160, 120);
        tool = std::make_unique<BloomTool>(engine.get(), nullptr, nullptr, BloomTool::kTypeCode);
    }

    // A stroke from (80, 60) with petals 10 wide and 30 long.
    void Prepare(int16_t variant, int16_t shape, int16_t petals)
    {
        tool->prms.x = 80;
        tool->prms.y = 60;
        tool->SetParams(false);
        // Written after SetParams, so these values stand whatever it filled in, and before
        // PrepareStroke, which starts the stroke from them.
        TToolPrms& p = tool->prms;
        p.size = 10;
        p.size3 = 30;
        p.strength = 10;
        p.variant = variant;
        p.valueH = shape;
        p.valueI = petals;
        p.byteE = 0;
        p.useCanvasWrap = 0;
        p.colour = 0x0000FF;  // red to blue
        p.byteC = 0;
        p.byteD = 0;
        p.SetAt<uint8_t>(24, 255);
        tool->PrepareStroke();
    }

    std::unique_ptr<BloomTool> tool;
};

TEST_F(BloomKernel, PetalCountIsClampedAndWrittenBack)
{
    // The count is held between 4 and 12: 3 becomes 4, 20 becomes 12 and 7 stays.
    for (auto [asked, kept] : {std::pair<int16_t, int32_t>{3, 4}, {20, 12}, {7, 7}}) {
        Prepare(0, 0, asked);
        ASSERT_TRUE(tool->BuildBloomStamp());
        EXPECT_EQ(tool->petalCount, kept);
        EXPECT_EQ(tool->prms.valueI, kept);
        EXPECT_EQ(tool->maskCount, kept);  // one mask per petal for the picture variant
        EXPECT_FLOAT_EQ(tool->baseAngles[0], 1.5707964f);
    }
}

TEST_F(BloomKernel, TwoColourVariantsShareOneMask)
{
    Prepare(1, 0, 6);
    ASSERT_TRUE(tool->BuildBloomStamp());
    EXPECT_EQ(tool->maskCount, 1);
    EXPECT_EQ(tool->brushSide, 62);  // 2 x max(width, length) + 2
    // At the centre the brush has the first colour (red), at the petal length the second.
    const uint8_t* centre = tool->brush->Row(31) + 31 * 3;
    // Bytes run blue, green, red, so index 2 is the red of 0x0000FF.
    EXPECT_EQ(centre[2], 255);
    EXPECT_EQ(centre[0], 0);
}

TEST_F(BloomKernel, AMissingSpectrumMakesTheBuildFailAndTheStepDrawNothing)
{
    engine->spectrum.clear();
    engine->spectrumCount = 0;
    Prepare(3, 0, 6);
    EXPECT_FALSE(tool->BuildBloomStamp());
    // The step still reports success, but with no brush built it leaves the picture alone. The
    // failure does not last: once the count is back, the same tool builds.
    EXPECT_TRUE(tool->StrokeTo(81, 60));
    EXPECT_EQ(tool->brushBuilt, 0);
    EXPECT_EQ(ChangedPixels(), 0);
    engine->spectrumCount = TQuoEngine::kSpectrumCount;
    EXPECT_TRUE(tool->BuildBloomStamp());
}

TEST_F(BloomKernel, AnInwardPullStopsAtTheCentreWhileThePetalsStillTurn)
{
    Prepare(0, 0, 4);
    ASSERT_TRUE(tool->StrokeTo(81, 60));
    const float step = tool->stepC;
    ASSERT_GT(step, 0.0f);
    // A pull of -2 moves each offset by two steps: 3 - 2 leaves one step, while 0.5 - 2 would be
    // -1.5 and stops at 0. The carryX of 1 turns the petals by stepA in the same call, and the
    // used pull is cleared.
    tool->radiusOffsets[0] = step * 0.5f;
    tool->radiusOffsets[1] = step * 3.0f;
    tool->CarryY() = -2.0f;
    tool->carryX = 1.0f;
    const float angle = tool->petalAngles[0];
    tool->ApplyWarp();
    EXPECT_FLOAT_EQ(tool->radiusOffsets[0], 0.0f);
    EXPECT_FLOAT_EQ(tool->radiusOffsets[1], step);
    EXPECT_NEAR(tool->petalAngles[0], angle - tool->stepA, 1e-6f);
    EXPECT_FLOAT_EQ(tool->CarryY(), 0.0f);
}

TEST_F(BloomKernel, MaskLevelsBelowThreeLeaveThePictureAndFullLevelsCopyTheBrush)
{
    Prepare(0, 0, 4);
    ASSERT_TRUE(tool->StrokeTo(81, 60));
    TImgMask& mask = *tool->petalMasks[0];
    const int32_t W = tool->brushSide;
    engine->canvas->work->CopyFrom(*engine->canvas->snapshot);
    std::memset(mask.levels, 2, size_t(W) * W);
    for (int i = 1; i < tool->maskCount; ++i)
        std::memset(tool->petalMasks[i]->levels, 2, size_t(W) * W);
    tool->ApplyWarp();
    EXPECT_EQ(ChangedPixels(), 0);

    for (int i = 0; i < tool->maskCount; ++i)
        std::memset(tool->petalMasks[i]->levels, 255, size_t(W) * W);
    // One plain colour, so the expected bytes do not depend on what the brush held.
    tool->brush->SetBrush(0x336699);
    tool->brush->Fill();
    tool->ApplyWarp();
    // The petal pointing up covers the pixels just above the centre with the brush colour.
    const uint8_t* px = WorkAt(80, 50);
    EXPECT_EQ(px[0], 0x33);  // colours are 0x00BBGGRR
    EXPECT_EQ(px[1], 0x66);
    EXPECT_EQ(px[2], 0x99);
}

TEST_F(BloomKernel, PictureShapesCutTheirMasksFromThePicture)
{
    for (int16_t shape : {3, 4, 5}) {
        Prepare(0, shape, 5);
        ASSERT_TRUE(tool->BuildBloomStamp()) << shape;
        const TImgMask& mask = *tool->petalMasks[0];
        // Nothing of the mask lies outside the petal's box: the corners are empty.
        EXPECT_EQ(mask.levels[0], 0) << shape;
        EXPECT_EQ(mask.levels[int64_t(mask.width) * mask.height - 1], 0) << shape;
    }
}

TEST_F(BloomKernel, EveryShapeDrawsAndGivesTheSameBytesForAnyThreadCount)
{
    for (int16_t shape : {0, 1, 2, 3}) {
        const auto reset = [&] {
            // Picture and stroke both start afresh, or a later run would draw over an earlier
            // one's result and differ for that reason alone.
            engine->canvas->work->CopyFrom(*engine->canvas->snapshot);
            Prepare(shape == 2 ? 3 : 0, shape, 6);
            tool->quality = 1;
        };
        const auto draw = [&] {
            tool->StrokeTo(81, 60);
            tool->StrokeTo(110, 40);
            tool->StrokeTo(120, 20);
        };
        EXPECT_TRUE(quoril_test::SameBytesForAnyThreadCount(*engine, reset, draw)) << shape;
        // Equal bytes would prove little if no run had drawn.
        EXPECT_GT(ChangedPixels(), 100) << shape;
        EXPECT_EQ(tool->renderedQuality, 1);
    }
}

}  // namespace
