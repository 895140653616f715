// The complex map computed over several frames: the same bytes as a build in one go, the previous
// map on show until the new one is complete, restarts when the map changes during the build.
#include <chrono>
#include <cstring>
#include <vector>

#include "display_host_fake.h"
#include "engine/options_format.h"
#include "platform/parallel_rows.h"
#include "saver/complex_map.h"

namespace {

using namespace display_test;

constexpr auto kNoTime = std::chrono::nanoseconds(0);  // one band of rows per step
constexpr int32_t kSide = 96;

std::vector<uint8_t> BytesOf(const TDib& dib) { return {dib.pixels, dib.pixels + dib.ByteSize()}; }

class MapStepTest : public DisplayTest {
protected:
    void SetUp() override
    {
        DisplayTest::SetUp();
        PlacePicture(Canvas(), kSide, kSide, 0, 0, kSide, kSide);
        Canvas().mapCacheOn = 1;
        Geom().mapCode = 7011;
        Geom().mapSamplingLevel = 2;
        Canvas().ctx->quoOpts[28] = 2;  // nine samples per computed pixel
    }
    TCanvasGeom& Geom() { return Canvas().Geom(); }

    // The mapped frame and the three position buffers.
    std::vector<std::vector<uint8_t>> MapState()
    {
        std::vector<std::vector<uint8_t>> state{BytesOf(*Canvas().mappedFrame)};
        state.emplace_back(Canvas().mapRecords.begin(), Canvas().mapRecords.end());
        state.push_back({Canvas().mapNine});
        return state;
    }

    // Steps until the build is done; answers the number of steps.
    int StepToEnd(TMapBuild& build)
    {
        int steps = 0;
        do {
            EXPECT_EQ(StepComplexMap(Canvas(), Canvas().work.get(), build, kNoTime), nullptr);
            ++steps;
        } while (build.active && steps < 10000);
        return steps;
    }

    // The state a build in one go leaves, on a fresh copy of the canvas's map fields.
    std::vector<std::vector<uint8_t>> BuildInOneGo()
    {
        Canvas().mappedFrame.reset();
        TUninitBytes().swap(Canvas().mapRecords);
        Canvas().mapNine = 0;
        Canvas().mapCodeBuilt = -1;
        Canvas().mapCacheKey = {};
        EXPECT_EQ(BuildComplexMap(Canvas(), Canvas().work.get(), nullptr), nullptr);
        return MapState();
    }
};

TEST_F(MapStepTest, ABuildInStepsGivesTheBytesOfABuildInOneGo)
{
    for (int16_t code : {int16_t(7011), int16_t(7022), int16_t(7055)})
        for (int32_t threads : {1, 0}) {
            platform::TRowThreadLimit limit(threads > 0 ? threads : platform::RowThreadCount());
            Geom().mapCode = code;
            const auto expected = BuildInOneGo();
            Canvas().mappedFrame.reset();
            TUninitBytes().swap(Canvas().mapRecords);
            Canvas().mapNine = 0;
            Canvas().mapCodeBuilt = -1;
            Canvas().mapCacheKey = {};
            TMapBuild build;
            EXPECT_GT(StepToEnd(build), 1) << code;  // it did take several frames
            ASSERT_TRUE(Canvas().mappedFrame);
            EXPECT_EQ(MapState(), expected) << code;
            EXPECT_EQ(Canvas().mapCodeBuilt, code);
            EXPECT_EQ(Canvas().dirty, 0);
        }
}

TEST_F(MapStepTest, ThePreviousMapStaysOnShowUntilTheNewOneIsComplete)
{
    TMapBuild build;
    StepToEnd(build);
    const TDib* shown = Canvas().mappedFrame.get();
    const std::vector<uint8_t> previous = BytesOf(*shown);

    Geom().mapCode = 7022;
    ASSERT_EQ(StepComplexMap(Canvas(), Canvas().work.get(), build, kNoTime), nullptr);
    ASSERT_TRUE(build.active);
    ASSERT_EQ(Canvas().mappedFrame.get(), shown);
    EXPECT_EQ(BytesOf(*shown), previous);

    // The frame changes while the build runs: the build keeps sampling the frame it started
    // from, and the finished map is resampled at the next frame.
    std::memset(Canvas().work->pixels, 0x40, size_t(Canvas().work->ByteSize()));
    while (build.active)
        ASSERT_EQ(StepComplexMap(Canvas(), Canvas().work.get(), build, kNoTime), nullptr);
    EXPECT_NE(BytesOf(*Canvas().mappedFrame), previous);
    EXPECT_EQ(Canvas().mapCodeBuilt, 7022);
    EXPECT_EQ(Canvas().dirty, 1);
    ASSERT_EQ(StepComplexMap(Canvas(), Canvas().work.get(), build, kNoTime), nullptr);
    EXPECT_FALSE(build.active);  // a resample in one go
    EXPECT_EQ(Canvas().dirty, 0);
}

TEST_F(MapStepTest, AChangeDuringTheBuildStartsItAgain)
{
    TMapBuild build;
    ASSERT_EQ(StepComplexMap(Canvas(), Canvas().work.get(), build, kNoTime), nullptr);
    ASSERT_TRUE(build.active);
    const int32_t rowsDone = build.nextRow;
    EXPECT_GT(rowsDone, 0);
    Geom().mapCode = 7055;
    ASSERT_EQ(StepComplexMap(Canvas(), Canvas().work.get(), build, kNoTime), nullptr);
    EXPECT_EQ(build.code, 7055);
    EXPECT_EQ(build.nextRow, rowsDone);  // the first band of the new build
    StepToEnd(build);
    const auto stepped = MapState();
    EXPECT_EQ(stepped, BuildInOneGo());

    // A budget longer than the build finishes it in one step.
    Geom().mapCode = 7011;
    ASSERT_EQ(StepComplexMap(Canvas(), Canvas().work.get(), build, std::chrono::hours(1)), nullptr);
    EXPECT_FALSE(build.active);
    EXPECT_EQ(Canvas().mapCodeBuilt, 7011);
}

TEST_F(MapStepTest, WithoutThePositionCacheTheMapIsBuiltInOneGo)
{
    Canvas().mapCacheOn = 0;
    TMapBuild build;
    ASSERT_EQ(StepComplexMap(Canvas(), Canvas().work.get(), build, kNoTime), nullptr);
    EXPECT_FALSE(build.active);
    ASSERT_TRUE(Canvas().mappedFrame);
    EXPECT_EQ(StepComplexMap(Canvas(), nullptr, build, kNoTime), nullptr);
}

}  // namespace
