#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <tuple>

#include "../tools/tool_fixture.h"
#include "kernel_threads.h"
#include "tools/mesh_tool.h"

namespace {

using quoril_test::ToolCanvas;

class MeshKernel : public ToolCanvas {
protected:
    std::unique_ptr<MeshTool> MakeTool(int16_t mode)
    {
        auto t = std::make_unique<MeshTool>(engine.get(), nullptr, nullptr, MeshTool::kTypeCode);
        TToolPrms& p = t->prms;
        p.x = 60;
        p.y = 45;
        p.size = 22;
        p.size2 = mode;
        p.size3 = 4;
        p.strength = 2;
        p.colour = 0x0000FF;
        p.byteC = 0;
        p.byteD = 255;
        p.SetAt<uint8_t>(24, 0);
        t->quality = 0;
        t->PrepareStroke();
        return t;
    }
};

TEST_F(MeshKernel, AWebOfRadius0IsDrawnWithThreeRingSpacings)
{
    MakePicture(120, 90, [](int32_t, int32_t) { return std::tuple<int, int, int>{90, 90, 90}; });
    auto t = MakeTool(0);
    ASSERT_TRUE(t->StrokeTo(62, 45));  // sideways: the radius stays 0
    EXPECT_EQ(t->RunLength(), 0.0f);
    const float reach = 3.0f * 4.0f * (1.0f / 2.0f + 1.6f);  // 3U = 25.2
    int64_t inside = 0;
    for (int32_t y = 0; y < 90; ++y)
        for (int32_t x = 0; x < 120; ++x) {
            if (WorkAt(x, y)[0] == 90 && WorkAt(x, y)[2] == 90)
                continue;
            const float d = std::hypot(float(x) - 60.0f, float(y) - 45.0f);
            ASSERT_LE(d, reach + 0.5f) << x << "," << y;
            ++inside;
        }
    EXPECT_GT(inside, 200);
}

TEST_F(MeshKernel, HorizontalDragsTurnTheWebHalfADegreePerPixelUpToAFullTurn)
{
    MakeGradient(120, 90);
    auto t = MakeTool(0);
    t->lastX = 50;
    t->lastY = 45;
    ASSERT_TRUE(t->AdvanceMeshStroke(60, 45));
    EXPECT_NEAR(t->WebAngle(), 0.0872665f, 1e-6f);  // 5 degrees
    for (int i = 0; i < 100; ++i)
        t->AdvanceMeshStroke(t->lastX + 100, 45);
    EXPECT_FLOAT_EQ(t->WebAngle(), 6.2831855f);
    for (int i = 0; i < 200; ++i)
        t->AdvanceMeshStroke(t->lastX - 100, 45);
    EXPECT_FLOAT_EQ(t->WebAngle(), -6.2831855f);
}

TEST_F(MeshKernel, APenUpPointIsRecordedWithPenState2AndStartsANewRun)
{
    MakeGradient(120, 90);
    auto t = MakeTool(2);
    ASSERT_TRUE(t->StrokeTo(70, 45));
    ASSERT_TRUE(t->StrokeTo(80, 45));
    EXPECT_GT(t->RunLength(), 15.0f);
    t->penState = 2;
    EXPECT_FALSE(t->StrokeTo(80, 60));
    ASSERT_NE(t->record, nullptr);
    const TStrokePt& last = t->record->points[t->record->count - 1];
    EXPECT_EQ(uint32_t(last.aux) >> 16, 2u);
    EXPECT_EQ(last.aux & 0xFFFF, 1);  // band modes record 1 in the low half
    EXPECT_EQ(t->penState, 3);
    ASSERT_TRUE(t->StrokeTo(80, 75));
    EXPECT_EQ(t->penState, 1);
    EXPECT_FLOAT_EQ(t->RunLength(), 15.0f);  // the run started again
}

TEST_F(MeshKernel, EveryModeDrawsTheSameBytesOnAnyNumberOfThreads)
{
    MakeGradient(160, 120);
    for (int16_t mode : {0, 1, 2, 3, 4, 5}) {
        quoril_test::ExpectSameBytesOnAnyThreads([&]() -> const TDib& {
            engine->canvas->work->CopyFrom(*engine->canvas->snapshot);
            auto t = MakeTool(mode);
            t->quality = 1;
            EXPECT_TRUE(t->StrokeTo(60, 75));
            EXPECT_TRUE(t->StrokeTo(75, 90));
            EXPECT_TRUE(t->StrokeTo(95, 92));
            return *engine->canvas->work;
        });
        EXPECT_GT(ChangedPixels(), 50) << mode;
    }
}

}  // namespace
