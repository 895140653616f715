/*
 * Checks how pictures are shrunk while they are read, and what a caller is left with when a file
 * cannot be read. The first tests work on plain numbers: the reduced size, then the source columns
 * and rows that TDownSampler picks for it, compared with a slow reference walk. After two small
 * helpers for file names and sample values, the remaining tests write files, load them through the
 * ReaderTest fixture and inspect the picture it holds. Those file tests rely on the same size and
 * sampling rules as the number tests, so a change in rounding shows up in both.
 */
#include "imgutil/image_loading.h"

#include "reader_test_support.h"

#include <QImage>
#include <QBuffer>

#include <algorithm>

namespace {

using namespace reader_test;
using BrxImgUt::ReducedSize;
using BrxImgUt::TDownSampler;

// The limits may be zero or negative, and the expected size is then the source size.
struct ReducedCase {
    int32_t width, height, maxW, maxH;
    int32_t expectW, expectH;
};

TEST(ReducedSizeTest, FitsTheBoxOnlyWhenBothSidesExceedIt)
{
    // A worked case: 4000 x 3000 in 800 x 800 scales by 0.2 to 800 x 600. In the 100000 x 3 case
    // the scale is 1/10000, which would leave a height of 0.0003, so the short side is held at 1.
    const ReducedCase cases[] = {
        {4000, 3000, 800, 800, 800, 600},
        {4000, 3000, 5000, 600, 4000, 3000},  // only the height exceeds the limits
        {4000, 3000, 640, 480, 640, 480},
        {1000, 1000, 640, 480, 480, 480},     // box aspect 1.333: the height limits
        {3000, 4000, 800, 800, 600, 800},
        {640, 480, 640, 480, 640, 480},       // equal to the box: not larger
        {4000, 3000, 0, 0, 4000, 3000},
        {4000, 3000, 800, 0, 4000, 3000},
        {4000, 3000, -800, -600, 4000, 3000},
        {100000, 3, 10, 2, 10, 1},            // never rounded down to nothing
        {3, 100000, 2, 10, 1, 10},
    };
    for (const ReducedCase& c : cases) {
        const auto size = ReducedSize(c.width, c.height, c.maxW, c.maxH);
        EXPECT_EQ(size.width, c.expectW) << c.width << "x" << c.height << " in " << c.maxW << "x" << c.maxH;
        EXPECT_EQ(size.height, c.expectH) << c.width << "x" << c.height << " in " << c.maxW << "x" << c.maxH;
    }
}

TEST(DownSamplerTest, TakesNearestColumnsByAccumulatedSteps)
{
    const TDownSampler even(10, 10, 5, 5);
    EXPECT_EQ(even.Columns(), (std::vector<int32_t> {0, 2, 4, 6, 8}));
    // Steps of 7/3: columns 0, 2 (2.33 rounded) and 5 (4.67 rounded).
    const TDownSampler uneven(7, 7, 3, 3);
    EXPECT_EQ(uneven.Columns(), (std::vector<int32_t> {0, 2, 5}));
    // Limits of zero mean no reduction: the table still lists the columns, one for one, so a
    // reader can use it without a special case.
    const TDownSampler none(4, 3, 0, 0);
    EXPECT_EQ(none.Columns(), (std::vector<int32_t> {0, 1, 2, 3}));
    EXPECT_FALSE(none.Reduces());
}

// Column choice one source column at a time: every column is looked at, the next one taken is the
// first at or past the rounded sum of the steps, and the last picture column keeps the last taken.
std::vector<int32_t> ColumnsStepByStep(int32_t srcW, int32_t dstW)
{
    // The division is done in single precision on purpose to the result: 16777217 becomes 16777216
    // as a float, and the step changes with it. Only the running sum is double. Doing the division
    // in double would change the expected columns for very wide pictures.
    const double step = std::max(1.0f, float(srcW) / float(dstW));
    std::vector<int32_t> columns(size_t(dstW), 0);
    double acc = 0;
    int64_t next = 0;
    int32_t dst = 0;
    for (int32_t src = 0; src < srcW; ++src) {
        if (src < next)
            continue;
        columns[size_t(dst)] = src;
        // The index stops at the last slot, so a surplus source column overwrites it. For 16777217
        // columns into 64 the step is 262144, and 64 steps reach 16777216, which is still a valid
        // column. It replaces 63 * 262144 = 16515072 in the last slot.
        if (dst < dstW - 1)
            ++dst;
        acc += step;
        // Adding a half before cutting rounds the sum to the nearest column, with halves going up.
        // The sum itself stays unrounded, so errors do not build up from column to column.
        next = int64_t(acc + 0.5);
    }
    return columns;
}

TEST(DownSamplerTest, ColumnsMatchTheStepByStepChoice)
{
    struct Widths {
        std::vector<int32_t> sources;
        std::vector<int32_t> limits;
    };
    const Widths widths[] = {
        {{1, 2, 3, 5, 7, 10, 99, 100, 101, 1000, 4097, 65537, 300001}, {0, 1, 2, 3, 7, 64, 99, 100, 640, 1920, 3000}},
        // Steps rounded down so far that one column more is taken than the picture has: the last
        // picture column moves on to it.
        {{16777217, 30000001}, {64, 100, 3000}},
    };
    for (const Widths& w : widths) {
        for (const int32_t srcW : w.sources) {
            for (const int32_t maxW : w.limits) {
                // The height goes from 2 to 1 because a picture is reduced only when both sides
                // exceed the limits. A height equal to its limit would switch the reduction off.
                const TDownSampler sampler(srcW, 2, maxW, 1);
                // The real width is asked for, as it can be smaller than the limit: 100 x 2 in 99
                // x 1 is limited by the height and becomes 50 wide.
                const std::vector<int32_t> all = ColumnsStepByStep(srcW, sampler.Width());
                ASSERT_EQ(sampler.Columns(), all) << srcW << " columns into " << maxW;
                // A file holding fewer columns: the table stops before the first one it lacks.
                for (const int64_t held : {int64_t(0), int64_t(1), int64_t(5), int64_t(101), int64_t(srcW) - 1,
                                           int64_t(srcW), int64_t(srcW) + 1}) {
                    // The chosen columns rise steadily, so a binary search finds the first one at
                    // or past the number held. Holding 0 columns leaves an empty table, and
                    // holding more than the picture's width leaves the whole one.
                    const auto lacking = std::partition_point(all.begin(), all.end(),
                                                              [&](int32_t column) { return column < held; });
                    EXPECT_EQ(TDownSampler(srcW, 2, maxW, 1, held).Columns(), std::vector<int32_t>(all.begin(), lacking))
                        << srcW << " columns into " << maxW << ", " << held << " held";
                }
            }
        }
    }
}

TEST(DownSamplerTest, RowsAreTakenInFileOrderAndRestartPerPass)
{
    TDownSampler sampler(7, 7, 3, 3);
    std::vector<int32_t> rows;
    for (int n = 0; n < 7; ++n)
        rows.push_back(sampler.TakeRow());
    // TakeRow is called once for each row in the file and answers with the target row, or -1 for a
    // row to skip. Source rows 0, 2 and 5 are taken, the same choice as for columns.
    EXPECT_EQ(rows, (std::vector<int32_t> {0, -1, 1, -1, -1, 2, -1}));
    // A format that sends the picture in several passes runs through the rows again, so the
    // counter and the sum of steps must both go back to the start.
    sampler.RestartRows();
    EXPECT_EQ(sampler.TakeRow(), 0);
    EXPECT_EQ(sampler.TakeRow(), -1);
}

TEST(DownSamplerTest, HalfStepsRoundUp)
{
    // 5 rows into 2 with a step of 2.5: rows 0 and 3 (2.5 rounded up).
    TDownSampler sampler(5, 5, 2, 2);
    std::vector<int32_t> rows;
    for (int n = 0; n < 5; ++n)
        rows.push_back(sampler.TakeRow());
    EXPECT_EQ(rows, (std::vector<int32_t> {0, -1, -1, 1, -1}));
}

TEST(ImageLoadingTest, ExtensionIsTheLowerCasedTailOfTheFileName)
{
    // The dot belongs to the result. Only the name after the last slash counts, so the dot in the
    // folder b.d is ignored, and the last dot of the name wins. A leading dot counts like any
    // other.
    EXPECT_EQ(BrxImgUt::LowerExtension("/a/b/Picture.JPG"), ".jpg");
    EXPECT_EQ(BrxImgUt::LowerExtension("/a/b.d/picture"), "");
    EXPECT_EQ(BrxImgUt::LowerExtension("picture.tar.Gz"), ".gz");
    EXPECT_EQ(BrxImgUt::LowerExtension("/a/.hidden"), ".hidden");
}

TEST(ImageLoadingTest, ScalesSamplesByTheirRange)
{
    EXPECT_EQ(BrxImgUt::ScaleToByte(0, 65535), 0);
    EXPECT_EQ(BrxImgUt::ScaleToByte(65535, 65535), 255);
    // 0x8080 is 32896, and 32896 * 255 / 65535 is exactly 128. The next case gives 127.47 and
    // becomes 127. Values above the range, such as 300 of 255, are held at 255 rather than
    // wrapping.
    EXPECT_EQ(BrxImgUt::ScaleToByte(0x8080, 65535), 128);
    EXPECT_EQ(BrxImgUt::ScaleToByte(2047, 4095), 127);
    EXPECT_EQ(BrxImgUt::ScaleToByte(200, 255), 200);
    EXPECT_EQ(BrxImgUt::ScaleToByte(300, 255), 255);
    EXPECT_EQ(BrxImgUt::ScaleToByte(1, 1), 255);
}

class LoadImageFileTest : public ReaderTest {};

TEST_F(LoadImageFileTest, MissingFileDropsThePreviousPictureAndLeavesNone)
{
    // A picture is loaded first, so that the null pointer below shows it was dropped and not
    // merely absent from the start.
    ASSERT_TRUE(LoadBytes("first.bmp", Bmp24(3, 2, PatternColour)));
    EXPECT_FALSE(Load(PathOf("missing.bmp")));
    EXPECT_EQ(image_, nullptr);
}

TEST_F(LoadImageFileTest, UndecodableFileLeavesAnEmptyPicture)
{
    const Bytes garbage(100, 0x5A);
    for (const char* name : {"bad.png", "bad.jpg", "bad.bmp", "bad.gif", "noextension", "bad.mp4"}) {
        EXPECT_FALSE(LoadBytes(name, garbage)) << name;
        // A file that exists but cannot be decoded leaves a 1 x 1 picture, unlike a missing file,
        // which leaves a null pointer. Callers have to go by the return value.
        ASSERT_NE(image_, nullptr) << name;
        EXPECT_EQ(Image().width, 1) << name;
        EXPECT_EQ(Image().height, 1) << name;
    }
    EXPECT_EQ(util_.curImage, nullptr);
}

TEST_F(LoadImageFileTest, CapitalExtensionUsesItsReader)
{
    QImage picture(8, 6, QImage::Format_RGB32);
    picture.fill(QColor(200, 30, 40));
    const std::string path = PathOf("PHOTO.JPG");
    // The format is named explicitly, so writing the test file does not depend on the capital
    // extension. JPEG is lossy, hence the tolerance of 6 on the red value.
    ASSERT_TRUE(picture.save(QString::fromStdString(path), "JPEG", 95));
    ASSERT_TRUE(Load(path));
    EXPECT_EQ(Image().width, 8);
    EXPECT_NEAR(PixelAt(Image(), 4, 3).r, 200, 6);
}

TEST_F(LoadImageFileTest, ReducesToTheLimitsWithNearestNeighbours)
{
    const std::string path = Write("big.bmp", Bmp24(400, 300, PatternColour));
    struct Case {
        int32_t maxW, maxH, width, height;
    };
    // 80 x 80 scales by 0.2 to 80 x 60. In 500 x 60 only the height is too large, so the picture
    // stays whole. The source size is reported unreduced in each case.
    for (const Case c : {Case {80, 80, 80, 60}, Case {500, 60, 400, 300}, Case {0, 0, 400, 300}}) {
        ASSERT_TRUE(Load(path, c.maxW, c.maxH));
        EXPECT_EQ(Image().width, c.width);
        EXPECT_EQ(Image().height, c.height);
        EXPECT_EQ(Image().srcWidth, 400);
        EXPECT_EQ(Image().srcHeight, 300);
    }
    // Steps of 5 both ways. Rows are chosen from the edge the file starts with: the bottom for
    // an ordinary bitmap, the top for a top-down one.
    ASSERT_TRUE(Load(path, 80, 80));
    for (int y : {0, 1, 30, 59}) {
        // Source rows are counted from the bottom in steps of 5: target row 59 shows source row
        // 299, and target row 0 shows 299 - 295 = 4. In the top-down file below, the same target
        // rows show 295 and 0.
        for (int x : {0, 1, 17, 79})
            EXPECT_EQ(PixelAt(Image(), x, y), PatternColour(5 * x, 299 - 5 * (59 - y))) << x << "," << y;
    }
    ASSERT_TRUE(LoadBytes("topdown.bmp", Bmp24(400, 300, PatternColour, true), 80, 80));
    for (int y : {0, 1, 30, 59}) {
        for (int x : {0, 1, 17, 79})
            EXPECT_EQ(PixelAt(Image(), x, y), PatternColour(5 * x, 5 * y)) << x << "," << y;
    }
}

TEST_F(LoadImageFileTest, SquarePictureInAWideBoxIsLimitedByTheHeight)
{
    ASSERT_TRUE(LoadBytes("square.bmp", Bmp24(100, 100, PatternColour), 64, 48));
    EXPECT_EQ(Image().width, 48);
    EXPECT_EQ(Image().height, 48);
}

TEST_F(LoadImageFileTest, PixelLimitRefusesHugeDeclaredSizes)
{
    util_.SetPixelLimit(100);
    // The limit counts pixels and includes its own value: 11 x 10 = 110 is refused, 10 x 10 = 100
    // passes. Both results are stored so that the limit is put back before they are checked.
    const bool loaded = LoadBytes("over.bmp", Bmp24(11, 10, PatternColour));
    const bool small = LoadBytes("under.bmp", Bmp24(10, 10, PatternColour));
    util_.SetPixelLimit(0);
    EXPECT_FALSE(loaded);
    EXPECT_TRUE(small);
}

// Damaged files of every format: empty, a lone signature, a cut header, random bytes.
TEST_F(LoadImageFileTest, DamagedFilesOfEveryFormatFail)
{
    const std::vector<std::pair<std::string, Bytes>> signatures = {
        {".bmp", {'B', 'M'}},
        {".jpg", {0xFF, 0xD8, 0xFF}},
        {".tif", {'I', 'I', 42, 0}},
        {".dng", {'M', 'M', 0, 42}},
        {".png", {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}},
        {".ppm", {'P', '6', '\n'}},
        {".tga", {0, 0, 2, 0}},
        {".j2k", {0, 0, 0, 0x0C, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A}},
        {".jp2", {0, 0, 0, 0x0C, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A}},
        {".jpc", {0xFF, 0x4F, 0xFF, 0x51}},
        {".ras", {0x59, 0xA6, 0x6A, 0x95}},
        {".psd", {'8', 'B', 'P', 'S', 0, 1}},
    };
    // A fixed seed gives the same noise in every run, so a failure can be repeated. It is not
    // reset between formats, so they get different bytes.
    uint32_t seed = 12345;
    for (const auto& [ext, magic] : signatures) {
        Bytes noise = magic;
        for (int i = 0; i < 300; ++i) {
            seed = seed * 1103515245 + 12345;
            // The byte is taken from bits 16 to 23, because the low bits of such a generator
            // repeat after a very short period.
            noise.push_back(uint8_t(seed >> 16));
        }
        EXPECT_FALSE(LoadBytes("empty" + ext, {})) << ext;
        EXPECT_FALSE(LoadBytes("magic" + ext, magic)) << ext;
        EXPECT_FALSE(LoadBytes("noise" + ext, noise)) << ext;
    }
}

}  // namespace
