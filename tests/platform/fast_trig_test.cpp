// The effects' own sine and cosine against the math library.
#include "many_paths.h"
#include "platform/fast_trig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace {

TEST(FastTrig, MatchesTheLibraryOverTheAnglesTheEffectsUse)
{
    for (float x = -2000.0f; x <= 2000.0f; x += 0.137f) {
        ASSERT_NEAR(fast_trig::Sin(x), float(std::sin(double(x))), 2.0e-6f) << x;
        ASSERT_NEAR(fast_trig::Cos(x), float(std::cos(double(x))), 2.0e-6f) << x;
    }
    EXPECT_EQ(fast_trig::Sin(0.0f), 0.0f);
    EXPECT_EQ(fast_trig::Cos(0.0f), 1.0f);
    EXPECT_NEAR(fast_trig::Sin(1.5707964f), 1.0f, 1e-7f);
}

// The float sine and cosine skip the series' divisions; they must still narrow to the float the
// division-based series gives, bit for bit, also next to half turns where the turn count is
// decided and at the points where a float boundary is near.
TEST(FastTrig, FloatResultsAreTheSeriesFloatBitForBit)
{
    auto same = [](float a, float b) { return std::memcmp(&a, &b, sizeof(a)) == 0 || (a != a && b != b); };
    int64_t checked = 0, differing = 0;
    std::vector<float> batch;
    auto check = [&](float x) {
        ++checked;
        differing += !same(fast_trig::Sin(x), float(fast_trig::SinOfRadians(double(x))));
        differing += !same(fast_trig::Cos(x), float(fast_trig::SinOfRadians(double(x) + kHalfPiD)));
        batch.push_back(x);
    };
    for (float x = -500.0f; x <= 500.0f; x += 0.00097f)
        check(x);
    for (int turns = -2000; turns <= 2000; ++turns) {
        // Every float around each half turn.
        float x = float((double(turns) + 0.5) * kTwoPiD);
        for (int i = 0; i < 8; ++i)
            x = std::nextafter(x, -1.0e9f);
        for (int i = 0; i < 16; ++i, x = std::nextafter(x, 1.0e9f))
            check(x);
    }
    for (float x : {0.0f, -0.0f, 1.0e-30f, -1.0e-42f, 1.5707964f, 3.1415927f, -3.1415927f, 4.712389f, 6.2831855f,
                    99999.5f, 999999.0f, 2.0e6f, 1.0e12f, std::numeric_limits<float>::infinity(),
                    std::numeric_limits<float>::quiet_NaN()})
        check(x);
    EXPECT_GT(checked, 1000000);
    EXPECT_EQ(differing, 0);
    // Many at once along every path this processor has (counts that leave one, two and three
    // for the narrower paths), in pairs and fours of every kind.
    for (const fast_trig::TManyPath path : quoril_test::ManyPathsHere(fast_trig::TManyPath::kSingle, fast_trig::TManyPath::kAvx2)) {
        for (const size_t dropped : {0, 1, 2, 3}) {
            SCOPED_TRACE(testing::Message() << "path " << int(path) << " count " << batch.size() - dropped);
            const int32_t count = int32_t(batch.size() - dropped);
            std::vector<float> sines(batch.size(), 7.0f), cosines(batch.size(), 7.0f);
            fast_trig::SinOrCosManyOn<false>(path, batch.data(), sines.data(), count);
            fast_trig::SinOrCosManyOn<true>(path, batch.data(), cosines.data(), count);
            int64_t manyDiffering = 0;
            for (int32_t i = 0; i < count; ++i) {
                manyDiffering += !same(sines[size_t(i)], float(fast_trig::SinOfRadians(double(batch[size_t(i)]))));
                manyDiffering +=
                    !same(cosines[size_t(i)], float(fast_trig::SinOfRadians(double(batch[size_t(i)]) + kHalfPiD)));
            }
            EXPECT_EQ(manyDiffering, 0);
            // Nothing is written past the count.
            for (size_t i = size_t(count); i < batch.size(); ++i)
                ASSERT_TRUE(sines[i] == 7.0f && cosines[i] == 7.0f) << i;
            // In place: a lane redone one at a time still reads its own angle.
            std::vector<float> inPlace(batch.begin(), batch.begin() + count);
            fast_trig::SinOrCosManyOn<true>(path, inPlace.data(), inPlace.data(), count);
            int64_t inPlaceDiffering = 0;
            for (int32_t i = 0; i < count; ++i)
                inPlaceDiffering += !same(inPlace[size_t(i)], cosines[size_t(i)]);
            EXPECT_EQ(inPlaceDiffering, 0);
        }
    }
}

TEST(FastTrig, AnglesThatAreNoNumbersGiveNoNumber)
{
    const float inf = std::numeric_limits<float>::infinity();
    EXPECT_TRUE(std::isnan(fast_trig::Sin(inf)));
    EXPECT_TRUE(std::isnan(fast_trig::Cos(-inf)));
    EXPECT_TRUE(std::isnan(fast_trig::Sin(std::numeric_limits<float>::quiet_NaN())));
    EXPECT_TRUE(std::isnan(fast_trig::Sin(3.0e38f)));
}

}  // namespace
