/*
 * Checks TIFF loading against two sources of files. WriteTiff lets libtiff encode a TiffLayout,
 * which covers compression, grey, alpha, resolution and colour profiles, while
 * HandMadeTiffWithExif lays out each byte itself, so that tests can check the rebuilt Exif block
 * and damage a field at a known offset. Files reach the loader by path through Load or as bytes
 * through LoadBytes, and the picture stays in the fixture until the next load. Options such as
 * wantExif and metaOff are set on the fixture's util_ and stay in force for the later loads of the
 * same test.
 */
#include "reader_test_support.h"

#include <tiffio.h>

namespace {

using namespace reader_test;

struct TiffLayout {
    int width = 5;
    int height = 4;
    int samples = 3;           // 3 RGB, 4 RGBA (associated alpha), 1 grey
    uint16_t unit = RESUNIT_INCH;
    float xRes = 0;            // 0: no resolution tags
    float yRes = 0;
    Bytes icc;
    uint16_t compression = COMPRESSION_NONE;
    // Called with x, y counted from the top, and the sample index within the pixel. The default
    // makes a fourth sample opaque.
    std::function<uint8_t(int, int, int)> sample = [](int x, int y, int s) {
        const Rgb c = PatternColour(x, y);
        return s == 0 ? c.r : s == 1 ? c.g : s == 2 ? c.b : uint8_t(255);
    };
};

// Written with libtiff's own encoder.
void WriteTiff(const std::string& path, const TiffLayout& s)
{
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    // A failed assertion returns from this function alone; the calling test carries on to its own
    // load.
    ASSERT_NE(tif, nullptr);
    // TIFFSetField takes variable arguments, so nothing converts a value to the type its tag
    // expects; the casts do that here.
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(s.width));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(s.height));
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, uint16_t(s.samples));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint16_t(8));
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, s.samples == 1 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, s.compression);
    // Two rows a strip split the default four-row picture into two strips, so reading has to cross
    // a strip boundary.
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, uint32_t(2));
    if (s.samples == 4) {
        // RGB accounts for three samples; the fourth has to be declared, as a count followed by an
        // array.
        const uint16_t extra[1] = {EXTRASAMPLE_ASSOCALPHA};
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, uint16_t(1), extra);
    }
    // xRes alone decides whether the tags are written, so a test that sets it must set yRes too.
    if (s.xRes > 0) {
        TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, s.unit);
        TIFFSetField(tif, TIFFTAG_XRESOLUTION, s.xRes);
        TIFFSetField(tif, TIFFTAG_YRESOLUTION, s.yRes);
    }
    if (!s.icc.empty())
        TIFFSetField(tif, TIFFTAG_ICCPROFILE, uint32_t(s.icc.size()), s.icc.data());
    std::vector<uint8_t> row(size_t(s.width) * size_t(s.samples));
    for (int y = 0; y < s.height; ++y) {
        for (int x = 0; x < s.width; ++x) {
            for (int k = 0; k < s.samples; ++k)
                row[size_t(x * s.samples + k)] = s.sample(x, y, k);
        }
        ASSERT_EQ(TIFFWriteScanline(tif, row.data(), uint32_t(y), 0), 1);
    }
    // Closing flushes the last strip and writes the directory, without which the file cannot be
    // read back.
    TIFFClose(tif);
}

// A little-endian TIFF made by hand: a 1 x 1 RGB strip, IFD0 with the tags given, and an Exif
// directory holding one rational (8 bytes, stored outside its entry) and one short.
Bytes HandMadeTiffWithExif()
{
    Bytes b;
    PutText(b, "II");
    PutLE(b, 42, 2);
    PutLE(b, 8, 4);
    struct Entry {
        uint16_t tag, type;
        uint32_t count, value;
    };
    // Layout: IFD0 at 8 (12 entries: 2 + 144 + 4 = 150 bytes) -> 158: "Maker\0" (6 bytes),
    // 164: pixel (3 bytes) + pad, 168: Exif IFD (2 entries: 2 + 24 + 4 = 30) -> 198: rational.
    const Entry ifd0[] = {
        {256, 3, 1, 1}, {257, 3, 1, 1}, {258, 3, 1, 8}, {259, 3, 1, 1}, {262, 3, 1, 2},
        {271, 2, 6, 158},                // make, outside the entry
        {272, 2, 4, 0x00434241},         // model "ABC\0", inside the entry
        {273, 4, 1, 164}, {277, 3, 1, 3}, {278, 3, 1, 1}, {279, 4, 1, 3},
        {34665, 4, 1, 168},
    };
    // Entries are 12 bytes each and stand in ascending tag order, as TIFF requires. A new entry
    // moves everything behind the directory, so the offsets 158, 164, 168 and 198 would have to
    // move with it.
    PutLE(b, std::size(ifd0), 2);
    for (const Entry& e : ifd0) {
        PutLE(b, e.tag, 2);
        PutLE(b, e.type, 2);
        PutLE(b, e.count, 4);
        // A short can be written as four bytes because little-endian order puts its two bytes
        // first and zeros after them.
        PutLE(b, e.value, 4);
    }
    PutLE(b, 0, 4);
    PutText(b, "Maker");
    // PutText writes no terminator, but the count of 6 includes it.
    b.push_back(0);
    Append(b, {10, 20, 30, 0});
    PutLE(b, 2, 2);
    PutLE(b, 33434, 2);  // exposure time, rational
    PutLE(b, 5, 2);
    PutLE(b, 1, 4);
    PutLE(b, 198, 4);
    PutLE(b, 34855, 2);  // ISO, short
    PutLE(b, 3, 2);
    PutLE(b, 1, 4);
    PutLE(b, 400, 4);
    PutLE(b, 0, 4);
    PutLE(b, 1, 4);
    PutLE(b, 250, 4);
    return b;
}

class TiffReaderTest : public ReaderTest {};

TEST_F(TiffReaderTest, ReadsWhatLibtiffWritesPixelForPixel)
{
    for (uint16_t compression : {COMPRESSION_NONE, COMPRESSION_LZW, COMPRESSION_ADOBE_DEFLATE}) {
        TiffLayout s;
        s.compression = compression;
        const std::string path = PathOf("rgb.tif");
        WriteTiff(path, s);
        ASSERT_TRUE(Load(path)) << compression;
        ASSERT_EQ(Image().width, 5);
        ASSERT_EQ(Image().height, 4);
        for (int y = 0; y < 4; ++y) {
            for (int x = 0; x < 5; ++x)
                EXPECT_EQ(PixelAt(Image(), x, y), PatternColour(x, y)) << x << "," << y;
        }
        EXPECT_TRUE(Image().alpha.empty());
        EXPECT_EQ(Image().xRes, 72);
    }
}

TEST_F(TiffReaderTest, GreyPicturesAndDngNames)
{
    TiffLayout s;
    s.samples = 1;
    // With one sample the value goes to all three channels: x = 3 gives 150 in each.
    s.sample = [](int x, int, int) { return uint8_t(x * 50); };
    const std::string path = PathOf("grey.dng");
    WriteTiff(path, s);
    ASSERT_TRUE(Load(path));
    EXPECT_EQ(PixelAt(Image(), 3, 2), (Rgb {150, 150, 150}));
}

TEST_F(TiffReaderTest, ResolutionUnits)
{
    struct Case {
        uint16_t unit;
        float x, y;
        int32_t dpiX, dpiY;
    };
    // 118.11 per centimetre times 2.54 is 299.9994, which must round to 300 and not be cut to 299.
    // Without a unit the value has no scale, and 72 is expected.
    const Case cases[] = {
        {RESUNIT_CENTIMETER, 118.11f, 118.11f, 300, 300},
        {RESUNIT_INCH, 299.6f, 150.2f, 300, 150},
        {RESUNIT_NONE, 300, 300, 72, 72},
        {RESUNIT_INCH, 1e30f, 1e30f, 72, 72},  // nonsense values are not converted
    };
    for (const Case& c : cases) {
        TiffLayout s;
        s.unit = c.unit;
        s.xRes = c.x;
        s.yRes = c.y;
        const std::string path = PathOf("res.tif");
        WriteTiff(path, s);
        ASSERT_TRUE(Load(path));
        EXPECT_EQ(Image().xRes, c.dpiX) << c.x;
        EXPECT_EQ(Image().yRes, c.dpiY) << c.y;
    }
}

TEST_F(TiffReaderTest, AlphaPlaneOnlyWhenSomePixelIsTranslucent)
{
    TiffLayout s;
    s.samples = 4;
    // Colours stay 0 because associated alpha means colour already multiplied by alpha; black is
    // valid at any alpha.
    s.sample = [](int, int, int k) { return uint8_t(k == 3 ? 255 : 0); };
    const std::string path = PathOf("rgba.tif");
    WriteTiff(path, s);
    ASSERT_TRUE(Load(path));
    EXPECT_TRUE(Image().alpha.empty());

    s.sample = [](int x, int y, int k) { return uint8_t(k == 3 ? (x == 1 && y == 0 ? 254 : 255) : 0); };
    WriteTiff(path, s);
    ASSERT_TRUE(Load(path));
    ASSERT_EQ(Image().alpha.size(), 20u);
    // The plane is stored bottom-up, so in this 5 x 4 picture (1, 0) is element 3 * 5 + 1 = 16.
    EXPECT_EQ(AlphaAt(Image(), 1, 0), 254);
    EXPECT_EQ(AlphaAt(Image(), 1, 1), 255);
    EXPECT_EQ(AlphaAt(Image(), 0, 0), 255);
}

TEST_F(TiffReaderTest, IccProfileUnlessMetadataIsOff)
{
    TiffLayout s;
    s.icc = {1, 2, 3, 4, 5};
    const std::string path = PathOf("icc.tif");
    WriteTiff(path, s);
    ASSERT_TRUE(Load(path));
    EXPECT_EQ(Image().icc, s.icc);
    // The same file is loaded again, so the option alone accounts for the missing profile.
    util_.metaOff = 1;
    ASSERT_TRUE(Load(path));
    EXPECT_TRUE(Image().icc.empty());
}

TEST_F(TiffReaderTest, ReducedReadingFromTheBottomRows)
{
    TiffLayout s;
    s.width = 8;
    s.height = 8;
    const std::string path = PathOf("reduce.tif");
    WriteTiff(path, s);
    // The rows shown are 1, 3, 5 and 7; counting from the top would give 0, 2, 4 and 6.
    ASSERT_TRUE(Load(path, 4, 4));
    ASSERT_EQ(Image().width, 4);
    EXPECT_EQ(Image().srcHeight, 8);
    // Raster rows count from the bottom: destination row r from the bottom is source row 2r
    // from the bottom, i.e. picture row y shows source row 7 - 2 (3 - y).
    for (int y = 0; y < 4; ++y)
        EXPECT_EQ(PixelAt(Image(), 3, y), PatternColour(6, 7 - 2 * (3 - y))) << y;
}

TEST_F(TiffReaderTest, ExifBlockIsRebuiltFromTheDirectories)
{
    const std::string path = Write("exif.tif", HandMadeTiffWithExif());
    ASSERT_TRUE(Load(path));
    EXPECT_EQ(PixelAt(Image(), 0, 0), (Rgb {10, 20, 30}));
    EXPECT_TRUE(Image().exif.empty());

    util_.wantExif = 1;
    ASSERT_TRUE(Load(path));
    // A reference into the current picture, valid until the next load.
    const Bytes& e = Image().exif;
    ASSERT_GE(e.size(), 10u);
    EXPECT_EQ(Bytes(e.begin(), e.begin() + 8), (Bytes {'I', 'I', 42, 0, 8, 0, 0, 0}));
    // at() throws on an offset outside the block, so a wrong pointer fails the test instead of
    // reading stray memory.
    auto u16 = [&](size_t at) { return unsigned(e.at(at) | e.at(at + 1) << 8); };
    auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
    // The count at 8 is followed by 12-byte entries at 10, 22 and 34, then the next-directory link
    // at 46. Of the twelve source entries, those describing the pixel layout are left out.
    ASSERT_EQ(u16(8), 3u);  // make, model, Exif pointer
    EXPECT_EQ(u16(10), 271u);
    EXPECT_EQ(u16(22), 272u);
    EXPECT_EQ(u16(34), 34665u);
    EXPECT_EQ(u32(46), 0u);  // next directory
    // The value field is 8 bytes into an entry. Its offset counts from the start of the rebuilt
    // block, so it need not be the 158 of the source file.
    const size_t make = u32(10 + 8);
    ASSERT_LE(make + 6, e.size());
    EXPECT_EQ(std::string(e.begin() + ptrdiff_t(make), e.begin() + ptrdiff_t(make) + 5), "Maker");
    EXPECT_EQ(u32(22 + 8), 0x00434241u);  // short values stay in their entry
    // In the Exif directory the entries start 2 and 14 bytes in; the rational 1/250 lies outside
    // its entry and the ISO value inside.
    const size_t exifDir = u32(34 + 8);
    ASSERT_EQ(u16(exifDir), 2u);
    EXPECT_EQ(u16(exifDir + 2), 33434u);
    const size_t rational = u32(exifDir + 2 + 8);
    EXPECT_EQ(u32(rational), 1u);
    EXPECT_EQ(u32(rational + 4), 250u);
    EXPECT_EQ(u16(exifDir + 14), 34855u);
    EXPECT_EQ(u32(exifDir + 14 + 8), 400u);
}

TEST_F(TiffReaderTest, ExifBuilderSurvivesDamagedDirectories)
{
    util_.wantExif = 1;
    // Exif is optional, so each kind of damage must still leave the picture loadable. The first
    // changes the low byte of the pointer from 168 to 240, past the end of this 206-byte file.
    Bytes file = HandMadeTiffWithExif();
    // The Exif directory pointer leads outside the file, then to a count larger than the file.
    file[8 + 2 + 11 * 12 + 8] = 0xF0;
    EXPECT_TRUE(LoadBytes("bad-exif.tif", file));
    file = HandMadeTiffWithExif();
    // The entry count becomes 65535, which would need 786420 bytes of entries.
    file[168] = 0xFF;
    file[169] = 0xFF;
    EXPECT_TRUE(LoadBytes("bad-count.tif", file));
    // A value claiming to be far larger than the file keeps its old offset.
    file = HandMadeTiffWithExif();
    // This is the top byte of the count in entry 5, the make, raising it from 6 to 0x40000006.
    file[8 + 2 + 5 * 12 + 4 + 3] = 0x40;
    EXPECT_TRUE(LoadBytes("bad-value.tif", file));
}

TEST_F(TiffReaderTest, DamagedFilesFail)
{
    TiffLayout s;
    const std::string path = PathOf("good.tif");
    WriteTiff(path, s);
    const Bytes good = ReadAll(path);
    // Eight bytes are just the header, whose directory offset now leads past the end.
    EXPECT_FALSE(LoadBytes("cut.tif", Bytes(good.begin(), good.begin() + 8)));
    Bytes badMagic = good;
    badMagic[2] = 43;
    EXPECT_FALSE(LoadBytes("magic.tif", badMagic));
    Bytes badIfd = good;
    // Bytes 4 to 7 hold the directory offset; in a little-endian file this sends it at least
    // 0xFFFFFF bytes in, far beyond this small picture.
    badIfd[4] = 0xFF;
    badIfd[5] = 0xFF;
    badIfd[6] = 0xFF;
    EXPECT_FALSE(LoadBytes("ifd.tif", badIfd));
    // Strips cut away.
    Bytes hand = HandMadeTiffWithExif();
    // The cut falls right where the strip starts, so the main directory is whole but its pixels
    // are gone.
    hand.resize(164);
    EXPECT_FALSE(LoadBytes("nostrip.tif", hand));
}

}  // namespace
