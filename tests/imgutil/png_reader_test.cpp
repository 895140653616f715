/*
 * Builds PNG files with known contents and checks what the reader under test makes of them. A test
 * fills a PngLayout, WritePng encodes it to disk with libpng, and Load decodes it into Image(),
 * which is then compared with PatternColour or hand-worked values. Two tests let Qt write the file
 * instead, so the reader also meets an encoder set up differently. The option flags in util_ carry
 * over from one Load to the next within a test, so they must be set before the Load they are meant
 * to affect. The last test edits finished file bytes to provoke errors.
 */
#include "reader_test_support.h"

#include <QColorSpace>
#include <QImage>

#include <png.h>

namespace {

using namespace reader_test;

using Text = std::pair<std::string, std::string>;

// Describes one picture for WritePng. The default is a 6 x 5 RGB pattern without optional chunks,
// since an empty vector means its chunk is left out. Changing colourType means replacing samples
// too: it must return at least as many values as the type has channels, each fitting into depth
// bits.
struct PngLayout {
    int width = 6;
    int height = 5;
    int colourType = PNG_COLOR_TYPE_RGB;
    int depth = 8;
    bool interlaced = false;
    std::vector<Rgb> palette;
    Bytes transparency;  // tRNS: alpha per palette entry
    Bytes icc;
    Bytes exif;
    std::vector<Text> texts;     // before the pixel data
    std::vector<Text> endTexts;  // after it
    // Samples of pixel (x, y), as many as the colour type has.
    std::function<std::vector<unsigned>(int, int)> samples = [](int x, int y) {
        const Rgb c = PatternColour(x, y);
        return std::vector<unsigned> {c.r, c.g, c.b};
    };
};

// The const_casts are needed because png_text holds plain char pointers. libpng copies the strings
// inside png_set_text, so entries and texts need to live only until that call returns.
void SetTexts(png_structp png, png_infop info, const std::vector<Text>& texts)
{
    std::vector<png_text> entries(texts.size());
    for (size_t i = 0; i < texts.size(); ++i) {
        entries[i].compression = PNG_TEXT_COMPRESSION_NONE;
        entries[i].key = const_cast<char*>(texts[i].first.c_str());
        entries[i].text = const_cast<char*>(texts[i].second.c_str());
    }
    if (!entries.empty())
        png_set_text(png, info, entries.data(), int(entries.size()));
}

// Written with libpng's own encoder.
void WritePng(const std::string& path, const PngLayout& s)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    // A fatal assertion only leaves WritePng, and the calling test goes on; its own ASSERT_TRUE on
    // Load is what then stops it.
    ASSERT_NE(file, nullptr);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // A second info struct keeps the late texts apart: png_write_info sees only those attached to
    // info, png_write_end only those attached to endInfo.
    png_infop endInfo = png_create_info_struct(png);
    png_init_io(png, file);
    png_set_IHDR(png, info, png_uint_32(s.width), png_uint_32(s.height), s.depth, s.colourType,
                 s.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_color> palette;
    for (const Rgb& c : s.palette)
        palette.push_back({c.r, c.g, c.b});
    if (!palette.empty())
        png_set_PLTE(png, info, palette.data(), int(palette.size()));
    if (!s.transparency.empty())
        png_set_tRNS(png, info, s.transparency.data(), int(s.transparency.size()), nullptr);
    if (!s.icc.empty())
        png_set_iCCP(png, info, "test", PNG_COMPRESSION_TYPE_BASE, s.icc.data(), png_uint_32(s.icc.size()));
    if (!s.exif.empty())
        png_set_eXIf_1(png, info, png_uint_32(s.exif.size()), const_cast<png_bytep>(s.exif.data()));
    SetTexts(png, info, s.texts);
    // Everything that belongs before the pixel data must be attached to info by now, because this
    // call writes those chunks out.
    png_write_info(png, info);
    // 1 for grey and palette pictures, 3 for RGB and 4 for RGB with alpha. This is how many
    // samples are taken from each pixel.
    const int channels = png_get_channels(png, info);
    std::vector<Bytes> rows(size_t(s.height));
    for (int y = 0; y < s.height; ++y) {
        Bytes& row = rows[size_t(y)];
        unsigned bits = 0;
        int used = 0;
        for (int x = 0; x < s.width; ++x) {
            const std::vector<unsigned> v = s.samples(x, y);
            for (int k = 0; k < channels; ++k) {
                // Whole-byte samples go out high byte first, the order PNG prescribes for 16 bits.
                if (s.depth >= 8) {
                    PutBE(row, v[size_t(k)], s.depth / 8);
                    continue;
                }
                // Smaller samples are packed from the high bits down. Depths 1, 2 and 4 all divide
                // 8, so used hits 8 exactly and no sample straddles two bytes. With depth 4, the
                // samples 0, 1, 2 give the byte 0x01 and leave 2 pending.
                bits = (bits << s.depth) | v[size_t(k)];
                used += s.depth;
                if (used == 8) {
                    row.push_back(uint8_t(bits));
                    bits = 0;
                    used = 0;
                }
            }
        }
        // Each row starts on a fresh byte, so a partly filled last byte is moved up to the high
        // bits: the pending 2 becomes 0x20, and six 1-bit ones become 0xFC.
        if (used > 0)
            row.push_back(uint8_t(bits << (8 - used)));
    }
    // Pointers are collected only once all rows are complete, since a growing row may move its
    // storage. png_write_image needs the whole picture at once because for Adam7 it walks over the
    // rows several times.
    std::vector<png_bytep> pointers;
    for (Bytes& row : rows)
        pointers.push_back(row.data());
    png_write_image(png, pointers.data());
    SetTexts(png, endInfo, s.endTexts);
    png_write_end(png, endInfo);
    png_destroy_info_struct(png, &endInfo);
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
}

// A real profile, as Qt makes one, so that libpng's checks accept it.
Bytes SrgbProfile()
{
    const QByteArray icc = QColorSpace(QColorSpace::SRgb).iccProfile();
    return Bytes(icc.begin(), icc.end());
}

std::string Hex(const Bytes& bytes)
{
    std::string out;
    for (uint8_t b : bytes) {
        out.push_back("0123456789abcdef"[b >> 4]);
        out.push_back("0123456789abcdef"[b & 15]);
    }
    return out;
}

class PngReaderTest : public ReaderTest {};

TEST_F(PngReaderTest, ReadsWhatQtWritesPixelForPixel)
{
    QImage picture(23, 17, QImage::Format_RGB32);
    for (int y = 0; y < 17; ++y) {
        for (int x = 0; x < 23; ++x) {
            const Rgb c = PatternColour(x, y);
            picture.setPixelColor(x, y, QColor(c.r, c.g, c.b));
        }
    }
    // About 300 dots per inch (11811 x 0.0254), clearly different from the 72 expected below.
    picture.setDotsPerMeterX(11811);  // pHYs is written but not used
    const std::string path = PathOf("qt.png");
    ASSERT_TRUE(picture.save(QString::fromStdString(path), "PNG"));
    ASSERT_TRUE(Load(path));
    ASSERT_EQ(Image().width, 23);
    ASSERT_EQ(Image().height, 17);
    for (int y = 0; y < 17; ++y) {
        for (int x = 0; x < 23; ++x)
            ASSERT_EQ(PixelAt(Image(), x, y), PatternColour(x, y)) << x << "," << y;
    }
    EXPECT_EQ(Image().xRes, 72);
    EXPECT_TRUE(Image().alpha.empty());
}

TEST_F(PngReaderTest, QtTranslucentPictureGetsAnAlphaPlane)
{
    QImage picture(4, 3, QImage::Format_ARGB32);
    picture.fill(QColor(10, 20, 30, 255));
    // A single translucent pixel is enough to require a plane for the whole picture, 4 x 3 = 12
    // bytes, in which the other pixels read 255.
    picture.setPixelColor(2, 0, QColor(40, 50, 60, 77));
    const std::string path = PathOf("alpha.png");
    ASSERT_TRUE(picture.save(QString::fromStdString(path), "PNG"));
    ASSERT_TRUE(Load(path));
    ASSERT_EQ(Image().alpha.size(), 12u);
    EXPECT_EQ(AlphaAt(Image(), 2, 0), 77);
    EXPECT_EQ(AlphaAt(Image(), 2, 2), 255);
    EXPECT_EQ(PixelAt(Image(), 2, 0), (Rgb {40, 50, 60}));
}

TEST_F(PngReaderTest, InterlacedPicturesAreReadWholeAndThenReduced)
{
    PngLayout s;
    s.width = 13;
    s.height = 11;
    s.interlaced = true;
    const std::string path = PathOf("adam7.png");
    WritePng(path, s);
    ASSERT_TRUE(Load(path));
    for (int y = 0; y < 11; ++y) {
        for (int x = 0; x < 13; ++x)
            ASSERT_EQ(PixelAt(Image(), x, y), PatternColour(x, y)) << x << "," << y;
    }
    // 13 x 11 into 6 x 6: 6 x 5 with steps 2.17 and 2.2.
    ASSERT_TRUE(Load(path, 6, 6));
    // The width sets the scale: 13 / 6 = 2.17 is larger than 11 / 6 = 1.83, and 11 / 2.17 gives 5
    // rows.
    ASSERT_EQ(Image().width, 6);
    ASSERT_EQ(Image().height, 5);
    // Source positions are the step multiples rounded to the nearest, halves upwards: column 3 is
    // 3 x 2.17 = 6.5, so 7, and row 3 is 3 x 2.2 = 6.6, so 7. Plain truncation would give 6 for
    // both.
    const int columns[] = {0, 2, 4, 7, 9, 11};
    const int rows[] = {0, 2, 4, 7, 9};
    for (int r = 0; r < 5; ++r) {
        for (int c = 0; c < 6; ++c)
            EXPECT_EQ(PixelAt(Image(), c, r), PatternColour(columns[c], rows[r])) << c << "," << r;
    }
}

TEST_F(PngReaderTest, PaletteWithTransparencyGetsAnAlphaPlane)
{
    PngLayout s;
    s.width = 3;
    s.height = 2;
    s.colourType = PNG_COLOR_TYPE_PALETTE;
    s.depth = 4;
    s.palette = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    s.transparency = {0, 128};  // entry 2 stays opaque
    // The index equals the column, so each column shows one palette entry. Three 4-bit samples
    // also leave half a byte over in every row.
    s.samples = [](int x, int) { return std::vector<unsigned> {unsigned(x)}; };
    const std::string path = PathOf("palette.png");
    WritePng(path, s);
    ASSERT_TRUE(Load(path));
    EXPECT_EQ(PixelAt(Image(), 1, 1), (Rgb {0, 255, 0}));
    EXPECT_EQ(PixelAt(Image(), 2, 0), (Rgb {0, 0, 255}));
    ASSERT_EQ(Image().alpha.size(), 6u);
    EXPECT_EQ(AlphaAt(Image(), 0, 0), 0);
    EXPECT_EQ(AlphaAt(Image(), 1, 1), 128);
    EXPECT_EQ(AlphaAt(Image(), 2, 1), 255);
}

TEST_F(PngReaderTest, GreyDepthsBecomeEqualChannels)
{
    struct Case {
        int depth;
        unsigned value;
        uint8_t expected;
    };
    // Low depths are stretched to the full range: 1 of 1 becomes 255, and 2 of 3 becomes 2 x 85 =
    // 170. For 16 bits, 0x4D80 gives 0x4D whether the low byte is dropped or the value is divided
    // by 257 and rounded.
    for (const Case c : {Case {1, 1, 255}, Case {2, 2, 170}, Case {8, 77, 77}, Case {16, 0x4D80, 0x4D}}) {
        PngLayout s;
        s.colourType = PNG_COLOR_TYPE_GRAY;
        s.depth = c.depth;
        s.samples = [&](int, int) { return std::vector<unsigned> {c.value}; };
        const std::string path = PathOf("grey.png");
        WritePng(path, s);
        ASSERT_TRUE(Load(path)) << c.depth;
        // Pixel (5, 4) is the last one of the default size, so at low depths this also covers the
        // padded end of a row.
        EXPECT_EQ(PixelAt(Image(), 5, 4), (Rgb {c.expected, c.expected, c.expected})) << c.depth;
        EXPECT_TRUE(Image().alpha.empty());
    }
}

TEST_F(PngReaderTest, SixteenBitColourWithAlpha)
{
    PngLayout s;
    s.colourType = PNG_COLOR_TYPE_RGB_ALPHA;
    s.depth = 16;
    // The four samples differ, so swapped channels or swapped bytes would show: 0x0100 must give 1
    // and not 0, and the alpha 0x4000 must give 64.
    s.samples = [](int, int) { return std::vector<unsigned> {0xFFFF, 0x8000, 0x0100, 0x4000}; };
    const std::string path = PathOf("deep.png");
    WritePng(path, s);
    ASSERT_TRUE(Load(path));
    EXPECT_EQ(PixelAt(Image(), 0, 0), (Rgb {255, 128, 1}));
    EXPECT_EQ(AlphaAt(Image(), 0, 0), 64);
}

TEST_F(PngReaderTest, IccProfileAndExifChunk)
{
    PngLayout s;
    s.icc = SrgbProfile();
    ASSERT_FALSE(s.icc.empty());
    s.exif = {'M', 'M', 0, 42, 0, 0, 0, 8};
    const std::string path = PathOf("meta.png");
    WritePng(path, s);
    ASSERT_TRUE(Load(path));
    EXPECT_EQ(Image().icc, s.icc);
    // The profile arrives without being asked for, whereas EXIF needs wantExif.
    EXPECT_TRUE(Image().exif.empty());
    util_.wantExif = 1;
    ASSERT_TRUE(Load(path));
    EXPECT_EQ(Image().exif, s.exif);
    // wantExif is still 1 here, so this also shows that metaOff overrides it.
    util_.metaOff = 1;
    ASSERT_TRUE(Load(path));
    EXPECT_TRUE(Image().icc.empty());
    EXPECT_TRUE(Image().exif.empty());
}

TEST_F(PngReaderTest, TextChunksBeforeAndAfterThePixels)
{
    const Bytes tiff = {'M', 'M', 0, 42, 0, 0, 0, 8, 0, 0};
    PngLayout s;
    // The declared length 16 counts the six bytes spelled out in hex plus the ten of tiff. Those
    // six are a prefix that must be gone from the resulting exif.
    s.texts = {{"Title", "Sea"}, {"Raw profile type exif", "\nexif\n      16\n457869660000" + Hex(tiff) + "\n"}};
    s.endTexts = {{"Comment", "late"}};
    const std::string path = PathOf("text.png");
    WritePng(path, s);
    ASSERT_TRUE(Load(path));
    EXPECT_TRUE(Image().comment.empty());
    util_.wantComment = util_.wantExif = 1;
    ASSERT_TRUE(Load(path));
    const std::string comment(Image().comment.begin(), Image().comment.end());
    // Ordinary texts become "key = text" lines in file order, across the pixel data. The raw
    // profile feeds exif and must not turn up here.
    EXPECT_EQ(comment, "Title = Sea\nComment = late\n");
    EXPECT_EQ(Image().exif, tiff);
}

TEST_F(PngReaderTest, HeaderOnlyReadsTheHeaderTexts)
{
    util_.wantComment = 1;
    PngLayout s;
    s.texts = {{"Author", "Me"}};
    // A file without any bytes has to fail in header-only mode too.
    EXPECT_FALSE(Load(Write("empty.png", {}), 0, 0, true));
    const std::string path = PathOf("header.png");
    WritePng(path, s);
    ASSERT_TRUE(Load(path, 0, 0, true));
    // In this mode the image is 1 wide, not the 6 of the file.
    EXPECT_EQ(Image().width, 1);
    EXPECT_EQ(std::string(Image().comment.begin(), Image().comment.end()), "Author = Me\n");
}

TEST_F(PngReaderTest, ErrorsBeforeTheLastRowFailAndAfterItDoNot)
{
    const std::string path = PathOf("good.png");
    WritePng(path, PngLayout {});
    const Bytes good = ReadAll(path);
    // Without IEND (the last 12 bytes) every row is there: the picture counts.
    EXPECT_TRUE(LoadBytes("noend.png", Bytes(good.begin(), good.end() - 12)));
    EXPECT_EQ(PixelAt(Image(), 5, 4), PatternColour(5, 4));
    // Cut inside the pixel data, or with a damaged pixel chunk: no picture.
    EXPECT_FALSE(LoadBytes("cut.png", Bytes(good.begin(), good.begin() + 60)));
    Bytes damaged = good;
    // Finds the chunk type; its data starts at i + 4, so i + 6 is the third data byte, just past
    // the two-byte zlib header. The stored checksum no longer matches either.
    for (size_t i = 0; i + 4 < damaged.size(); ++i) {
        if (std::equal(damaged.begin() + ptrdiff_t(i), damaged.begin() + ptrdiff_t(i) + 4, "IDAT")) {
            damaged[i + 6] ^= 0x55;
            break;
        }
    }
    EXPECT_FALSE(LoadBytes("damaged.png", damaged));
    // A text chunk claiming far more bytes than the file holds, before or after the pixels.
    const Bytes hugeText = {0x60, 0x82, 0x00, 0x0A, 't', 'E', 'X', 't', 'T', 'i', 't', 'l', 'e', 0};
    // 33 bytes are the 8-byte signature plus the 25-byte IHDR chunk, so the text chunk lands right
    // behind the header.
    Bytes early(good.begin(), good.begin() + 33);
    Append(early, hugeText);
    early.insert(early.end(), good.begin() + 33, good.end());
    EXPECT_FALSE(LoadBytes("huge-early.png", early));
    // Dropping IEND puts the bad chunk directly after the pixel data, where its failure comes too
    // late to cost the picture.
    Bytes late(good.begin(), good.end() - 12);
    Append(late, hugeText);
    EXPECT_TRUE(LoadBytes("huge-late.png", late));
    Bytes wide = good;
    // Byte 16 is the high byte of the width: 8 bytes of signature, 4 of chunk length and 4 of
    // chunk type come before it.
    wide[16] = 0x7F;  // width far beyond the library's limit
    EXPECT_FALSE(LoadBytes("wide.png", wide));
}

}  // namespace
