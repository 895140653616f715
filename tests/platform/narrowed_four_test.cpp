#include "platform/narrowed_four.h"
#include "platform/math_consts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

namespace {

bool Same(float a, float b) { return std::memcmp(&a, &b, sizeof(a)) == 0 || (a != a && b != b); }

float FromBits(uint32_t bits)
{
    float f;
    std::memcpy(&f, &bits, sizeof(f));
    return f;
}

uint32_t BitsOf(float f)
{
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof(bits));
    return bits;
}

using TFour = void (*)(const float*, float*, float*);
using TLibrary = void (*)(float, float&, float&);

// Feeds arguments four at a time and counts the lanes whose two functions are not
// the library's floats.
struct TFourChecker {
    TFour four;
    TLibrary library;
    const char* name;
    float pending[4] = {};
    int filled = 0;
    int64_t checked = 0;
    int64_t differing = 0;

    void Add(float x)
    {
        pending[filled++] = x;
        if (filled == 4)
            Flush();
    }

    void Flush()
    {
        for (int lane = filled; lane < 4; ++lane)
            pending[lane] = 1.0f;
        float first[4], second[4];
        four(pending, first, second);
        for (int lane = 0; lane < filled; ++lane) {
            float libraryFirst, librarySecond;
            library(pending[lane], libraryFirst, librarySecond);
            const bool differs = !Same(first[lane], libraryFirst) || !Same(second[lane], librarySecond);
            if (differs && differing < 5)
                ADD_FAILURE() << name << ", argument " << pending[lane] << " (bits "
                              << std::hex << BitsOf(pending[lane]) << std::dec << "): " << first[lane] << " vs "
                              << libraryFirst << ", " << second[lane] << " vs " << librarySecond;
            differing += differs;
            ++checked;
        }
        filled = 0;
    }
};

TFourChecker SinCosChecker()
{
    return {narrowed_math::SinCosNarrowedFour, narrowed_math::SinCosLibrary, "sin/cos"};
}

TFourChecker SinhCoshChecker()
{
    return {narrowed_math::SinhCoshNarrowedFour, narrowed_math::SinhCoshLibrary, "sinh/cosh"};
}

// Arguments a checker sees beside ordinary ones: each awkward point in every lane.
void AddInEveryLane(TFourChecker& checker, float edge)
{
    for (int lane = 0; lane < 4; ++lane)
        for (int k = 0; k < 4; ++k)
            checker.Add(k == lane ? edge : 0.3f * float(k + 1));
}

// Every float with bits within `floats` of x's, and its negative.
void AddAround(TFourChecker& checker, double x, int32_t floats)
{
    const uint32_t bits = BitsOf(float(x));
    for (int32_t d = -floats; d <= floats; ++d) {
        checker.Add(FromBits(uint32_t(int64_t(bits) + d)));
        checker.Add(-FromBits(uint32_t(int64_t(bits) + d)));
    }
}

const std::vector<float>& AwkwardPoints()
{
    static const std::vector<float> points{0.0f,
                                           -0.0f,
                                           FromBits(1),
                                           -FromBits(1),
                                           std::numeric_limits<float>::min(),
                                           -std::numeric_limits<float>::min(),
                                           1.0e-20f,
                                           3.0e-4f,
                                           88.72f,
                                           89.4f,
                                           89.5f,
                                           -89.5f,
                                           99999.99f,
                                           100000.0f,
                                           -100000.0f,
                                           1.0e6f,
                                           std::numeric_limits<float>::max(),
                                           -std::numeric_limits<float>::max(),
                                           std::numeric_limits<float>::infinity(),
                                           -std::numeric_limits<float>::infinity(),
                                           std::numeric_limits<float>::quiet_NaN(),
                                           -std::numeric_limits<float>::quiet_NaN()};
    return points;
}

// Every lane must give the library's floats bit for bit, on whatever target the lanes run (the
// lanes' re-runs take each): a grid over every binade from the smallest subnormal to past the
// series' limit (both signs), every float around the points where the reduction changes its step
// and where the sine or cosine crosses 0 (where the series' absolute slack cannot settle the
// float), and the awkward points.
TEST(NarrowedFourLanes, SineAndCosineAreTheLibrarysBitForBit)
{
    TFourChecker checker = SinCosChecker();
    const uint32_t top = BitsOf(131072.0f);
    for (uint32_t bits = 1; bits <= top; bits += 127)
        checker.Add(FromBits(bits));
    for (uint32_t bits = 5; bits <= top; bits += 509)
        checker.Add(-FromBits(bits));
    for (int k = 0; k < 400; ++k) {
        AddAround(checker, (k + 0.5) * kHalfPiD, 1500);  // the quarter turn changes
        AddAround(checker, k * kHalfPiD, 1500);          // sine or cosine at 0
    }
    for (int k = 63000; k < 63700; k += 7)
        AddAround(checker, k * kHalfPiD, 50);  // the largest quarter-turn counts
    for (const float edge : AwkwardPoints())
        AddInEveryLane(checker, edge);
    checker.Flush();
    EXPECT_GT(checker.checked, 12000000);
    EXPECT_EQ(checker.differing, 0);
}

TEST(NarrowedFourLanes, HyperbolicSineAndCosineAreTheLibrarysBitForBit)
{
    TFourChecker checker = SinhCoshChecker();
    const uint32_t top = BitsOf(90.0f);
    for (uint32_t bits = 1; bits <= top; bits += 97)
        checker.Add(FromBits(bits));
    for (uint32_t bits = 7; bits <= top; bits += 401)
        checker.Add(-FromBits(bits));
    AddAround(checker, narrowed_math::kSinhSeriesBelow, 200000);  // sinh changes series
    for (int k = 0; k < 116; ++k)
        AddAround(checker, (k + 0.5) * 0.69314718055994530942, 3000);  // the power of 2 changes
    AddAround(checker, narrowed_math::kHyperbolicSeriesLimit, 1000);
    for (const float edge : AwkwardPoints())
        AddInEveryLane(checker, edge);
    checker.Flush();
    EXPECT_GT(checker.checked, 12000000);
    EXPECT_EQ(checker.differing, 0);
}

// The map's arguments lie mostly within a few units of 0 (sine arguments up to a few hundred): a
// dense sweep there.
TEST(NarrowedFourLanes, BothAgreeDenselyOverTheCommonRange)
{
    TFourChecker sinCos = SinCosChecker();
    TFourChecker sinhCosh = SinhCoshChecker();
    for (float x = -6.0f; x <= 6.0f; x += 3.1e-6f) {
        sinCos.Add(x);
        sinhCosh.Add(x);
    }
    for (float x = -400.0f; x <= 400.0f; x += 2.3e-4f)
        sinCos.Add(x);
    sinCos.Flush();
    sinhCosh.Flush();
    EXPECT_GT(sinCos.checked + sinhCosh.checked, 10000000);
    EXPECT_EQ(sinCos.differing, 0);
    EXPECT_EQ(sinhCosh.differing, 0);
}

// Both pairs in one pass: each lane the library's floats, with lanes that the library redoes on
// either side (0, far, no number) among settled ones.
TEST(NarrowedFourLanes, SinesAndHyperbolicsInOnePassAreTheLibrarys)
{
    std::vector<float> arguments;
    for (float x = -97.0f; x <= 97.0f; x += 0.00071f)
        arguments.push_back(x);
    for (const float edge : AwkwardPoints())
        for (int k = 0; k < 4; ++k)
            arguments.push_back(edge);
    int64_t checked = 0, differing = 0;
    for (size_t i = 0; i + 4 <= arguments.size(); i += 4) {
        float a[4], b[4];
        for (int lane = 0; lane < 4; ++lane) {
            a[lane] = arguments[i + size_t(lane)];
            b[lane] = arguments[arguments.size() - 1 - i - size_t(lane)] * 0.37f;  // other lanes settle
        }
        float sinA[4], cosA[4], sinhB[4], coshB[4];
        narrowed_math::SinCosAndSinhCoshNarrowedFour(a, b, sinA, cosA, sinhB, coshB);
        for (int lane = 0; lane < 4; ++lane) {
            float s, c, sh, ch;
            narrowed_math::SinCosLibrary(a[lane], s, c);
            narrowed_math::SinhCoshLibrary(b[lane], sh, ch);
            const bool differs =
                !Same(sinA[lane], s) || !Same(cosA[lane], c) || !Same(sinhB[lane], sh) || !Same(coshB[lane], ch);
            if (differs && differing < 5)
                ADD_FAILURE() << a[lane] << ", " << b[lane];
            differing += differs;
            ++checked;
        }
    }
    EXPECT_GT(checked, 270000);
    EXPECT_EQ(differing, 0);
}

// Lanes the library redoes read their own argument, also where the outputs lie over the
// arguments.
TEST(NarrowedFourLanes, OutputsMayLieOverTheArguments)
{
    for (const TFourChecker& checker : {SinCosChecker(), SinhCoshChecker()}) {
        // 0, 2e5 and (for sinh and cosh) 85 are redone by the library
        const float arguments[4] = {-2.5f, 0.0f, 85.0f, 2.0e5f};
        float expectFirst[4], expectSecond[4];
        for (int lane = 0; lane < 4; ++lane)
            checker.library(arguments[lane], expectFirst[lane], expectSecond[lane]);
        float x[4] = {arguments[0], arguments[1], arguments[2], arguments[3]};
        float other[4];
        checker.four(x, x, other);
        for (int lane = 0; lane < 4; ++lane) {
            EXPECT_TRUE(Same(x[lane], expectFirst[lane])) << checker.name << " " << lane;
            EXPECT_TRUE(Same(other[lane], expectSecond[lane])) << checker.name << " " << lane;
        }
        float y[4] = {arguments[0], arguments[1], arguments[2], arguments[3]};
        checker.four(y, other, y);
        for (int lane = 0; lane < 4; ++lane) {
            EXPECT_TRUE(Same(other[lane], expectFirst[lane])) << checker.name << " " << lane;
            EXPECT_TRUE(Same(y[lane], expectSecond[lane])) << checker.name << " " << lane;
        }
    }
}

}  // namespace
