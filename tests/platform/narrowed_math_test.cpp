#include "platform/narrowed_math.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace {

bool Same(float a, float b) { return std::memcmp(&a, &b, sizeof(a)) == 0 || (a != a && b != b); }

// Each narrowed function must give the library's float, bit for bit, over the arguments the
// effects and kernels reach and at the awkward points.
TEST(NarrowedMath, SineAndCosineAreTheLibrarys)
{
    int64_t checked = 0, differing = 0;
    auto check = [&](float x) {
        ++checked;
        differing += !Same(narrowed_math::SinNarrowed(x), float(std::sin(double(x))));
        differing += !Same(narrowed_math::CosNarrowed(x), float(std::cos(double(x))));
    };
    for (float x = -400.0f; x <= 400.0f; x += 0.0013f)
        check(x);
    for (float x : {0.0f, -0.0f, 1.0e-30f, 1.5707964f, 3.1415927f, -3.1415927f, 4.712389f, 6.2831855f, 99999.5f,
                    2.0e6f, std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()})
        check(x);
    EXPECT_GT(checked, 600000);
    EXPECT_EQ(differing, 0);
}

TEST(NarrowedMath, ExponentialAndLogarithmAreTheLibrarys)
{
    int64_t checked = 0, differing = 0;
    for (float x = -90.0f; x <= 90.0f; x += 0.00031f) {
        ++checked;
        differing += !Same(narrowed_math::ExpNarrowed(x), float(std::exp(double(x))));
    }
    for (float x = 1.0e-6f; x < 1.0e7f; x *= 1.00003f) {
        ++checked;
        differing += !Same(narrowed_math::LogNarrowed(x), float(std::log(double(x))));
    }
    for (float x : {0.0f, -0.0f, -1.0f, 1.0f, 1.0e-40f, std::numeric_limits<float>::max(),
                    std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()}) {
        ++checked;
        differing += !Same(narrowed_math::LogNarrowed(x), float(std::log(double(x))));
        differing += !Same(narrowed_math::ExpNarrowed(x), float(std::exp(double(x))));
    }
    EXPECT_GT(checked, 1000000);
    EXPECT_EQ(differing, 0);
}

// Two million arguments spread over the whole range the exponential narrows by its series, drawn
// so that every binade and the arguments between the grid points above are reached.
TEST(NarrowedMath, ExponentialAgreesAtScatteredArguments)
{
    uint64_t state = 0x9E3779B97F4A7C15ull;
    int64_t differing = 0;
    for (int i = 0; i < 2000000; ++i) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        const float unit = float(uint32_t(state >> 40)) / float(1u << 24);  // [0, 1)
        const float x = (i % 2 == 0) ? (unit * 160.0f - 80.0f) : std::ldexp(unit, -(i % 40));
        differing += !Same(narrowed_math::ExpNarrowed(x), float(std::exp(double(x))));
        differing += !Same(narrowed_math::ExpNarrowed(-x), float(std::exp(double(-x))));
    }
    EXPECT_EQ(differing, 0);
}

// Runs the arguments through both many-at-once forms, in batches whose lengths
// leave every tail a lane width can leave, and counts the floats that differ from the one at a
// time forms and from the library.
int64_t ManyDifferences(const std::vector<float>& args)
{
    int64_t differing = 0;
    std::vector<float> sines(args.size()), cosines(args.size());
    size_t at = 0;
    for (int32_t count = 0; at < args.size(); count = (count + 1) % 11) {
        const int32_t n = int32_t(std::min(args.size() - at, size_t(count)));
        narrowed_math::SinNarrowedMany(args.data() + at, sines.data() + at, n);
        narrowed_math::CosNarrowedMany(args.data() + at, cosines.data() + at, n);
        at += size_t(n);
    }
    // In place as well, in batches of another rhythm.
    std::vector<float> inPlace = args;
    at = 0;
    for (int32_t count = 0; at < args.size(); count = (count + 3) % 13) {
        const int32_t n = int32_t(std::min(args.size() - at, size_t(count)));
        narrowed_math::CosNarrowedMany(inPlace.data() + at, inPlace.data() + at, n);
        at += size_t(n);
    }
    for (size_t i = 0; i < args.size(); ++i) {
        const float x = args[i];
        differing += !Same(inPlace[i], cosines[i]);
        differing += !Same(sines[i], narrowed_math::SinNarrowed(x));
        differing += !Same(cosines[i], narrowed_math::CosNarrowed(x));
        differing += !Same(sines[i], float(std::sin(double(x))));
        differing += !Same(cosines[i], float(std::cos(double(x))));
    }
    return differing;
}

// The lanes give the one-at-a-time floats (and so the library's), on arguments spread over
// every binade below the series' limit, near the zeros of both functions (where the series most
// often cannot settle), around every half turn, and at the points each form hands to the
// library.
TEST(NarrowedMathLanes, ManyAtOnceGiveTheOneAtATimeFloats)
{
    std::vector<float> args;
    uint64_t state = 0x243F6A8885A308D3ull;
    auto unit = [&] {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return float(uint32_t(state >> 40)) / float(1u << 24);  // [0, 1)
    };
    for (int i = 0; i < 3000000; ++i) {
        const float u = unit();
        switch (i % 4) {
            case 0: args.push_back(u * 800.0f - 400.0f); break;  // the angles a frame reaches
            case 1: args.push_back(std::ldexp(u + 0.5f, int(i % 44) - 24) * (i % 8 < 4 ? 1.0f : -1.0f)); break;
            case 2: {  // within a few floats of a multiple of pi/2
                const double k = std::floor(double(unit()) * 600000.0) - 300000.0;
                const float near = float(k * kHalfPiD);
                args.push_back(std::nextafter(near, u < 0.5f ? -1.0e9f : 1.0e9f));
                break;
            }
            default: args.push_back(u * 2.2e6f - 1.1e6f); break;  // past the series' limit too
        }
    }
    // The floats on either side of every half turn of the sine's angle and of the cosine's (x +
    // pi/2), where a turn count found by a product instead of a division could round otherwise.
    for (int64_t m = 0; m < 160000; ++m)
        for (double halfTurn : {double(2 * m + 1) * kPiD, double(2 * m + 1) * kPiD - kHalfPiD})
            for (float sign : {1.0f, -1.0f}) {
                const float near = float(halfTurn) * sign;
                args.push_back(near);
                args.push_back(std::nextafter(near, 0.0f));
                args.push_back(std::nextafter(near, sign * 1.0e9f));
            }
    const float inf = std::numeric_limits<float>::infinity();
    for (float x : {0.0f, -0.0f, 1.0e-45f, -1.0e-45f, 1.0e-30f, 1.5707964f, -1.5707964f, 3.1415927f,
                    -3.1415927f, 4.712389f, 6.2831855f, 99999.5f, 999999.94f, -999999.94f, 1.0e6f, -1.0e6f,
                    1.0000001e6f, 2.0e6f, 3.0e38f, -3.0e38f, inf, -inf, std::numeric_limits<float>::quiet_NaN(),
                    -std::numeric_limits<float>::quiet_NaN()})
        for (int copy = 0; copy < 5; ++copy)  // in every lane
            args.push_back(x);
    EXPECT_EQ(ManyDifferences(args), 0);
}

// The lanes split an angle into 256ths of a turn and a rest: they give the library's floats on the
// floats around every half step up to the range they take (where the step
// count can round either way and the rest is longest), at large step counts, across the range's
// end, and over the range at random.
TEST(NarrowedMathLanes, ManyAtOnceAgreeAtEveryStepEdge)
{
    std::vector<float> args;
    constexpr double kStep = kTwoPiD / 256.0;
    for (int64_t m = -4000; m <= 4000; ++m) {
        const float edge = float((double(m) + 0.5) * kStep);
        float x = edge;
        for (int i = 0; i < 3; ++i)
            x = std::nextafter(x, -1.0e9f);
        for (int i = 0; i < 7; ++i, x = std::nextafter(x, 1.0e9f))
            args.push_back(x);
    }
    for (int64_t m = 4000000; m < 4080000; m += 7)  // up to the range's end, about 4.07 million steps
        for (const float sign : {1.0f, -1.0f})
            args.push_back(sign * float((double(m) + 0.5) * kStep));
    for (float x = 99990.0f; x <= 100010.0f; x += 0.0078125f)
        args.push_back(x);
    uint64_t state = 0x3C6EF372FE94F82Bull;
    for (int i = 0; i < 1000000; ++i) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        const float unit = float(uint32_t(state >> 40)) / float(1u << 24);  // [0, 1)
        args.push_back((unit * 2.0f - 1.0f) * (i % 2 == 0 ? 1.0e5f : 20000.0f));
    }
    EXPECT_EQ(ManyDifferences(args), 0);
}

// The lanes settle a float only 4e-15 either side of their double, so the table and the series
// must bring every angle of the range within 1e-15 of its sine and cosine; a float test alone
// would miss an error of 1e-13, which moves about one float in a million.
TEST(NarrowedMath, StepTableAndSeriesStayWithinTheirBound)
{
    const narrowed_math::detail::TStepTable& table = narrowed_math::detail::StepTable();
    uint64_t state = 0x9E3779B97F4A7C15ull;
    long double worst = 0.0L;
    auto check = [&](double a) {
        double shifted, cosD, sinD;
        narrowed_math::detail::StepSeries(a, shifted, cosD, sinD);
        const size_t k = size_t(std::bit_cast<uint64_t>(shifted) & uint64_t(narrowed_math::detail::kSteps - 1));
        const double c = table.cosine[k] * cosD - table.sine[k] * sinD;
        const double s = table.sine[k] * cosD + table.cosine[k] * sinD;
        worst = std::max({worst, std::fabs((long double)(c) - std::cos((long double)(a))),
                          std::fabs((long double)(s) - std::sin((long double)(a)))});
    };
    for (int i = 0; i < 2000000; ++i) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        const double unit = double(state >> 11) / double(1ull << 53);  // [0, 1)
        check(double(float((unit * 2.0 - 1.0) * (i % 2 == 0 ? 1.0e5 : 300.0))));
    }
    for (int64_t m = 4000000; m < 4080000; m += 3)  // the largest step counts, at their half steps
        check(double(float((double(m) + 0.5) * (kTwoPiD / 256.0))));
    EXPECT_LT(worst, 1.0e-15L);
}

// Many narrowed library cosines at once (in an array of their own) must be the library's cosine narrowed, bit for bit: over the wave angles of the effects, around every half turn of the cosine (where the
// folding turns), at the range's end and for angles that are no number.
TEST(NarrowedMathLanes, ManyCosinesAreTheLibrarysBitForBitWithTheTailUntouched)
{
    std::vector<float> angles;
    for (float x = -30000.0f; x <= 30000.0f; x += 0.0371f)
        angles.push_back(x);
    for (int turns = -3000; turns <= 3000; ++turns) {
        float x = float(double(turns) * kPiD);  // the cosine's half turns lie at whole multiples of pi
        for (int i = 0; i < 6; ++i)
            x = std::nextafter(x, -1.0e9f);
        for (int i = 0; i < 13; ++i, x = std::nextafter(x, 1.0e9f))
            angles.push_back(x);
    }
    for (float x : {0.0f, -0.0f, 1.0e-30f, 1.5707964f, -1.5707964f, 999999.9f, 1.0e6f, -1.0e6f, 3.0e7f,
                    std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                    std::numeric_limits<float>::quiet_NaN()})
        angles.push_back(x);
    auto same = [](float a, float b) { return std::memcmp(&a, &b, sizeof(a)) == 0 || (a != a && b != b); };
    for (const size_t dropped : {0, 1, 2, 3, 4, 5, 6, 7}) {
        SCOPED_TRACE(testing::Message() << "count " << angles.size() - dropped);
        const int32_t count = int32_t(angles.size() - dropped);
        std::vector<float> out(angles.size(), 7.0f);
        narrowed_math::CosNarrowedMany(angles.data(), out.data(), count);
        int64_t differing = 0;
        for (int32_t i = 0; i < count; ++i)
            differing += !same(out[size_t(i)], float(std::cos(double(angles[size_t(i)]))));
        EXPECT_EQ(differing, 0);
        for (size_t i = size_t(count); i < angles.size(); ++i)
            ASSERT_EQ(out[i], 7.0f) << i;
    }
}

// Arc tangents of floats drawn bit pattern by bit pattern over every binade the series takes
// (1e-10 to 1e10, both signs), so that each of its three reductions and their borders at tan(pi/12)
// and 1 are reached, and the points where the library takes over.
TEST(NarrowedMath, ArcTangentIsTheLibrarys)
{
    uint64_t state = 0xD1B54A32D192ED03ull;
    int64_t checked = 0, differing = 0;
    auto check = [&](float x) {
        ++checked;
        differing += !Same(narrowed_math::AtanNarrowed(x), float(std::atan(double(x))));
        differing += !Same(narrowed_math::AtanNarrowed(-x), float(std::atan(double(-x))));
    };
    for (int i = 0; i < 2000000; ++i) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        const uint32_t bits = 0x2F000000u + uint32_t((state >> 33) % (0x50800000u - 0x2F000000u));
        float x;
        std::memcpy(&x, &bits, sizeof(x));
        check(x);
    }
    const float tanTwelfth = 0.26794919f;
    for (float x : {tanTwelfth, std::nextafter(tanTwelfth, 0.0f), std::nextafter(tanTwelfth, 1.0f), 1.0f,
                    std::nextafter(1.0f, 0.0f), std::nextafter(1.0f, 2.0f), 0.57735026f, 1.7320508f, 1.0e-10f,
                    1.0e10f, 1.0e-30f, 1.0e30f, 0.0f, std::numeric_limits<float>::max(),
                    std::numeric_limits<float>::denorm_min(), std::numeric_limits<float>::infinity(),
                    std::numeric_limits<float>::quiet_NaN()})
        check(x);
    EXPECT_EQ(differing, 0) << "of " << checked;
}

}  // namespace

namespace {

// Sines and cosines of the same angles together: the lanes must answer the library's floats,
// bit for bit, over float bit patterns drawn from every binade up to the series' limit (both
// signs), the small angles the kernels turn by, the floats around every multiple of pi/4 up to
// 10^5 (where the quarter turn changes and the rest nears 0), the range's end, and the angles
// that are no number; in batches of every tail length, with the floats past a batch untouched.
TEST(NarrowedMathLanes, SinesAndCosinesTogetherAreTheLibrarys)
{
    std::vector<float> args;
    uint64_t state = 0x3C6EF372FE94F82Bull;
    auto next = [&] {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return state >> 32;
    };
    for (int i = 0; i < 6000000; ++i) {
        // Bit patterns from 1e-10 to just past 1e6, either sign.
        const uint32_t bits = 0x2EDBE6FFu + uint32_t(next() % (0x49800000u - 0x2EDBE6FFu));
        float x;
        std::memcpy(&x, &bits, sizeof(x));
        args.push_back(i % 2 == 0 ? x : -x);
    }
    for (int i = 0; i < 3000000; ++i)
        args.push_back(float(next() % 16000001u) * 1.0e-6f - 8.0f);  // [-8, 8]
    for (int64_t k = -130000; k <= 130000; ++k) {
        float x = float(double(k) * (kPiD / 4.0));
        for (int i = 0; i < 3; ++i)
            x = std::nextafter(x, -1.0e9f);
        for (int i = 0; i < 7; ++i, x = std::nextafter(x, 1.0e9f))
            args.push_back(x);
    }
    const float inf = std::numeric_limits<float>::infinity();
    for (float x : {0.0f, -0.0f, 1.0e-45f, -1.0e-45f, 1.0e-38f, 1.0e-30f, 0.7853982f, 1.5707964f, -1.5707964f,
                    3.1415927f, -3.1415927f, 4.712389f, 6.2831855f, 999999.94f, -999999.94f, 1.0e6f, -1.0e6f,
                    1.0000001e6f, 3.0e38f, inf, -inf, std::numeric_limits<float>::quiet_NaN()})
        for (int copy = 0; copy < 5; ++copy)  // in every lane
            args.push_back(x);

    const size_t size = args.size();
    std::vector<float> sines(size + 1), cosines(size + 1), sinesAlone(size + 1);
    std::fill(sines.begin(), sines.end(), 7.0f);
    std::fill(cosines.begin(), cosines.end(), 7.0f);
    std::fill(sinesAlone.begin(), sinesAlone.end(), 7.0f);
    size_t at = 0;
    for (int32_t count = 0; at < size; count = (count + 1) % 42) {
        const int32_t n = int32_t(std::min(size - at, size_t(count)));
        narrowed_math::SinAndCosNarrowedMany(args.data() + at, sines.data() + at, cosines.data() + at, n);
        narrowed_math::SinAndCosNarrowedMany(args.data() + at, sinesAlone.data() + at, nullptr, n);
        at += size_t(n);
        ASSERT_EQ(sines[at], 7.0f);
        ASSERT_EQ(cosines[at], 7.0f);
        ASSERT_EQ(sinesAlone[at], 7.0f);
    }
    int64_t differing = 0;
    for (size_t i = 0; i < size; ++i) {
        const float x = args[i];
        const float sine = float(std::sin(double(x))), cosine = float(std::cos(double(x)));
        differing += !Same(sines[i], sine) + !Same(cosines[i], cosine) + !Same(sinesAlone[i], sine);
    }
    EXPECT_EQ(differing, 0);
}

// Sines of angles within a quarter turn (Twist's profile): the lanes must answer the library's
// floats bit for bit over the float line up to pi/2 (a stride of bit patterns, densely just below
// pi/2 where the series leaves most out, and around the smallest angle it takes), the angles the
// profile gives (t pi/2 and t^2 pi/2 of the disc's distances), and the arguments it hands to the
// library (zeros, negatives, past pi/2, no number); in batches of every tail length, with the
// float past a batch untouched.
TEST(NarrowedMathLanes, SinesWithinAQuarterTurnAreTheLibrarys)
{
    std::vector<float> args;
    auto fromBits = [](uint32_t bits) { return std::bit_cast<float>(bits); };
    const uint32_t quarterBits = std::bit_cast<uint32_t>(kHalfPi);
    for (uint32_t bits = 1; bits <= quarterBits; bits += 251)
        args.push_back(fromBits(bits));
    for (uint32_t bits = quarterBits - 200000; bits <= quarterBits + 3; ++bits)
        args.push_back(fromBits(bits));
    const uint32_t startBits = std::bit_cast<uint32_t>(0x1p-120f);
    for (uint32_t bits = startBits - 5; bits <= startBits + 5; ++bits)
        args.push_back(fromBits(bits));
    for (int d = 0; d <= 4000; ++d) {
        const float size = 117.0f + float(d % 7);
        const float t = float(d) * 0.0625f / size;
        if (t <= 1.0f) {
            args.push_back(t * kHalfPi);
            args.push_back(t * t * kHalfPi);
        }
    }
    const float inf = std::numeric_limits<float>::infinity();
    for (float x : {0.0f, -0.0f, 1.0e-45f, -1.0e-45f, 1.0e-38f, -0.5f, -kHalfPi, 1.5707965f, 2.0f, 3.1415927f,
                    1.0e6f, inf, -inf, std::numeric_limits<float>::quiet_NaN()})
        for (int copy = 0; copy < 9; ++copy)  // in every lane
            args.push_back(x);

    const size_t size = args.size();
    std::vector<float> out(size + 1);
    std::fill(out.begin(), out.end(), 7.0f);
    size_t at = 0;
    for (int32_t count = 0; at < size; count = (count + 1) % 42) {
        const int32_t n = int32_t(std::min(size - at, size_t(count)));
        narrowed_math::SinOfQuarterTurnNarrowedMany(args.data() + at, out.data() + at, n);
        at += size_t(n);
        ASSERT_EQ(out[at], 7.0f);
    }
    int64_t differing = 0;
    for (size_t i = 0; i < size; ++i)
        differing += !Same(out[i], float(std::sin(double(args[i]))));
    EXPECT_EQ(differing, 0);
}

template <bool kLog>
void ExpOrLogMany(const float* x, float* out, int32_t n)
{
    if constexpr (kLog)
        narrowed_math::LogNarrowedMany(x, out, n);
    else
        narrowed_math::ExpNarrowedMany(x, out, n);
}

// Runs `args` through ExpNarrowedMany (with kLog, LogNarrowedMany), in batches of every tail
// length (the float past a batch must stay untouched) and once more in place, and counts the
// floats that differ from the library's.
template <bool kLog>
int64_t ExpOrLogManyDifferences(const std::vector<float>& args)
{
    const auto library = [](float x) { return float(kLog ? std::log(double(x)) : std::exp(double(x))); };
    const size_t size = args.size();
    std::vector<float> out(size + 1);
    int64_t differing = 0;
    std::fill(out.begin(), out.end(), 7.0f);
    size_t at = 0;
    for (int32_t count = 0; at < size; count = (count + 1) % 27) {
        const int32_t n = int32_t(std::min(size - at, size_t(count)));
        ExpOrLogMany<kLog>(args.data() + at, out.data() + at, n);
        at += size_t(n);
        EXPECT_EQ(out[at], 7.0f);
    }
    std::vector<float> inPlace = args;
    ExpOrLogMany<kLog>(inPlace.data(), inPlace.data(), int32_t(size));
    for (size_t i = 0; i < size; ++i) {
        const float expected = library(args[i]);
        differing += !Same(out[i], expected) + !Same(inPlace[i], expected);
    }
    return differing;
}

// The lanes must answer the library's exponential bit for bit: over the float line below the
// series' limit and past it (a stride of 1021 bit patterns, both signs), densely where most
// arguments lie, around every point where the whole multiple of ln 2 changes (the rest is then
// largest), and at the ends and the values that are no number.
TEST(NarrowedMathLanes, ManyExponentialsAreTheLibrarys)
{
    std::vector<float> args;
    for (uint32_t bits = 0; bits < 0x42C00000u; bits += 1021u) {  // up to 96
        float x;
        std::memcpy(&x, &bits, sizeof(x));
        args.push_back(x);
        args.push_back(-x);
    }
    for (float x = -20.0f; x <= 20.0f; x += 0.00007f)
        args.push_back(x);
    for (int k = -116; k <= 116; ++k) {
        float x = float((double(k) + 0.5) * 0.69314718055994530942);
        for (int i = 0; i < 40; ++i)
            x = std::nextafter(x, -100.0f);
        for (int i = 0; i < 81; ++i, x = std::nextafter(x, 100.0f))
            args.push_back(x);
    }
    const float inf = std::numeric_limits<float>::infinity();
    for (float x : {0.0f, -0.0f, 1.0e-45f, -1.0e-45f, 79.99999f, -79.99999f, 80.0f, -80.0f, 88.72283f, 88.72284f,
                    -103.97f, -104.0f, 3.0e38f, -3.0e38f, inf, -inf, std::numeric_limits<float>::quiet_NaN()})
        for (int copy = 0; copy < 9; ++copy)  // in every lane
            args.push_back(x);
    ASSERT_GT(args.size(), size_t(2000000));
    EXPECT_EQ(ExpOrLogManyDifferences<false>(args), 0);
}

// The same for the logarithm: the whole positive float line (a stride of 1021 bit patterns,
// subnormals included), every float within 2^14 steps of 1 (where the logarithm nears 0), the
// floats around sqrt(1/2) in every binade (where the split of the mantissa changes), and the
// arguments the library is asked about: zero, negatives, the infinities, no number.
TEST(NarrowedMathLanes, ManyLogarithmsAreTheLibrarys)
{
    std::vector<float> args;
    for (uint32_t bits = 1; bits < 0x7F800000u; bits += 1021u) {
        float x;
        std::memcpy(&x, &bits, sizeof(x));
        args.push_back(x);
    }
    float near = 1.0f;
    for (int i = 0; i < 16384; ++i)
        near = std::nextafter(near, 0.0f);
    for (int i = 0; i < 32768; ++i, near = std::nextafter(near, 2.0f))
        args.push_back(near);
    for (int e = -149; e <= 127; ++e) {
        float x = std::ldexp(0.70710678f, e);
        for (int i = 0; i < 8; ++i)
            x = std::nextafter(x, 0.0f);
        for (int i = 0; i < 17; ++i, x = std::nextafter(x, 1.0e38f))
            args.push_back(x);
    }
    const float inf = std::numeric_limits<float>::infinity();
    for (float x : {0.0f, -0.0f, -1.0f, -1.0e-45f, 1.0e-45f, 1.0f, 2.0f, 0.5f, std::numeric_limits<float>::max(), inf,
                    -inf, std::numeric_limits<float>::quiet_NaN()})
        for (int copy = 0; copy < 9; ++copy)
            args.push_back(x);
    ASSERT_GT(args.size(), size_t(2000000));
    EXPECT_EQ(ExpOrLogManyDifferences<true>(args), 0);
}

}  // namespace
