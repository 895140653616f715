#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "../tools/tool_fixture.h"
#include "kernel_threads.h"
#include "kernels/figure_maps.h"
#include "tools/mutate_tool.h"

namespace {

using quoril_test::ExpectSameBytesOnAnyThreads;
using quoril_test::ToolCanvas;

TEST(MutateMaps, BandPairsByStrength)
{
    EXPECT_EQ(TMutateBands::ForStrength(1.0).b1, double(0.914f));
    EXPECT_EQ(TMutateBands::ForStrength(1.0).b2, double(0.5188f));
    EXPECT_EQ(TMutateBands::ForStrength(2.0).b1, double(1.218f));
    EXPECT_EQ(TMutateBands::ForStrength(2.0).b2, double(0.348f));
    EXPECT_EQ(TMutateBands::ForStrength(5.0).b1, double(1.524f));
    EXPECT_EQ(TMutateBands::ForStrength(6.0).b2, double(0.22f));
    EXPECT_EQ(TMutateBands::ForStrength(60.0).b1, double(1.566f));
}

TEST(MutateMaps, TheWindingOfThePowerMapSlowsBeyondFive)
{
    EXPECT_NEAR(MutateWinding(3, 6.0), 5.4, 1e-7);
    EXPECT_EQ(MutateWinding(0, 6.0), 7.0);
    EXPECT_EQ(MutateWinding(3, 3.0), 4.0);
}

TEST(MutateMaps, MoebiusAtItsPoleGivesZero)
{
    double p = 1.0, q = 1.0;
    MutateMoebius(-1.0, 0.0, true, p, q);
    EXPECT_EQ(p, 0.0);
    EXPECT_EQ(q, 0.0);
    MutateMoebius(0.5, 0.5, false, p, q);  // D = 0.5: P = 0.5 / 0.5, Q = 1 / 0.5
    EXPECT_DOUBLE_EQ(p, 1.0);
    EXPECT_DOUBLE_EQ(q, 2.0);
}

class MutateKernel : public ToolCanvas {
protected:
    std::unique_ptr<MutateTool> MakeTool(int16_t variant, int16_t strength)
    {
        auto t = std::make_unique<MutateTool>(engine.get(), nullptr, nullptr, MutateTool::kTypeCode);
        TToolPrms& p = t->prms;
        p.x = 60;
        p.y = 45;
        p.size = 40;
        p.size2 = 1;
        p.strength = strength;
        p.variant = variant;
        t->quality = 0;
        t->PrepareStroke();
        return t;
    }
};

TEST_F(MutateKernel, JacobiFunctionsKeepTheirIdentities)
{
    auto t = MakeTool(0, 1);
    MutateTool::TJacobi a, b;
    t->MutateCoefficients(0.0, 0.0, a, b);
    EXPECT_NEAR(a.sn, 0.0, 1e-12);
    EXPECT_NEAR(a.cn, 1.0, 1e-12);
    EXPECT_NEAR(a.dn, 1.0, 1e-12);
    for (double u : {0.3, 1.1, 1.8, 2.5, -0.7, 4.0}) {
        t->MutateCoefficients(u, -u, a, b);
        EXPECT_NEAR(a.sn * a.sn + a.cn * a.cn, 1.0, 1e-9) << u;
        EXPECT_NEAR(a.dn * a.dn + 0.5 * a.sn * a.sn, 1.0, 1e-9) << u;
        EXPECT_NEAR(b.sn, -a.sn, 1e-9) << u;  // sn is odd, cn even
        EXPECT_NEAR(b.cn, a.cn, 1e-9) << u;
    }
}

TEST_F(MutateKernel, WholePictureModeCentresOnTheTile)
{
    MakeGradient(640, 400);
    auto t = MakeTool(0, 1);
    t->prms.flagA = 1;
    ASSERT_TRUE(t->StrokeTo(60, 45));
    EXPECT_EQ(t->centreX, 320);
    EXPECT_EQ(t->centreY, 200);
    EXPECT_GT(ChangedPixels(), 10000);
}

TEST_F(MutateKernel, QualityByteOnlyAfterTheGuards)
{
    MakeGradient(120, 90);
    auto t = MakeTool(0, 1);
    t->quality = 1;
    t->renderedQuality = 7;
    t->ApplyWarp();  // no first step yet
    EXPECT_EQ(t->renderedQuality, 7);

    auto away = MakeTool(0, 1);
    away->prms.x = 2000;
    away->prms.y = 2000;
    away->quality = 1;
    away->PrepareStroke();
    ASSERT_TRUE(away->StrokeTo(2000, 2000));  // the figure lies wholly outside the clip
    EXPECT_EQ(away->renderedQuality, 1);
    EXPECT_EQ(ChangedPixels(), 0);
}

TEST_F(MutateKernel, PlainRingsKeepTheCornersOfTheSquare)
{
    MakeGradient(120, 90);
    auto t = MakeTool(0, 2);
    ASSERT_TRUE(t->StrokeTo(60, 45));
    ASSERT_EQ(t->kernelFlags[3], 1);
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(WorkAt(99, 84)[c], SnapAt(99, 84)[c]);  // distance above 40 from the centre
        EXPECT_EQ(WorkAt(21, 6)[c], SnapAt(21, 6)[c]);
    }
    EXPECT_GT(ChangedPixels(), 1000);
}

TEST_F(MutateKernel, EveryStageCombinationStaysInsideThePicture)
{
    MakeGradient(90, 70);
    for (int16_t variant = 0; variant <= 6; ++variant)
        for (int flags = 0; flags < 8; ++flags)
            for (int16_t strength : {-6, 1, 3})
                for (uint8_t wrap : {0, 1}) {
                    SCOPED_TRACE(testing::Message() << variant << " " << flags << " " << strength << " " << int(wrap));
                    auto t = MakeTool(variant, strength);
                    TToolPrms& p = t->prms;
                    p.SetAt<uint8_t>(26, flags & 1);
                    p.byteD = uint8_t((flags >> 1) & 1);
                    p.SetAt<uint8_t>(27, uint8_t((flags >> 2) & 1));
                    p.byteC = 1;
                    p.byteE = uint8_t(strength > 1);
                    p.useCanvasWrap = wrap;
                    p.size2 = strength > 0 ? 1 : 60;
                    p.colourMode = 30;
                    p.SetAt<int8_t>(30, int8_t(strength * 10));
                    p.SetAt<int8_t>(31, -25);
                    t->quality = 1;
                    ASSERT_TRUE(t->StrokeTo(60, 45));
                    EXPECT_EQ(t->renderedQuality, 1);
                }
}

TEST_F(MutateKernel, SameBytesOnAnyNumberOfThreads)
{
    MakeGradient(140, 100);
    for (int16_t variant = 0; variant <= 5; ++variant) {
        SCOPED_TRACE(variant);
        ExpectSameBytesOnAnyThreads([&]() -> const TDib& {
            auto t = MakeTool(variant, -2);
            t->prms.SetAt<uint8_t>(26, 1);
            t->prms.As<TMutatePrms>().edgeFade = uint8_t(variant % 2 == 0 ? 1 : 0);  // faded columns and rows
            t->prms.byteD = 1;
            t->prms.flagA = variant % 2;
            t->quality = 1;
            EXPECT_TRUE(t->StrokeTo(60, 45));
            return *engine->canvas->work;
        });
        EXPECT_GT(ChangedPixels(), 1000);
    }
}

// Pixels are mapped in groups along a row; a pixel's colour must not depend on where its row's
// run starts or ends.
TEST_F(MutateKernel, APixelDoesNotDependOnWhereItsRowStarts)
{
    MakeGradient(120, 90);
    for (const int16_t variant : {0, 2, 4})
        for (const uint8_t quality : {uint8_t(0), uint8_t(1)}) {
            SCOPED_TRACE(testing::Message() << "variant " << variant << " quality " << int(quality));
            auto t = MakeTool(variant, 2);
            t->prms.As<TMutatePrms>().edgeFade = uint8_t(quality);  // a fade would hide the square's rim
            t->quality = quality;
            ASSERT_TRUE(t->StrokeTo(60, 45));  // the square [20, 100) x [5, 85)
            EXPECT_GT(ChangedPixels(), 1000);
            const TDib& work = *engine->canvas->work;
            const std::vector<uint8_t> whole(work.pixels, work.pixels + work.ByteSize());
            TCanvasGeom& g = engine->canvas->Geom();
            const int32_t clipLeft = g.clipLeft;
            for (const int32_t cut : {21, 23, 27, 28, 33, 96, 99}) {  // down to runs of 4 and 1
                g.clipLeft = cut;
                t->ApplyWarp();
                int64_t differ = 0;
                for (int32_t y = 5; y < 85; ++y)
                    for (int32_t x = g.clipLeft; x < 100; ++x)
                        differ += std::memcmp(WorkAt(x, y), whole.data() + (work.Row(y) - work.pixels) + x * 3, 3) != 0;
                EXPECT_EQ(differ, 0) << "run from " << cut;
            }
            g.clipLeft = clipLeft;
        }
}

// A step with the kept first samples of earlier steps gives the bytes of the same step mapped
// anew, whatever the drag changed in between.
TEST_F(MutateKernel, KeptFirstSamplesGiveTheBytesOfAStepMappedAnew)
{
    struct TCase {
        int16_t variant;
        int flags;  // 1 spiral, 2 post-map, 4 elliptic
        bool whole;
        int16_t strength;
    };
    const TCase cases[] = {{0, 0, false, 2}, {0, 1, false, 1},  {0, 2, true, -2}, {1, 0, false, 3},
                           {1, 5, true, 1},  {2, 0, true, 1},   {2, 3, false, -1}, {2, 4, false, 2},
                           {3, 0, true, 2},  {3, 2, false, 1},  {3, 3, true, -1}, {4, 0, false, 1},
                           {4, 2, true, 1},  {4, 7, false, -2}, {5, 0, true, 1},  {5, 6, false, 2}};
    using TChange = std::function<void(MutateTool&)>;
    const std::pair<const char*, TChange> changes[] = {
        {"centre", [](MutateTool& t) { t.centreX += 7, t.centreY -= 3; }},
        {"angle", [](MutateTool& t) { t.angle = int16_t(t.angle + 25); }},
        {"second shift", [](MutateTool& t) { t.q2 = 0.2; }},
        {"first shift", [](MutateTool& t) { t.q1 = -0.3; }},
        {"centre at the edge", [](MutateTool& t) { t.centreX = 4, t.centreY = 93; }},
        {"second size", [](MutateTool& t) { t.secondSizeF = 40.0f; }},
        {"strength", [](MutateTool& t) { t.strengthD = -t.strengthD; }},
        {"post-map", [](MutateTool& t) { t.kernelFlags[1] = uint8_t(1 - t.kernelFlags[1]); }},
        {"angle after the post-map", [](MutateTool& t) { t.angle = int16_t(t.angle - 40); }},
        {"quality", [](MutateTool& t) { t.quality = 1; }},
        {"back to one sample and the centre", [](MutateTool& t) { t.quality = 0, t.centreX = 70, t.centreY = 50; }},
    };
    MakeGradient(140, 100);
    for (const TCase& c : cases) {
        auto t = MakeTool(c.variant, c.strength);
        TMutatePrms& p = t->prms.As<TMutatePrms>();
        p.spiral = uint8_t(c.flags & 1);
        p.postMap = uint8_t((c.flags >> 1) & 1);
        p.elliptic = uint8_t((c.flags >> 2) & 1);
        p.wholePicture = c.whole ? 1 : 0;
        p.edgeFade = uint8_t(c.variant % 2);
        ASSERT_TRUE(t->StrokeTo(60, 45));
        for (const auto& [name, change] : changes) {
            SCOPED_TRACE(testing::Message() << "variant " << c.variant << " flags " << c.flags << " whole " << c.whole
                                            << " strength " << c.strength << ": " << name);
            change(*t);
            t->centreXD = double(t->centreX);
            t->centreYD = double(t->centreY);
            t->ApplyWarp();
            ASSERT_NE(t->mapCache, nullptr);
            const std::vector<uint8_t> kept = quoril_test::PixelsOf(*engine->canvas->work);
            t->mapCache.reset();
            t->ApplyWarp();
            EXPECT_EQ(kept, quoril_test::PixelsOf(*engine->canvas->work));
            EXPECT_GT(ChangedPixels(), 500);
        }
    }
}

TEST_F(MutateKernel, KeptFirstSamplesGiveTheSameBytesOnAnyNumberOfThreads)
{
    MakeGradient(160, 120);
    for (const int16_t variant : {0, 3, 4, 5}) {
        SCOPED_TRACE(variant);
        auto t = MakeTool(variant, 1);
        t->prms.flagA = 1;
        ASSERT_TRUE(t->StrokeTo(60, 45));
        ExpectSameBytesOnAnyThreads([&]() -> const TDib& {
            t->mapCache.reset();
            t->angle = 0;
            t->ApplyWarp();  // keeps the first samples
            t->angle = 30;
            t->ApplyWarp();  // finishes them
            return *engine->canvas->work;
        });
    }
}

TEST_F(MutateKernel, ASnapshotOfAnotherSizeNeverReplacesTheFrame)
{
    MakeGradient(120, 90);
    auto t = MakeTool(2, 1);
    ASSERT_TRUE(t->StrokeTo(60, 45));
    engine->canvas->snapshot = std::make_unique<TDib>();
    ASSERT_TRUE(engine->canvas->snapshot->Create(50, 40, 0, 0));
    t->renderedQuality = 7;
    t->ApplyWarp();  // as a quality render would
    EXPECT_EQ(engine->canvas->work->width, 120);
    EXPECT_EQ(engine->canvas->work->height, 90);
    EXPECT_EQ(t->renderedQuality, 7);
}

}  // namespace
