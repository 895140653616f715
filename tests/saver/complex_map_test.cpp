#include <cmath>
#include <complex>
#include <cstring>

#include "display_host_fake.h"
#include "engine/options_format.h"
#include "platform/message.h"
#include "platform/parallel_rows.h"
#include "saver/complex_map.h"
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
    std::array<float, 2> Position(int32_t x, int32_t y)
    {
        std::array<float, 2> p{};
        std::memcpy(p.data(), Canvas().mapBuffers[0].data() + (size_t(y) * 40 + x) * 8, 8);
        return p;
    }
    std::array<int16_t, 8> Offsets(int buffer, int32_t x, int32_t y)
    {
        std::array<int16_t, 8> o{};
        std::memcpy(o.data(), Canvas().mapBuffers[size_t(buffer)].data() + (size_t(y) * 40 + x) * 16, 16);
        return o;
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
    ASSERT_FALSE(Canvas().mapBuffers[2].empty());
    for (auto [x, y] : {std::pair{3, 4}, {20, 20}, {39, 39}}) {
        EXPECT_EQ(Offsets(2, x, y), (std::array<int16_t, 8>{})) << x << "," << y;
        ExpectNear(PixelAt(*Canvas().mappedFrame, x, y), Bgr{90, 80, 70});
    }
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
    // Pixel (7, 9): sample 0 at (5, 5), every other sample marked as not taken.
    const float position[2] = {5.0f, 5.0f};
    const size_t index = 9 * 40 + 7;
    std::memcpy(Canvas().mapBuffers[0].data() + index * 8, position, 8);
    std::memset(Canvas().mapBuffers[1].data() + index * 16, 0, 16);
    std::memset(Canvas().mapBuffers[2].data() + index * 16, 0, 16);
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
    EXPECT_TRUE(Canvas().mapBuffers[0].empty());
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

// The resample as first written: every sample through SampleBilinear, (0, 0) offsets skipped, the
// sum averaged in float. The fast resample must give its bytes.
std::vector<uint8_t> ReferenceResample(const TCanvas& canvas, const TDib& frame, int samples)
{
    const TCanvasGeom& g = canvas.Geom();
    const auto source = layer_sampling::TSampleSource::Of(frame, g.clipLastX, g.clipLastY);
    std::vector<uint8_t> out(size_t(frame.stride) * size_t(frame.height));
    for (int32_t y = 0; y < frame.height; ++y)
        for (int32_t x = 0; x < frame.width; ++x) {
            const size_t index = size_t(y) * size_t(frame.width) + size_t(x);
            float position[2];
            std::memcpy(position, canvas.mapBuffers[0].data() + index * 8, 8);
            std::array<int16_t, 16> offsets{};
            if (samples > 1)
                std::memcpy(offsets.data(), canvas.mapBuffers[1].data() + index * 16, 16);
            if (samples > 5)
                std::memcpy(offsets.data() + 8, canvas.mapBuffers[2].data() + index * 16, 16);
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

// Positions all over and around the frame, on its edges, the clip rectangle's last column and row,
// and beyond any picture; offsets of either sign, some (0, 0).
TEST_F(MapTest, ResamplingGivesTheBytesOfTheReferenceEverywhere)
{
    Canvas().work = MakeGradient(40, 40);
    ASSERT_EQ(Build(), nullptr);
    uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    const float specials[] = {-0.5f, -0.0f, 0.0f, 29.0f, 28.999998f, 30.0f, 38.999998f, 39.0f, 39.5f,
                              40.0f, 1.0e9f, -1.0e9f, NAN, INFINITY};
    for (size_t i = 0; i < 40 * 40; ++i) {
        float position[2];
        for (float& v : position)
            v = next() % 8 == 0 ? specials[next() % std::size(specials)] : float(int32_t(next() % 4800) - 400) / 100.0f;
        std::memcpy(Canvas().mapBuffers[0].data() + i * 8, position, 8);
        for (int b = 1; b <= 2; ++b) {
            int16_t offsets[8];
            for (int k = 0; k < 4; ++k) {
                const bool taken = next() % 4 != 0;
                offsets[2 * k] = taken ? int16_t(int32_t(next() % 801) - 400) : 0;
                offsets[2 * k + 1] = taken ? int16_t(int32_t(next() % 801) - 400) : 0;
            }
            std::memcpy(Canvas().mapBuffers[size_t(b)].data() + i * 16, offsets, 16);
        }
    }
    struct Case {
        int32_t clipLastX, clipLastY;
        uint8_t level;
        int samples;
    };
    for (const Case c : {Case{39, 39, 0, 1}, {39, 39, 1, 5}, {39, 39, 2, 9}, {30, 29, 2, 9}, {29, 39, 1, 5}}) {
        Geom().clipLastX = c.clipLastX;
        Geom().clipLastY = c.clipLastY;
        Geom().mapSamplingLevel = c.level;
        for (int32_t threads : {1, 8}) {
            platform::TRowThreadLimit limit(threads);
            Canvas().dirty = 1;
            ASSERT_EQ(Build(), nullptr);
            const TDib& mapped = *Canvas().mappedFrame;
            const std::vector<uint8_t> got(mapped.pixels, mapped.pixels + mapped.stride * mapped.height);
            EXPECT_TRUE(got == ReferenceResample(Canvas(), *Canvas().work, c.samples))
                << c.samples << " samples, clip " << c.clipLastX << "," << c.clipLastY << ", " << threads << " threads";
        }
    }
}

// Rows are computed and resampled on every core; the picture and the kept positions must be the
// same bytes as with one thread, for the nine-sample build and each resample level.
TEST_F(MapTest, OneThreadAndManyGiveTheSameBytes)
{
    auto run = [&](int32_t threads) {
        platform::TRowThreadLimit limit(threads);
        Canvas().mappedFrame.reset();
        for (auto& buffer : Canvas().mapBuffers)
            TUninitBytes().swap(buffer);
        Canvas().mapCodeBuilt = 0;
        Geom().mapCode = 7055;
        std::vector<std::vector<uint8_t>> out;
        EXPECT_EQ(Build(), nullptr);
        const TDib& mapped = *Canvas().mappedFrame;
        out.emplace_back(mapped.pixels, mapped.pixels + mapped.stride * mapped.height);
        for (const auto& buffer : Canvas().mapBuffers)
            out.emplace_back(buffer.begin(), buffer.end());
        for (uint8_t refresh : {uint8_t(0), uint8_t(1), uint8_t(2)}) {
            Canvas().mapRefreshMode = refresh;
            Canvas().dirty = 1;
            EXPECT_EQ(Build(), nullptr);
            out.emplace_back(mapped.pixels, mapped.pixels + mapped.stride * mapped.height);
        }
        return out;
    };
    const auto one = run(1);
    const auto many = run(8);
    ASSERT_EQ(one.size(), many.size());
    for (size_t i = 0; i < one.size(); ++i)
        EXPECT_TRUE(one[i] == many[i]) << "part " << i;
}

}  // namespace
