/*
 * Assembles Photoshop files byte by byte and checks how the reader decodes them. A test fills a
 * PsdLayout, using Planes for raw samples and Resource for metadata blocks; MakePsd serialises it
 * and LoadBytes hands it to the reader. Because MakePsd writes what it is given without checking,
 * the same helpers also yield inconsistent files for the failure tests. Several tests change one
 * layout and load it again, so fields and util_ flags set earlier still apply later on.
 */
#include "reader_test_support.h"

namespace {

using namespace reader_test;

// The defaults describe a 2 x 2 RGB picture with 8 bits and raw data. imageData must be set to
// match the other fields, here 3 x 2 x 2 = 12 bytes, as nothing derives it.
struct PsdLayout {
    uint16_t channels = 3;
    uint32_t width = 2;
    uint32_t height = 2;
    uint16_t depth = 8;
    uint16_t mode = 3;  // RGB
    Bytes colourData;
    Bytes resources;
    uint16_t compression = 0;
    Bytes imageData;  // after the compression field
};

// The fields before the colour data take 26 bytes, with height before width. Tests that patch or
// cut the finished file count on these offsets: the colour data length is at 26 and, with no
// colour data, the resource length at 30.
Bytes MakePsd(const PsdLayout& s)
{
    Bytes b;
    PutText(b, "8BPS");
    PutBE(b, 1, 2);
    b.insert(b.end(), 6, 0);
    PutBE(b, s.channels, 2);
    PutBE(b, s.height, 4);
    PutBE(b, s.width, 4);
    PutBE(b, s.depth, 2);
    PutBE(b, s.mode, 2);
    PutBE(b, s.colourData.size(), 4);
    Append(b, s.colourData);
    PutBE(b, s.resources.size(), 4);
    Append(b, s.resources);
    PutBE(b, 4, 4);  // a small layer section, skipped
    PutBE(b, 0, 4);
    PutBE(b, s.compression, 2);
    Append(b, s.imageData);
    return b;
}

// Builds one resource block. Name and data are each padded to an even size, but the stored size is
// the unpadded one. With an empty name the size field starts at offset 8 and the data at 12.
Bytes Resource(uint16_t id, const Bytes& data, const std::string& name = "")
{
    Bytes b;
    PutText(b, "8BIM");
    PutBE(b, id, 2);
    b.push_back(uint8_t(name.size()));
    PutText(b, name);
    // The length byte counts towards the padding: "res" takes 1 + 3 = 4 bytes and needs none, an
    // empty name takes 1 and gets one.
    if ((name.size() + 1) % 2)
        b.push_back(0);
    PutBE(b, data.size(), 4);
    Append(b, data);
    if (data.size() % 2)
        b.push_back(0);
    return b;
}

// A complete record is 16 bytes. Both resolutions are 16.16 fixed point, so 300 is passed as 300
// << 16.
Bytes ResolutionData(uint32_t xFixed, uint32_t yFixed)
{
    Bytes d;
    PutBE(d, xFixed, 4);
    PutBE(d, 2, 2);  // unit fields: centimetres, ignored
    PutBE(d, 2, 2);
    PutBE(d, yFixed, 4);
    PutBE(d, 2, 2);
    PutBE(d, 2, 2);
    return d;
}

// Raw planes: channel after channel, each row from the top; value(channel, x, y).
template <typename Fn>
Bytes Planes(int channels, int width, int height, Fn value, int depth = 8)
{
    Bytes b;
    for (int c = 0; c < channels; ++c) {
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x)
                PutBE(b, value(c, x, y), depth / 8);
        }
    }
    return b;
}

class PsdReaderTest : public ReaderTest {};

TEST_F(PsdReaderTest, RgbChannelsWithResolutionFromFixedPoint)
{
    PsdLayout s;
    s.width = 3;
    s.height = 2;
    // The vertical value is 150.5, and 150 is expected below, so the fraction is dropped. The name
    // "res" also makes the reader step over a name that is not empty.
    s.resources = Resource(1005, ResolutionData(300u << 16, (150u << 16) | 0x8000), "res");
    s.imageData = Planes(3, 3, 2, [](int c, int x, int y) {
        const Rgb p = PatternColour(x, y);
        return c == 0 ? p.r : c == 1 ? p.g : p.b;
    });
    ASSERT_TRUE(LoadBytes("rgb.psd", MakePsd(s)));
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(PixelAt(Image(), x, y), PatternColour(x, y));
    }
    EXPECT_EQ(Image().xRes, 300);
    EXPECT_EQ(Image().yRes, 150);
    EXPECT_TRUE(Image().alpha.empty());
}

TEST_F(PsdReaderTest, SixteenBitSamplesRoundToEightBits)
{
    PsdLayout s;
    s.width = 4;
    s.height = 1;
    s.depth = 16;
    // Division by 257 with rounding: 128 gives 0.498, so 0, 129 gives 0.502, so 1, and 0x8000
    // gives 127.5, so 128. The values around one half tell rounding from dropping the low byte,
    // which would turn 129 into 0.
    const uint32_t samples[4] = {65535, 128, 129, 0x8000};
    s.imageData = Planes(3, 4, 1, [&](int, int x, int) { return samples[x]; }, 16);
    ASSERT_TRUE(LoadBytes("deep.psd", MakePsd(s)));
    EXPECT_EQ(PixelAt(Image(), 0, 0), (Rgb {255, 255, 255}));
    EXPECT_EQ(PixelAt(Image(), 1, 0), (Rgb {0, 0, 0}));
    EXPECT_EQ(PixelAt(Image(), 2, 0), (Rgb {1, 1, 1}));
    EXPECT_EQ(PixelAt(Image(), 3, 0), (Rgb {128, 128, 128}));
}

TEST_F(PsdReaderTest, FourthChannelIsAlphaAndFurtherChannelsAreIgnored)
{
    for (uint16_t channels : {4, 5}) {
        PsdLayout s;
        s.channels = channels;
        s.width = 2;
        s.height = 2;
        // Alpha differs at each pixel (1, 11, 21, 31), so a wrong row or column order shows. The
        // 99 of a fifth channel must not turn up anywhere.
        s.imageData = Planes(channels, 2, 2, [](int c, int x, int y) { return c == 3 ? 10 * (x + 2 * y) + 1 : c == 4 ? 99 : 50; });
        ASSERT_TRUE(LoadBytes("alpha.psd", MakePsd(s))) << channels;
        ASSERT_EQ(Image().alpha.size(), 4u);
        EXPECT_EQ(AlphaAt(Image(), 0, 0), 1);
        EXPECT_EQ(AlphaAt(Image(), 1, 0), 11);
        EXPECT_EQ(AlphaAt(Image(), 0, 1), 21);
        EXPECT_EQ(AlphaAt(Image(), 1, 1), 31);
        EXPECT_EQ(PixelAt(Image(), 1, 1), (Rgb {50, 50, 50}));
    }
}

TEST_F(PsdReaderTest, IndexedColoursAndIndexesBeyondTheTable)
{
    PsdLayout s;
    s.mode = 2;
    s.channels = 1;
    s.width = 2;
    s.height = 1;
    // The table holds all reds, then all greens, then all blues. With 16 entries, index 5 reads
    // bytes 5, 21 and 37, giving 5, 105 and 205.
    for (int plane = 0; plane < 3; ++plane) {
        for (int i = 0; i < 16; ++i)
            s.colourData.push_back(uint8_t(plane * 100 + i));
    }
    // Index 20 lies beyond the 16 entries and must come out black.
    s.imageData = {5, 20};
    ASSERT_TRUE(LoadBytes("indexed.psd", MakePsd(s)));
    EXPECT_EQ(PixelAt(Image(), 0, 0), (Rgb {5, 105, 205}));
    EXPECT_EQ(PixelAt(Image(), 1, 0), (Rgb {0, 0, 0}));

    // 770 bytes cannot be split into three equal planes and exceed the 768 of a full 256-entry
    // table.
    s.colourData.resize(770, 0);
    EXPECT_FALSE(LoadBytes("bad-table.psd", MakePsd(s)));
}

TEST_F(PsdReaderTest, CmykInksBecomeTheirComplementaryColours)
{
    PsdLayout s;
    s.mode = 4;
    s.channels = 4;
    s.width = 2;
    s.height = 1;
    // Stored values: 255 = no ink. Pixel 0: magenta ink only. Pixel 1: full black ink.
    const uint8_t planes[4][2] = {{255, 255}, {0, 255}, {255, 255}, {255, 0}};
    s.imageData = Planes(4, 2, 1, [&](int c, int x, int) { return planes[c][x]; });
    ASSERT_TRUE(LoadBytes("cmyk.psd", MakePsd(s)));
    // 254 instead of 255 fits a product of ink and black scaled by 256: 255 x 255 / 256 = 254.0.
    // Black ink stored as 0 makes all three products 0.
    EXPECT_EQ(PixelAt(Image(), 0, 0), (Rgb {254, 0, 254}));
    EXPECT_EQ(PixelAt(Image(), 1, 0), (Rgb {0, 0, 0}));
    EXPECT_TRUE(Image().alpha.empty());
}

TEST_F(PsdReaderTest, GreyWithAlphaAndDuotone)
{
    PsdLayout s;
    s.mode = 1;
    s.channels = 2;
    s.width = 2;
    s.height = 1;
    // Two planes of two samples: the greys 7 and 200, then the alphas 128 and 255.
    s.imageData = {7, 200, 128, 255};
    ASSERT_TRUE(LoadBytes("grey.psd", MakePsd(s)));
    EXPECT_EQ(PixelAt(Image(), 0, 0), (Rgb {7, 7, 7}));
    EXPECT_EQ(PixelAt(Image(), 1, 0), (Rgb {200, 200, 200}));
    EXPECT_EQ(AlphaAt(Image(), 0, 0), 128);

    // The pixel bytes stay the same, but in this mode the second channel must not become alpha,
    // and the 20 bytes of colour data have to be stepped over to find the pixels.
    s.mode = 8;
    s.channels = 2;
    s.colourData = Bytes(20, 1);  // duotone data, skipped
    ASSERT_TRUE(LoadBytes("duotone.psd", MakePsd(s)));
    EXPECT_EQ(PixelAt(Image(), 1, 0), (Rgb {200, 200, 200}));
    EXPECT_TRUE(Image().alpha.empty());
}

TEST_F(PsdReaderTest, PackBitsRowsAndADamagedRow)
{
    PsdLayout s;
    s.width = 4;
    s.height = 2;
    s.compression = 1;
    // Two bytes for each row of each channel, 12 in all, so the packed data starts at index 12.
    // Leaving them zero shows that the rows are found by decoding alone.
    s.imageData.assign(2 * 3 * 2, 0);  // row-length table, not used
    for (int c = 0; c < 3; ++c) {
        // Row 0: a run of four; row 1: a literal of four.
        const Bytes run = {uint8_t(257 - 4), uint8_t(10 + c)};
        const Bytes literal = {3, 1, 2, 3, 4};
        Append(s.imageData, run);
        Append(s.imageData, literal);
    }
    ASSERT_TRUE(LoadBytes("packbits.psd", MakePsd(s)));
    EXPECT_EQ(PixelAt(Image(), 3, 0), (Rgb {10, 11, 12}));
    EXPECT_EQ(PixelAt(Image(), 2, 1), (Rgb {3, 3, 3}));

    // A run running past the row's end damages that row only; the picture still loads.
    PsdLayout damaged = s;
    // Index 12 is the header of the very first run, which now claims nine pixels in a row of four.
    damaged.imageData[12] = uint8_t(257 - 9);
    EXPECT_TRUE(LoadBytes("damaged.psd", MakePsd(damaged)));
    // The file ending inside the data leaves rows unfinished, not unread memory.
    PsdLayout cut = s;
    // 16 bytes keep the table, the first run and the start of the literal row: its header and one
    // of four values.
    cut.imageData.resize(16);
    EXPECT_TRUE(LoadBytes("cut.psd", MakePsd(cut)));
}

TEST_F(PsdReaderTest, ResourcesAreCheckedBeforeUse)
{
    PsdLayout s;
    s.width = 1;
    s.height = 1;
    s.imageData = {1, 2, 3};
    // A short resolution record is ignored; an ICC profile is kept with its padded size.
    s.resources = Resource(1005, Bytes(12, 0x7F));
    Append(s.resources, Resource(1039, {1, 2, 3}));
    ASSERT_TRUE(LoadBytes("short-res.psd", MakePsd(s)));
    EXPECT_EQ(Image().xRes, 72);
    EXPECT_EQ(Image().icc, (Bytes {1, 2, 3, 0}));

    // A block whose size runs past the section, and names or sizes cut by the section's end.
    Bytes overrun = Resource(1039, Bytes(8, 5));
    overrun[8] = 0x7F;  // size high byte
    // The cuts fall inside the id (5), between the name length and its padding (7) and inside the
    // size field (9). The uncut block instead claims 0x7F000008 bytes. In each case the picture
    // still loads, without a profile.
    for (size_t cutAt : {size_t(5), size_t(7), size_t(9), overrun.size()}) {
        s.resources.assign(overrun.begin(), overrun.begin() + ptrdiff_t(cutAt));
        ASSERT_TRUE(LoadBytes("overrun.psd", MakePsd(s))) << cutAt;
        EXPECT_TRUE(Image().icc.empty());
    }

    // Metadata switched off: no profile.
    s.resources = Resource(1039, {1, 2});
    util_.metaOff = 1;
    ASSERT_TRUE(LoadBytes("meta-off.psd", MakePsd(s)));
    EXPECT_TRUE(Image().icc.empty());
    // The flag would otherwise stay on and suppress the blocks requested further down.
    util_.metaOff = 0;

    // Other kinds only when asked for.
    s.resources = Resource(1028, {9});
    Append(s.resources, Resource(1058, {8, 8}));
    Append(s.resources, Resource(1060, {7, 7}));
    ASSERT_TRUE(LoadBytes("plain.psd", MakePsd(s)));
    EXPECT_TRUE(Image().iptc.empty());
    util_.wantIptc = util_.wantExif = util_.wantXmp = 1;
    ASSERT_TRUE(LoadBytes("wanted.psd", MakePsd(s)));
    // One byte of data comes back as two, since the padding is kept here as well.
    EXPECT_EQ(Image().iptc, (Bytes {9, 0}));
    EXPECT_EQ(Image().exif, (Bytes {8, 8}));
    EXPECT_EQ(Image().xmp, (Bytes {7, 7}));
}

TEST_F(PsdReaderTest, HeaderOnlyStopsAfterTheResources)
{
    PsdLayout s;
    s.width = 2;
    s.height = 2;
    s.resources = Resource(1039, {4, 4});
    ASSERT_TRUE(Load(Write("header.psd", MakePsd(s)), 0, 0, true));
    // The image is 1 wide although the file says 2, yet the profile from the resource section is
    // already there.
    EXPECT_EQ(Image().width, 1);
    EXPECT_EQ(Image().icc, (Bytes {4, 4}));
}

TEST_F(PsdReaderTest, ReducedReadingTakesEachChannelFromTheSameRows)
{
    PsdLayout s;
    s.width = 8;
    s.height = 8;
    s.imageData = Planes(3, 8, 8, [](int c, int x, int y) { return c == 0 ? x * 10 : c == 1 ? y * 10 : 0; });
    ASSERT_TRUE(LoadBytes("reduce.psd", MakePsd(s), 4, 4));
    ASSERT_EQ(Image().width, 4);
    EXPECT_EQ(Image().srcWidth, 8);
    // The step is 2, so output (3, 2) comes from source (6, 4). Red encodes the column and green
    // the row, so a channel read from other rows would change the green value.
    EXPECT_EQ(PixelAt(Image(), 3, 2), (Rgb {60, 40, 0}));
    s.compression = 1;
    s.imageData.assign(3 * 8 * 2, 0);
    for (int c = 0; c < 3; ++c) {
        for (int y = 0; y < 8; ++y) {
            // A literal header for eight bytes. Skipped rows still have to be decoded, as their
            // packed length is known in no other way: the table is all zeros.
            s.imageData.push_back(7);
            for (int x = 0; x < 8; ++x)
                s.imageData.push_back(uint8_t(c == 0 ? x * 10 : c == 1 ? y * 10 : 0));
        }
    }
    ASSERT_TRUE(LoadBytes("reduce-rle.psd", MakePsd(s), 4, 4));
    EXPECT_EQ(PixelAt(Image(), 3, 2), (Rgb {60, 40, 0}));
}

TEST_F(PsdReaderTest, UnsupportedOrDamagedHeadersAreRejected)
{
    PsdLayout base;
    // 12 bytes fit the default layout exactly, so a rejection comes from the change made by the
    // case and not from missing pixels.
    base.imageData = Bytes(12, 1);
    struct Case {
        const char* what;
        void (*change)(PsdLayout&);
    };
    const Case cases[] = {
        {"multichannel", [](PsdLayout& s) { s.mode = 7; }},
        {"Lab", [](PsdLayout& s) { s.mode = 9; }},
        {"bitmap", [](PsdLayout& s) { s.mode = 0; }},
        {"32 bits", [](PsdLayout& s) { s.depth = 32; }},
        {"no channels", [](PsdLayout& s) { s.channels = 0; }},
        {"25 channels", [](PsdLayout& s) { s.channels = 25; }},
        {"RGB with 2 channels", [](PsdLayout& s) { s.channels = 2; }},
        {"CMYK with 3 channels", [](PsdLayout& s) { s.mode = 4; }},
        {"width 0", [](PsdLayout& s) { s.width = 0; }},
        {"huge", [](PsdLayout& s) { s.width = 300000; s.height = 300000; }},
        {"compression 2", [](PsdLayout& s) { s.compression = 2; }},
        {"indexed without table", [](PsdLayout& s) { s.mode = 2; s.channels = 1; }},
    };
    for (const Case& c : cases) {
        // A fresh copy for each case keeps the changes from adding up.
        PsdLayout s = base;
        c.change(s);
        EXPECT_FALSE(LoadBytes("bad.psd", MakePsd(s))) << c.what;
    }
    Bytes file = MakePsd(base);
    // 26 bytes of header fields plus the 4-byte colour data length; the file ends where the
    // resource length should start.
    file.resize(30);
    EXPECT_FALSE(LoadBytes("cut.psd", file));
    // A resource section longer than the file.
    file = MakePsd(base);
    // Sets the two low bytes of the resource length, which then claims 65535 bytes.
    file[26 + 4 + 3] = 0xFF;
    file[26 + 4 + 2] = 0xFF;
    EXPECT_FALSE(LoadBytes("long-res.psd", file));
}

}  // namespace
