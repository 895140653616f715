/*
 * Checks the bitmap reader by building files byte by byte, loading them through the shared fixture
 * and comparing the pixels, resolution and alpha that come back. MakeBmp turns a BmpLayout into
 * file bytes without validating it, so a test describes a damaged file simply by changing a field.
 * LoadBytes or Load then leaves its result in Image(), which the next load in the same test
 * replaces, so expectations must directly follow their own load. Two tests take their input from
 * Qt's own writer instead, and several use the shared Bmp24 builder.
 */
#include "imgutil/image_loading.h"

#include "reader_test_support.h"

#include <QImage>

#include <climits>

namespace {

using namespace reader_test;

// Hand-made bitmap: file header, a header of `headerSize` bytes (12 = core), palette bytes and
// rows exactly as given.
struct BmpLayout {
    uint32_t headerSize = 40;
    // Signed, like the height, so that a test can ask for a negative size; MakeBmp writes the same
    // 32 bits.
    int32_t width = 2;
    // A negative height marks rows stored from the top down; a positive one means the bottom row
    // comes first.
    int32_t height = 2;
    uint16_t bits = 24;
    uint32_t compression = 0;
    int32_t pixelsPerMetre = 0;
    // With 8 bits per pixel, 0 stands for 256 entries, however few the palette below really holds.
    uint32_t coloursUsed = 0;
    Bytes palette;
    // The caller supplies the padding to a multiple of four bytes, and leaves bytes out to imitate
    // a cut file.
    Bytes rows;
    int64_t pixelOffset = -1;  // -1: right after the palette
};

// Lays out the 14-byte file header, the info header, the palette and the rows. Nothing is checked
// or corrected, because the rejection tests depend on impossible values reaching the file
// unchanged.
Bytes MakeBmp(const BmpLayout& s)
{
    Bytes info;
    PutLE(info, s.headerSize, 4);
    // The core header has 16-bit sizes and no fields for compression, resolution or colour count,
    // so those members of the layout have no effect here.
    if (s.headerSize == 12) {
        PutLE(info, uint16_t(s.width), 2);
        PutLE(info, uint16_t(s.height), 2);
        PutLE(info, 1, 2);
        PutLE(info, s.bits, 2);
    } else {
        PutLE(info, uint32_t(s.width), 4);
        PutLE(info, uint32_t(s.height), 4);
        PutLE(info, 1, 2);
        PutLE(info, s.bits, 2);
        PutLE(info, s.compression, 4);
        PutLE(info, s.rows.size(), 4);
        PutLE(info, uint32_t(s.pixelsPerMetre), 4);
        PutLE(info, uint32_t(s.pixelsPerMetre), 4);
        PutLE(info, s.coloursUsed, 4);
        PutLE(info, 0, 4);
        // The fields above come to 40 bytes. A header size of 108 gets 68 zero bytes after them,
        // while 20 cuts them short, so that the size written first still matches the bytes
        // present.
        info.resize(s.headerSize, 0);
    }
    // With a 40-byte header and no palette this gives 14 + 40 = 54. An explicit offset changes
    // just the number in the header; the rows stay where they are.
    const int64_t offset = s.pixelOffset >= 0 ? s.pixelOffset : int64_t(14 + info.size() + s.palette.size());
    Bytes b;
    PutText(b, "BM");
    PutLE(b, 14 + info.size() + s.palette.size() + s.rows.size(), 4);
    PutLE(b, 0, 4);
    PutLE(b, uint64_t(offset), 4);
    Append(b, info);
    Append(b, s.palette);
    Append(b, s.rows);
    return b;
}

// Entry i is the grey i + 1, so index 5 shows as 6 and entry 0 differs from black; a pixel
// therefore tells which entry it came from. Entry 255 wraps round to 0. Core headers need an entry
// size of 3, without the fourth byte.
Bytes GreyPalette(int entries, int entrySize = 4)
{
    Bytes p;
    for (int i = 0; i < entries; ++i) {
        p.insert(p.end(), 3, uint8_t(i + 1));
        if (entrySize == 4)
            p.push_back(0);
    }
    return p;
}

class BmpReaderTest : public ReaderTest {};

// At 37 pixels a 24-bit row takes 111 bytes and is padded to 112, so a reader that ignored the
// padding would shift the rows after the first.
TEST_F(BmpReaderTest, ReadsWhatQtWritesPixelForPixel)
{
    QImage picture(37, 23, QImage::Format_RGB888);
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            const Rgb c = PatternColour(x, y);
            picture.setPixelColor(x, y, QColor(c.r, c.g, c.b));
        }
    }
    picture.setDotsPerMeterX(3780);
    picture.setDotsPerMeterY(3780);
    const std::string path = PathOf("qt.bmp");
    ASSERT_TRUE(picture.save(QString::fromStdString(path), "BMP"));
    ASSERT_TRUE(Load(path));
    ASSERT_EQ(Image().width, 37);
    ASSERT_EQ(Image().height, 23);
    for (int y = 0; y < 23; ++y) {
        for (int x = 0; x < 37; ++x)
            ASSERT_EQ(PixelAt(Image(), x, y), PatternColour(x, y)) << x << "," << y;
    }
    EXPECT_EQ(Image().xRes, 96);  // 3780 pixels per metre
    EXPECT_EQ(Image().yRes, 96);
    EXPECT_TRUE(Image().alpha.empty());
}

TEST_F(BmpReaderTest, ReadsQtIndexedBitmaps)
{
    QImage picture(9, 4, QImage::Format_Indexed8);
    // More than 16 colours, so that Qt writes 8 bits per pixel rather than 4.
    QList<QRgb> table(20, qRgb(1, 2, 3));
    table[0] = qRgb(10, 20, 30);
    table[1] = qRgb(200, 100, 50);
    table[2] = qRgb(0, 255, 0);
    // The table must be set before the pixels, since QImage refuses an index that its table does
    // not hold.
    picture.setColorTable(table);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 9; ++x)
            picture.setPixel(x, y, uint((x + y) % 3));
    }
    const std::string path = PathOf("indexed.bmp");
    ASSERT_TRUE(picture.save(QString::fromStdString(path), "BMP"));
    ASSERT_TRUE(Load(path));
    EXPECT_EQ(PixelAt(Image(), 0, 0), (Rgb {10, 20, 30}));
    EXPECT_EQ(PixelAt(Image(), 1, 0), (Rgb {200, 100, 50}));
    EXPECT_EQ(PixelAt(Image(), 1, 1), (Rgb {0, 255, 0}));
}

// One colour function is stored in both row orders and must give the same picture; three different
// rows make a flipped result visible.
TEST_F(BmpReaderTest, TopDownRowsKeepTheirOrder)
{
    const auto colour = [](int, int y) { return y == 0 ? Rgb {255, 0, 0} : y == 1 ? Rgb {0, 255, 0} : Rgb {0, 0, 255}; };
    ASSERT_TRUE(LoadBytes("topdown.bmp", Bmp24(5, 3, colour, true)));
    ASSERT_EQ(Image().height, 3);
    EXPECT_EQ(PixelAt(Image(), 2, 0), (Rgb {255, 0, 0}));
    EXPECT_EQ(PixelAt(Image(), 2, 1), (Rgb {0, 255, 0}));
    EXPECT_EQ(PixelAt(Image(), 2, 2), (Rgb {0, 0, 255}));
    ASSERT_TRUE(LoadBytes("bottomup.bmp", Bmp24(5, 3, colour, false)));
    EXPECT_EQ(PixelAt(Image(), 2, 0), (Rgb {255, 0, 0}));
    EXPECT_EQ(PixelAt(Image(), 2, 2), (Rgb {0, 0, 255}));
}

TEST_F(BmpReaderTest, PaletteEntriesAndIndexesOutsideThePalette)
{
    // Colours used 0: a full 256-entry palette; index 200 is a real entry.
    BmpLayout full;
    full.bits = 8;
    full.width = 2;
    full.height = 1;
    full.palette = GreyPalette(256);
    // Two index bytes, then two bytes of padding.
    full.rows = {3, 200, 0, 0};
    ASSERT_TRUE(LoadBytes("full.bmp", MakeBmp(full)));
    EXPECT_EQ(PixelAt(Image(), 0, 0), (Rgb {4, 4, 4}));
    EXPECT_EQ(PixelAt(Image(), 1, 0), (Rgb {201, 201, 201}));

    // A 16-entry palette: index 200 shows entry 0.
    BmpLayout small = full;
    small.coloursUsed = 16;
    small.palette = GreyPalette(16);
    ASSERT_TRUE(LoadBytes("small.bmp", MakeBmp(small)));
    EXPECT_EQ(PixelAt(Image(), 1, 0), (Rgb {1, 1, 1}));
}

// The file is 14 + 40 + 8 + 4 = 66 bytes long, so 12 bytes follow offset 54. Index 1 finds its
// real entry, grey 2, while index 7 lies past what could be read and shows black.
TEST_F(BmpReaderTest, ShortPaletteLeavesMissingEntriesBlack)
{
    // 256 entries expected from offset 54, but the file ends 12 bytes later (the pixel row
    // itself lies inside that palette area): entries 3 and above were never read.
    BmpLayout layout;
    layout.bits = 8;
    layout.width = 3;
    layout.height = 1;
    layout.palette = GreyPalette(2);
    layout.rows = {1, 7, 0, 0};
    ASSERT_TRUE(LoadBytes("short.bmp", MakeBmp(layout)));
    EXPECT_EQ(PixelAt(Image(), 0, 0), (Rgb {2, 2, 2}));
    EXPECT_EQ(PixelAt(Image(), 1, 0), (Rgb {0, 0, 0}));
}

TEST_F(BmpReaderTest, ThirtyTwoBitPixelsLoadOpaque)
{
    BmpLayout layout;
    layout.bits = 32;
    layout.width = 2;
    layout.height = 1;
    // Bytes run blue, green, red and a fourth that is dropped: 0x80 and 0 there both give an
    // opaque pixel and no alpha plane.
    layout.rows = {10, 20, 30, 0x80, 40, 50, 60, 0};
    ASSERT_TRUE(LoadBytes("argb.bmp", MakeBmp(layout)));
    EXPECT_EQ(PixelAt(Image(), 0, 0), (Rgb {30, 20, 10}));
    EXPECT_EQ(PixelAt(Image(), 1, 0), (Rgb {60, 50, 40}));
    EXPECT_TRUE(Image().alpha.empty());
}

TEST_F(BmpReaderTest, LongerHeadersPutThePaletteAfterThem)
{
    BmpLayout layout;
    layout.headerSize = 108;
    layout.bits = 8;
    layout.width = 1;
    layout.height = 1;
    layout.coloursUsed = 2;
    layout.palette = {0, 0, 0, 0, 9, 8, 7, 0};  // palette at 14 + 108 = 122
    layout.rows = {1, 0, 0, 0};
    const Bytes file = MakeBmp(layout);
    // Confirms that the builder put entry 1 at byte 126, so a wrong colour below points to the
    // reader and not to the test file.
    ASSERT_EQ(file[122 + 4], 9);
    ASSERT_TRUE(LoadBytes("v4.bmp", file));
    EXPECT_EQ(PixelAt(Image(), 0, 0), (Rgb {7, 8, 9}));
}

// Stepping through this palette by four bytes would start index 5 at byte 20, inside entry 6, and
// give a mixed colour instead of grey 6. With no resolution field, the result falls back to 72.
TEST_F(BmpReaderTest, CoreHeaderUsesThreeBytePaletteEntriesAndNoResolution)
{
    BmpLayout layout;
    layout.headerSize = 12;
    layout.bits = 8;
    layout.width = 2;
    layout.height = 1;
    layout.palette = GreyPalette(256, 3);
    layout.rows = {5, 6, 0, 0};
    ASSERT_TRUE(LoadBytes("core.bmp", MakeBmp(layout)));
    EXPECT_EQ(PixelAt(Image(), 0, 0), (Rgb {6, 6, 6}));
    EXPECT_EQ(PixelAt(Image(), 1, 0), (Rgb {7, 7, 7}));
    EXPECT_EQ(Image().xRes, 72);
}

TEST_F(BmpReaderTest, UnreadableHeadersAreRejected)
{
    struct Case {
        const char* what;
        BmpLayout layout;
    };
    BmpLayout base;
    base.width = 2;
    base.height = 2;
    // Two rows of 6 bytes, padded to 8 each.
    base.rows = Bytes(16, 0x40);
    std::vector<Case> cases;
    // Each case starts from a fresh copy of the base layout, so changes do not build up from one
    // case to the next.
    auto with = [&](const char* what, auto change) {
        BmpLayout s = base;
        change(s);
        cases.push_back({what, s});
    };
    with("height 0", [](BmpLayout& s) { s.height = 0; });
    // INT_MIN has no positive counterpart in 32 bits, so it cannot simply be negated like other
    // top-down heights.
    with("smallest height", [](BmpLayout& s) { s.height = INT_MIN; });
    with("width 0", [](BmpLayout& s) { s.width = 0; });
    with("negative width", [](BmpLayout& s) { s.width = -2; });
    // A row would need about 8.6 billion bytes, more than 32 bits can count.
    with("row size overflows", [](BmpLayout& s) { s.width = INT_MAX; s.bits = 32; });
    with("too many pixels", [](BmpLayout& s) { s.width = 1 << 20; s.height = 1 << 20; });
    with("RLE", [](BmpLayout& s) { s.compression = 1; });
    with("bit fields", [](BmpLayout& s) { s.compression = 3; s.bits = 32; });
    with("16 bits", [](BmpLayout& s) { s.bits = 16; });
    with("4 bits", [](BmpLayout& s) { s.bits = 4; });
    with("header size 20", [](BmpLayout& s) { s.headerSize = 20; });
    // The whole file is just 70 bytes long.
    with("pixels beyond the file", [](BmpLayout& s) { s.pixelOffset = 5000; });
    for (const Case& c : cases)
        EXPECT_FALSE(LoadBytes("bad.bmp", MakeBmp(c.layout))) << c.what;

    Bytes cut = MakeBmp(base);
    // Ends inside the info header, after 26 of its 40 bytes.
    cut.resize(40);
    EXPECT_FALSE(LoadBytes("cut.bmp", cut));
    Bytes wrongSignature = MakeBmp(base);
    wrongSignature[0] = 'M';
    EXPECT_FALSE(LoadBytes("sig.bmp", wrongSignature));
}

TEST_F(BmpReaderTest, TruncatedPixelDataShowsBlackRows)
{
    const auto white = [](int, int) { return Rgb {255, 255, 255}; };
    Bytes file = Bmp24(4, 4, white);
    // Four 24-bit pixels take 12 bytes without padding. Rows are stored bottom first, so cutting
    // the end of the file removes the top of the picture.
    file.resize(file.size() - 2 * 12);  // the two top rows are missing
    ASSERT_TRUE(LoadBytes("cut.bmp", file));
    EXPECT_EQ(PixelAt(Image(), 0, 0), (Rgb {0, 0, 0}));
    EXPECT_EQ(PixelAt(Image(), 0, 3), (Rgb {255, 255, 255}));
}

TEST_F(BmpReaderTest, RowCutMidPixelKeepsTheBytesItHolds)
{
    // One row of four pixels cut inside its second pixel: the first pixel whole, the second with
    // the bytes the file holds, the rest what zero bytes show (black, or palette entry 0).
    struct Case {
        const char* name;
        uint16_t bits;
        Bytes palette;
        Bytes rows;
        std::vector<Rgb> expected;
    };
    // Palette bytes run blue, green, red, so this makes entry 0 red. Missing index bytes read as 0
    // then show red, which cannot be confused with black.
    Bytes redFirst = GreyPalette(256);
    redFirst[0] = 0;
    redFirst[1] = 0;
    redFirst[2] = 255;
    // In the 24-bit case the second pixel keeps blue 40 and green 50 and gets red 0; in the 32-bit
    // case it keeps just blue 5.
    const Case cases[] = {
        {"cut24.bmp", 24, {}, {10, 20, 30, 40, 50}, {{30, 20, 10}, {0, 50, 40}, {0, 0, 0}, {0, 0, 0}}},
        {"cut32.bmp", 32, {}, {1, 2, 3, 4, 5}, {{3, 2, 1}, {0, 0, 5}, {0, 0, 0}, {0, 0, 0}}},
        {"cut8.bmp", 8, redFirst, {7}, {{8, 8, 8}, {255, 0, 0}, {255, 0, 0}, {255, 0, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BmpLayout layout;
        layout.bits = c.bits;
        layout.width = 4;
        layout.height = 1;
        layout.palette = c.palette;
        layout.rows = c.rows;
        ASSERT_TRUE(LoadBytes(c.name, MakeBmp(layout)));
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(PixelAt(Image(), x, 0), c.expected[size_t(x)]) << "x " << x;
    }
}

TEST_F(BmpReaderTest, WideTruncatedFileKeepsItsBytesAndFillsTheRest)
{
    // A file that claims two long rows but holds only the start of the first, cut inside a pixel:
    // every pixel of the picture, full size and reduced, is what the row would show with the
    // missing bytes read as zero (black, or palette entry 0 at 8 bits).
    constexpr int32_t kWidth = 300001;
    struct Case {
        const char* name;
        uint16_t bits;
        bool topDown;
        int32_t maxW, maxH;
        // A remainder after whole pixels sets the cut: 4 * 1000 + 2 leaves pixel 1000 with its
        // blue and green bytes.
        size_t held;  // pixel bytes the file holds
    };
    const Case cases[] = {
        {"wide32.bmp", 32, true, 0, 0, 4 * 1000 + 2},
        {"wide32-up.bmp", 32, false, 0, 0, 4 * 1000 + 3},
        {"wide24.bmp", 24, true, 0, 0, 3 * 777 + 1},
        {"wide8.bmp", 8, true, 0, 0, 555},
        {"wide32-reduced.bmp", 32, true, 3000, 1, 4 * 500 + 1},
        {"wide8-reduced.bmp", 8, false, 3000, 1, 2000},
    };
    Bytes palette = GreyPalette(256);
    palette[0] = 0;
    palette[1] = 0;
    palette[2] = 255;  // entry 0 is red: what missing 8-bit pixels show
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BmpLayout layout;
        layout.bits = c.bits;
        layout.width = kWidth;
        layout.height = c.topDown ? -2 : 2;
        if (c.bits == 8)
            layout.palette = palette;
        // The step of 7 makes neighbouring bytes differ and repeats after 256 bytes, so a pixel
        // read from a nearby wrong offset shows up.
        for (size_t i = 0; i < c.held; ++i)
            layout.rows.push_back(uint8_t(i * 7 + 1));
        ASSERT_TRUE(LoadBytes(c.name, MakeBmp(layout), c.maxW, c.maxH));

        const size_t bytesPerPixel = c.bits / 8;
        // Rounds the row up to whole 32-bit units: 300001 pixels at 8 bits take 300004 bytes.
        const size_t rowSize = (size_t(kWidth) * c.bits + 31) / 32 * 4;
        const auto byteAt = [&](size_t offset) { return offset < c.held ? layout.rows[offset] : uint8_t(0); };
        // Works out the colour straight from the layout's bytes, independently of the reader. The
        // second file row starts beyond the held bytes, so it comes out entirely as zero bytes.
        const auto expected = [&](size_t fileRow, size_t column) {
            const size_t at = fileRow * rowSize + column * bytesPerPixel;
            if (c.bits == 8) {
                const uint8_t* entry = &palette[size_t(byteAt(at)) * 4];
                return Rgb {entry[2], entry[1], entry[0]};
            }
            return Rgb {byteAt(at + 2), byteAt(at + 1), byteAt(at)};
        };
        const int32_t width = Image().width;
        const int32_t height = Image().height;
        ASSERT_EQ(width, c.maxW > 0 ? c.maxW : kWidth);
        ASSERT_EQ(height, c.maxW > 0 ? 1 : 2);
        // Gives the source column behind each output column, so reduced pictures are compared with
        // the pixels the sampler picks.
        const std::vector<int32_t> columns = BrxImgUt::TDownSampler(kWidth, 2, c.maxW, c.maxH).Columns();
        int wrong = 0;
        for (int32_t y = 0; y < height; ++y) {
            // In a picture reduced to one row both orders lead to file row 0, the one that holds
            // data.
            const size_t fileRow = c.topDown ? size_t(y) : size_t(height - 1 - y);
            // Stops after five wrong pixels per case; a shifted row could otherwise report
            // hundreds of thousands of failures.
            for (int32_t x = 0; x < width && wrong < 5; ++x) {
                const Rgb want = expected(fileRow, size_t(columns[size_t(x)]));
                if (!(PixelAt(Image(), x, y) == want)) {
                    ADD_FAILURE() << "pixel " << x << "," << y << " is " << PixelAt(Image(), x, y)
                                  << ", expected " << want;
                    ++wrong;
                }
            }
        }
    }
}

// Pixels per metre times 0.0254 gives dots per inch: 3780 comes to 96.012 and 11811 to 299.9994,
// so the result must be rounded, as truncation would give 299. Zero and negative values fall back
// to 72.
TEST_F(BmpReaderTest, ResolutionFromPixelsPerMetre)
{
    const auto grey = [](int, int) { return Rgb {9, 9, 9}; };
    ASSERT_TRUE(LoadBytes("r96.bmp", Bmp24(1, 1, grey, false, 3780)));
    EXPECT_EQ(Image().xRes, 96);
    ASSERT_TRUE(LoadBytes("r300.bmp", Bmp24(1, 1, grey, false, 11811)));
    EXPECT_EQ(Image().yRes, 300);
    ASSERT_TRUE(LoadBytes("r0.bmp", Bmp24(1, 1, grey, false, 0)));
    EXPECT_EQ(Image().xRes, 72);
    ASSERT_TRUE(LoadBytes("rneg.bmp", Bmp24(1, 1, grey, false, -3780)));
    EXPECT_EQ(Image().xRes, 72);
}

}  // namespace
