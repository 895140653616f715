/*
 * Checks the loading of TGA pictures built in memory: pixel formats, colour maps, run-length
 * packets, row and column order, reduced reading and the refusal of damaged files. MakeTga puts
 * the parts of a TgaLayout behind an 18-byte header, and TrueColourRows supplies pixel rows in
 * either vertical order. The descriptor and the row order must be set to match, since MakeTga does
 * not compare them. PatternColour gives each position its own colour at these sizes, so a flipped
 * or shifted pixel shows up.
 */
#include "reader_test_support.h"

namespace {

using namespace reader_test;

struct TgaLayout {
    uint8_t imageType = 2;
    uint8_t mapType = 0;
    uint16_t mapFirst = 0;
    uint16_t mapLength = 0;
    uint8_t mapBits = 0;
    uint16_t width = 2;
    uint16_t height = 2;
    uint8_t pixelBits = 24;
    uint8_t descriptor = 0;
    std::string id;
    Bytes map;
    Bytes data;
};

// Numbers are little-endian, and the id, the map and the pixels follow the header in that order.
// The id length is a single byte, so an id longer than 255 characters would no longer match its
// stored length.
Bytes MakeTga(const TgaLayout& s)
{
    Bytes b;
    b.push_back(uint8_t(s.id.size()));
    b.push_back(s.mapType);
    b.push_back(s.imageType);
    PutLE(b, s.mapFirst, 2);
    PutLE(b, s.mapLength, 2);
    b.push_back(s.mapBits);
    PutLE(b, 0, 2);
    PutLE(b, 0, 2);
    PutLE(b, s.width, 2);
    PutLE(b, s.height, 2);
    b.push_back(s.pixelBits);
    b.push_back(s.descriptor);
    PutText(b, s.id);
    Append(b, s.map);
    Append(b, s.data);
    return b;
}

// Rows in file order (bottom-up unless the descriptor says top-down), pixels B, G, R.
Bytes TrueColourRows(int width, int height, bool topDown)
{
    Bytes b;
    for (int n = 0; n < height; ++n) {
        const int y = topDown ? n : height - 1 - n;
        for (int x = 0; x < width; ++x) {
            const Rgb c = PatternColour(x, y);
            Append(b, {c.b, c.g, c.r});
        }
    }
    return b;
}

class TgaReaderTest : public ReaderTest {};

TEST_F(TgaReaderTest, TrueColourBottomUpAndTopDown)
{
    for (bool topDown : {false, true}) {
        TgaLayout s;
        s.width = 4;
        s.height = 3;
        // A non-empty id puts 7 bytes between the header and the pixels, which the reader has to
        // skip.
        s.id = "id text";
        s.descriptor = topDown ? 0x20 : 0;
        s.data = TrueColourRows(4, 3, topDown);
        ASSERT_TRUE(LoadBytes("true.tga", MakeTga(s))) << topDown;
        for (int y = 0; y < 3; ++y) {
            for (int x = 0; x < 4; ++x)
                EXPECT_EQ(PixelAt(Image(), x, y), PatternColour(x, y)) << topDown << " " << x << "," << y;
        }
        EXPECT_EQ(Image().xRes, 72);
    }
}

TEST_F(TgaReaderTest, SixteenAndThirtyTwoBitPixels)
{
    TgaLayout s;
    s.width = 2;
    s.height = 1;
    s.pixelBits = 16;
    // Little-endian words 0x7C1F and 0x03E0, five bits a channel; a full 31 must widen to 255, not
    // 248.
    s.data = {0x1F, 0x7C, 0xE0, 0x03};  // red and blue (11111 00000 11111), green
    ASSERT_TRUE(LoadBytes("16.tga", MakeTga(s)));
    EXPECT_EQ(PixelAt(Image(), 0, 0), (Rgb {255, 0, 255}));
    EXPECT_EQ(PixelAt(Image(), 1, 0), (Rgb {0, 255, 0}));
    s.pixelBits = 32;
    s.data = {1, 2, 3, 0, 4, 5, 6, 0};
    ASSERT_TRUE(LoadBytes("32.tga", MakeTga(s)));
    EXPECT_EQ(PixelAt(Image(), 1, 0), (Rgb {6, 5, 4}));
    EXPECT_TRUE(Image().alpha.empty());
}

TEST_F(TgaReaderTest, ColourMappedLoadsAndGreyFails)
{
    TgaLayout s;
    s.imageType = 1;
    s.mapType = 1;
    // Index 1 names the first stored entry, so index 0 lies below the map and gives black.
    s.mapFirst = 1;
    s.mapLength = 2;
    s.mapBits = 24;
    s.map = {30, 20, 10, 60, 50, 40};  // entries 1 and 2
    s.width = 3;
    s.height = 1;
    s.pixelBits = 8;
    s.data = {1, 2, 0};
    ASSERT_TRUE(LoadBytes("mapped.tga", MakeTga(s)));
    EXPECT_EQ(PixelAt(Image(), 0, 0), (Rgb {10, 20, 30}));
    EXPECT_EQ(PixelAt(Image(), 1, 0), (Rgb {40, 50, 60}));
    EXPECT_EQ(PixelAt(Image(), 2, 0), (Rgb {0, 0, 0}));  // outside the map

    TgaLayout grey;
    grey.imageType = 3;
    grey.pixelBits = 8;
    // One byte for each of the 2 x 2 pixels, so the data is complete and the image type is the
    // reason to refuse.
    grey.data = {1, 2, 3, 4};
    EXPECT_FALSE(LoadBytes("grey.tga", MakeTga(grey)));
    grey.imageType = 11;
    EXPECT_FALSE(LoadBytes("grey-rle.tga", MakeTga(grey)));
}

TEST_F(TgaReaderTest, RunLengthPacketsMayCrossRows)
{
    TgaLayout s;
    s.imageType = 10;
    s.width = 3;
    s.height = 2;
    s.descriptor = 0x20;
    // A run of four (row 0 and the first pixel of row 1), then a raw packet of two.
    s.data = {0x83, 9, 8, 7, 0x01, 1, 2, 3, 4, 5, 6};
    // 0x83 has the run bit set and a count of 3 + 1; 0x01 lacks it and announces 1 + 1 raw pixels.
    // Four and two fill the 3 x 2 picture.
    ASSERT_TRUE(LoadBytes("rle.tga", MakeTga(s)));
    EXPECT_EQ(PixelAt(Image(), 2, 0), (Rgb {7, 8, 9}));
    EXPECT_EQ(PixelAt(Image(), 0, 1), (Rgb {7, 8, 9}));
    EXPECT_EQ(PixelAt(Image(), 2, 1), (Rgb {6, 5, 4}));
    // Eight bytes end after the first raw pixel, leaving five of the six pixels.
    s.data.resize(8);
    EXPECT_FALSE(LoadBytes("rle-cut.tga", MakeTga(s)));
}

TEST_F(TgaReaderTest, RightToLeftRowsAreMirrored)
{
    TgaLayout s;
    s.width = 2;
    s.height = 1;
    // Bit 0x10 makes the first stored pixel the rightmost, so x = 0 shows the second one.
    s.descriptor = 0x10;
    s.data = {1, 1, 1, 2, 2, 2};
    ASSERT_TRUE(LoadBytes("rtl.tga", MakeTga(s)));
    EXPECT_EQ(PixelAt(Image(), 0, 0), (Rgb {2, 2, 2}));
}

TEST_F(TgaReaderTest, ReducedReading)
{
    TgaLayout s;
    s.width = 8;
    s.height = 6;
    s.descriptor = 0x20;
    s.data = TrueColourRows(8, 6, true);
    ASSERT_TRUE(LoadBytes("reduce.tga", MakeTga(s), 4, 3));
    ASSERT_EQ(Image().width, 4);
    EXPECT_EQ(Image().srcHeight, 6);
    // 8 x 6 into 4 x 3 is a step of 2, so (3, 2) is source pixel (6, 4), taken as it is and not
    // blended with its neighbours.
    EXPECT_EQ(PixelAt(Image(), 3, 2), PatternColour(6, 4));
}

// A bottom-left file reduces to the same picture as the same picture stored top-left: the rows
// are chosen counted from the top.
TEST_F(TgaReaderTest, ReducedBottomUpFileMatchesTheTopDownOne)
{
    // 97 to 40 is a step of 2.425, not a whole number, so this also covers rows picked at uneven
    // distances.
    constexpr int kSide = 97;
    constexpr int kLimit = 40;
    std::vector<std::vector<Rgb>> reduced;
    for (bool topDown : {true, false}) {
        TgaLayout s;
        s.width = kSide;
        s.height = kSide;
        s.descriptor = topDown ? 0x20 : 0;
        s.data = TrueColourRows(kSide, kSide, topDown);
        ASSERT_TRUE(LoadBytes("reduce.tga", MakeTga(s), kLimit, kLimit)) << topDown;
        ASSERT_EQ(Image().width, kLimit);
        ASSERT_EQ(Image().height, kLimit);
        std::vector<Rgb> pixels;
        for (int y = 0; y < kLimit; ++y)
            for (int x = 0; x < kLimit; ++x)
                pixels.push_back(PixelAt(Image(), x, y));
        reduced.push_back(pixels);
    }
    // The loop runs top-down first, so reduced[0] is the top-down file and reduced[1] the
    // bottom-up one.
    EXPECT_EQ(reduced[0], reduced[1]);
    // The top row of the reduced picture is the file's top row.
    EXPECT_EQ(reduced[1][0], PatternColour(0, 0));
}

TEST_F(TgaReaderTest, DamagedFilesFail)
{
    TgaLayout base;
    // Exactly 2 x 2 x 3 bytes, as TGA rows have no padding; the first case drops a single byte.
    base.data = Bytes(12, 5);
    struct Case {
        const char* what;
        void (*change)(TgaLayout&);
    };
    const Case cases[] = {
        {"pixels missing", [](TgaLayout& s) { s.data.resize(11); }},
        {"no image", [](TgaLayout& s) { s.imageType = 0; }},
        {"8-bit true colour", [](TgaLayout& s) { s.pixelBits = 8; }},
        {"interleaved", [](TgaLayout& s) { s.descriptor = 0x40; }},
        {"width 0", [](TgaLayout& s) { s.width = 0; }},
        {"mapped without map", [](TgaLayout& s) { s.imageType = 1; s.pixelBits = 8; }},
        {"map cut", [](TgaLayout& s) { s.mapType = 1; s.mapLength = 200; s.mapBits = 24; }},
        {"huge encoded", [](TgaLayout& s) { s.imageType = 10; s.width = 60000; s.height = 60000; }},
    };
    // The "map cut" case declares 200 x 3 = 600 map bytes where 12 bytes follow the header: even a
    // true-colour picture must get past its map to reach the pixels.
    for (const Case& c : cases) {
        TgaLayout s = base;
        c.change(s);
        EXPECT_FALSE(LoadBytes("bad.tga", MakeTga(s))) << c.what;
    }
}

}  // namespace
