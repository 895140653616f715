/*
 * Checks the reader on PBM, PGM and PPM files, raw and plain, that Pnm joins in memory from a text
 * header and optional binary samples. LoadBytes receives a file name and those bytes, and the
 * decoded Image() is compared with values worked out by hand. Grey and bitmap files are expected
 * to fill the red channel alone, which is why their expected colours look red.
 */
#include "reader_test_support.h"

namespace {

using namespace reader_test;

// The header must end with the single whitespace character that separates it from raw samples.
// Plain files carry their numbers in the header string and pass no data.
Bytes Pnm(const std::string& header, const Bytes& data = {})
{
    Bytes b(header.begin(), header.end());
    Append(b, data);
    return b;
}

class PpmReaderTest : public ReaderTest {};

TEST_F(PpmReaderTest, RawColourPixels)
{
    Bytes data;
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 4; ++x) {
            const Rgb c = PatternColour(x, y);
            Append(data, {c.r, c.g, c.b});
        }
    }
    ASSERT_TRUE(LoadBytes("raw.ppm", Pnm("P6\n# made by hand\n4 3\n255\n", data)));
    ASSERT_EQ(Image().width, 4);
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(PixelAt(Image(), x, y), PatternColour(x, y));
    }
    EXPECT_EQ(Image().xRes, 72);
}

TEST_F(PpmReaderTest, SixteenBitSamplesAreScaledNotCut)
{
    Bytes data;
    // Samples scale by 255 / 65535 with rounding. 0x00FF gives 0.99, so 1, and 0xFF00 gives
    // 254.01, so 254; keeping just the high byte would give 0 and 255.
    for (unsigned v : {65535u, 0x8080u, 0x0101u, 0x00FFu, 0u, 0xFF00u})
        PutBE(data, v, 2);
    ASSERT_TRUE(LoadBytes("deep.ppm", Pnm("P6 2 1 65535\n", data)));
    EXPECT_EQ(PixelAt(Image(), 0, 0), (Rgb {255, 128, 1}));
    EXPECT_EQ(PixelAt(Image(), 1, 0), (Rgb {1, 0, 254}));
    // A maximum below 255 is scaled up as well.
    ASSERT_TRUE(LoadBytes("small.ppm", Pnm("P3\n1 1\n15\n15 0 5\n")));
    // 5 x 255 / 15 = 85.
    EXPECT_EQ(PixelAt(Image(), 0, 0), (Rgb {255, 0, 85}));
}

TEST_F(PpmReaderTest, GreyFilesFillRedOnly)
{
    ASSERT_TRUE(LoadBytes("grey.ppm", Pnm("P5\n3 1\n255\n", {0, 100, 255})));
    EXPECT_EQ(PixelAt(Image(), 1, 0), (Rgb {100, 0, 0}));
    EXPECT_EQ(PixelAt(Image(), 2, 0), (Rgb {255, 0, 0}));
    ASSERT_TRUE(LoadBytes("plain.ppm", Pnm("P2\n# comment\n2 1 # more\n100\n50 100\n")));
    // 50 x 255 / 100 = 127.5, which rounds up to 128.
    EXPECT_EQ(PixelAt(Image(), 0, 0), (Rgb {128, 0, 0}));
}

TEST_F(PpmReaderTest, BitmapsShowSetBitsBlack)
{
    // Ten pixels take two bytes, high bit first, so pixel 9 is the second highest bit of the
    // second byte.
    ASSERT_TRUE(LoadBytes("bits.ppm", Pnm("P4\n10 1\n", {0b10100000, 0b01000000})));
    EXPECT_EQ(PixelAt(Image(), 0, 0), (Rgb {0, 0, 0}));
    EXPECT_EQ(PixelAt(Image(), 1, 0), (Rgb {255, 0, 0}));
    EXPECT_EQ(PixelAt(Image(), 9, 0), (Rgb {0, 0, 0}));
    // Plain bitmap digits may stand together or apart; both forms must yield one pixel per digit.
    ASSERT_TRUE(LoadBytes("plainbits.ppm", Pnm("P1\n3 2\n101\n0 1 0\n")));
    EXPECT_EQ(PixelAt(Image(), 1, 0), (Rgb {255, 0, 0}));
    EXPECT_EQ(PixelAt(Image(), 1, 1), (Rgb {0, 0, 0}));
}

TEST_F(PpmReaderTest, AnyOfTheRecognisedExtensionsReadsIt)
{
    const Bytes file = Pnm("P6 1 1 255\n", {1, 2, 3});
    EXPECT_TRUE(LoadBytes("a.ras", file));
    EXPECT_TRUE(LoadBytes("a.jpc", file));
    // The same valid bytes fail under this name, so the extension decides here and not the
    // content.
    EXPECT_FALSE(LoadBytes("a.jp2", file));
}

TEST_F(PpmReaderTest, ReducedReading)
{
    Bytes data;
    for (int y = 0; y < 6; ++y) {
        for (int x = 0; x < 8; ++x)
            Append(data, {uint8_t(x * 10), uint8_t(y * 10), 0});
    }
    ASSERT_TRUE(LoadBytes("reduce.ppm", Pnm("P6 8 6 255\n", data), 4, 3));
    ASSERT_EQ(Image().width, 4);
    ASSERT_EQ(Image().height, 3);
    EXPECT_EQ(Image().srcWidth, 8);
    // The step is 2 both ways, so output (3, 2) comes from source (6, 4): red 60, green 40.
    EXPECT_EQ(PixelAt(Image(), 3, 2), (Rgb {60, 40, 0}));
}

TEST_F(PpmReaderTest, DamagedFilesFail)
{
    const char* headers[] = {
        "P6\n2 2\n255\n",        // pixels missing
        "P6\n0 2\n255\n",        // no width
        "P6\n2 2\n0\n",          // maximum 0
        "P6\n2 2\n70000\n",      // maximum beyond 16 bits
        "P6\n99999999999 2\n255\n",
        "P6\n100000 100000\n255\n",
        "P6\n2 x\n255\n",
        "P7\n2 2\n255\n",
        "P3\n2 1\n255\n1 2 3 4 5\n",  // plain file ending early
        "P3\n1 1\n255\n1 2 -3\n",
    };
    // The three extra bytes are too few for a raw 2 x 2 picture, which needs 12. For plain files
    // they are no digits, so they cannot supply the missing sixth sample.
    for (const char* header : headers)
        EXPECT_FALSE(LoadBytes("bad.ppm", Pnm(header, {1, 2, 3}))) << header;
}

}  // namespace
