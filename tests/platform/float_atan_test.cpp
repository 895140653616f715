#include <gtest/gtest.h>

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

// Runs the arguments through AtanToFloatFour four at a time, each at another lane position in
// turn (the lanes are mixed with their neighbours), and counts those whose bits differ from
// the library's (the first few are reported) and the lanes the library computed.
struct TAtanRun {
    int64_t wrong = 0;
    int64_t lanes = 0;
    int64_t library = 0;
};

TAtanRun RunFour(const std::vector<float>& args)
{
    TAtanRun run;
    for (size_t i = 0; i + 4 <= args.size(); i += 3) {  // overlapping groups: every lane sees every argument
        float out[4];
        const int library = platform::AtanToFloatFour(&args[i], out);
        for (size_t k = 0; k < 4; ++k) {
            ++run.lanes;
            run.library += (library >> k) & 1;
            const float want = float(std::atan(double(args[i + k])));
            if (Bits(out[k]) != Bits(want) && !(std::isnan(want) && std::isnan(out[k]))) {
                if (++run.wrong <= 5)
                    ADD_FAILURE() << "atan(" << args[i + k] << ") bits " << std::hex << Bits(out[k]) << " want "
                                  << Bits(want);
            }
        }
    }
    return run;
}

// Every bit pattern class at a stride over the whole float line, both signs: zeros and
// subnormals, each side of the reductions at 1 and tan(pi/12), huge values, infinities, NaNs.
TEST(FloatAtan, FourLanesGiveTheLibrarysBitsOverTheWholeFloatLine)
{
    std::vector<float> args;
    constexpr uint32_t kStride = 409;  // about 10.5 million arguments over both signs
    for (uint64_t b = 0; b <= 0xFFFFFFFFull; b += kStride)
        args.push_back(FromBits(uint32_t(b)));
    const TAtanRun run = RunFour(args);
    EXPECT_EQ(run.wrong, 0);
    // The library computes the NaNs and the infinities and hardly anything else.
    int64_t notFinite = 0;
    for (size_t i = 0; i + 4 <= args.size(); i += 3)
        for (size_t k = 0; k < 4; ++k)
            notFinite += std::isfinite(args[i + k]) ? 0 : 1;
    EXPECT_GT(notFinite, 0);
    EXPECT_LT(run.library - notFinite, run.lanes / 10000);
}

TEST(FloatAtan, FourLanesGiveTheLibrarysBitsWhereTheReductionsMeet)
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
    EXPECT_EQ(RunFour(args).wrong, 0);
}

// Every width the processor has, over the whole float line and where the reductions meet, with
// lengths that leave every kind of tail (the batches of eight and four, then one at a time).
TEST(FloatAtan, EveryWidthGivesTheLibrarysBits)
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
    const platform::TAtanWidth widest = platform::WidestAtanWidth();
    for (const platform::TAtanWidth width : {platform::TAtanWidth::kOne, platform::TAtanWidth::kFour,
                                              platform::TAtanWidth::kFourWide, platform::TAtanWidth::kEight}) {
        if (width > widest)
            continue;
        for (const size_t length : {args.size(), args.size() - 1, args.size() - 3, args.size() - 7}) {
            std::vector<float> out(length, 12345.0f);
            platform::AtanToFloatManyOn(width, args.data(), out.data(), int32_t(length));
            int64_t wrong = 0;
            for (size_t i = 0; i < length; ++i) {
                const float want = float(std::atan(double(args[i])));
                if (Bits(out[i]) != Bits(want) && !(std::isnan(want) && std::isnan(out[i])) && ++wrong <= 5)
                    ADD_FAILURE() << "width " << int(width) << " atan(" << args[i] << ") bits " << std::hex
                                  << Bits(out[i]) << " want " << Bits(want);
            }
        }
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
            const float args[4] = {1.0f, -q, 2.5f, q};
            float out[4];
            EXPECT_EQ(platform::AtanToFloatFour(args, out), 0b1010) << q;
            EXPECT_EQ(Bits(out[1]), Bits(-f)) << q;
            EXPECT_EQ(Bits(out[3]), Bits(f)) << q;
        }
    }
    EXPECT_GT(near, 0);
}

// atan2 over the pairs (y[i], x[i]) on every width the processor has, for every length from the
// whole down to a tail of each size, against the library's bits; the wrong ones (the first few
// reported).
int64_t WrongAtan2s(const std::vector<float>& y, const std::vector<float>& x)
{
    int64_t wrong = 0;
    const platform::TAtanWidth widest = platform::WidestAtanWidth();
    for (const platform::TAtanWidth width :
         {platform::TAtanWidth::kOne, platform::TAtanWidth::kFour, platform::TAtanWidth::kFourWide}) {
        if (width > widest)
            continue;
        for (size_t cut = 0; cut < 4 && cut < y.size(); ++cut) {
            const size_t length = y.size() - cut;
            std::vector<float> out(length, 12345.0f);
            platform::Atan2ToFloatManyOn(width, y.data(), x.data(), out.data(), int32_t(length));
            for (size_t i = 0; i < length; ++i) {
                const float want = float(std::atan2(double(y[i]), double(x[i])));
                if (Bits(out[i]) != Bits(want) && !(std::isnan(want) && std::isnan(out[i])) && ++wrong <= 5)
                    ADD_FAILURE() << "width " << int(width) << " atan2(" << y[i] << ", " << x[i] << ") bits "
                                  << std::hex << Bits(out[i]) << " want " << Bits(want);
            }
        }
    }
    return wrong;
}

// The offsets of pixels from a centre, at whole and sub-sample steps, in all four quadrants and
// on both axes (signed zeros too): every one rounds as the library's atan2 does.
TEST(FloatAtan2, PixelOffsetsGiveTheLibrarysBits)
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
TEST(FloatAtan2, PairsOverTheWholeFloatLineGiveTheLibrarysBits)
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
