#include <gtest/gtest.h>

#include "display_host_fake.h"
#include "platform/parallel_rows.h"
#include "saver/present.h"

namespace {

using namespace display_test;

// The frame's top row is the picture's top row, each pixel keeps its colour, and only the asked
// rectangle is handed over.
TEST(Present, TopDownThirtyTwoBitCopyOfTheAskedRectangle)
{
    auto frame = MakeGradient(37, 23);
    QImage out;
    CopyForPresent(*frame, 30, 20, out);
    ASSERT_EQ(out.size(), QSize(30, 20));
    ASSERT_EQ(out.format(), QImage::Format_RGB32);
    for (int32_t y : {0, 7, 19})
        for (int32_t x : {0, 13, 29}) {
            const Bgr p = PixelAt(*frame, x, y);
            EXPECT_EQ(out.pixel(x, y), qRgb(p.r, p.g, p.b)) << x << "," << y;
        }
}

TEST(Present, SizesAreClampedAndAnEmptyAskGivesNothing)
{
    auto frame = MakeFilled(8, 6, 1, 2, 3);
    QImage out;
    CopyForPresent(*frame, 50, 50, out);
    EXPECT_EQ(out.size(), QSize(8, 6));
    EXPECT_EQ(out.pixel(7, 5), qRgb(3, 2, 1));
    CopyForPresent(*frame, 0, 6, out);
    EXPECT_TRUE(out.isNull());
    CopyForPresent(*frame, 8, -3, out);
    EXPECT_TRUE(out.isNull());
}

TEST(Present, OneThreadAndManyGiveTheSameBytes)
{
    auto frame = MakeGradient(301, 211);
    QImage one, many;
    {
        platform::TRowThreadLimit limit(1);
        CopyForPresent(*frame, 301, 211, one);
    }
    CopyForPresent(*frame, 301, 211, many);
    EXPECT_EQ(one, many);
}

}  // namespace
