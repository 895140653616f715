/*
 * Checks how the image loader decodes RAS pictures made by hand, and that it refuses damaged ones.
 * A test fills a RasLayout, MakeRas turns it into file bytes, and LoadBytes writes them to the
 * fixture's folder and loads them. Loads that must succeed are asserted before pixels are read, as
 * Image() dereferences the picture kept by the last load. Several tests change one layout between
 * loads, so later steps inherit the earlier fields.
 */
#include "reader_test_support.h"

namespace {

using namespace reader_test;

struct RasLayout {
    uint32_t width = 2;
    uint32_t height = 2;
    uint32_t depth = 24;
    uint32_t type = 1;
    uint32_t mapType = 0;
    Bytes map;
    Bytes data;
};

// The header is eight big-endian 32-bit words, 32 bytes in all. Both lengths come from the
// vectors, so shortening data also shortens the declared length; row padding is left to the
// caller.
Bytes MakeRas(const RasLayout& s)
{
    Bytes b;
    PutBE(b, 0x59A66A95, 4);
    PutBE(b, s.width, 4);
    PutBE(b, s.height, 4);
    PutBE(b, s.depth, 4);
    PutBE(b, s.data.size(), 4);
    PutBE(b, s.type, 4);
    PutBE(b, s.mapType, 4);
    PutBE(b, s.map.size(), 4);
    Append(b, s.map);
    Append(b, s.data);
    return b;
}

class RasReaderTest : public ReaderTest {};

TEST_F(RasReaderTest, TrueColourInBothByteOrdersWithRowPadding)
{
    RasLayout s;
    s.width = 3;
    s.height = 2;
    // Rows of 9 bytes padded to 10; pixels stored B, G, R.
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 3; ++x) {
            const Rgb c = PatternColour(x, y);
            Append(s.data, {c.b, c.g, c.r});
        }
        s.data.push_back(0);
    }
    ASSERT_TRUE(LoadBytes("bgr.ras", MakeRas(s)));
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(PixelAt(Image(), x, y), PatternColour(x, y));
    }
    s.type = 3;  // R, G, B
    ASSERT_TRUE(LoadBytes("rgb.ras", MakeRas(s)));
    // The bytes are unchanged, so red and blue trade places: PatternColour(2, 1) is (17, 16, 9)
    // and must now come back as (9, 16, 17).
    const Rgb c = PatternColour(2, 1);
    EXPECT_EQ(PixelAt(Image(), 2, 1), (Rgb {c.b, c.g, c.r}));
}

TEST_F(RasReaderTest, ThirtyTwoBitPixelsSkipTheirPadByte)
{
    RasLayout s;
    s.width = 1;
    s.height = 1;
    s.depth = 32;
    s.data = {0xEE, 30, 20, 10};
    ASSERT_TRUE(LoadBytes("x.ras", MakeRas(s)));
    EXPECT_EQ(PixelAt(Image(), 0, 0), (Rgb {10, 20, 30}));
}

TEST_F(RasReaderTest, ColourMapsAndGrey)
{
    RasLayout s;
    s.width = 3;
    s.height = 1;
    s.depth = 8;
    s.mapType = 1;
    s.map = {10, 11, 20, 21, 30, 31};  // two entries: reds, greens, blues
    // Three pixels and one pad byte to keep the row length even.
    s.data = {1, 0, 5, 0};
    ASSERT_TRUE(LoadBytes("mapped.ras", MakeRas(s)));
    EXPECT_EQ(PixelAt(Image(), 0, 0), (Rgb {11, 21, 31}));
    EXPECT_EQ(PixelAt(Image(), 1, 0), (Rgb {10, 20, 30}));
    EXPECT_EQ(PixelAt(Image(), 2, 0), (Rgb {0, 0, 0}));  // beyond the map

    s.mapType = 0;
    s.map.clear();
    ASSERT_TRUE(LoadBytes("grey.ras", MakeRas(s)));
    EXPECT_EQ(PixelAt(Image(), 2, 0), (Rgb {5, 0, 0}));  // one component: red only
}

TEST_F(RasReaderTest, OneBitPictures)
{
    RasLayout s;
    s.width = 3;
    s.height = 2;
    s.depth = 1;
    // Each row is one byte of bits, highest bit leftmost, plus a pad byte. A set bit gives 0 and a
    // clear one 255, in red alone.
    s.data = {0b10100000, 0, 0b01000000, 0};
    ASSERT_TRUE(LoadBytes("mono.ras", MakeRas(s)));
    EXPECT_EQ(PixelAt(Image(), 0, 0), (Rgb {0, 0, 0}));
    EXPECT_EQ(PixelAt(Image(), 1, 0), (Rgb {255, 0, 0}));
    EXPECT_EQ(PixelAt(Image(), 1, 1), (Rgb {0, 0, 0}));
}

TEST_F(RasReaderTest, RunLengthEncodedData)
{
    RasLayout s;
    s.width = 4;
    s.height = 2;
    s.depth = 8;
    // Row 0: a run of four 7s; row 1: a literal 0x80 (escaped), then 1, 2, 3.
    s.type = 2;
    s.data = {0x80, 3, 7, 0x80, 0, 1, 2, 3};
    ASSERT_TRUE(LoadBytes("rle.ras", MakeRas(s)));
    EXPECT_EQ(PixelAt(Image(), 3, 0), (Rgb {7, 0, 0}));
    EXPECT_EQ(PixelAt(Image(), 0, 1), (Rgb {0x80, 0, 0}));
    EXPECT_EQ(PixelAt(Image(), 3, 1), (Rgb {3, 0, 0}));
    // Five bytes hold just the run and the escaped 0x80, five of the eight pixels.
    s.data.resize(5);
    EXPECT_FALSE(LoadBytes("rle-cut.ras", MakeRas(s)));
}

TEST_F(RasReaderTest, AlsoReadUnderThePpmExtension)
{
    RasLayout s;
    s.width = 1;
    s.height = 1;
    s.data = {3, 2, 1, 0};
    ASSERT_TRUE(LoadBytes("sun.ppm", MakeRas(s)));
    EXPECT_EQ(PixelAt(Image(), 0, 0), (Rgb {1, 2, 3}));
}

TEST_F(RasReaderTest, DamagedFilesFail)
{
    RasLayout base;
    // Four pixels of 3 bytes; rows of 6 are already even and need no padding.
    base.data = Bytes(12, 9);
    struct Case {
        const char* what;
        void (*change)(RasLayout&);
    };
    const Case cases[] = {
        {"pixels missing", [](RasLayout& s) { s.data.resize(8); }},
        {"depth 16", [](RasLayout& s) { s.depth = 16; }},
        {"type 4", [](RasLayout& s) { s.type = 4; }},
        {"map type 3", [](RasLayout& s) { s.mapType = 3; }},
        {"width 0", [](RasLayout& s) { s.width = 0; }},
        {"huge", [](RasLayout& s) { s.width = 1u << 30; s.height = 1u << 30; }},
        {"huge encoded", [](RasLayout& s) { s.type = 2; s.width = 100000; s.height = 1000; }},
    };
    for (const Case& c : cases) {
        RasLayout s = base;
        c.change(s);
        EXPECT_FALSE(LoadBytes("bad.ras", MakeRas(s))) << c.what;
    }
    // The map length is the last header word, bytes 28 to 31, so a low byte of 0xFF makes it 255
    // with 12 bytes after the header.
    Bytes longMap = MakeRas(base);
    longMap[31] = 0xFF;  // map length beyond the file
    EXPECT_FALSE(LoadBytes("map.ras", longMap));
}

}  // namespace
