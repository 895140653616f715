/*
 * Checks the plane of grey levels that a TImgMask builds from a picture, and the masked copy it
 * steers. FromDib picks a channel or the average, stretches the contrast, inverts if asked and
 * stores one byte per pixel together with a rounded mean. Further tests resize, rescale, copy and
 * drop the plane, and make sure that it is allocated again when needed. MaskedCopy then lets a
 * source pixel through where its level reaches the threshold. Plane rows follow the picture's
 * memory, bottom row first, while Row counts from the top.
 */
#include "engine/img_mask.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/dib.h"
#include "platform/parallel_rows.h"

namespace {

// Writes through Row, three bytes per pixel in the order blue, green, red, and leaves any padding
// at the row ends alone.
void FillBgr(TDib& dib, uint8_t b, uint8_t g, uint8_t r)
{
    for (int32_t y = 0; y < dib.height; ++y)
        for (int32_t x = 0; x < dib.width; ++x) {
            uint8_t* p = dib.Row(y) + 3 * x;
            p[0] = b;
            p[1] = g;
            p[2] = r;
        }
}

// With equal channels the average and each single channel give the same level, so a test need not
// care which one is picked.
void FillGrey(TDib& dib, uint8_t level) { FillBgr(dib, level, level, level); }

// Plane rows lie back to back without padding, so width times height bytes are the whole plane.
// The mask must hold a plane when this is called.
std::vector<uint8_t> Levels(const TImgMask& mask)
{
    return std::vector<uint8_t>(mask.levels, mask.levels + size_t(mask.width) * mask.height);
}

}  // namespace

TEST(TImgMask, StartsAsOnePixelWithDefaults)
{
    TImgMask mask;
    EXPECT_EQ(mask.width, 1);
    EXPECT_EQ(mask.height, 1);
    EXPECT_TRUE(mask.HasLevels());
    EXPECT_EQ(mask.threshold, 128);
    EXPECT_EQ(mask.contrast, 100);
}

TEST(TImgMask, FromDibTakesTheChannel)
{
    struct Case {
        int channel;
        bool invert;
        uint8_t expected;
    };
    const Case cases[] = {
        {0, false, 20},  // (10 + 20 + 31) / 3 in integers
        {0, true, 235},
        {1, false, 31},  // red
        {2, false, 20},  // green
        {3, false, 10},  // blue
        {3, true, 245},
        {7, false, 20},  // an unknown code takes the average
    };
    TDib dib;
    ASSERT_TRUE(dib.Create(3, 2, 0, 0));
    FillBgr(dib, 10, 20, 31);
    // Contrast 100 leaves the values as they are, and inversion takes the finished level from 255:
    // 20 becomes 235 and 10 becomes 245.
    for (const Case& c : cases) {
        TImgMask mask;
        ASSERT_TRUE(mask.FromDib(&dib, c.invert, 100, c.channel));
        EXPECT_EQ(mask.width, 3);
        EXPECT_EQ(mask.height, 2);
        EXPECT_EQ(Levels(mask), std::vector<uint8_t>(6, c.expected)) << c.channel << " " << c.invert;
        EXPECT_EQ(mask.meanLevel, c.expected);
    }
}

TEST(TImgMask, FromDibStretchesContrast)
{
    TDib dib;
    ASSERT_TRUE(dib.Create(1, 1, 0, 0));
    // At contrast 200 the distance from 128 doubles. 64 lands on 0, 50 would land on -28 and is
    // cut to 0, and 200 would land on 272 and is cut to 255.
    const struct {
        uint8_t value, expected;
    } cases[] = {{50, 0}, {64, 0}, {200, 255}, {128, 128}};
    for (const auto& c : cases) {
        // The value goes into red, which is what channel 1 reads below.
        FillBgr(dib, 0, 0, c.value);
        TImgMask mask;
        ASSERT_TRUE(mask.FromDib(&dib, false, 200, 1));
        EXPECT_EQ(mask.levels[0], c.expected) << int(c.value);
    }
    // The average sums the three stretched channels: (0 + 128 + 255) / 3.
    FillBgr(dib, 50, 128, 200);
    // The order matters: averaging first would give (50 + 128 + 200) / 3 = 126, which stretches to
    // 124 instead of 127.
    TImgMask mask;
    ASSERT_TRUE(mask.FromDib(&dib, false, 200, 0));
    EXPECT_EQ(mask.levels[0], 127);
}

TEST(TImgMask, MeanLevel)
{
    TDib white;
    ASSERT_TRUE(white.Create(5, 4, 0, 0));
    FillGrey(white, 255);
    TImgMask mask;
    ASSERT_TRUE(mask.FromDib(&white, false, 100, 0));
    EXPECT_EQ(mask.meanLevel, 255);
    ASSERT_TRUE(mask.FromDib(&white, true, 100, 0));
    EXPECT_EQ(mask.meanLevel, 0);

    // Row means 0.5 and 1.0: (0.5 + 1.0) / 2 + 0.5 truncates to 1.
    TDib two;
    ASSERT_TRUE(two.Create(2, 2, 0, 0));
    FillGrey(two, 0);
    // Sets just the second pixel of the top row, so its mean is (0 + 1) / 2 = 0.5, while the whole
    // second row is set to 1.
    std::memset(two.Row(0) + 3, 1, 3);
    std::memset(two.Row(1), 1, 6);
    ASSERT_TRUE(mask.FromDib(&two, false, 100, 0));
    EXPECT_EQ(mask.meanLevel, 1);
    std::memset(two.Row(1), 0, 3);
    ASSERT_TRUE(mask.FromDib(&two, false, 100, 0));
    EXPECT_EQ(mask.meanLevel, 1);  // (0.5 + 0.5) / 2 + 0.5 = 1
}

TEST(TImgMask, PlaneRowsFollowThePictureMemoryRows)
{
    TDib dib;
    ASSERT_TRUE(dib.Create(1, 2, 0, 0));
    std::memset(dib.Row(0), 200, 3);  // top row, the last one in memory
    std::memset(dib.Row(1), 10, 3);
    TImgMask mask;
    // Two rows of one pixel are the smallest picture that shows the order: level row 0 must hold
    // the bottom value 10.
    ASSERT_TRUE(mask.FromDib(&dib, false, 100, 0));
    EXPECT_EQ(mask.LevelRow(0)[0], 10);
    EXPECT_EQ(mask.LevelRow(1)[0], 200);
}

TEST(TImgMask, FromDibWithoutPictureFails)
{
    TImgMask mask;
    EXPECT_FALSE(mask.FromDib(nullptr, false, 100, 0));
    // The failed call leaves the one-pixel plane of a new mask in place.
    EXPECT_TRUE(mask.HasLevels());
}

TEST(TImgMask, ResizeToAZeroSideHoldsNoPlane)
{
    TImgMask mask;
    // A failed resize drops the plane that was held, so HasLevels turns false after it. The side
    // of 70000 would need 4,900,000,000 bytes, more than 32 bits can count. A valid size
    // afterwards makes a plane again.
    EXPECT_FALSE(mask.Resize(0, 5));
    EXPECT_FALSE(mask.HasLevels());
    EXPECT_FALSE(mask.Resize(5, -1));
    EXPECT_FALSE(mask.HasLevels());
    EXPECT_FALSE(mask.Resize(70000, 70000));  // beyond the addressable size
    EXPECT_FALSE(mask.HasLevels());
    EXPECT_TRUE(mask.Resize(3, 2));
    EXPECT_TRUE(mask.HasLevels());
    EXPECT_EQ(mask.width, 3);
    EXPECT_EQ(mask.height, 2);
}

TEST(TImgMask, ClearKeepsTheSizeAndALaterBuildAllocatesAgain)
{
    TDib dib;
    ASSERT_TRUE(dib.Create(4, 3, 0, 0));
    FillGrey(dib, 90);
    TImgMask mask;
    ASSERT_TRUE(mask.FromDib(&dib, false, 100, 0));
    mask.Clear();
    EXPECT_FALSE(mask.HasLevels());
    EXPECT_EQ(mask.width, 4);
    EXPECT_EQ(mask.height, 3);
    // Same size, no plane: the plane is made again instead of being written through nothing.
    ASSERT_TRUE(mask.FromDib(&dib, false, 100, 0));
    EXPECT_EQ(Levels(mask), std::vector<uint8_t>(12, 90));

    // The size is still 4 by 3 here, so CopyFrom too must look at whether a plane exists and not
    // just at the size. The inverted level is 255 - 90 = 165.
    mask.DropBitmap(true);
    EXPECT_FALSE(mask.HasLevels());
    TImgMask other;
    ASSERT_TRUE(other.FromDib(&dib, true, 100, 0));
    ASSERT_TRUE(mask.CopyFrom(other));
    EXPECT_EQ(Levels(mask), std::vector<uint8_t>(12, 165));
}

TEST(TImgMask, CopyFromTakesLevelsAndMeanButNotSettings)
{
    TDib dib;
    ASSERT_TRUE(dib.Create(2, 3, 0, 0));
    FillGrey(dib, 40);
    // One pixel differs from the rest, so the comparison of levels also covers their places.
    std::memset(dib.Row(0), 250, 3);
    TImgMask source;
    ASSERT_TRUE(source.FromDib(&dib, false, 100, 0));
    // Both values differ from the defaults of 128 and 100, which the copy has to keep.
    source.threshold = 7;
    source.contrast = 150;

    TImgMask copy;
    ASSERT_TRUE(copy.CopyFrom(source));
    EXPECT_EQ(copy.width, 2);
    EXPECT_EQ(copy.height, 3);
    EXPECT_EQ(Levels(copy), Levels(source));
    EXPECT_EQ(copy.meanLevel, source.meanLevel);
    EXPECT_EQ(copy.threshold, 128);
    EXPECT_EQ(copy.contrast, 100);

    TImgMask empty;
    empty.Clear();
    // A source without a plane cannot be copied, and the call reports it.
    EXPECT_FALSE(copy.CopyFrom(empty));
}

TEST(TImgMask, FromBytesWithoutLevelsRescalesItsOwnPlane)
{
    TDib dib;
    ASSERT_TRUE(dib.Create(4, 4, 0, 0));
    FillGrey(dib, 100);
    TImgMask mask;
    ASSERT_TRUE(mask.FromDib(&dib, false, 100, 0));
    // Without given bytes the mask's own 4 by 4 plane is the source, so it has to be read before
    // the new 8 by 2 plane replaces it. Once cleared there is nothing to scale and the call fails.
    ASSERT_TRUE(mask.FromBytes(8, 2, nullptr, 0, 0));
    EXPECT_EQ(mask.width, 8);
    EXPECT_EQ(mask.height, 2);
    EXPECT_EQ(Levels(mask), std::vector<uint8_t>(16, 100));
    EXPECT_EQ(mask.meanLevel, 100);

    mask.Clear();
    EXPECT_FALSE(mask.FromBytes(4, 4, nullptr, 0, 0));
}

TEST(TImgMask, FromBytesScalesAGivenPlane)
{
    const uint8_t quad[4] = {0, 100, 200, 40};
    TImgMask mask;
    ASSERT_TRUE(mask.FromBytes(1, 1, quad, 2, 2));
    // Shrinking four pixels to one gives their average: (0 + 100 + 200 + 40) / 4 = 85.
    EXPECT_EQ(mask.levels[0], 85);

    // Same size: rows stay where they were.
    const uint8_t column[2] = {10, 200};
    ASSERT_TRUE(mask.FromBytes(1, 2, column, 1, 2));
    EXPECT_EQ(mask.LevelRow(0)[0], 10);
    EXPECT_EQ(mask.LevelRow(1)[0], 200);

    EXPECT_FALSE(mask.FromBytes(0, 3, column, 1, 2));
}

TEST(TImgMask, MaskedCopyLetsTheSourceThroughAtTheThreshold)
{
    TDib shape;
    ASSERT_TRUE(shape.Create(3, 2, 0, 0));
    // Device rows: top 127 128 255, bottom 0 200 129.
    const uint8_t top[3] = {127, 128, 255}, bottom[3] = {0, 200, 129};
    for (int x = 0; x < 3; ++x) {
        std::memset(shape.Row(0) + 3 * x, top[x], 3);
        std::memset(shape.Row(1) + 3 * x, bottom[x], 3);
    }
    TImgMask mask;
    ASSERT_TRUE(mask.FromDib(&shape, false, 100, 0));

    TDib source;
    ASSERT_TRUE(source.Create(3, 2, 0, 0));
    FillGrey(source, 255);
    TDib dest;
    ASSERT_TRUE(dest.Create(5, 4, 0, 0));
    FillGrey(dest, 0);
    // The mask's top left corner lands on pixel (1, 1), so mask column x is read at x + 1 and mask
    // row y at y + 1.
    mask.MaskedCopy(source, dest, 1, 1);
    // Source pixels are 255 and the destination starts at 0, so one byte tells whether a pixel was
    // copied. The lambda holds dest by reference and sees each later copy.
    auto lit = [&](int x, int y) { return dest.Row(y)[3 * x] == 255; };
    EXPECT_FALSE(lit(1, 1));
    EXPECT_TRUE(lit(2, 1));
    EXPECT_TRUE(lit(3, 1));
    EXPECT_FALSE(lit(1, 2));
    EXPECT_TRUE(lit(2, 2));
    EXPECT_TRUE(lit(3, 2));
    EXPECT_FALSE(lit(0, 0));
    EXPECT_FALSE(lit(4, 3));

    // A higher threshold and a rebuilt plane are both taken into account.
    mask.threshold = 200;
    FillGrey(dest, 0);
    mask.MaskedCopy(source, dest, 0, 0);
    EXPECT_FALSE(lit(1, 0));
    EXPECT_TRUE(lit(2, 0));
    EXPECT_TRUE(lit(1, 1));
    // The threshold of 200 stays through the rebuild. The inverted rows are 128, 127, 0 and 255,
    // 55, 126, so just the first bottom pixel passes.
    ASSERT_TRUE(mask.FromDib(&shape, true, 100, 0));
    FillGrey(dest, 0);
    mask.MaskedCopy(source, dest, 0, 0);
    EXPECT_TRUE(lit(0, 1));  // inverted 0 gives 255
    EXPECT_FALSE(lit(2, 0));
}

TEST(TImgMask, MaskedCopyIsCutToTheDestination)
{
    TDib source;
    ASSERT_TRUE(source.Create(4, 4, 0, 0));
    FillGrey(source, 255);
    TImgMask mask;
    // Each level is 255 and passes, so what arrives depends on the cutting alone.
    ASSERT_TRUE(mask.FromDib(&source, false, 100, 0));
    TDib dest;
    ASSERT_TRUE(dest.Create(3, 3, 0, 0));
    FillGrey(dest, 0);
    // A 4 by 4 source placed at (2, 2) meets a 3 by 3 destination in one pixel, the bottom right
    // one.
    mask.MaskedCopy(source, dest, 2, 2);
    EXPECT_EQ(dest.Row(2)[6], 255);
    EXPECT_EQ(dest.Row(1)[3], 0);
    mask.MaskedCopy(source, dest, 3, 0);  // nothing left to copy
    // Source pixels 2 and 3 land on 0 and 1 in both directions. Pixel (1, 2) lies outside that
    // square and stays dark.
    mask.MaskedCopy(source, dest, -2, -2);
    EXPECT_EQ(dest.Row(0)[0], 255);
    EXPECT_EQ(dest.Row(2)[3], 0);
}

// A plane of a varied picture, whose rows end in padding, against the levels taken one pixel at a
// time: every channel code, both inversions, a full and two stretched contrasts, one thread and
// many, and the mean of the rows added in order.
TEST(TImgMask, FromDibGivesEveryPixelsLevelOnAnyNumberOfThreads)
{
    TDib dib;
    // A row takes 61 x 3 = 183 bytes and is padded to 184, so a loop that ran over memory without
    // regard to rows would go wrong from the second row on.
    ASSERT_TRUE(dib.Create(61, 47, 0, 0));
    for (int32_t y = 0; y < dib.height; ++y)
        for (int32_t x = 0; x < dib.width; ++x) {
            uint8_t* p = dib.Row(y) + 3 * x;
            // The products wrap at 256, and each channel has its own pattern, so swapped channels
            // or shifted rows change the levels.
            p[0] = uint8_t(x * 37 + y * 11);
            p[1] = uint8_t(x * 7 + y * 53);
            p[2] = uint8_t((x ^ y) * 29);
        }
    for (const int channel : {0, 1, 2, 3, 9})
        for (const bool invert : {false, true})
            for (const uint8_t contrast : {uint8_t(100), uint8_t(40), uint8_t(200)}) {
                SCOPED_TRACE(testing::Message() << "channel " << channel << " invert " << invert << " contrast "
                                                << int(contrast));
                std::vector<uint8_t> expected;
                float meanSum = 0.0f;
                for (int32_t k = 0; k < dib.height; ++k) {
                    int64_t rowSum = 0;
                    for (int32_t x = 0; x < dib.width; ++x) {
                        // Rows are read in memory order, as the plane stores them, so the expected
                        // levels need no turning over.
                        const uint8_t* p = dib.MemRow(k) + 3 * x;
                        const auto at = [&](int byte) {
                            return int32_t(contrast == 100 ? p[byte] : StretchContrast(p[byte], contrast));
                        };
                        const int32_t level = channel == 1   ? at(2)
                                              : channel == 2 ? at(1)
                                              : channel == 3 ? at(0)
                                                             : (at(0) + at(1) + at(2)) / 3;
                        // Inversion comes after the average. Flipping all eight bits equals 255
                        // less the level.
                        expected.push_back(uint8_t(level ^ (invert ? 0xFF : 0)));
                        rowSum += expected.back();
                    }
                    // Float sums depend on the order of adding, so the row means are added from
                    // row 0 upwards here, and the threaded build has to arrive at the same mean.
                    meanSum += float(rowSum) / float(dib.width);
                }
                TImgMask serial, parallel;
                {
                    // The limit to one thread ends with this block, so that the next build can use
                    // several.
                    platform::TRowThreadLimit one(1);
                    ASSERT_TRUE(serial.FromDib(&dib, invert, contrast, channel));
                }
                // Without a second thread the parallel build would be a second serial one and
                // prove nothing, so the test stops here.
                ASSERT_GT(platform::RowThreadCount(), 1);
                ASSERT_TRUE(parallel.FromDib(&dib, invert, contrast, channel));
                EXPECT_EQ(Levels(serial), expected);
                EXPECT_EQ(Levels(parallel), expected);
                EXPECT_EQ(serial.meanLevel, int32_t(meanSum / float(dib.height) + 0.5f));
                EXPECT_EQ(parallel.meanLevel, serial.meanLevel);
            }
}
