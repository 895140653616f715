#include <gtest/gtest.h>

#include <tuple>

#include "../tools/tool_fixture.h"
#include "stamp_test_support.h"
#include "tools/shine_tool.h"

namespace {

using quoril_test::ToolCanvas;

class ShineKernel : public ToolCanvas {
protected:
    void SetUp() override
    {
        ToolCanvas::SetUp();
        tool = std::make_unique<ShineTool>(engine.get(), nullptr, nullptr, ShineTool::kTypeCode);
    }

    // A figure of half side 30 around (40, 30), p percent of the effect, no fade.
    void Start(int16_t variant, int16_t amount, int16_t blur)
    {
        tool->prms.x = 40;
        tool->prms.y = 30;
        tool->SetParams(false);
        TToolPrms& p = tool->prms;
        p.variant = variant;
        p.size = 30;
        p.size2 = amount;
        p.size3 = 1;
        p.strength = blur;
        p.flagA = 0;
        p.byteC = 0;  // no border fade
        p.byteD = 5;
        p.SetAt<uint8_t>(24, 2);
        p.SetAt<uint8_t>(25, 100);
        p.byteE = 0;
        tool->dragMode = 0;
        tool->PrepareStroke();
        ASSERT_TRUE(tool->StrokeTo(40, 30));
    }

    std::unique_ptr<ShineTool> tool;
};

TEST_F(ShineKernel, RampStepOneOfKindZeroRisesByTwoAndFallsBack)
{
    MakeGradient(80, 60);
    tool->shineSize3 = 1;
    tool->BuildColourRamp(0);
    EXPECT_EQ(tool->ramp[0], 0);
    EXPECT_EQ(tool->ramp[127], 254);
    EXPECT_EQ(tool->ramp[128], 255);
    EXPECT_EQ(tool->ramp[129], 253);
    EXPECT_EQ(tool->ramp[254], 3);
    EXPECT_EQ(tool->ramp[255], 0);
    tool->shineSize3 = 0;  // raised to 1 and written back; kind 1 steps by 1
    tool->BuildColourRamp(1);
    EXPECT_EQ(tool->shineSize3, 1);
    EXPECT_EQ(tool->ramp[254], 254);
    EXPECT_EQ(tool->ramp[255], 255);
}

TEST_F(ShineKernel, ColourTablesRunFromTheStartThroughTheMiddleToTheEndColour)
{
    MakeGradient(80, 60);
    tool->baseColour = 0x000000;
    tool->secondColour = 0x808080;
    tool->complement = 0xFFFFFF;
    tool->BuildColourRamp(0);
    EXPECT_EQ(tool->redTable[0], 0);
    EXPECT_EQ(tool->redTable[64], 64);
    EXPECT_EQ(tool->redTable[128], 128);
    EXPECT_EQ(tool->blueTable[255], 254);  // 128 + 127 x 127/128, rounded
}

TEST_F(ShineKernel, WithoutBlurTheMaskIsThePlainBrightness)
{
    MakePicture(80, 60, [](int32_t x, int32_t y) {
        return x == 40 && y == 30 ? std::tuple<int, int, int>{90, 120, 150} : std::tuple<int, int, int>{0, 0, 0};
    });
    const auto levelAt = [&](int32_t x, int32_t y) {
        const TImgMask& m = *tool->shineMask;
        return m.levels[int64_t(59 - y) * 80 + x];
    };
    Start(0, 100, 0);
    ASSERT_NE(tool->shineMask, nullptr);
    EXPECT_EQ(levelAt(40, 30), 120);
    EXPECT_EQ(levelAt(41, 30), 0);

    Start(0, 100, 3);  // a tent of radius 3: weight 16 of 256 in the middle
    EXPECT_EQ(tool->blurRadius, 3);
    EXPECT_EQ(levelAt(40, 30), 120 * 16 / 256);
    EXPECT_EQ(levelAt(41, 31), 120 * 9 / 256);
    EXPECT_EQ(levelAt(44, 30), 0);
}

TEST_F(ShineKernel, TheFullEffectOnAFlatPictureShowsTheTableColourOfItsLevel)
{
    MakePicture(80, 60, [](int32_t, int32_t) { return std::tuple<int, int, int>{90, 100, 110}; });
    Start(0, 100, 2);
    const uint8_t index = tool->ramp[100];
    const uint8_t* px = WorkAt(40, 30);
    EXPECT_EQ(px[0], tool->blueTable[index]);
    EXPECT_EQ(px[1], tool->greenTable[index]);
    EXPECT_EQ(px[2], tool->redTable[index]);
    // Outside the square the picture stays.
    EXPECT_EQ(WorkAt(75, 5)[0], 90);

    // None of the effect: the snapshot with only the relief shift, here 0.
    tool->secondSizeF = 0.0f;
    tool->ApplyWarp();
    EXPECT_EQ(ChangedPixels(), 0);
    // Edge variants on a flat picture are black at the full effect.
    Start(2, 100, 2);
    EXPECT_EQ(WorkAt(40, 30)[1], 0);
}

TEST_F(ShineKernel, VariantElevenBlacksTheShadowsBelowTheMeanBand)
{
    MakePicture(80, 60, [](int32_t x, int32_t) {
        const int v = x < 40 ? 20 : 220;
        return std::tuple<int, int, int>{v, v, v};
    });
    Start(11, 100, 0);
    const uint8_t* dark = WorkAt(20, 30);
    EXPECT_EQ(dark[0] + dark[1] + dark[2], 0);
    const uint8_t* bright = WorkAt(60, 30);
    EXPECT_EQ(bright[1], 220);  // above the mean and flat: kept
}

TEST_F(ShineKernel, NeighboursStayInsideAPictureNarrowerThanTheirReach)
{
    MakeGradient(4, 60);
    for (int16_t variant : {0, 3, 5, 11}) {
        Start(variant, 100, 0);
        tool->byte24 = 10;
        tool->ApplyWarp();
        EXPECT_EQ(tool->renderedQuality, tool->quality);
    }
}

TEST_F(ShineKernel, EveryVariantGivesTheSameBytesForAnyThreadCount)
{
    MakeGradient(120, 90);
    for (int16_t variant = 0; variant <= 11; ++variant) {
        const auto reset = [&] {
            Start(variant, 70, 2);
            tool->fade = 1;
            tool->quality = 1;
        };
        const auto draw = [&] { tool->ApplyWarp(); };
        EXPECT_TRUE(quoril_test::SameBytesForAnyThreadCount(*engine, reset, draw)) << variant;
        EXPECT_GT(ChangedPixels(), 100) << variant;
    }
}

}  // namespace
