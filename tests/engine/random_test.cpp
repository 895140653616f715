#include <gtest/gtest.h>

#include <vector>

#include "engine/random.h"

namespace {

TEST(Random, StaysInRangeAndRepeatsForASeed)
{
    TRandom Random;
    Random.Seed(42);
    std::vector<int> first;
    for (int i = 0; i < 200; ++i) {
        const int r = Random(7);
        ASSERT_GE(r, 0);
        ASSERT_LT(r, 7);
        first.push_back(r);
    }
    Random.Seed(42);
    for (int i = 0; i < 200; ++i)
        EXPECT_EQ(Random(7), first[size_t(i)]);
    EXPECT_EQ(Random(0), 0);
    EXPECT_EQ(Random(-5), 0);
    EXPECT_EQ(Random(1), 0);
}

TEST(Random, ScriptedDrawsComeFirst)
{
    TRandom Random;
    Random.Seed(1);
    Random.Script({3, 12, -1});
    EXPECT_EQ(Random(10), 3);
    EXPECT_EQ(Random(10), 2);   // taken modulo n
    EXPECT_EQ(Random(10), 9);   // never negative
    const int after = Random(10);
    EXPECT_GE(after, 0);
    EXPECT_LT(after, 10);
}

// Two generators never share a stream: draws from one leave the other's sequence as it was.
TEST(Random, GeneratorsAreIndependent)
{
    TRandom a, b, alone;
    a.Seed(7);
    b.Seed(7);
    alone.Seed(7);
    b.Script({1, 2});
    for (int i = 0; i < 50; ++i) {
        EXPECT_EQ(a(1000), alone(1000));
        (void)b(1000);
    }
}

}  // namespace
