#include "kernels/warp_sampler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "engine/dib.h"
#include "engine/shared_ctx.h"
#include "platform/lanes/lanes.h"
#include "platform/lanes/warp_reads_avx512.h"

namespace {

// A w x h picture with one colour per pixel from `blue(x, y)` in the blue channel.
class SamplerFrame : public ::testing::Test {
protected:
    void Make(int32_t w, int32_t h)
    {
        ASSERT_TRUE(src.Create(w, h, 0, 0));
        ASSERT_TRUE(dst.Create(w, h, 0, 0));
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                SetPixel(src, x, y, 0, 0, 0);
                SetPixel(dst, x, y, 9, 9, 9);
            }
        f.source = &src;
        f.target = &dst;
        f.clipLeft = 0;
        f.clipEnd = w;
        f.clipLastX = w - 1;
        f.clipTop = 0;
        f.clipEndY = h;
        f.clipLastY = h - 1;
        f.spanLeft = 0.0f;
        f.spanLastX = float(w - 1);
        f.spanTop = 0.0f;
        f.spanLastY = float(h - 1);
        f.spanWidth = w;
        f.spanHeight = h;
        f.bgBlue = 1;
        f.bgGreen = 2;
        f.bgRed = 3;
        f.subX = ctx.subX.data();
        f.subY = ctx.subY.data();
        f.recip = ctx.recip.data();
        f.threshold = ctx.colourThreshold;
    }
    static void SetPixel(TDib& d, int32_t x, int32_t y, int b, int g, int r)
    {
        uint8_t* p = d.Row(y) + x * 3;
        p[0] = uint8_t(b);
        p[1] = uint8_t(g);
        p[2] = uint8_t(r);
    }
    int Blue(const TDib& d, int32_t x, int32_t y) const { return d.Row(y)[x * 3]; }

    TSharedCtx ctx;
    TDib src, dst;
    TWarpFrame f;
};

TEST(Sampler, MirrorWrapReflectsIntoTheSpan)
{
    EXPECT_FLOAT_EQ(ReflectOnSpan(-150.5f, 0.0f, 99.0f, 100), 48.5f);
    EXPECT_FLOAT_EQ(ReflectOnSpan(-20.25f, 0.0f, 99.0f, 100), 20.25f);
    EXPECT_FLOAT_EQ(ReflectOnSpan(130.0f, 0.0f, 99.0f, 100), 68.0f);
    EXPECT_FLOAT_EQ(ReflectOnSpan(250.0f, 0.0f, 99.0f, 100), 51.0f);
    EXPECT_FLOAT_EQ(ReflectOnSpan(42.0f, 0.0f, 99.0f, 100), 42.0f);
}

TEST_F(SamplerFrame, FiveAgreeingSamplesStopEarlyAndOneDisagreementTakesNine)
{
    Make(10, 1);
    const int blue[10] = {0, 5, 10, 15, 20, 31, 31, 31, 31, 0};
    for (int x = 0; x < 10; ++x)
        SetPixel(src, x, 0, blue[x], 0, 0);
    // Sample k of the pixel reads source column k.
    int calls = 0;
    auto columnPerSample = [&](float, float) { return TSample{float(calls++), 0.0f}; };
    RunWarpKernel(f, {0, 1, 0, 1}, true, columnPerSample);
    EXPECT_EQ(calls, 5);
    EXPECT_EQ(Blue(dst, 0, 0), (0 + 5 + 10 + 15 + 20) / 5);

    SetPixel(src, 4, 0, 31, 0, 0);  // 31 from sample 0: more than the threshold 30
    calls = 0;
    RunWarpKernel(f, {0, 1, 0, 1}, true, columnPerSample);
    EXPECT_EQ(calls, 9);
    EXPECT_EQ(Blue(dst, 0, 0), int(float(0 + 5 + 10 + 15 + 31 * 5) * (1.0f / 9)));

    calls = 0;
    RunWarpKernel(f, {0, 1, 0, 1}, false, columnPerSample);
    EXPECT_EQ(calls, 1);
}

// The first five samples counted at once agree with counting them one by one: the sums, the
// early stop and, after it, that later samples are no longer compared.
TEST(AdaptiveSum, FiveAtOnceAgreeWithOneByOne)
{
    struct Case {
        const char* what;
        int bgr[5][3];
    };
    const Case cases[] = {
        {"all equal", {{7, 7, 7}, {7, 7, 7}, {7, 7, 7}, {7, 7, 7}, {7, 7, 7}}},
        {"spread of exactly 30", {{0, 0, 0}, {10, 10, 10}, {0, 0, 0}, {10, 10, 10}, {5, 5, 5}}},
        {"31 between the first and the last", {{0, 0, 0}, {5, 5, 5}, {5, 5, 5}, {5, 5, 5}, {31, 0, 0}}},
        {"31 between the last two only", {{100, 100, 100}, {100, 100, 100}, {100, 100, 100}, {115, 100, 100}, {84, 100, 100}}},
        {"differences cancelling across channels", {{50, 80, 20}, {80, 50, 20}, {50, 80, 20}, {80, 50, 20}, {65, 65, 20}}},
        {"bytes at both ends", {{0, 255, 0}, {255, 0, 255}, {0, 255, 0}, {255, 0, 255}, {0, 0, 0}}},
        {"31 between the second and the fourth only", {{100, 100, 100}, {115, 100, 100}, {100, 100, 100}, {84, 100, 100}, {100, 100, 100}}},
    };
    for (const Case& c : cases) {
        // Every order of the five samples.
        int order[5] = {0, 1, 2, 3, 4};
        do {
            TAdaptiveSum oneByOne(true, 30), atOnce(true, 30);
            bool stopped = false;
            dib_sampler::TInt4 b, g, r, fifth{};
            for (int k = 0; k < 5; ++k) {
                const int* bgr = c.bgr[order[k]];
                stopped = oneByOne.Add(TColour{bgr[0], bgr[1], bgr[2]}, k);
                if (k < 4) {
                    b[k] = bgr[0];
                    g[k] = bgr[1];
                    r[k] = bgr[2];
                } else {
                    fifth = dib_sampler::TInt4{bgr[0], bgr[1], bgr[2], 0};
                }
            }
            ASSERT_EQ(atOnce.AddFirstFive(b, g, r, fifth), stopped) << c.what;
            EXPECT_EQ(atOnce.count, oneByOne.count) << c.what;
            EXPECT_EQ(atOnce.sumB, oneByOne.sumB) << c.what;
            EXPECT_EQ(atOnce.sumG, oneByOne.sumG) << c.what;
            EXPECT_EQ(atOnce.sumR, oneByOne.sumR) << c.what;
            EXPECT_TRUE(atOnce.Settled()) << c.what;
            // Later samples only add up, whatever their colour.
            for (int k = 5; k < 9; ++k) {
                EXPECT_FALSE(atOnce.Add(TColour{255, 255, 255}, k)) << c.what;
                EXPECT_FALSE(oneByOne.Add(TColour{255, 255, 255}, k)) << c.what;
            }
            EXPECT_EQ(atOnce.sumB, oneByOne.sumB) << c.what;
        } while (std::next_permutation(order, order + 5));
    }
}

// The same over many random five-sample pixels whose channels straddle the threshold, with
// thresholds at both ends (every sample agreeing, none, one negative), so that every pair of the
// five is the one that decides in some of them.
TEST(AdaptiveSum, FiveAtOnceAgreeWithOneByOneOnRandomPixels)
{
    std::mt19937 random(1814);
    std::uniform_int_distribution<int> base(0, 255), nudge(-12, 12), which(0, 4);
    int64_t differing = 0, stops = 0, draws = 0;
    for (int32_t threshold : {30, 0, 1, 764, 765, -1}) {
        for (int i = 0; i < 40000; ++i) {
            int bgr[5][3];
            const int centre[3] = {base(random), base(random), base(random)};
            for (auto& sample : bgr)
                for (int c = 0; c < 3; ++c)
                    sample[c] = std::clamp(centre[c] + nudge(random), 0, 255);
            if (i % 7 == 0)  // a far sample, bytes at both ends
                for (int c = 0; c < 3; ++c)
                    bgr[which(random)][c] = base(random) < 128 ? 0 : 255;
            TAdaptiveSum oneByOne(true, threshold), atOnce(true, threshold);
            bool stopped = false;
            dib_sampler::TInt4 b, g, r, fifth{};
            for (int k = 0; k < 5; ++k) {
                stopped = oneByOne.Add(TColour{bgr[k][0], bgr[k][1], bgr[k][2]}, k);
                if (k < 4) {
                    b[k] = bgr[k][0];
                    g[k] = bgr[k][1];
                    r[k] = bgr[k][2];
                }
            }
            fifth = dib_sampler::TInt4{bgr[4][0], bgr[4][1], bgr[4][2], 0};
            const bool stop = atOnce.AddFirstFive(b, g, r, fifth);
            stops += stop;
            ++draws;
            if ((stop != stopped || atOnce.sumB != oneByOne.sumB || atOnce.sumG != oneByOne.sumG ||
                 atOnce.sumR != oneByOne.sumR) &&
                ++differing <= 5)
                ADD_FAILURE() << "threshold " << threshold << " pixel " << i;
        }
    }
    EXPECT_EQ(differing, 0);
    EXPECT_GT(stops, draws / 10);  // both outcomes are met
    EXPECT_LT(stops, draws * 9 / 10);
}

TEST_F(SamplerFrame, AnOwnColourAmongTheFirstFiveIsCountedAsOutside)
{
    Make(10, 1);
    for (int x = 0; x < 10; ++x)
        SetPixel(src, x, 0, 20, 0, 0);
    // Sample 2 of each pixel lies outside the tool's area: the pixel's own colour (9) is counted
    // and compared like the others, so five agreeing samples still stop early.
    int calls = 0;
    auto ownThird = [&](float, float) {
        const int k = calls++ % 9;
        return k == 2 ? TSample{0, 0, TSampleKind::Own} : TSample{float(k), 0.0f};
    };
    RunWarpKernel(f, {0, 1, 0, 1}, true, ownThird);
    EXPECT_EQ(calls, 5);
    EXPECT_EQ(Blue(dst, 0, 0), int(float(20 * 4 + 9) * (1.0f / 5)));
}

TEST_F(SamplerFrame, OwnColourSamplesAloneLeaveThePixel)
{
    Make(4, 4);
    RunWarpKernel(f, {0, 4, 0, 4}, false, [](float, float) { return TSample{0, 0, TSampleKind::Own}; });
    RunWarpKernel(f, {0, 4, 0, 4}, true, [](float, float) { return TSample{0, 0, TSampleKind::Skip}; });
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(Blue(dst, x, y), 9);
}

TEST_F(SamplerFrame, TheLastColumnAndRowAreTakenWithoutInterpolation)
{
    Make(4, 3);
    SetPixel(src, 2, 1, 100, 0, 0);
    SetPixel(src, 3, 1, 200, 0, 0);
    SetPixel(src, 3, 2, 50, 0, 0);
    EXPECT_EQ(LookupSource(f, 3.5f, 1.0f).b, 200);  // last column: no right neighbour
    EXPECT_EQ(LookupSource(f, 2.5f, 1.0f).b, 150);  // elsewhere interpolated
    EXPECT_EQ(LookupSource(f, 3.0f, 2.75f).b, 50);  // last row: no neighbour below
    f.clipLastX = 2;  // a narrower clip stops the interpolation there
    f.clipEnd = 3;
    EXPECT_EQ(LookupSource(f, 2.5f, 1.0f).b, 100);
}

TEST_F(SamplerFrame, PositionsOutsideTakeTheBackgroundColour)
{
    Make(8, 8);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    for (auto [x, y] : {std::pair{-1.5f, 2.0f}, {8.0f, 2.0f}, {2.0f, -3.0f}, {nan, 1.0f}, {1.0f, inf}, {3e20f, 0.0f}}) {
        const TColour c = LookupSource(f, x, y);
        EXPECT_EQ(c.b, 1);
        EXPECT_EQ(c.g, 2);
        EXPECT_EQ(c.r, 3);
        f.wrapX = f.wrapY = true;  // far and undefined positions stay outside with mirror wrap too
        if (!std::isfinite(x) || !std::isfinite(y) || std::fabs(x) > 1e9f) {
            EXPECT_EQ(LookupSource(f, x, y).b, 1);
        }
        f.wrapX = f.wrapY = false;
    }
}

TEST_F(SamplerFrame, ANegativeFractionIsClampedToAByte)
{
    Make(4, 1);
    SetPixel(src, 0, 0, 200, 0, 0);
    SetPixel(src, 1, 0, 0, 0, 0);
    // -0.9 truncates to column 0 and extrapolates: 200 x 1.9 is clamped to 255.
    EXPECT_EQ(LookupSource(f, -0.9f, 0.0f).b, 255);
}

TEST_F(SamplerFrame, AMirrorSpanLargerThanThePictureNeverReadsOutsideIt)
{
    Make(10, 10);
    f.wrapX = f.wrapY = true;
    f.spanLeft = -20.0f;
    f.spanLastX = 29.0f;
    f.spanWidth = 50;
    f.spanTop = -20.0f;
    f.spanLastY = 29.0f;
    f.spanHeight = 50;
    f.clipLastX = 9;
    for (float v = -200.0f; v < 200.0f; v += 0.75f) {
        const TColour c = LookupSource(f, v, 0.5f * v);
        EXPECT_TRUE((c.b == 0 && c.g == 0) || (c.b == 1 && c.g == 2)) << v;
    }
}

// The vector layer's hand-written reads are taken only where the dispatch chose AVX3, so that a
// forced narrower target runs the portable lanes (whose bytes the tests here compare on each).
TEST_F(SamplerFrame, WarpHandLanesRunOnlyWhereAVX3IsChosen)
{
    Make(16, 9);
    const std::string chosen = platform::lanes::ChosenTarget();
    const std::vector<std::string> targets = platform::lanes::RunnableTargets();
    for (const std::string& target : targets) {
        platform::lanes::UseBestTarget();
        ASSERT_TRUE(platform::lanes::UseOnlyTarget(target));
        const bool runs = platform::lanes::WarpReadsBySixteenRun();
        if (target != "AVX3") {
            EXPECT_FALSE(runs) << target;
        }
        EXPECT_EQ(TSourceReader(f).HandLanes(), runs) << target;
        EXPECT_FALSE(TSourceReader(f, false).HandLanes()) << target;
    }
    // Back to what the test program chose: the best target, or the one QUORIL_LANES forces.
    platform::lanes::UseBestTarget();
    if (chosen != targets.front())
        platform::lanes::UseOnlyTarget(chosen);
}

// Every blend of eight samples at once that this processor and the chosen lanes have.
std::vector<TReadLanes> ReadLaneWidths()
{
    std::vector<TReadLanes> widths;
    for (TReadLanes lanes : {TReadLanes::Four, TReadLanes::Wide})
        if (TSourceReader::HasReadLanes(lanes))
            widths.push_back(lanes);
    return widths;
}

// Samples read eight and sixteen at once, on every lane width, take the colour LookupSource gives
// each alone: inside the picture, on the cells whose pixel pairs end a row (the last one ends the
// picture's memory), on the last column and row, mirrored back into the picture, and outside it.
// The groups of a read are drawn from every pair of those kinds, so that a read mixes them too.
TEST_F(SamplerFrame, EightAndSixteenAtOnceReadAsLookupSourceOnAllLanes)
{
    struct Picture {
        int32_t width, height;
    };
    // The first has rows without padding, so that a read past the last pixel leaves the picture.
    const Picture pictures[] = {{16, 9}, {13, 7}, {2, 2}};
    struct Frame {
        const char* what;
        bool wrap;
        int32_t inset;  // of the clip and the mirror span on each side
    };
    const Frame frames[] = {{"clipped", false, 0}, {"mirrored", true, 0}, {"mirrored in a smaller span", true, 1}};
    std::mt19937 random(2207);
    for (const Picture& picture : pictures)
        for (const Frame& frame : frames) {
            Make(picture.width, picture.height);
            std::uniform_int_distribution<int> byte(0, 255);
            for (int32_t y = 0; y < picture.height; ++y)
                for (int32_t x = 0; x < picture.width; ++x)
                    SetPixel(src, x, y, byte(random), byte(random), byte(random));
            const float w = float(picture.width), h = float(picture.height);
            const int32_t inset = std::min(frame.inset, (std::min(picture.width, picture.height) - 2) / 2);
            f.wrapX = f.wrapY = frame.wrap;
            f.clipLeft = f.clipTop = inset;
            f.clipLastX = picture.width - 1 - inset;
            f.clipLastY = picture.height - 1 - inset;
            f.spanLeft = f.spanTop = float(inset);
            f.spanLastX = float(f.clipLastX);
            f.spanLastY = float(f.clipLastY);
            f.spanWidth = f.clipLastX - inset + 1;
            f.spanHeight = f.clipLastY - inset + 1;
            std::uniform_real_distribution<float> unit(0.0f, 1.0f);
            auto between = [&](float lo, float hi) { return lo + (hi - lo) * unit(random); };
            using TPosition = std::pair<float, float>;
            const std::function<TPosition()> kinds[] = {
                [&] { return TPosition{between(0.0f, w - 1.0f), between(0.0f, h - 1.0f)}; },
                [&] {
                    const float y = random() % 2 ? between(0.0f, 1.0f) : between(h - 2.0f, h - 1.0f);
                    return TPosition{std::nextafter(w - 1.0f, 0.0f) - between(0.0f, 1.0f) * 0.5f, y};
                },
                [&] { return random() % 2 ? TPosition{between(w - 1.0f, w), between(0.0f, h)}
                                           : TPosition{between(0.0f, w), between(h - 1.0f, h)}; },
                [&] { return TPosition{between(-2.0f * w, 0.0f), between(h, 3.0f * h)}; },
                [&] {
                    const float far[] = {NAN, INFINITY, -3.0e9f, -0.5f, w + 0.5f};
                    return TPosition{far[random() % 5], between(0.0f, h)};
                },
            };
            constexpr int kKinds = std::size(kinds);
            constexpr int kReadsPerPair = 40;
            for (TReadLanes lanes : ReadLaneWidths()) {
                const TSourceReader read(f, lanes);
                ASSERT_EQ(read.ReadLanes(), lanes);
                for (int first = 0; first < kKinds; ++first)
                    for (int second = 0; second < kKinds; ++second)
                        for (int n = 0; n < kReadsPerPair; ++n) {
                            // Groups 0 and 2 of the first kind, 1 and 3 of the second.
                            dib_sampler::TFloat4 sx[4], sy[4];
                            for (int k = 0; k < 16; ++k) {
                                const TPosition p = kinds[k / 4 % 2 == 0 ? first : second]();
                                sx[k / 4][k % 4] = p.first;
                                sy[k / 4][k % 4] = p.second;
                            }
                            dib_sampler::TInt4 b[4], g[4], r[4], sixteenB[4], sixteenG[4], sixteenR[4];
                            for (int h = 0; h < 4; h += 2) {
                                dib_sampler::TInt4 pairB[2], pairG[2], pairR[2];
                                read.EightChannels({sx[h], sx[h + 1]}, {sy[h], sy[h + 1]}, pairB, pairG, pairR);
                                for (int k = 0; k < 2; ++k) {
                                    b[h + k] = pairB[k];
                                    g[h + k] = pairG[k];
                                    r[h + k] = pairR[k];
                                }
                            }
                            read.SixteenChannels(sx, sy, sixteenB, sixteenG, sixteenR);
                            for (int k = 0; k < 16; ++k) {
                                const int h = k / 4, lane = k % 4;
                                const TColour c = LookupSource(f, sx[h][lane], sy[h][lane]);
                                ASSERT_TRUE(b[h][lane] == c.b && g[h][lane] == c.g && r[h][lane] == c.r &&
                                            sixteenB[h][lane] == c.b && sixteenG[h][lane] == c.g &&
                                            sixteenR[h][lane] == c.r)
                                    << frame.what << " " << picture.width << "x" << picture.height << " lanes "
                                    << int(lanes) << " kinds " << first << "," << second << " at " << sx[h][lane]
                                    << "," << sy[h][lane] << ": eight " << b[h][lane] << "," << g[h][lane] << ","
                                    << r[h][lane] << " sixteen " << sixteenB[h][lane] << "," << sixteenG[h][lane]
                                    << "," << sixteenR[h][lane] << " alone " << c.b << "," << c.g << "," << c.r;
                            }
                        }
            }
        }
}

TEST_F(SamplerFrame, BrushSamplesBlendByTheirMaskLevel)
{
    Make(4, 4);
    TDib brush;
    ASSERT_TRUE(brush.Create(2, 2, 0, 0));
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x)
            SetPixel(brush, x, y, 255, 255, 255);
    std::vector<uint8_t> mask{2, 3, 255, 255};  // bottom-up: row y = 1 first
    f.brush = &brush;
    f.brushMask = mask.data();
    f.brushSide = 2;
    TColour out;
    const TColour own{0, 0, 0};
    EXPECT_FALSE(LookupBrush(f, 0.0f, 1.0f, own, out));  // level 2 counts as outside
    ASSERT_TRUE(LookupBrush(f, 1.0f, 1.0f, own, out));   // level 3
    EXPECT_EQ(out.b, int(255.0f * (3.0f * 0.003921569f)));
    ASSERT_TRUE(LookupBrush(f, 0.0f, 0.0f, own, out));
    EXPECT_EQ(out.b, 255);
    EXPECT_FALSE(LookupBrush(f, 2.0f, 0.0f, own, out));
    EXPECT_FALSE(LookupBrush(f, -0.5f - 1.0f, 0.0f, own, out));
}

}  // namespace
