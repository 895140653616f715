#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "platform/float_atan.h"

namespace {

uint32_t Bits(float v)
{
    uint32_t b = 0;
    std::memcpy(&b, &v, sizeof(b));
    return b;
}

float FromBits(uint32_t b)
{
    float v = 0.0f;
    std::memcpy(&v, &b, sizeof(v));
    return v;
}

// Runs the arguments through AtanToFloatMany in batches of a few vectors, at every offset into
// the run in turn (each argument meets every lane position and neighbour), and through
// AtanToFloatOne, and counts those whose bits differ from the library's (the first few are
// reported).
int64_t WrongAtans(const std::vector<float>& args)
{
    constexpr size_t kBatch = 37;  // no whole number of vectors: every batch ends in a tail
    int64_t wrong = 0;
    auto check = [&](const char* form, float q, float got) {
        const float want = float(std::atan(double(q)));
        if (Bits(got) != Bits(want) && !(std::isnan(want) && std::isnan(got)) && ++wrong <= 5)
            ADD_FAILURE() << form << " atan(" << q << ") bits " << std::hex << Bits(got) << " want " << Bits(want);
    };
    for (size_t offset = 0; offset < 3; ++offset)
        for (size_t i = offset; i < args.size(); i += kBatch) {
            const size_t n = std::min(kBatch, args.size() - i);
            float out[kBatch];
            platform::AtanToFloatMany(&args[i], out, int32_t(n));
            for (size_t k = 0; k < n; ++k)
                check("lanes", args[i + k], out[k]);
        }
    for (const float q : args)
        check("one", q, platform::AtanToFloatOne(q));
    return wrong;
}

// Every bit pattern class at a stride over the whole float line, both signs: zeros and
// subnormals, each side of the reductions at 1 and tan(pi/12), huge values, infinities, NaNs.
TEST(FloatAtan, LanesGiveTheLibrarysBitsOverTheWholeFloatLine)
{
    std::vector<float> args;
    constexpr uint32_t kStride = 409;  // about 10.5 million arguments over both signs
    for (uint64_t b = 0; b <= 0xFFFFFFFFull; b += kStride)
        args.push_back(FromBits(uint32_t(b)));
    EXPECT_EQ(WrongAtans(args), 0);
    // The series settles all but a few finite arguments: the library is hardly ever asked.
    using namespace platform::float_atan_detail;
    int64_t unsure = 0;
    for (const float q : args) {
        const double ax = std::fabs(double(q));
        if (std::isfinite(q))
            unsure += !SureFloat(ax > 1.0 ? kHalfPiD - AtanOfUnit(1.0 / ax) : AtanOfUnit(ax));
    }
    EXPECT_LT(unsure, int64_t(args.size()) / 10000);
}

TEST(FloatAtan, LanesGiveTheLibrarysBitsWhereTheReductionsMeet)
{
    std::vector<float> args;
    const float edges[] = {0.0f, 1.0f, 0.26794919f, 3.7320508f, 0.57735027f, 1.7320508f, 1.0e-20f,
                           std::numeric_limits<float>::denorm_min(), std::numeric_limits<float>::min(),
                           std::numeric_limits<float>::max(), 16777216.0f};
    for (const float edge : edges)
        for (int32_t d = -200000; d <= 200000; ++d) {
            const int64_t b = int64_t(Bits(edge)) + d;
            if (b < 0 || b > 0x7F800000)
                continue;
            args.push_back(FromBits(uint32_t(b)));
            args.push_back(-FromBits(uint32_t(b)));
        }
    for (const float special : {INFINITY, -INFINITY, NAN, -NAN, 0.0f, -0.0f})
        args.push_back(special);
    EXPECT_EQ(WrongAtans(args), 0);
}

// All at once over the whole float line and where the reductions meet, with lengths that leave
// every kind of tail after the whole vectors.
TEST(FloatAtan, ManyInLanesGiveTheLibrarysBitsWithEveryTail)
{
    std::vector<float> args;
    for (uint64_t b = 0; b <= 0xFFFFFFFFull; b += 1021)
        args.push_back(FromBits(uint32_t(b)));
    for (const float edge : {1.0f, 0.26794919f, 3.7320508f, 0.5f})
        for (int32_t d = -20000; d <= 20000; ++d) {
            args.push_back(FromBits(uint32_t(int64_t(Bits(edge)) + d)));
            args.push_back(-FromBits(uint32_t(int64_t(Bits(edge)) + d)));
        }
    for (const float special : {INFINITY, -INFINITY, NAN, -NAN, 0.0f, -0.0f})
        args.push_back(special);
    for (size_t cut = 0; cut < 8; ++cut) {
        const size_t length = args.size() - cut;
        std::vector<float> out(args.size(), 12345.0f);
        platform::AtanToFloatMany(args.data(), out.data(), int32_t(length));
        int64_t wrong = 0;
        for (size_t i = 0; i < length; ++i) {
            const float want = float(std::atan(double(args[i])));
            if (Bits(out[i]) != Bits(want) && !(std::isnan(want) && std::isnan(out[i])) && ++wrong <= 5)
                ADD_FAILURE() << "length " << length << " atan(" << args[i] << ") bits " << std::hex << Bits(out[i])
                              << " want " << Bits(want);
        }
        for (size_t i = length; i < args.size(); ++i)
            ASSERT_EQ(out[i], 12345.0f) << "written past the count at " << i;
    }
}

// Where the series' value lies too close to a point halfway between two floats to decide the
// rounding, the library computes the lane; the lanes beside it keep the series.
TEST(FloatAtan, LanesNearAHalfwayPointAreHandedToTheLibrary)
{
    int64_t near = 0;
    for (uint32_t b = Bits(0.5f); b < Bits(0.5f) + 4000000u; ++b) {
        const float q = FromBits(b);
        const double a = std::atan(double(q));
        const float f = float(a);
        const double next = double(std::nextafter(f, a > double(f) ? INFINITY : -INFINITY));
        const double halfway = (double(f) + next) / 2.0;
        if (std::fabs(a - halfway) < std::fabs(a) * 0x1p-42) {  // well inside the 2^-40 margin
            ++near;
            const float args[8] = {1.0f, -q, 2.5f, q, q, 0.75f, -q, 3.0f};
            float out[8];
            platform::AtanToFloatMany(args, out, 8);
            for (size_t k = 0; k < 8; ++k)
                EXPECT_EQ(Bits(out[k]), Bits(float(std::atan(double(args[k]))))) << q << " lane " << k;
            EXPECT_EQ(Bits(platform::AtanToFloatOne(q)), Bits(f)) << q;
        }
    }
    EXPECT_GT(near, 0);
}

// atan2 over the pairs (y[i], x[i]) in lanes, for every length from the whole down to a tail of
// each size a vector can leave, against the library's bits; the wrong ones (the first few
// reported).
int64_t WrongAtan2s(const std::vector<float>& y, const std::vector<float>& x)
{
    int64_t wrong = 0;
    for (size_t cut = 0; cut < 8 && cut < y.size(); ++cut) {
        const size_t length = y.size() - cut;
        std::vector<float> out(length, 12345.0f);
        platform::Atan2ToFloatMany(y.data(), x.data(), out.data(), int32_t(length));
        for (size_t i = 0; i < length; ++i) {
            const float want = float(std::atan2(double(y[i]), double(x[i])));
            if (Bits(out[i]) != Bits(want) && !(std::isnan(want) && std::isnan(out[i])) && ++wrong <= 5)
                ADD_FAILURE() << "length " << length << " atan2(" << y[i] << ", " << x[i] << ") bits " << std::hex
                              << Bits(out[i]) << " want " << Bits(want);
        }
    }
    return wrong;
}

// The offsets of pixels from a centre, at whole and sub-sample steps, in all four quadrants and
// on both axes (signed zeros too): every one rounds as the library's atan2 does.
TEST(FloatAtan2, PixelOffsetsInLanesGiveTheLibrarysBits)
{
    std::vector<float> y, x;
    for (int32_t j = -300; j <= 300; ++j)
        for (int32_t i = -300; i <= 300; ++i)
            for (const float sub : {0.0f, 0.25f, 0.625f}) {
                y.push_back(float(j) + sub);
                x.push_back(float(i) - sub);
            }
    for (const float axis : {0.0f, -0.0f})
        for (int32_t i = -1000; i <= 1000; ++i) {
            y.push_back(axis);
            x.push_back(float(i) * 0.5f);
            y.push_back(float(i) * 0.5f);
            x.push_back(axis);
        }
    EXPECT_EQ(WrongAtan2s(y, x), 0);
}

// Pairs spread over the whole float line (both signs, subnormals and huge values, so ratios far
// beyond a float's range), magnitudes equal and next to each other, infinities and NaNs.
TEST(FloatAtan2, PairsOverTheWholeFloatLineInLanesGiveTheLibrarysBits)
{
    std::vector<float> y, x;
    uint64_t state = 0x9E3779B97F4A7C15ull;
    auto next = [&] {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return uint32_t(state >> 32);
    };
    for (int k = 0; k < 2000000; ++k) {
        const uint32_t a = next();
        const uint32_t r = next();
        // Half the pairs lie close in size, where the reduction turns.
        const uint32_t near = ((a & 0x7FFFFFFFu) + (r % 4096) - 2048) & 0x7FFFFFFFu;
        const uint32_t b = (k & 1) != 0 ? r : near | (r & 0x80000000u);
        if ((a & 0x7F800000u) == 0x7F800000u || (b & 0x7F800000u) == 0x7F800000u)
            continue;
        y.push_back(FromBits(a));
        x.push_back(FromBits(b));
    }
    for (uint32_t b = Bits(1.0f) - 5000; b < Bits(1.0f) + 5000; ++b)
        for (const float sx : {1.0f, -1.0f}) {
            y.push_back(FromBits(b));
            x.push_back(sx);
            y.push_back(-sx);
            x.push_back(FromBits(b));
        }
    const float specials[] = {INFINITY, -INFINITY, NAN, 0.0f, -0.0f, 1.0f, -3.5f,
                              std::numeric_limits<float>::denorm_min(), std::numeric_limits<float>::max()};
    for (const float a : specials)
        for (const float b : specials) {
            y.push_back(a);
            x.push_back(b);
        }
    EXPECT_EQ(WrongAtan2s(y, x), 0);
}

}  // namespace
