#include <cmath>
#include <complex>
#include <cstring>
#include <tuple>

#include "display_host_fake.h"
#include "resample_lanes.h"
#include "engine/options_format.h"
#include "platform/lanes/lanes.h"
#include "platform/lanes/map_resample_once_avx512.h"
#include "platform/message.h"
#include "platform/parallel_rows.h"
#include "saver/complex_map.h"
#include "saver/complex_map_records.h"
#include "saver/layer_sampling.h"

namespace {

using namespace display_test;
using namespace complex_map;

constexpr float kPi = 3.1415927f;

// Bilinear weights that sum to a hair below 1 truncate a flat colour by one level.
void ExpectNear(const Bgr& got, const Bgr& want)
{
    EXPECT_NEAR(got.b, want.b, 1);
    EXPECT_NEAR(got.g, want.g, 1);
    EXPECT_NEAR(got.r, want.r, 1);
}

TEST(MapFolds, ModulusFoldsByPowersOfPi)
{
    EXPECT_NEAR(FoldModulus(2.0f), 1.0f - 1.0f / (kPi - 1.0f), 1e-6f);
    EXPECT_NEAR(FoldModulus(2.0f), 0.533f, 0.001f);
    EXPECT_NEAR(FoldModulus(5.0f), (5.0f - kPi) / (kPi * kPi - kPi), 1e-6f);
    EXPECT_NEAR(FoldModulus(5.0f), 0.276f, 0.001f);
    EXPECT_EQ(FoldModulus(1.0f), 1.0f);
    EXPECT_EQ(FoldModulus(0.25f), 0.25f);
    EXPECT_NEAR(FoldModulus(kPi * kPi * 1.5f), 1.0f - (kPi * kPi * 1.5f - kPi * kPi) / (kPi * kPi * kPi - kPi * kPi), 1e-5f);
    // Endless values end the fold instead of looping.
    EXPECT_TRUE(std::isnan(FoldModulus(INFINITY)));
    EXPECT_TRUE(std::isnan(FoldModulus(NAN)));
}

TEST(MapFolds, AngleFoldsIntoTheUpperHalfTurn)
{
    struct Case {
        float u, v, angle;
    };
    for (const Case c : {Case{-1, 0, kPi}, {0, 1, kPi / 2}, {0, -1, kPi / 2}, {1, 0, 0},
                         {1, -1, kPi / 4}, {-1, -1, kPi * 3 / 4}, {-1, 1, kPi * 3 / 4}}) {
        EXPECT_NEAR(FoldedAngle(c.u, c.v), c.angle, 1e-6f) << c.u << "," << c.v;
    }
}

TEST(MapFunctions, ValuesAtTheOrigin)
{
    struct Case {
        int32_t code;
        float u, v;
    };
    for (const Case c : {Case{7001, 0, 0}, {7011, -1, 0}, {7013, 1, 0}, {7017, 0, 0}, {7022, 1, 0},
                         {7024, 0, 0}, {7026, 0, 0}, {7028, 0, 0}, {7031, -1, 0}, {7033, -1, 0},
                         {7037, -1, 0}, {7055, 0, 1}, {7062, 0, 0}, {7064, 0, 1}, {7066, -1, 0}}) {
        const TComplex w = EvalMapFunction(c.code, 0.0f, 0.0f);
        EXPECT_NEAR(w.re, c.u, 1e-6f) << c.code;
        EXPECT_NEAR(w.im, c.v, 1e-6f) << c.code;
    }
}

TEST(MapFunctions, ThoseThatFollowTheirNameMatchTheTextbook)
{
    using C = std::complex<double>;
    struct Case {
        int32_t code;
        C (*f)(C);
    };
    const Case cases[] = {
        {7011, [](C z) { return z * z - 1.0; }},
        {7013, [](C z) { return z * z * z + 1.0; }},
        {7017, [](C z) { return C(1, 1) / z; }},
        {7031, [](C z) { return (z - 1.0) / (z + 1.0); }},
        {7037, [](C z) { return (z - 1.0) / (z * z + z + 1.0); }},
    };
    for (const Case& c : cases)
        for (auto [r, s] : {std::pair{0.3f, -0.7f}, {-1.2f, 0.4f}, {0.9f, 1.1f}}) {
            const TComplex w = EvalMapFunction(c.code, r, s);
            const C want = c.f(C(r, s));
            EXPECT_NEAR(w.re, want.real(), 1e-4 * (1 + std::abs(want))) << c.code << " at " << r << "," << s;
            EXPECT_NEAR(w.im, want.imag(), 1e-4 * (1 + std::abs(want))) << c.code << " at " << r << "," << s;
        }
}

TEST(MapFunctions, ScalesAndTheMirroredZ)
{
    EXPECT_FLOAT_EQ(MapScaleOf(7001).scale, 1.21f);
    EXPECT_FLOAT_EQ(MapScaleOf(7028).scale, 0.5f);
    EXPECT_FLOAT_EQ(MapScaleOf(7037).offset, -0.26f);
    EXPECT_FLOAT_EQ(MapScaleOf(7062).offset, -0.69f);
    EXPECT_FLOAT_EQ(MapScaleOf(4242).scale, 1.0f);
    EXPECT_FLOAT_EQ(MapScaleOf(4242).offset, 0.0f);
    for (int32_t code : {7028, 4242}) {
        const TComplex a = EvalMapFunction(code, 0.4f, -0.25f);
        const TComplex b = EvalMapFunction(7001, 0.4f, -0.25f);
        EXPECT_EQ(a.re, b.re);
        EXPECT_EQ(a.im, b.im);
        EXPECT_EQ(a.re, -0.4f);
    }
}

// Black and white squares of 2 x 2 pixels: every pixel's samples differ.
std::unique_ptr<TDib> MakeChecker(int32_t w, int32_t h)
{
    auto dib = MakeFilled(w, h, 0, 0, 0);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            if (((x / 2) + (y / 2)) % 2 == 0)
                std::memset(dib->Row(y) + 3 * x, 255, 3);
    return dib;
}

kept_map::TRecord RecordAt(const TCanvas& canvas, int32_t x, int32_t y)
{
    uint64_t bits = 0;
    std::memcpy(&bits, canvas.mapRecords.data() + (size_t(y) * size_t(canvas.work->width) + size_t(x)) * 8, 8);
    return kept_map::Unpack(bits);
}

// A 40 x 40 frame filled by its picture: the tile rectangle is the whole frame.
class MapTest : public DisplayTest {
protected:
    void SetUp() override
    {
        DisplayTest::SetUp();
        PlacePicture(Canvas(), 40, 40, 0, 0, 40, 40);
        Geom().mirrorMarginsActive = 0;
        Geom().mapCode = 7011;
        Geom().mapSamplingLevel = 2;
        Canvas().ctx->quoOpts[28] = 2;  // the sampling level a new buffer size starts from
    }
    TCanvasGeom& Geom() { return Canvas().Geom(); }
    const char* Build() { return BuildComplexMap(Canvas(), Canvas().work.get(), nullptr); }
    kept_map::TRecord Record(int32_t x, int32_t y) { return RecordAt(Canvas(), x, y); }
    std::array<float, 2> Position(int32_t x, int32_t y)
    {
        const kept_map::TRecord r = Record(x, y);
        return {r.x, r.y};
    }
    void SetRecord(int32_t x, int32_t y, const kept_map::TRecord& record)
    {
        const uint64_t bits = kept_map::Pack(record);
        std::memcpy(Canvas().mapRecords.data() + (size_t(y) * size_t(Canvas().work->width) + size_t(x)) * 8, &bits, 8);
        ++Canvas().mapRecordsStamp;  // as every writer of the records does
    }
};

TEST_F(MapTest, ZeroMapsToTheFarCornerFoldedBackIntoTheSpan)
{
    ASSERT_EQ(Build(), nullptr);
    ASSERT_TRUE(Canvas().mappedFrame);
    EXPECT_EQ(Canvas().mapCodeBuilt, 7011);
    EXPECT_EQ(Canvas().mapCacheKey, (std::array<int32_t, 6>{40, 40, 40, 40, 0, 0}));
    EXPECT_EQ(Canvas().dirty, 0);
    // Pixel (20, 20) is z = 0; f(0) = -1: X = x0 + Tw = 40 and Y = y0 + Th = 40, one beyond the
    // span's last pixel 39, which fold to 38.
    EXPECT_EQ(Position(20, 20), (std::array<float, 2>{38.0f, 38.0f}));
}

TEST_F(MapTest, CalmPixelsStopAfterFiveSamples)
{
    Canvas().work = MakeFilled(40, 40, 90, 80, 70);
    ASSERT_EQ(Build(), nullptr);
    ASSERT_TRUE(Canvas().mapNine);  // nine samples where a pixel varies
    for (auto [x, y] : {std::pair{3, 4}, {20, 20}, {39, 39}}) {
        EXPECT_FALSE(Record(x, y).nine) << x << "," << y;
        ExpectNear(PixelAt(*Canvas().mappedFrame, x, y), Bgr{90, 80, 70});
    }
}

TEST_F(MapTest, VaryingPixelsKeepNineSamplesAndEightBytes)
{
    Canvas().work = MakeChecker(40, 40);
    ASSERT_EQ(Build(), nullptr);
    EXPECT_EQ(Canvas().mapRecords.size(), size_t(40 * 40 * 8));
    EXPECT_TRUE(Canvas().mapNine);
    int nine = 0;
    for (int32_t y = 0; y < 40; ++y)
        for (int32_t x = 0; x < 40; ++x)
            nine += Record(x, y).nine;
    EXPECT_GT(nine, 40 * 40 / 2);

    // Five samples per pixel at most where the sampling level keeps no nine.
    TUninitBytes().swap(Canvas().mapRecords);
    Canvas().mapNine = 0;
    Canvas().mapCacheKey = {};
    Canvas().ctx->quoOpts[28] = 1;
    ASSERT_EQ(Build(), nullptr);
    EXPECT_FALSE(Canvas().mapNine);
    for (int32_t y = 0; y < 40; ++y)
        for (int32_t x = 0; x < 40; ++x)
            ASSERT_FALSE(Record(x, y).nine) << x << "," << y;
}

TEST_F(MapTest, TheCacheResamplesOnlyADirtyFrame)
{
    Canvas().work = MakeFilled(40, 40, 90, 80, 70);
    ASSERT_EQ(Build(), nullptr);
    TDib& mapped = *Canvas().mappedFrame;
    ExpectNear(PixelAt(mapped, 10, 10), Bgr{90, 80, 70});
    std::fill_n(mapped.Row(10) + 30, 3, uint8_t(1));
    ASSERT_EQ(Build(), nullptr);  // nothing changed, nothing drawn
    EXPECT_EQ(PixelAt(mapped, 10, 10), (Bgr{1, 1, 1}));

    Canvas().dirty = 1;
    ASSERT_EQ(Build(), nullptr);
    ExpectNear(PixelAt(mapped, 10, 10), Bgr{90, 80, 70});
    EXPECT_EQ(Canvas().dirty, 0);

    Geom().mapCode = 7022;  // another function computes anew
    ASSERT_EQ(Build(), nullptr);
    EXPECT_EQ(Canvas().mapCodeBuilt, 7022);
}

TEST_F(MapTest, ResamplingSkipsOffsetsNotTaken)
{
    ASSERT_EQ(Build(), nullptr);
    // Pixel (7, 9): sample 0 at (5, 5), no step to any neighbour: every other sample lands on
    // sample 0 and is not taken.
    using kept_map::TAxisRule;
    SetRecord(7, 9, {5.0f, 5.0f, TAxisRule::None, TAxisRule::None, true});
    struct Case {
        uint8_t refresh;
        uint8_t level;
        bool drawnInRefresh;
    };
    for (const Case c : {Case{0, 2, false}, {0, 1, false}, {2, 2, true}}) {
        Canvas().mapRefreshMode = c.refresh;
        Geom().mapSamplingLevel = c.level;
        Canvas().dirty = 1;
        ASSERT_EQ(Build(), nullptr);
        EXPECT_EQ(PixelAt(*Canvas().mappedFrame, 7, 9), PixelAt(*Canvas().work, 5, 5));
        EXPECT_EQ(Canvas().mapDrawnInRefresh, c.drawnInRefresh ? 1 : 0);
        EXPECT_EQ(Canvas().mapRefreshMode, 0);
    }
}

// Pixel (20, 20) of map 7011 computes to (38, 38): a record whose position does not keep exactly
// takes its sample 0 from the function, any other from the record.
TEST_F(MapTest, APositionThatDoesNotKeepIsComputedAtEachResample)
{
    ASSERT_EQ(Build(), nullptr);
    using kept_map::TAxisRule;
    struct Case {
        bool computed, centreComputed;
        int32_t expectX, expectY;
    };
    for (const Case c : {Case{false, false, 5, 6}, {true, false, 5, 6}, {true, true, 38, 38}}) {
        SetRecord(20, 20, {5.0f, 6.0f, TAxisRule::None, TAxisRule::None, false, c.computed, c.centreComputed});
        Geom().mapSamplingLevel = 0;
        Canvas().dirty = 1;
        ASSERT_EQ(Build(), nullptr);
        EXPECT_EQ(PixelAt(*Canvas().mappedFrame, 20, 20), PixelAt(*Canvas().work, c.expectX, c.expectY)) << c.centreComputed;
    }
}

// The same at every place of a group of pixels blended side by side, on every width of lanes: the
// computed position is the one the record kept before (it keeps exactly there).
TEST_F(MapTest, APositionThatDoesNotKeepIsComputedInEveryLane)
{
    ASSERT_EQ(Build(), nullptr);
    const std::vector<uint8_t> built(Canvas().mapRecords.data(), Canvas().mapRecords.data() + Canvas().mapRecords.size());
    Geom().mapSamplingLevel = 0;
    auto resample = [this] {
        Canvas().dirty = 1;
        Canvas().mapReuse.Reset();
        EXPECT_EQ(Build(), nullptr);
        return Canvas().mappedFrame.get();
    };
    for (const int32_t lanes : ResampleLaneWidths())
        for (const int32_t x : {1, 5, 10, 15, 20, 23, 29, 31, 38, 39}) {
            complex_map::TResampleLanesLimit lanesLimit(lanes);
            std::memcpy(Canvas().mapRecords.data(), built.data(), built.size());
            ++Canvas().mapRecordsStamp;
            int32_t y = 0;  // a row where the column's position keeps exactly
            auto keeps = [](float v) { return std::fabs(v) >= 0.125f && std::fabs(v) < 8192.0f; };
            while (y < 40 && !(keeps(Record(x, y).x) && keeps(Record(x, y).y)))
                ++y;
            ASSERT_LT(y, 40) << x;
            const auto fromFunction = PixelAt(*resample(), x, y);
            SetRecord(x, y, {5.0f, 6.0f, {}, {}, false, true, false});
            EXPECT_EQ(PixelAt(*resample(), x, y), PixelAt(*Canvas().work, 5, 6)) << x << ", " << lanes << " lanes";
            SetRecord(x, y, {5.0f, 6.0f, {}, {}, false, true, true});
            EXPECT_EQ(PixelAt(*resample(), x, y), fromFunction) << x << ", " << lanes << " lanes";
        }
}

// The hand-written sixteen lanes of the one-sample resample follow the dispatch: on where AVX3 is
// the chosen target (the byte tests above then compare them with the reference and with four
// lanes), off wherever a test forces another, so that the portable lanes are compared there.
TEST(MapOnceLanes, TheHandWrittenSixteenLanesRunOnlyWhereAVX3IsChosen)
{
    const std::string chosen = platform::lanes::ChosenTarget();
    EXPECT_EQ(platform::lanes::MapResampleOnceBySixteenRuns(), chosen == "AVX3");
    platform::lanes::UseBestTarget();
    const std::vector<std::string> targets = platform::lanes::RunnableTargets();
    for (const std::string& target : targets) {
        platform::lanes::UseBestTarget();
        ASSERT_TRUE(platform::lanes::UseOnlyTarget(target));
        EXPECT_EQ(platform::lanes::MapResampleOnceBySixteenRuns(), target == "AVX3") << target;
    }
    // Back to what the test program chose: the best target, or the one QUORIL_LANES forces.
    platform::lanes::UseBestTarget();
    if (chosen != targets.front())
        platform::lanes::UseOnlyTarget(chosen);
}

TEST_F(MapTest, OnlyTheTileRectangleIsWritten)
{
    PlacePicture(Canvas(), 60, 50, 10, 5, 40, 40);
    Geom().mirrorMarginsActive = 0;
    auto target = MakeFilled(60, 50, 3, 3, 3);
    ASSERT_EQ(BuildComplexMap(Canvas(), Canvas().work.get(), target.get()), nullptr);
    EXPECT_EQ(PixelAt(*target, 9, 20), (Bgr{3, 3, 3}));
    EXPECT_EQ(PixelAt(*target, 50, 20), (Bgr{3, 3, 3}));
    EXPECT_EQ(PixelAt(*target, 30, 4), (Bgr{3, 3, 3}));
    EXPECT_EQ(PixelAt(*target, 30, 45), (Bgr{3, 3, 3}));
    int written = 0;
    for (int32_t y = 5; y < 45; ++y)
        for (int32_t x = 10; x < 50; ++x)
            written += PixelAt(*target, x, y) != Bgr{3, 3, 3};
    EXPECT_GT(written, 40 * 40 / 2);

    // With mirror margins active the margins are filled around the picture afterwards.
    Geom().mirrorMarginsActive = 1;
    Canvas().dirty = 1;
    ASSERT_EQ(BuildComplexMap(Canvas(), Canvas().work.get(), target.get()), nullptr);
    EXPECT_EQ(PixelAt(*target, 9, 20), PixelAt(*target, 11, 20));
}

TEST_F(MapTest, WithoutTheCacheEveryBuildComputes)
{
    Canvas().mapCacheOn = 0;
    ASSERT_EQ(Build(), nullptr);
    EXPECT_TRUE(Canvas().mapRecords.empty());
    TDib& mapped = *Canvas().mappedFrame;
    const Bgr built = PixelAt(mapped, 10, 10);
    std::fill_n(mapped.Row(10) + 30, 3, uint8_t(1));
    ASSERT_EQ(Build(), nullptr);
    EXPECT_EQ(PixelAt(mapped, 10, 10), built);
}

TEST_F(MapTest, FailuresAndMismatchesDrawNothing)
{
    EXPECT_EQ(BuildComplexMap(Canvas(), nullptr, nullptr), nullptr);
    auto small = MakeFilled(20, 20, 3, 3, 3);
    EXPECT_EQ(BuildComplexMap(Canvas(), Canvas().work.get(), small.get()), nullptr);
    EXPECT_EQ(PixelAt(*small, 0, 0), (Bgr{3, 3, 3}));

    Geom().spaceWidth = 0;  // no mapped frame can be made
    EXPECT_STREQ(Build(), kMapBuildFailure);
    EXPECT_FALSE(Canvas().mappedFrame);
    EXPECT_TRUE(host->engine.ctx->messages.Take().empty());  // shown by the window after paint
}

TEST_F(MapTest, EndlessValuesOfAStretchedTileStayInsideThePicture)
{
    // A tile 2000 x 4: the plane's real axis reaches +-1000, where cosh overflows.
    PlacePicture(Canvas(), 2000, 4, 0, 0, 2000, 4);
    Geom().mirrorMarginsActive = 0;
    for (int32_t code : {7022, 7024, 7026, 7055}) {
        Geom().mapCode = code;
        ASSERT_EQ(Build(), nullptr) << code;
        Canvas().dirty = 1;
        ASSERT_EQ(Build(), nullptr) << code;
    }
}

TEST_F(MapTest, ToggleMappingRecordsEachFlip)
{
    host->engine.timerRunning = 1;
    ToggleMapping(*host, true);
    EXPECT_EQ(Geom().mapping, 1);
    EXPECT_EQ(Canvas().dirty, 1);
    EXPECT_EQ(host->engine.timerRunning, 1);
    EXPECT_EQ(host->repaints, 1);
    ToggleMapping(*host, false);
    EXPECT_EQ(Geom().mapping, 0);
    EXPECT_EQ(host->repaints, 1);
    // Both are map records; the one made while mapping is on carries the map code.
    EXPECT_EQ(HistoryKinds(Canvas()), (std::vector<int32_t>{7000, 7000}));
    EXPECT_EQ(HistoryCodes(Canvas()), (std::vector<int32_t>{7011, 7000}));
}

// The resample of a frame from sample positions and offsets in hundredths of a pixel, every sample
// through SampleBilinear, (0, 0) offsets skipped, the sum averaged in float. `at(x, y, offsets)`
// answers a pixel's position and fills its sixteen offsets.
template <class TAt>
std::vector<uint8_t> ResampleSlowly(const TCanvas& canvas, const TDib& frame, int samples, TAt at)
{
    const TCanvasGeom& g = canvas.Geom();
    const auto source = layer_sampling::TSampleSource::Of(frame, g.clipLastX, g.clipLastY);
    std::vector<uint8_t> out(frame.pixels, frame.pixels + frame.ByteSize());
    for (int32_t y = std::max(g.tileTop, 0); y < std::min(g.tileEndY, frame.height); ++y)
        for (int32_t x = std::max(g.tileLeft, 0); x < std::min(g.tileEndX, frame.width); ++x) {
            std::array<int16_t, 16> offsets{};
            const std::array<float, 2> position = at(x, y, offsets);
            int32_t sums[3] = {0, 0, 0};
            int taken = 0;
            for (int k = 0; k < samples; ++k) {
                float X = position[0];
                float Y = position[1];
                if (k > 0) {
                    const int16_t dx = offsets[size_t(2 * (k - 1))];
                    const int16_t dy = offsets[size_t(2 * (k - 1) + 1)];
                    if (dx == 0 && dy == 0)
                        continue;
                    X += float(dx) / 100.0f;
                    Y += float(dy) / 100.0f;
                }
                int32_t bgr[3] = {0, 0, 0};
                layer_sampling::SampleBilinear(source, X, Y, bgr);
                for (int c = 0; c < 3; ++c)
                    sums[c] += bgr[c];
                ++taken;
            }
            uint8_t* pixel = out.data() + size_t(frame.height - 1 - y) * size_t(frame.stride) + size_t(x) * 3;
            for (int c = 0; c < 3; ++c) {
                const int32_t v = taken < 2 ? sums[c] : int32_t(float(sums[c]) * canvas.ctx->recip[size_t(taken)]);
                pixel[c] = uint8_t(std::clamp(v, 0, 255));
            }
        }
    return out;
}

// The records of pixel (x, y) and its eight neighbours in reading order (outside the tile: no position).
std::array<kept_map::TRecord, 9> RecordsAround(const TCanvas& canvas, int32_t x, int32_t y)
{
    const TCanvasGeom& g = canvas.Geom();
    const int32_t x0 = std::max(g.tileLeft, 0), x1 = std::min(g.tileEndX, canvas.work->width);
    const int32_t y0 = std::max(g.tileTop, 0), y1 = std::min(g.tileEndY, canvas.work->height);
    std::array<kept_map::TRecord, 9> around{};
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i) {
            const int32_t nx = x + i - 1, ny = y + j - 1;
            around[size_t(j * 3 + i)] = nx >= x0 && nx < x1 && ny >= y0 && ny < y1
                                            ? RecordAt(canvas, nx, ny)
                                            : kept_map::TRecord{NAN, NAN, {}, {}, false};
        }
    return around;
}

// The resample from the kept records, each pixel's offsets derived from the 3 x 3 records around
// it (outside the tile: no position) one pixel at a time.
std::vector<uint8_t> ReferenceResample(const TCanvas& canvas, const TDib& frame, int samples)
{
    return ResampleSlowly(canvas, frame, samples, [&](int32_t x, int32_t y, std::array<int16_t, 16>& offsets) {
        const std::array<kept_map::TRecord, 9> around = RecordsAround(canvas, x, y);
        offsets = kept_map::DerivedOffsets(around);
        if (samples <= 5 || !around[4].nine)
            std::fill(offsets.begin() + 8, offsets.end(), int16_t(0));
        return std::array<float, 2>{around[4].x, around[4].y};
    });
}

// Positions all over and around the frame, on its edges, the clip rectangle's last column and row,
// and beyond any picture; neighbours near and far, rules and sample counts of every kind; rows that
// are and are not a whole number of groups of four pixels; rules that change from pixel to pixel
// and rules kept over runs of pixels (as a real map keeps them).
TEST_F(MapTest, ResamplingGivesTheBytesOfTheReferenceEverywhere)
{
    constexpr int32_t kH = 40;
    struct Frame {
        int32_t w;
        bool runs;
    };
    for (const auto [w, runs] : {Frame{40, false}, Frame{35, true}, Frame{40, true}}) {
        PlacePicture(Canvas(), w, kH, 0, 0, w, kH);
        Geom().mirrorMarginsActive = 0;
        Geom().mapSamplingLevel = 2;
        Canvas().work = runs ? MakeChecker(w, kH) : MakeGradient(w, kH);  // where a hundredth shows
        ASSERT_EQ(Build(), nullptr);
        uint32_t seed = 12345;
        auto next = [&seed] {
            seed = seed * 1664525u + 1013904223u;
            return seed >> 8;
        };
        std::pair<kept_map::TAxisRule, kept_map::TAxisRule> rules{};
        const float specials[] = {-0.5f, -0.0f, 0.0f, float(w) - 11.0f, float(w) - 11.000002f, float(w) - 10.0f,
                                  float(w) - 1.000002f, float(w) - 1.0f, float(w) - 0.5f, float(w),
                                  1.0e9f, -1.0e9f, NAN, INFINITY};
        for (int32_t y = 0; y < kH; ++y)
            for (int32_t x = 0; x < w; ++x) {
                float position[2];
                for (float& v : position) {
                    const uint32_t kind = next() % 8;
                    v = kind == 0   ? specials[next() % std::size(specials)]
                        : kind == 1 ? float(int32_t(next() % 4800) - 400) / 100.0f  // anywhere
                                    : float(x + y) * 0.4f + float(next() % 300) / 100.0f;  // near its neighbours
                }
                if (!runs || next() % 6 == 0)
                    rules = next() % 2 == 0 ? kept_map::kMendablePairs[next() % kept_map::kMendablePairs.size()]
                                            : std::pair{kept_map::TAxisRule(next() % 4), kept_map::TAxisRule(next() % 4)};
                kept_map::TRecord record{position[0], position[1], rules.first, rules.second, next() % 2 == 0};
                const bool mendable = std::find(kept_map::kMendablePairs.begin(), kept_map::kMendablePairs.end(),
                                                rules) != kept_map::kMendablePairs.end();
                if (next() % 3 == 0 && (!runs || mendable)) {  // mended, at any offset
                    if (!runs)
                        std::tie(record.ruleX, record.ruleY) =
                            kept_map::kMendablePairs[next() % kept_map::kMendablePairs.size()];
                    record.mendAt = int8_t(next() % kept_map::kMaxMends);
                    record.mend = next() % 2 == 0 ? 1 : -1;
                }
                SetRecord(x, y, record);
            }
        struct Case {
            int32_t clipLastX, clipLastY;  // from the frame's last column and row
            uint8_t level;
            int samples;
        };
        for (const Case c : {Case{0, 0, 0, 1}, {0, 0, 1, 5}, {0, 0, 2, 9}, {9, 10, 2, 9}, {10, 0, 1, 5}}) {
            Geom().clipLastX = w - 1 - c.clipLastX;
            Geom().clipLastY = kH - 1 - c.clipLastY;
            Geom().mapSamplingLevel = c.level;
            for (const int32_t lanes : ResampleLaneWidths())
                for (int32_t threads : {1, 8}) {
                    complex_map::TResampleLanesLimit lanesLimit(lanes);
                    platform::TRowThreadLimit limit(threads);
                    Canvas().dirty = 1;
                    Canvas().mapReuse.Reset();  // every pass draws the whole tile
                    ASSERT_EQ(Build(), nullptr);
                    const TDib& mapped = *Canvas().mappedFrame;
                    const std::vector<uint8_t> got(mapped.pixels, mapped.pixels + mapped.stride * mapped.height);
                    EXPECT_TRUE(got == ReferenceResample(Canvas(), *Canvas().work, c.samples))
                        << w << " wide, runs " << runs << ", " << c.samples << " samples, clip " << Geom().clipLastX
                        << "," << Geom().clipLastY << ", " << lanes << " lanes, " << threads << " threads";
                }
        }
    }
}

// Every rule pair kept over whole rows, as a smooth map keeps one pair over wide areas so that
// groups of pixels side by side share it: with and without mends, five- and nine-sample pixels
// mixed, positions near their neighbours with now and then one without a position or off the
// frame; rows of whole groups of sixteen pixels and a part.
TEST_F(MapTest, EveryRulePairKeptOverWholeRowsGivesTheBytesOfTheReference)
{
    constexpr int32_t kW = 37, kH = 12;
    PlacePicture(Canvas(), kW, kH, 0, 0, kW, kH);
    Geom().mirrorMarginsActive = 0;
    Geom().mapSamplingLevel = 2;
    Canvas().work = MakeChecker(kW, kH);
    ASSERT_EQ(Build(), nullptr);
    uint32_t seed = 777;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    for (int ruleX = 0; ruleX < 4; ++ruleX)
        for (int ruleY = 0; ruleY < 4; ++ruleY) {
            const std::pair rules{kept_map::TAxisRule(ruleX), kept_map::TAxisRule(ruleY)};
            const bool mendable =
                std::find(kept_map::kMendablePairs.begin(), kept_map::kMendablePairs.end(), rules) !=
                kept_map::kMendablePairs.end();
            for (int32_t y = 0; y < kH; ++y)
                for (int32_t x = 0; x < kW; ++x) {
                    float px = float(x) * 0.8f + float(y) * 0.3f + float(next() % 60) / 100.0f;
                    float py = float(y) * 0.7f + float(x) * 0.1f + float(next() % 60) / 100.0f;
                    if (next() % 23 == 0)
                        px = NAN;
                    if (next() % 29 == 0)
                        py = -3.0f;
                    kept_map::TRecord record{px, py, rules.first, rules.second, next() % 3 != 0};
                    if (mendable && next() % 4 == 0) {
                        record.mendAt = int8_t(next() % kept_map::kMaxMends);
                        record.mend = next() % 2 == 0 ? 1 : -1;
                    }
                    SetRecord(x, y, record);
                }
            for (const auto& [level, samples] : {std::pair{uint8_t(1), 5}, std::pair{uint8_t(2), 9}}) {
                Geom().mapSamplingLevel = level;
                for (const int32_t lanes : ResampleLaneWidths())
                    for (int32_t threads : {1, 8}) {
                        complex_map::TResampleLanesLimit lanesLimit(lanes);
                        platform::TRowThreadLimit limit(threads);
                        Canvas().dirty = 1;
                        ASSERT_EQ(Build(), nullptr);
                        const TDib& mapped = *Canvas().mappedFrame;
                        const std::vector<uint8_t> got(mapped.pixels, mapped.pixels + mapped.stride * mapped.height);
                        EXPECT_TRUE(got == ReferenceResample(Canvas(), *Canvas().work, samples))
                            << "rules " << ruleX << "," << ruleY << ", " << samples << " samples, " << lanes
                            << " lanes, " << threads << " threads";
                    }
            }
        }
}

// The map computed one pixel at a time straight from the formulas, its positions kept as they
// were first kept: sample 0 as a float and the other samples as offsets in hundredths of a pixel.
struct TFormulaMap {
    int32_t width = 0;
    std::vector<uint8_t> mapped;  // the mapped frame's bytes
    std::vector<std::array<float, 2>> positions;
    std::vector<std::array<int16_t, 16>> offsets;
};

float FoldIntoSpanByFormula(float v, float first, float last, int32_t period)
{
    if (v < first || v > last) {
        const float e = v < first ? first - v : v - last;
        const int64_t q = int64_t(e) / period;
        const float rho = e - float(q) * float(period);
        if (v < first)
            return q % 2 != 0 ? last - rho : first + rho;
        return q % 2 != 0 ? first + rho : last - rho;
    }
    return v;
}

TFormulaMap MapByFormula(const TCanvas& canvas, const TDib& frame, int samples)
{
    const TCanvasGeom& g = canvas.Geom();
    const TSharedCtx& ctx = *canvas.ctx;
    const auto source = layer_sampling::TSampleSource::Of(frame, g.clipLastX, g.clipLastY);
    const float m = float(std::min(g.tileWidth, g.tileHeight));
    const TMapScale scale = MapScaleOf(g.mapCode);
    TFormulaMap map;
    map.width = frame.width;
    map.mapped.assign(frame.pixels, frame.pixels + frame.ByteSize());
    map.positions.resize(size_t(frame.width) * size_t(frame.height));
    map.offsets.resize(map.positions.size());
    for (int32_t y = g.tileTop; y < g.tileEndY; ++y)
        for (int32_t x = g.tileLeft; x < g.tileEndX; ++x) {
            int32_t sums[3] = {0, 0, 0}, kept[4][3];
            int keptCount = 0, taken = 0;
            bool varying = false;
            float X0 = 0.0f, Y0 = 0.0f;
            std::array<int16_t, 16>& offsets = map.offsets[size_t(y) * size_t(frame.width) + size_t(x)];
            for (int k = 0; k < samples; ++k) {
                const float px = float(x) + ctx.subX[size_t(k)], py = float(y) + ctx.subY[size_t(k)];
                const float r = ((px - float(g.tileLeft)) * 4.0f / m - 2.0f * float(g.tileWidth) / m + scale.offset) * scale.scale;
                const float s = (2.0f * float(g.tileHeight) / m - (py - float(g.tileTop)) * 4.0f / m) * scale.scale;
                const TComplex w = EvalMapFunction(g.mapCode, r, s);
                const float modulus = float(std::sqrt(double(w.re * w.re + w.im * w.im)));
                float X = FoldedAngle(w.re, w.im) / kPi * float(g.tileWidth) + float(g.tileLeft);
                float Y = FoldModulus(modulus) * float(g.tileHeight) + float(g.tileTop);
                X = FoldIntoSpanByFormula(X, g.spanF[0], g.spanF[1], g.spanWidth);
                Y = FoldIntoSpanByFormula(Y, g.spanF[2], g.spanF[3], g.spanHeight);
                int32_t bgr[3] = {0, 0, 0};
                layer_sampling::SampleBilinear(source, X, Y, bgr);
                for (int c = 0; c < 3; ++c)
                    sums[c] += bgr[c];
                ++taken;
                if (k == 0) {
                    X0 = X, Y0 = Y;
                } else {
                    const float d[2] = {(X - X0) * 100.0f, (Y - Y0) * 100.0f};
                    for (int i = 0; i < 2; ++i)
                        offsets[size_t(2 * (k - 1) + i)] = int16_t(std::clamp(std::trunc(d[i]), -32767.0f, 32767.0f));
                }
                if (k < 5) {
                    for (int i = 0; i < keptCount && !varying; ++i)
                        varying = std::abs(bgr[0] - kept[i][0]) + std::abs(bgr[1] - kept[i][1]) +
                                      std::abs(bgr[2] - kept[i][2]) > 30;
                    if (!varying && keptCount < 4)
                        std::memcpy(kept[keptCount++], bgr, sizeof(bgr));
                    if (k == 4 && !varying)
                        break;
                }
            }
            map.positions[size_t(y) * size_t(frame.width) + size_t(x)] = {X0, Y0};
            uint8_t* pixel = map.mapped.data() + size_t(frame.height - 1 - y) * size_t(frame.stride) + size_t(x) * 3;
            for (int c = 0; c < 3; ++c)
                pixel[c] = uint8_t(std::clamp(int32_t(float(sums[c]) * ctx.recip[size_t(taken)]), 0, 255));
        }
    return map;
}

// A smooth picture with detail at every scale of a few pixels, like a photograph.
std::unique_ptr<TDib> MakeSmooth(int32_t w, int32_t h)
{
    auto dib = MakeFilled(w, h, 0, 0, 0);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            uint8_t* p = dib->Row(y) + 3 * x;
            p[0] = uint8_t(128.0 + 100.0 * std::sin(x / 7.0) * std::cos(y / 5.0));
            p[1] = uint8_t(128.0 + 120.0 * std::sin((x + y) / 11.0));
            p[2] = uint8_t((x * 3 + y * 2) % 256);
        }
    return dib;
}

// The map against its formulas: the computed frame, the kept positions of sample 0 and every
// resample (the other samples' offsets derived from the neighbours, or computed where they miss)
// give the bytes of the map kept in full.
TEST_F(MapTest, TheMapGivesTheBytesOfItsFormulas)
{
    constexpr int32_t kW = 160, kH = 120;
    int mended = 0;
    struct Case {
        int16_t code;
        int32_t left, top, width, height;  // the picture in the frame: the tile and the span
    };
    for (const Case c : {Case{7011, 0, 0, kW, kH}, {7022, 0, 0, kW, kH}, {7031, 0, 0, kW, kH}, {7055, 0, 0, kW, kH},
                         {7066, 0, 0, kW, kH}, {7013, 20, 15, 120, 90}, {7055, 7, 30, 150, 60},
                         // every other function once
                         {7001, 0, 0, kW, kH}, {7017, 0, 0, kW, kH}, {7024, 0, 0, kW, kH}, {7026, 0, 0, kW, kH},
                         {7028, 0, 0, kW, kH}, {7033, 0, 0, kW, kH}, {7037, 0, 0, kW, kH}, {7062, 0, 0, kW, kH},
                         {7064, 0, 0, kW, kH},
                         // a tile 2 wide: the imaginary axis reaches +-120, where cosh and sinh overflow
                         {7022, 79, 0, 2, kH}, {7026, 79, 0, 2, kH},
                         // sin z^2 with sines of thousands of radians, and (1 wide) hyperbolic
                         // arguments beyond the series' range
                         {7024, 79, 0, 2, kH}, {7024, 80, 0, 1, kH}}) {
        PlacePicture(Canvas(), kW, kH, c.left, c.top, c.width, c.height);
        Geom().mirrorMarginsActive = 0;
        Geom().mapCode = c.code;
        Geom().mapSamplingLevel = 2;
        Canvas().work = MakeSmooth(kW, kH);
        const TDib& frame = *Canvas().work;
        Canvas().mappedFrame = std::make_unique<TDib>();  // outside the tile it keeps the frame
        ASSERT_TRUE(Canvas().mappedFrame->CopyFrom(frame));
        ASSERT_EQ(Build(), nullptr);
        const TFormulaMap formula = MapByFormula(Canvas(), frame, 9);
        const TDib& mapped = *Canvas().mappedFrame;
        EXPECT_TRUE(std::vector<uint8_t>(mapped.pixels, mapped.pixels + mapped.ByteSize()) == formula.mapped) << c.code;
        int samePositions = 0, noPosition = 0;
        for (int32_t y = Geom().tileTop; y < Geom().tileEndY; ++y)
            for (int32_t x = Geom().tileLeft; x < Geom().tileEndX; ++x) {
                const auto want = formula.positions[size_t(y * kW + x)];
                const std::array<float, 2> kept{kept_map::Kept(want[0]), kept_map::Kept(want[1])};
                const std::array<float, 2> got = Position(x, y);
                const bool none = std::isnan(kept[0]) || std::isnan(kept[1]);
                noPosition += none;
                samePositions += none ? std::isnan(got[0]) == std::isnan(kept[0]) && std::isnan(got[1]) == std::isnan(kept[1])
                                      : got == kept;
            }
        EXPECT_EQ(samePositions, Geom().tileWidth * Geom().tileHeight) << c.code;
        // Every record not marked as computed gives the offsets of its samples, mended or not.
        int sameOffsets = 0, kept = 0;
        for (int32_t y = Geom().tileTop; y < Geom().tileEndY; ++y)
            for (int32_t x = Geom().tileLeft; x < Geom().tileEndX; ++x) {
                const auto around = RecordsAround(Canvas(), x, y);
                if (around[4].computed || std::isnan(around[4].x) || std::isnan(around[4].y))
                    continue;
                ++kept;
                mended += around[4].mendAt >= 0;
                const auto want = formula.offsets[size_t(y * kW + x)];
                const auto got = kept_map::DerivedOffsets(around);
                const size_t count = around[4].nine ? 16 : 8;
                sameOffsets += std::equal(got.begin(), got.begin() + count, want.begin());
            }
        EXPECT_EQ(sameOffsets, kept) << c.code;
        if (c.width == 2) {
            EXPECT_GT(noPosition, 0) << c.code;  // the endless values are there
        }

        for (const uint8_t level : {uint8_t(0), uint8_t(1), uint8_t(2)})
            for (const int32_t lanes : ResampleLaneWidths()) {
                const int samples = level == 0 ? 1 : level == 1 ? 5 : 9;
                complex_map::TResampleLanesLimit lanesLimit(lanes);
                Geom().mapSamplingLevel = level;
                Canvas().dirty = 1;
                ASSERT_EQ(Build(), nullptr);
                const std::vector<uint8_t> want =
                    ResampleSlowly(Canvas(), frame, samples, [&](int32_t x, int32_t y, std::array<int16_t, 16>& offsets) {
                        offsets = formula.offsets[size_t(y * kW + x)];
                        return formula.positions[size_t(y * kW + x)];
                    });
                EXPECT_TRUE(std::vector<uint8_t>(mapped.pixels, mapped.pixels + mapped.ByteSize()) == want)
                    << c.code << ", " << samples << " samples, " << lanes << " lanes";
            }
    }
    EXPECT_GT(mended, 0);  // the mends were tried
}

TEST(KeptMap, PositionsKeepTheirFloatWithinTheScreen)
{
    for (const float v : {0.0f, -0.0f, 0.125f, 0.12500001f, 0.5f, 1.0f / 3.0f, 39.999996f, 1919.9999f, 3839.5f,
                          7679.9995f, 8191.998f, -0.5f, -7.25f}) {
        const kept_map::TRecord r = kept_map::Unpack(kept_map::Pack({v, -v, {}, {}, false}));
        uint32_t want = 0, got = 0, wantNeg = 0, gotNeg = 0;
        const float neg = -v;
        std::memcpy(&want, &v, 4);
        std::memcpy(&got, &r.x, 4);
        std::memcpy(&wantNeg, &neg, 4);
        std::memcpy(&gotNeg, &r.y, 4);
        EXPECT_EQ(got, want) << v;
        EXPECT_EQ(gotNeg, wantNeg) << v;
    }
    // Magnitudes below an eighth keep as 0, those beyond the screen up to the far limit as some
    // other number (the build marks both as computed); not-a-number, endless and far positions
    // (all sampled as black) keep as not a number.
    for (const float v : {1.0e-6f, -1.0e-6f, 0.12499999f, 3.0517578e-05f})
        EXPECT_EQ(kept_map::Kept(v), 0.0f) << v;
    for (const float v : {8192.0f, -8192.0f, 10000.5f, 131071.98f, -131071.98f}) {
        EXPECT_FALSE(std::isnan(kept_map::Kept(v))) << v;
        EXPECT_NE(kept_map::Kept(v), v) << v;
    }
    for (const float v : {NAN, INFINITY, -INFINITY, 131072.0f, -2.0e5f, 1.0e9f})
        EXPECT_TRUE(std::isnan(kept_map::Kept(v))) << v;
}

TEST(KeptMap, RulesAndMarksSurviveTheRecord)
{
    using kept_map::TAxisRule;
    for (const TAxisRule rx : {TAxisRule::None, TAxisRule::Backward, TAxisRule::Forward, TAxisRule::Quadratic})
        for (const TAxisRule ry : {TAxisRule::None, TAxisRule::Backward, TAxisRule::Forward, TAxisRule::Quadratic})
            for (const int flags : {0, 1}) {
                const bool nine = flags != 0;
                const kept_map::TRecord r = kept_map::Unpack(kept_map::Pack({NAN, 1.5f, rx, ry, nine}));
                EXPECT_TRUE(std::isnan(r.x));
                EXPECT_EQ(r.y, 1.5f);
                EXPECT_EQ(r.ruleX, rx);
                EXPECT_EQ(r.ruleY, ry);
                EXPECT_EQ(r.nine, nine);
                EXPECT_FALSE(r.computed);
            }
    // A computed pixel keeps no rules, and whether its sample 0 is computed too.
    for (const int flags : {0, 1, 2, 3}) {
        const bool nine = (flags & 1) != 0, centre = (flags & 2) != 0;
        const kept_map::TRecord r = kept_map::Unpack(
            kept_map::Pack({2.0f, -3.0f, TAxisRule::Quadratic, TAxisRule::Forward, nine, true, centre}));
        EXPECT_EQ(r.x, 2.0f);
        EXPECT_EQ(r.y, -3.0f);
        EXPECT_EQ(r.ruleX, TAxisRule::None);
        EXPECT_EQ(r.ruleY, TAxisRule::None);
        EXPECT_EQ(r.nine, nine);
        EXPECT_TRUE(r.computed);
        EXPECT_EQ(r.centreComputed, centre);
    }
    // A mended pixel keeps its rules, the offset mended and the sign of its hundredth, for the
    // rule pairs that can be kept so; with another pair it is kept as computed.
    for (const auto& [rx, ry] : kept_map::kMendablePairs)
        for (int8_t at = 0; at < kept_map::kMaxMends; ++at)
            for (const int8_t mend : {int8_t(1), int8_t(-1)})
                for (const bool nine : {false, true}) {
                    kept_map::TRecord record{7.5f, 0.25f, rx, ry, nine};
                    record.mendAt = at;
                    record.mend = mend;
                    const kept_map::TRecord r = kept_map::Unpack(kept_map::Pack(record));
                    EXPECT_EQ(r.x, 7.5f);
                    EXPECT_EQ(r.y, 0.25f);
                    EXPECT_EQ(r.ruleX, rx);
                    EXPECT_EQ(r.ruleY, ry);
                    EXPECT_EQ(r.nine, nine);
                    EXPECT_FALSE(r.computed);
                    EXPECT_EQ(r.mendAt, at);
                    EXPECT_EQ(r.mend, mend);
                }
    kept_map::TRecord other{7.5f, 0.25f, TAxisRule::None, TAxisRule::Forward, true};
    other.mendAt = 3;
    other.mend = 1;
    const kept_map::TRecord r = kept_map::Unpack(kept_map::Pack(other));
    EXPECT_TRUE(r.computed);
    EXPECT_FALSE(r.centreComputed);
    EXPECT_EQ(r.mendAt, -1);
}

// On a map that moves every pixel by the same steps, every rule that sees the steps gives the
// sub-sample offsets a third of a step away; a pixel without a position takes none.
TEST(KeptMap, OffsetsFollowTheNeighboursSteps)
{
    using kept_map::TAxisRule;
    auto grid = [](TAxisRule rx, TAxisRule ry) {
        std::array<kept_map::TRecord, 9> around{};
        for (int j = 0; j < 3; ++j)
            for (int i = 0; i < 3; ++i)
                around[size_t(j * 3 + i)] = {10.0f + 3.0f * float(i) + 0.6f * float(j), 20.0f - 1.5f * float(j), rx, ry, true};
        return around;
    };
    // Samples 1 to 8 lie at (-1/3, -1/3), (1/3, -1/3), (-1/3, 1/3), (1/3, 1/3), (0, -1/3),
    // (-1/3, 0), (1/3, 0), (0, 1/3) of a pixel.
    const std::array<int16_t, 16> linear{-120, 50, 80, 50, -80, -50, 120, -50, -20, 50, -100, 0, 100, 0, 20, -50};
    for (const TAxisRule rx : {TAxisRule::Backward, TAxisRule::Forward, TAxisRule::Quadratic})
        for (const TAxisRule ry : {TAxisRule::Backward, TAxisRule::Forward, TAxisRule::Quadratic}) {
            const auto got = kept_map::DerivedOffsets(grid(rx, ry));
            for (size_t i = 0; i < 16; ++i)
                EXPECT_NEAR(got[i], linear[i], 1) << int(rx) << int(ry) << " offset " << i;
        }
    EXPECT_EQ(kept_map::DerivedOffsets(grid(TAxisRule::None, TAxisRule::None)), (std::array<int16_t, 16>{}));
    // A mend moves its one offset by its hundredth.
    for (const int8_t at : {int8_t(0), int8_t(7), int8_t(15)}) {
        auto mended = grid(TAxisRule::Quadratic, TAxisRule::Quadratic);
        auto want = kept_map::DerivedOffsets(mended);
        mended[4].mendAt = at;
        mended[4].mend = -1;
        want[size_t(at)] = int16_t(want[size_t(at)] - 1);
        EXPECT_EQ(kept_map::DerivedOffsets(mended), want) << int(at);
    }
    auto lost = grid(TAxisRule::Quadratic, TAxisRule::Quadratic);
    lost[4].x = NAN;
    EXPECT_EQ(kept_map::DerivedOffsets(lost), (std::array<int16_t, 16>{}));
}

// The offsets of samples 1 to 8 of one pixel worked out one sample and one neighbour at a time:
// each neighbour's step weighed by the rules' weights at the sample, added in reading order.
std::array<int16_t, 16> OffsetsOneByOne(const float* const rows[3], kept_map::TAxisRule rx, kept_map::TAxisRule ry)
{
    std::array<int16_t, 16> offsets{};
    const float cx = rows[1][2], cy = rows[1][3];
    for (int k = 1; k < kMaxSamples; ++k) {
        const auto wx = kept_map::WeightsOf(rx, float(kept_map::kColumnOf[size_t(k)] - 1) * kept_map::kThirdPixel);
        const auto wy = kept_map::WeightsOf(ry, float(kept_map::kRowOf[size_t(k)] - 1) * kept_map::kThirdPixel);
        float sum[2] = {0.0f, 0.0f};
        bool first = true;
        for (int j = 0; j < 3; ++j)
            for (int i = 0; i < 3; ++i) {
                if (i == 1 && j == 1)
                    continue;
                const float x = rows[j][2 * i], y = rows[j][2 * i + 1];
                const bool known = !std::isnan(cx) && !std::isnan(cy) && !std::isnan(x) && !std::isnan(y);
                const float w = wy[size_t(j)] * wx[size_t(i)];
                const float step[2] = {known ? x - cx : 0.0f, known ? y - cy : 0.0f};
                for (int a = 0; a < 2; ++a)
                    sum[a] = first ? w * step[a] : sum[a] + w * step[a];
                first = false;
            }
        offsets[size_t(2 * (k - 1))] = OffsetHundredths(sum[0]);
        offsets[size_t(2 * (k - 1) + 1)] = OffsetHundredths(sum[1]);
    }
    return offsets;
}

// The offsets of one pixel (every sample at once) and of pixels side by side (every pixel at once,
// as many as the lanes take, and one at a time for what they leave) against the one-at-a-time
// sums: every rule pair, over runs of pixels that keep one pair and runs where pairs change from
// pixel to pixel or some pixels are computed; neighbours without a position, steps far beyond an
// offset's range either way, steps of -0 and steps that truncate near a hundredth.
TEST(KeptMap, OffsetLanesGiveTheBytesOfTheOnePixelReference)
{
    uint32_t seed = 4242;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    constexpr size_t kPixels = 37;
    constexpr size_t kRowFloats = (kPixels + 2) * 2;
    for (int round = 0; round < 120; ++round) {
        std::array<std::array<float, kRowFloats>, 3> rows{};
        for (size_t j = 0; j < 3; ++j)
            for (size_t i = 0; i < kRowFloats; ++i) {
                const uint32_t kind = next() % 12;
                const float near = float(i / 2) * (i % 2 == 0 ? 0.9f : 0.2f) + float(j) * 0.7f;
                rows[j][i] = kind == 0   ? NAN
                             : kind == 1 ? (next() % 2 == 0 ? 5.0e5f : -5.0e5f)
                             : kind == 2 ? -0.0f
                             : kind == 3 ? near + float(next() % 1000) * 0.003f
                                         : near + float(int32_t(next() % 200) - 100) / 300.0f;
            }
        std::array<int32_t, kPixels> pairs{};
        std::array<uint8_t, kPixels> nine{};
        const bool runs = round % 3 != 0;
        for (size_t i = 0; i < kPixels; ++i) {
            pairs[i] = runs && i > 0 && next() % 20 != 0 ? pairs[i - 1] : int32_t(next() % kept_map::kRulePairs);
            if (next() % 15 == 0)
                pairs[i] = -1;  // computed
            nine[i] = round % 2 == 0 && next() % 3 != 0 ? 1 : 0;
        }
        std::array<int32_t, (kMaxSamples - 1) * kPixels> side{};
        const float* all[3] = {rows[0].data(), rows[1].data(), rows[2].data()};
        KeptOffsets(all, pairs.data(), nine.data(), kPixels, side.data(), kPixels);
        for (size_t p = 0; p < kPixels; ++p) {
            if (pairs[p] < 0)
                continue;
            const auto rx = kept_map::TAxisRule(pairs[p] / kept_map::kRules);
            const auto ry = kept_map::TAxisRule(pairs[p] % kept_map::kRules);
            const float* around[3] = {rows[0].data() + 2 * p, rows[1].data() + 2 * p, rows[2].data() + 2 * p};
            const std::array<int16_t, 16> want = OffsetsOneByOne(around, rx, ry);
            std::array<int16_t, 16> one{};
            kept_map::OffsetsOf(kept_map::TSteps::OfRows(around), rx, ry, kMaxSamples, one.data());
            EXPECT_EQ(one, want) << "round " << round << ", pixel " << p;
            const int taken = nine[p] ? kMaxSamples - 1 : kAdaptiveSamples - 1;
            for (int k = 0; k < taken; ++k) {
                const uint32_t v = uint32_t(side[size_t(k) * kPixels + p]);
                EXPECT_EQ(int16_t(v & 0xFFFFu), want[size_t(2 * k)]) << "round " << round << ", pixel " << p << ", sample " << k + 1;
                EXPECT_EQ(int16_t(v >> 16), want[size_t(2 * k + 1)]) << "round " << round << ", pixel " << p << ", sample " << k + 1;
            }
        }
    }
}

// Rows are computed and resampled on every core; the picture and the kept positions must be the
// same bytes as with one thread, for the nine-sample build and each resample level.
TEST_F(MapTest, OneThreadAndManyGiveTheSameBytes)
{
    int16_t code = 0;
    auto run = [&](int32_t threads) {
        platform::TRowThreadLimit limit(threads);
        Canvas().mappedFrame.reset();
        TUninitBytes().swap(Canvas().mapRecords);
        Canvas().mapNine = 0;
        Canvas().mapCodeBuilt = 0;
        Geom().mapCode = code;
        std::vector<std::vector<uint8_t>> out;
        EXPECT_EQ(Build(), nullptr);
        const TDib& mapped = *Canvas().mappedFrame;
        out.emplace_back(mapped.pixels, mapped.pixels + mapped.stride * mapped.height);
        out.emplace_back(Canvas().mapRecords.begin(), Canvas().mapRecords.end());
        for (uint8_t refresh : {uint8_t(0), uint8_t(1), uint8_t(2)}) {
            Canvas().mapRefreshMode = refresh;
            Canvas().dirty = 1;
            EXPECT_EQ(Build(), nullptr);
            out.emplace_back(mapped.pixels, mapped.pixels + mapped.stride * mapped.height);
        }
        return out;
    };
    // Functions of the whole point, of row and column terms, and with several transcendentals.
    for (const int16_t c : {int16_t(7055), int16_t(7022), int16_t(7024)}) {
        code = c;
        const auto one = run(1);
        const auto many = run(8);
        ASSERT_EQ(one.size(), many.size());
        for (size_t i = 0; i < one.size(); ++i)
            EXPECT_TRUE(one[i] == many[i]) << code << ", part " << i;
    }
}

}  // namespace
