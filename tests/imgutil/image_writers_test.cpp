/*
 * Saves pictures in many formats and checks the files, mostly by loading them back with the
 * library's own readers. The usual path is Pattern, Save, Load and MaxDifference, with the loaded
 * picture held by the ReaderTest fixture. Where a reader alone would not show how the file is
 * built, the tests walk the JPEG markers themselves or open the file with libtiff. Options in
 * util_.ImgOpts are shared state and must be set before the save they are meant for. The last
 * tests cover saves that must fail without leaving a new file or harming an old one.
 */
#include "full_disk.h"
#include "reader_test_support.h"

#include <tiffio.h>

#include <algorithm>
#include <cstring>
#include <random>

namespace {

using namespace reader_test;

// Adds the source picture, a short form of the save call and the comparison to the reader fixture,
// so one test can write a file and load it again.
class ImageWritersTest : public ReaderTest {
protected:
    // A picture whose colours tell where each pixel came from, at 96 dpi; odd width, so that
    // rows need padding in the formats that pad them.
    static std::unique_ptr<TDib> Pattern(int width = 37, int height = 23)
    {
        // At 37 pixels a row holds 111 bytes, one short of a multiple of four, so a writer that
        // forgets the padding of a format such as BMP shifts the rows and fails the comparison.
        auto image = std::make_unique<TDib>();
        EXPECT_TRUE(image->Create(width, height, 96, 96));
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const Rgb c = PatternColour(x, y);
                uint8_t* p = image->Row(y) + 3 * x;
                p[0] = c.b;
                p[1] = c.g;
                p[2] = c.r;
            }
        }
        return image;
    }

    // The defaults of zero for width and height save the whole picture. The fixed last two
    // arguments mean that no transparent colour is set.
    bool Save(const TDib& image, const std::string& name, const TDib* meta = nullptr, int32_t x = 0,
              int32_t y = 0, int32_t w = 0, int32_t h = 0)
    {
        return util_.SaveImageFile(&image, PathOf(name), meta, x, y, w, h, false, 0);
    }

    // Largest channel difference between the loaded picture and the source's (x0, y0) corner.
    int MaxDifference(const TDib& source, int x0 = 0, int y0 = 0) const
    {
        int worst = 0;
        // The loop runs over the loaded picture, not the source, so a cropped file can be compared
        // by giving its corner. A file that is too small would still match, which is why the tests
        // check width and height first.
        for (int y = 0; y < Image().height; ++y) {
            for (int x = 0; x < Image().width; ++x) {
                const Rgb a = PixelAt(Image(), x, y);
                const Rgb b = PixelAt(source, x0 + x, y0 + y);
                worst = std::max({worst, std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
            }
        }
        return worst;
    }
};

// Every format of the table comes back through our own readers: the lossless ones exactly.
TEST_F(ImageWritersTest, RoundTripsThroughTheReaders)
{
    const auto image = Pattern();
    // The number is the largest channel difference accepted. It is 0 for the lossless formats and
    // 40 for those that hold JPEG data, which includes DNG. The JPEG 2000 names need 0, so they
    // rely on lossless default options.
    const std::pair<const char*, int> cases[] = {
        {"a.bmp", 0}, {"a.tga", 0}, {"a.psd", 0}, {"a.png", 0}, {"a.tif", 0}, {"a.TIFF", 0},
        {"a.ppm", 0}, {"a.ras", 0}, {"a.jp2", 0}, {"a.j2k", 0}, {"a.jpc", 0},
        {"a.jpg", 40}, {"a.jpeg", 40}, {"a.dng", 40},
    };
    for (const auto& [name, tolerance] : cases) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(Save(*image, name));
        ASSERT_TRUE(Load(PathOf(name)));
        ASSERT_EQ(Image().width, 37);
        ASSERT_EQ(Image().height, 23);
        EXPECT_LE(MaxDifference(*image), tolerance);
    }
}

TEST_F(ImageWritersTest, ResolutionIsKept)
{
    const auto image = Pattern();
    for (const char* name : {"r.bmp", "r.jpg", "r.tif", "r.psd"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(Save(*image, name));
        ASSERT_TRUE(Load(PathOf(name)));
        // BMP stores pixels per metre, so 96 dpi is written as about 3780 and must be rounded back
        // to exactly 96.
        EXPECT_EQ(Image().xRes, 96);
        EXPECT_EQ(Image().yRes, 96);
    }
}

// The first four values are the rectangle asked for, the other four the start and size that should
// really be used.
struct TRectCase {
    int32_t x, y, w, h;
    int32_t outX, outY, outW, outH;
};

// A length is taken when it cuts the picture, its start only when the cut part stays inside;
// y counts from the top in every format.
TEST_F(ImageWritersTest, OutputRectangleIsClampedToThePicture)
{
    const auto image = Pattern();
    // The two axes are handled separately. For 30,3 10x8 the sum 30 + 10 = 40 passes the width of
    // 37, so x falls back to 0 while y stays 3; 27 + 10 = 37 just fits. A length equal to the
    // picture's cuts nothing, so its start is dropped too. With x at 2147483647, adding the width
    // in 32 bits would overflow, so the check has to avoid that sum.
    const TRectCase cases[] = {
        {0, 0, 0, 0, 0, 0, 37, 23},      {5, 3, 10, 8, 5, 3, 10, 8},     {27, 15, 10, 8, 27, 15, 10, 8},
        {30, 3, 10, 8, 0, 3, 10, 8},     {5, 20, 10, 8, 5, 0, 10, 8},    {-4, -1, 10, 8, 0, 0, 10, 8},
        {5, 3, 37, 23, 0, 0, 37, 23},    {5, 3, 99, -2, 0, 0, 37, 23},   {5, 3, 1, 1, 5, 3, 1, 1},
        {2147483647, 3, 10, 8, 0, 3, 10, 8},
    };
    for (const char* name : {"c.bmp", "c.tga", "c.psd", "c.png"}) {
        for (const TRectCase& c : cases) {
            SCOPED_TRACE(std::string(name) + " " + std::to_string(c.x) + "," + std::to_string(c.y) + " "
                         + std::to_string(c.w) + "x" + std::to_string(c.h));
            ASSERT_TRUE(Save(*image, name, nullptr, c.x, c.y, c.w, c.h));
            // The start really used is reported back in outX and outY, which lets a caller see
            // that its request was changed.
            EXPECT_EQ(util_.outX, c.outX);
            EXPECT_EQ(util_.outY, c.outY);
            ASSERT_TRUE(Load(PathOf(name)));
            ASSERT_EQ(Image().width, c.outW);
            ASSERT_EQ(Image().height, c.outH);
            EXPECT_EQ(MaxDifference(*image, c.outX, c.outY), 0);
        }
    }
}

// The APP2 markers of a JPEG file: (number, count, data size) of each ICC chunk.
std::vector<std::array<int, 3>> IccChunks(const Bytes& jpeg)
{
    std::vector<std::array<int, 3>> chunks;
    // The first two bytes are the start-of-image marker, which has no length field.
    size_t at = 2;
    // The walk stops at 0xDA, the start of scan, because compressed data follows it and no longer
    // has the marker and length layout.
    while (at + 4 <= jpeg.size() && jpeg[at] == 0xFF && jpeg[at + 1] != 0xDA) {
        const int length = jpeg[at + 2] << 8 | jpeg[at + 3];
        // Twelve bytes are compared, so the closing zero of the name is included. The chunk number
        // and the chunk count follow directly, at offsets 16 and 17 from the marker.
        if (jpeg[at + 1] == 0xE2 && std::memcmp(&jpeg[at + 4], "ICC_PROFILE", 12) == 0)
            chunks.push_back({jpeg[at + 16], jpeg[at + 17], length - 2 - 14});
        // The stored length counts its own two bytes but not the two marker bytes, so those are
        // added here. For the same reason the data size above takes off 2 for the length and 14
        // for the name, number and count.
        at += 2 + size_t(length);
    }
    return chunks;
}

TEST_F(ImageWritersTest, LargeIccProfileIsSplitOverNumberedJpegChunks)
{
    const auto image = Pattern();
    TDib meta;
    // A JPEG segment holds at most 65533 bytes after its length, and 14 of them go to the chunk
    // header, leaving 65519. So 150000 bytes need three chunks, the last with 18962.
    meta.icc.resize(150000);
    for (size_t i = 0; i < meta.icc.size(); ++i)
        meta.icc[i] = uint8_t(i * 131 + (i >> 9));
    ASSERT_TRUE(Save(*image, "icc.jpg", &meta));
    const auto chunks = IccChunks(ReadAll(PathOf("icc.jpg")));
    ASSERT_EQ(chunks.size(), 3u);
    EXPECT_EQ(chunks[0], (std::array<int, 3> {1, 3, 65519}));
    EXPECT_EQ(chunks[1], (std::array<int, 3> {2, 3, 65519}));
    EXPECT_EQ(chunks[2], (std::array<int, 3> {3, 3, 150000 - 2 * 65519}));
    ASSERT_TRUE(Load(PathOf("icc.jpg")));
    EXPECT_EQ(Image().icc, meta.icc);

    // The profile travels in TIFF and PSD files as well.
    for (const char* name : {"icc.tif", "icc.psd"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(Save(*image, name, &meta));
        ASSERT_TRUE(Load(PathOf(name)));
        EXPECT_EQ(Image().icc, meta.icc);
    }
}

// Reads the tag with libtiff rather than the library's own reader. A file that cannot be opened
// gives 0, which is none of the expected values, so the comparison fails clearly.
uint16_t TiffCompression(const std::string& path)
{
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    if (tif == nullptr)
        return 0;
    uint16_t compression = 0;
    TIFFGetField(tif, TIFFTAG_COMPRESSION, &compression);
    TIFFClose(tif);
    return compression;
}

TEST_F(ImageWritersTest, TiffCompressionFollowsTheOptionsAndDngIsJpeg)
{
    const auto image = Pattern();
    // The options are the compression numbers of TIFF itself. A DNG file ignores them and is JPEG
    // in both cases, while an unknown number such as 12345 falls back to no compression.
    const std::tuple<const char*, int32_t, uint16_t> cases[] = {
        {"d.dng", 32946, COMPRESSION_JPEG},          {"d.DNG", 1, COMPRESSION_JPEG},
        {"t.tif", 32946, COMPRESSION_DEFLATE}, {"t.tif", 5, COMPRESSION_LZW},
        {"t.tif", 32773, COMPRESSION_PACKBITS},      {"t.tif", 1, COMPRESSION_NONE},
        {"t.tif", 7, COMPRESSION_JPEG},              {"t.tif", 12345, COMPRESSION_NONE},
    };
    for (const auto& [name, option, expected] : cases) {
        SCOPED_TRACE(std::string(name) + " " + std::to_string(option));
        util_.ImgOpts.tiffCompression = option;
        ASSERT_TRUE(Save(*image, name));
        EXPECT_EQ(TiffCompression(PathOf(name)), expected);
        ASSERT_TRUE(Load(PathOf(name)));
        EXPECT_LE(MaxDifference(*image), expected == COMPRESSION_JPEG ? 40 : 0);
    }
}

// Lossy JPEG 2000 files keep quality / 100 of the uncompressed size; lossless ones every bit.
TEST_F(ImageWritersTest, JpegTwoThousandRateFollowsTheQuality)
{
    auto image = Pattern(128, 96);
    std::mt19937 noise(5);
    // The noise changes only the low six bits. Without it the smooth pattern could compress far
    // below the size asked for, and the lower size bound would fail. The fixed seed keeps the
    // sizes the same from run to run.
    for (int64_t i = 0; i < image->ByteSize(); ++i)
        image->pixels[i] = uint8_t(image->pixels[i] ^ (noise() & 0x3F));
    const double raw = 128.0 * 96 * 3;
    util_.ImgOpts.j2kLossless = 1;
    // A low quality is set together with the lossless flag to show that the flag wins.
    util_.ImgOpts.jpegQuality = 10;
    ASSERT_TRUE(Save(*image, "lossless.jp2"));
    ASSERT_TRUE(Load(PathOf("lossless.jp2")));
    EXPECT_EQ(MaxDifference(*image), 0);
    util_.ImgOpts.j2kLossless = 0;
    for (const int quality : {50, 10, 5}) {
        SCOPED_TRACE(quality);
        util_.ImgOpts.jpegQuality = quality;
        ASSERT_TRUE(Save(*image, "lossy.jp2"));
        const double size = double(ReadAll(PathOf("lossy.jp2")).size());
        // The raw size is 36864 bytes, so quality 10 aims at 3686. The file may have up to 4270
        // bytes, which leaves 5 percent and 400 bytes for headers, and must have at least 2212.
        EXPECT_LE(size, raw * quality / 100.0 * 1.05 + 400);
        EXPECT_GE(size, raw * quality / 100.0 * 0.6);
        ASSERT_TRUE(Load(PathOf("lossy.jp2")));
        // Some difference is required here, as an exact copy would mean that the lossless path had
        // been taken.
        EXPECT_GT(MaxDifference(*image), 0);
    }
    // Quality 100 is lossless even without the flag.
    util_.ImgOpts.jpegQuality = 100;
    ASSERT_TRUE(Save(*image, "q100.jp2"));
    ASSERT_TRUE(Load(PathOf("q100.jp2")));
    EXPECT_EQ(MaxDifference(*image), 0);
}

TEST_F(ImageWritersTest, PngTransparentColourBecomesAlpha)
{
    const auto image = Pattern();
    const Rgb c = PatternColour(4, 2);
    // The colour is passed with red in the lowest byte, the opposite order to the pixel bytes in
    // memory.
    const uint32_t colour = uint32_t(c.r) | uint32_t(c.g) << 8 | uint32_t(c.b) << 16;
    ASSERT_TRUE(util_.SaveImageFile(image.get(), PathOf("t.png"), nullptr, 0, 0, 0, 0, true, colour));
    ASSERT_TRUE(Load(PathOf("t.png")));
    ASSERT_FALSE(Image().alpha.empty());
    // The pixel with the chosen colour becomes fully transparent, and its right-hand neighbour,
    // which has another colour, stays opaque.
    EXPECT_EQ(AlphaAt(Image(), 4, 2), 0);
    EXPECT_EQ(AlphaAt(Image(), 5, 2), 255);
}

// A TIFF-structured Exif block in big-endian order: Make and Orientation in the first
// directory, DateTimeOriginal and an exposure time in the Exif directory.
Bytes BigEndianExif()
{
    // The offsets in this block are counted by hand from its first byte. Changing a text or adding
    // an entry moves what follows, so the offsets after it must be changed too.
    Bytes b;
    PutText(b, "MM");
    PutBE(b, 42, 2);
    PutBE(b, 8, 4);
    // First directory at 8: 3 entries, then the next offset; values from 50.
    PutBE(b, 3, 2);
    // A directory takes 2 bytes for the count, 12 for each entry and 4 for the next offset, so the
    // first one ends at 8 + 2 + 36 + 4 = 50, where the text goes. It is 11 bytes long with its
    // closing zero.
    PutBE(b, 271, 2), PutBE(b, 2, 2), PutBE(b, 11, 4), PutBE(b, 50, 4);
    // A 16-bit value stands at the front of the 4-byte value field, so in big-endian order the 3
    // comes first and two zero bytes fill the rest.
    PutBE(b, 274, 2), PutBE(b, 3, 2), PutBE(b, 1, 4), PutBE(b, 3, 2), PutBE(b, 0, 2);
    PutBE(b, 34665, 2), PutBE(b, 4, 2), PutBE(b, 1, 4), PutBE(b, 62, 4);
    PutBE(b, 0, 4);
    PutText(b, "Quoril cam");
    b.push_back(0);
    // The second zero is padding: the text ends at 61 and the next directory has to start at the
    // even offset 62.
    b.push_back(0);
    // Exif directory at 62: 2 entries, values from 92.
    PutBE(b, 2, 2);
    // The values begin at 62 + 2 + 24 + 4 = 92. The date takes 20 bytes with its closing zero,
    // which puts the exposure fraction 1/250 at 112.
    PutBE(b, 36867, 2), PutBE(b, 2, 2), PutBE(b, 20, 4), PutBE(b, 92, 4);
    PutBE(b, 33434, 2), PutBE(b, 5, 2), PutBE(b, 1, 4), PutBE(b, 112, 4);
    PutBE(b, 0, 4);
    PutText(b, "2024:05:06 07:08:09");
    b.push_back(0);
    PutBE(b, 1, 4), PutBE(b, 250, 4);
    return b;
}

TEST_F(ImageWritersTest, ExifIsWrittenOnlyWhenAsked)
{
    const auto image = Pattern();
    TDib meta;
    meta.exif = BigEndianExif();
    // This is set once for both passes, so only writeExif differs between them.
    util_.wantExif = 1;
    for (const uint8_t write : {0, 1}) {
        util_.ImgOpts.writeExif = write;
        for (const char* name : {"e.jpg", "e.psd"}) {
            SCOPED_TRACE(std::string(name) + (write ? " with Exif" : " without"));
            ASSERT_TRUE(Save(*image, name, &meta));
            ASSERT_TRUE(Load(PathOf(name)));
            // With writing on, the loaded block must equal the given one byte for byte; with it
            // off, it must differ.
            EXPECT_EQ(Image().exif == meta.exif, write == 1);
        }
    }

    // This save relies on writeExif still being 1 from the last pass of the loop.
    ASSERT_TRUE(Save(*image, "e.tif", &meta));
    TIFF* tif = TIFFOpen(PathOf("e.tif").c_str(), "r");
    ASSERT_NE(tif, nullptr);
    char* make = nullptr;
    ASSERT_TRUE(TIFFGetField(tif, TIFFTAG_MAKE, &make));
    // The string belongs to libtiff, so it is checked before the directory is changed and before
    // the file is closed.
    EXPECT_STREQ(make, "Quoril cam");
    uint16_t orientation = 0;
    ASSERT_TRUE(TIFFGetField(tif, TIFFTAG_ORIENTATION, &orientation));
    EXPECT_EQ(orientation, 3);
    uint64_t exifOffset = 0;
    ASSERT_TRUE(TIFFGetField(tif, TIFFTAG_EXIFIFD, &exifOffset));
    // Reading the Exif directory makes it the current one, so the two lookups below search there
    // and no longer in the main directory.
    ASSERT_TRUE(TIFFReadEXIFDirectory(tif, exifOffset));
    char* taken = nullptr;
    ASSERT_TRUE(TIFFGetField(tif, EXIFTAG_DATETIMEORIGINAL, &taken));
    EXPECT_STREQ(taken, "2024:05:06 07:08:09");
    float exposure = 0;
    ASSERT_TRUE(TIFFGetField(tif, EXIFTAG_EXPOSURETIME, &exposure));
    EXPECT_FLOAT_EQ(exposure, 1.0f / 250);
    TIFFClose(tif);
}

TEST_F(ImageWritersTest, FailuresAreReportedAndLeaveNoFile)
{
    const auto image = Pattern();
    EXPECT_FALSE(util_.SaveImageFile(nullptr, PathOf("null.bmp"), nullptr, 0, 0, 0, 0, false, 0));
    EXPECT_FALSE(Save(*image, "picture.gif"));
    EXPECT_FALSE(Save(*image, "noextension"));
    EXPECT_FALSE(Save(*image, "missing/folder.png"));
    // Sizes the format cannot hold fail in the encoder, not with a damaged file.
    TDib wide;
    // TGA and JPEG store the width in 16 bits, at most 65535, so 70000 cannot be written in
    // either.
    ASSERT_TRUE(wide.Create(70000, 1, 0, 0));
    std::memset(wide.pixels, 0x40, size_t(wide.ByteSize()));
    EXPECT_FALSE(Save(wide, "wide.tga"));
    EXPECT_FALSE(Save(wide, "wide.jpg"));
    for (const char* name : {"null.bmp", "picture.gif", "noextension", "wide.tga", "wide.jpg"})
        EXPECT_FALSE(QFile::exists(QString::fromStdString(PathOf(name)))) << name;

    // A failed write keeps the file that was there.
    const Bytes old = {'o', 'l', 'd'};
    // The old content has to survive a failing encoder, so a writer must not empty or overwrite
    // the target before the new data is known to be good.
    Write("kept.tga", old);
    EXPECT_FALSE(Save(wide, "kept.tga"));
    EXPECT_EQ(ReadAll(PathOf("kept.tga")), old);
}

TEST_F(ImageWritersTest, FullDiskLeavesTheOldFile)
{
    quoril_test::TSmallDisk disk(64);
    // Mounting needs rights that an ordinary user may not have, so the test is skipped there
    // instead of failing.
    if (!disk.Mounted())
        GTEST_SKIP() << "no right to mount a small disk";
    const auto image = Pattern(200, 100);
    const std::string path = disk.Folder() + "full.bmp";
    // A small crop of 20 x 10 is saved while there is still room. It is the old file that the
    // later attempts must not damage.
    ASSERT_TRUE(util_.SaveImageFile(image.get(), path, nullptr, 0, 0, 20, 10, false, 0));
    const Bytes before = ReadAll(path);
    disk.Fill();
    for (const char* ext : {".bmp", ".jpg", ".tif", ".png", ".jp2", ".tga", ".psd"}) {
        SCOPED_TRACE(ext);
        // For .bmp this is the path of the existing file, so that pass tries to replace it. The
        // other extensions try to create new files on the full disk.
        const std::string target = disk.Folder() + "full" + ext;
        EXPECT_FALSE(util_.SaveImageFile(image.get(), target, nullptr, 0, 0, 0, 0, false, 0));
    }
    // The comparison comes after all the attempts, so damage done by a writer of another format
    // would be noticed as well.
    EXPECT_EQ(ReadAll(path), before);
}

}  // namespace
