/*
 * Tests the Erupt tool from its eight stamps up to whole strokes. Prepare sets the parameters and
 * readies the stroke; BuildEruptStamp makes stamps and masks of falling size, and ApplyWarp pastes
 * them as rings or bursts. Several tests build the stamps themselves, set brushBuilt and the
 * carries by hand and call ApplyWarp directly, which lets them plant known masks or motions. The
 * last one goes through StrokeTo and compares thread counts.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "../tools/tool_fixture.h"
#include "engine/random.h"
#include "stamp_test_support.h"
#include "tools/erupt_tool.h"

namespace {

using quoril_test::ToolCanvas;

class EruptKernel : public ToolCanvas {
protected:
    void SetUp() override
    {
        // The base fixture has to be set up first, since the picture and the tool both need its
        // engine.
        ToolCanvas::SetUp();
        MakeGradient(200, 150);
        tool = std::make_unique<EruptTool>(engine.get(), nullptr, nullptr, EruptTool::kTypeCode);
    }

    // Stamps of diameter 20 from (100, 75); bursts of radius 40.
    void Prepare(int16_t mode, int16_t shape, int16_t variant, bool rotate)
    {
        tool->prms.x = 100;
        tool->prms.y = 75;
        // Comes before the assignments below, so whatever it writes, these values are the ones
        // PrepareStroke sees.
        tool->SetParams(false);
        TToolPrms& p = tool->prms;
        p.size = 40;
        p.size2 = 3;
        p.size3 = 20;
        p.strength = 8;
        p.variant = variant;
        p.byteF = uint8_t(mode);
        p.valueH = shape;
        p.byteE = rotate ? 1 : 0;
        p.SetAt<uint8_t>(25, 7);
        p.SetAt<uint8_t>(26, 0);
        p.SetAt<uint8_t>(27, 0);
        p.useCanvasWrap = 0;
        tool->PrepareStroke();
    }

    std::unique_ptr<EruptTool> tool;
};

TEST_F(EruptKernel, StampSizesShrinkByEightyPercent)
{
    Prepare(0, 0, 1, false);
    ASSERT_TRUE(tool->BuildEruptStamp());
    EXPECT_EQ(tool->stampCanvasSide, 30);
    const int32_t diameters[8] = {20, 16, 14, 10, 8, 8, 6, 4};
    const int32_t sides[8] = {30, 24, 20, 16, 12, 12, 10, 6};
    // The scales run opposite to the diameters: each stamp is 0.8 times the one before, so its
    // scale grows by 1 / 0.8 = 1.25.
    float scale = 1.0f;
    for (int k = 0; k < 8; ++k) {
        EXPECT_EQ(tool->stampDiameters[k], diameters[k]) << k;
        EXPECT_EQ(tool->stampSides[k], sides[k]) << k;
        EXPECT_EQ(tool->stamps[k]->width, sides[k]) << k;
        EXPECT_NEAR(tool->stampScales[k], scale, scale * 1e-5f) << k;
        scale *= 1.25f;
    }
    // A disc pixel well inside is fully opaque; the corner stays transparent.
    const TImgMask& m = *tool->stampMasks[0];
    EXPECT_EQ(m.levels[int64_t(15) * 30 + 15], 255);
    EXPECT_EQ(m.levels[0], 0);
}

TEST_F(EruptKernel, AnAbsurdStampOrBurstSizeFailsTheBuild)
{
    Prepare(0, 0, 1, false);
    tool->stampDiameter = 30000;
    EXPECT_FALSE(tool->BuildEruptStamp());
    EXPECT_EQ(tool->stamps[0], nullptr);
    Prepare(2, 0, 1, false);
    tool->prms.size = 32000;
    EXPECT_FALSE(tool->BuildEruptStamp());
    // A failed build does not end the stroke: StrokeTo still returns true, but brushBuilt stays 0
    // and nothing is pasted.
    EXPECT_TRUE(tool->StrokeTo(101, 75));
    EXPECT_EQ(tool->brushBuilt, 0);
    EXPECT_EQ(ChangedPixels(), 0);
}

TEST_F(EruptKernel, LevelOneIsNeverPastedAndFullLevelsReplaceExactly)
{
    Prepare(2, 0, 1, false);
    ASSERT_TRUE(tool->BuildEruptStamp());
    // Marks the stamps as ready, so ApplyWarp works with the masks overwritten here. Each mask
    // holds n x n levels with no row padding.
    tool->brushBuilt = 1;
    for (int k = 0; k < 8; ++k) {
        const int32_t n = tool->stampSides[k];
        std::memset(tool->stampMasks[k]->levels, 1, size_t(n) * n);
    }
    tool->targetX = 100;
    tool->targetY = 75;
    tool->ApplyWarp();  // the first call bursts at the start point
    EXPECT_EQ(tool->jetSteps, 1);
    EXPECT_EQ(ChangedPixels(), 0);

    for (int k = 0; k < 8; ++k) {
        const int32_t n = tool->stampSides[k];
        std::memset(tool->stampMasks[k]->levels, 255, size_t(n) * n);
        tool->stamps[k]->SetBrush(0x0A141E);
        tool->stamps[k]->Fill();
    }
    // Back to 0, so this call bursts at the start point again, now with opaque stamps.
    tool->jetSteps = 0;
    tool->ApplyWarp();
    int64_t pasted = 0;
    for (int32_t y = 0; y < 150; ++y)
        for (int32_t x = 0; x < 200; ++x) {
            const uint8_t* px = WorkAt(x, y);
            const uint8_t* was = SnapAt(x, y);
            if (px[0] == was[0] && px[1] == was[1] && px[2] == was[2])
                continue;
            ++pasted;
            // Full level must copy the stamp's colour without any blending, so a changed pixel has
            // to match exactly.
            EXPECT_EQ(px[0], 0x0A);  // colours are 0x00BBGGRR
            EXPECT_EQ(px[1], 0x14);
            EXPECT_EQ(px[2], 0x1E);
        }
    EXPECT_GT(pasted, 0);
}

TEST_F(EruptKernel, ARingBelowHalfAPixelDrawsNothing)
{
    Prepare(0, 0, 1, false);
    ASSERT_TRUE(tool->BuildEruptStamp());
    tool->brushBuilt = 1;
    tool->carryX = 0.0f;
    tool->CarryY() = 0.5f;  // no whole step: the ring stays at radius 0
    tool->ApplyWarp();
    EXPECT_EQ(ChangedPixels(), 0);
    EXPECT_FLOAT_EQ(tool->ringRadius, 0.0f);
    tool->CarryY() = 2.0f;  // two steps of growth D x strength / 10 = 16
    tool->ApplyWarp();
    EXPECT_FLOAT_EQ(tool->ringRadius, 32.0f);
    EXPECT_GT(ChangedPixels(), 0);
}

TEST_F(EruptKernel, RingStepsMoveTheStampSizeByTheHorizontalMotion)
{
    Prepare(0, 0, 1, false);
    ASSERT_TRUE(tool->BuildEruptStamp());
    tool->brushBuilt = 1;
    tool->carryX = 5.5f;  // at most four sizes per step
    tool->CarryY() = 0.0f;
    tool->ApplyWarp();
    // Five whole units of the 5.5 are used up although the size moves by only four; the surplus is
    // dropped and just the fraction is carried over.
    EXPECT_EQ(tool->stampIndex, 4);
    EXPECT_FLOAT_EQ(tool->carryX, 0.5f);
}

TEST_F(EruptKernel, EveryModeAndShapeGivesTheSameBytesForAnyThreadCount)
{
    for (int16_t mode : {0, 1, 2})
        for (int16_t shape : {0, 1, 2, 3, 4, 5}) {
            const auto reset = [&] {
                // Both runs need the same picture, the same random sequence and a freshly prepared
                // tool, or their bytes would differ for reasons other than threading.
                engine->canvas->work->CopyFrom(*engine->canvas->snapshot);
                SeedRandom(uint64_t(mode * 10 + shape));  // variant 2 draws its colours
                Prepare(mode, shape, int16_t(shape % 4), shape % 2 == 0);
                tool->quality = 1;
            };
            const auto draw = [&] {
                // The first step stays on the start point; the other two move away in different
                // directions.
                tool->StrokeTo(100, 75);
                tool->StrokeTo(130, 95);
                tool->StrokeTo(170, 60);
            };
            EXPECT_TRUE(quoril_test::SameBytesForAnyThreadCount(*engine, reset, draw)) << mode << " " << shape;
            EXPECT_GT(ChangedPixels(), 0) << mode << " " << shape;
        }
}

}  // namespace
