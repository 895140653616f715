/*
 * Checks relief strokes at two levels: the functions that quantise a difference and measure a
 * colour are called directly with known numbers, then whole strokes run through the tool and
 * single pixels of the work picture are read back. The stroke tests share one fixture, which
 * paints a source picture, restores the work picture from the snapshot and drags along row 30. A
 * last test compares the output bytes across thread counts.
 */
#include <gtest/gtest.h>

#include <memory>
#include <tuple>

#include "../tools/tool_fixture.h"
#include "kernel_threads.h"
#include "kernels/figure_maps.h"
#include "tools/relief_tool.h"

namespace {

using quoril_test::ExpectSameBytesOnAnyThreads;
using quoril_test::ToolCanvas;

TEST(ReliefMaps, QuantisationTruncatesTowardZero)
{
    struct Case {
        int dv, step, out;
    };
    // Steps of 0 and -3 return the difference unchanged, as a step of 1 would. Otherwise the
    // result is the nearest multiple toward zero: 255 with step 8 gives 31 x 8 = 248.
    const Case cases[] = {{15, 16, 0}, {-15, 16, 0}, {40, 16, 32}, {-40, 16, -32}, {7, 0, 7}, {-7, -3, -7}, {255, 8, 248}};
    for (const Case& c : cases)
        EXPECT_EQ(ReliefQuantise(c.dv, c.step), c.out) << c.dv << " " << c.step;
}

TEST(ReliefMaps, MeasuredValueByTheVariant)
{
    const TColour grey140{140, 140, 140}, grey130{130, 130, 130};
    EXPECT_EQ(ReliefValue(5, grey140) - ReliefValue(5, grey130), 140);  // 130 falls below 138
    EXPECT_EQ(ReliefValue(6, grey130), 0);
    EXPECT_EQ(ReliefValue(6, TColour{100, 100, 100}), 100);
    EXPECT_EQ(ReliefValue(1, TColour{0, 0, 0}), 255);
    EXPECT_EQ(ReliefValue(2, TColour{0, 0, 200}), 200);  // red well above the grey
    EXPECT_EQ(ReliefValue(2, TColour{100, 100, 110}), 0);
    EXPECT_EQ(ReliefValue(3, TColour{0, 90, 0}), 90);
    EXPECT_EQ(ReliefValue(4, TColour{90, 0, 0}), 90);
    EXPECT_EQ(ReliefValue(9, TColour{30, 60, 90}), 60);
}

class ReliefKernel : public ToolCanvas {
protected:
    // A stroke from (20, 30) to (80, 30) with the given mode, step and gain.
    std::unique_ptr<ReliefTool> Stroke(int16_t variant, int16_t colourMode, int16_t step, int16_t size2, uint8_t q)
    {
        // Each stroke starts from the snapshot, so several calls in one test don't build on each
        // other's result.
        engine->canvas->work->CopyFrom(*engine->canvas->snapshot);
        auto t = std::make_unique<ReliefTool>(engine.get(), nullptr, nullptr, ReliefTool::kTypeCode);
        TToolPrms& p = t->prms;
        p.x = 20;
        p.y = 30;
        p.size = 20;
        p.size2 = size2;
        p.size3 = step;
        p.strength = 4;
        p.variant = variant;
        p.colourMode = colourMode;
        t->quality = q;
        t->PrepareStroke();
        EXPECT_TRUE(t->StrokeTo(20, 30));
        EXPECT_TRUE(t->StrokeTo(80, 30));
        return t;
    }

    // Grey `left` left of column 50, `right` from it on.
    void MakeStep(int left, int right)
    {
        MakePicture(100, 60, [=](int32_t x, int32_t) {
            const int v = x < 50 ? left : right;
            return std::tuple<int, int, int>{v, v, v};
        });
    }
};

TEST_F(ReliefKernel, DifferencesBelowTheStepLeaveThePicture)
{
    // The step edge is 15 high, which quantises to 0 with a step of 16.
    MakeStep(100, 115);
    Stroke(0, 1, 16, 1, 0);
    EXPECT_EQ(ChangedPixels(), 0);

    MakeStep(100, 140);
    Stroke(0, 1, 16, 1, 0);
    EXPECT_EQ(WorkAt(52, 30)[0], 151);  // 40 becomes 32: 140 + trunc(140 / 420 x 32 + 0.5)
    EXPECT_EQ(WorkAt(60, 30)[0], 140);  // flat again
    EXPECT_EQ(WorkAt(52, 5)[0], 140);   // outside the band

    // A stored step of 0 works as 1.
    Stroke(0, 1, 0, 1, 0);
    // The full 40 now counts: 140 / 420 x 40 + 0.5 truncates to 13, giving 153.
    EXPECT_EQ(WorkAt(52, 30)[0], 153);
}

TEST_F(ReliefKernel, BlackStaysBlackInTheProportionalMode)
{
    MakePicture(100, 60, [](int32_t x, int32_t y) {
        const int v = x + y < 80 ? 255 : 0;
        return std::tuple<int, int, int>{v, v, v};
    });
    Stroke(1, 1, 1, 10, 0);
    // 45 + 38 = 83 puts this pixel on the black side, close to the diagonal edge at 80.
    EXPECT_EQ(WorkAt(45, 38)[0], 0);
    Stroke(1, 0, 1, 10, 0);
    EXPECT_EQ(WorkAt(45, 38)[0], 255);  // the additive mode lifts it
}

TEST_F(ReliefKernel, SameBytesOnAnyNumberOfThreads)
{
    MakeGradient(100, 60);
    for (int16_t variant = 0; variant <= 6; ++variant) {
        SCOPED_TRACE(variant);
        // The returned reference stays valid after the tool is destroyed, because the engine's
        // canvas holds the work picture.
        ExpectSameBytesOnAnyThreads([&]() -> const TDib& {
            auto t = Stroke(variant, int16_t(variant % 3), 4, 30, 1);
            EXPECT_EQ(t->renderedQuality, 1);
            return *engine->canvas->work;
        });
    }
}

}  // namespace
