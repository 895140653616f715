/*
 * Checks the JPEG reader on files made in memory with libjpeg, and on one written by Qt. A
 * JpegLayout describes the picture, its density and extra markers; EncodeJpeg turns it into bytes,
 * which are loaded through the fixture or passed straight to LoadJpegBytes. Flags on the shared
 * util_ object decide which metadata is kept, and they have to be set before the load. JPEG loses
 * detail, so pixels are compared with the source colours only within a tolerance, while two
 * decodings of the same bytes must match exactly.
 */
#include "reader_test_support.h"

#include <QImage>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <jpeglib.h>

namespace {

using namespace reader_test;

// code is the marker's second byte, such as JPEG_APP0 + 2 or JPEG_COM. data is the payload alone;
// libjpeg adds the length field when writing it.
struct Marker {
    int code;
    Bytes data;
};

struct JpegLayout {
    int width = 16;
    int height = 12;
    bool cmyk = false;
    bool jfif = true;
    // 0 means that the densities are only an aspect ratio, 1 dots per inch, 2 dots per centimetre.
    // Unit and densities reach the file only when jfif is set, since the JFIF marker carries them.
    uint8_t densityUnit = 1;
    uint16_t xDensity = 72;
    uint16_t yDensity = 72;
    int quality = 95;
    std::vector<Marker> markers;
    std::function<Rgb(int, int)> colour = [](int x, int y) { return PatternColour(x, y); };
};

// libjpeg's own compressor, with the markers written right after the headers.
Bytes EncodeJpeg(const JpegLayout& s)
{
    jpeg_compress_struct cinfo {};
    jpeg_error_mgr err {};
    // The error handler must be in place before jpeg_create_compress, which already reports
    // through it. The standard handler ends the process on a fatal error.
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    // A null buffer with size 0 makes libjpeg allocate the memory itself; it belongs to the caller
    // afterwards and is released with free below.
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = JDIMENSION(s.width);
    cinfo.image_height = JDIMENSION(s.height);
    cinfo.input_components = s.cmyk ? 4 : 3;
    cinfo.in_color_space = s.cmyk ? JCS_CMYK : JCS_RGB;
    // Needs in_color_space to be set already, and resets the JFIF and density fields, so those are
    // assigned after this call.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, s.quality, TRUE);
    cinfo.write_JFIF_header = s.jfif ? TRUE : FALSE;
    cinfo.density_unit = s.densityUnit;
    cinfo.X_density = s.xDensity;
    cinfo.Y_density = s.yDensity;
    jpeg_start_compress(&cinfo, TRUE);
    // Extra markers may be written only between jpeg_start_compress and the first scanline.
    for (const Marker& m : s.markers)
        jpeg_write_marker(&cinfo, m.code, m.data.data(), unsigned(m.data.size()));
    std::vector<uint8_t> row(size_t(s.width) * size_t(cinfo.input_components));
    // jpeg_write_scanlines advances next_scanline, which is what ends this loop.
    while (cinfo.next_scanline < cinfo.image_height) {
        const int y = int(cinfo.next_scanline);
        for (int x = 0; x < s.width; ++x) {
            const Rgb c = s.colour(x, y);
            uint8_t* p = &row[size_t(x) * size_t(cinfo.input_components)];
            p[0] = c.r;
            p[1] = c.g;
            p[2] = c.b;
            if (s.cmyk)
                p[3] = 0;
        }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    // Finishing flushes the last data and sets the final buffer and size, so the bytes can be
    // copied out only after this.
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    Bytes out(buffer, buffer + size);
    std::free(buffer);
    return out;
}

// Builds a 14-byte header in front of the data: the 11 letters with their closing zero, the
// chunk's number counted from 1, and the total count. Tests pass wrong numbers on purpose.
Bytes IccChunk(int number, int count, const Bytes& data)
{
    Bytes b;
    PutText(b, "ICC_PROFILE");
    b.push_back(0);
    b.push_back(uint8_t(number));
    b.push_back(uint8_t(count));
    Append(b, data);
    return b;
}

// Pads the prefix with zeros up to prefixLength: "Exif" with 6 becomes the four letters and two
// zeros. prefixLength must not be shorter than the prefix, or the prefix is cut.
Bytes WithPrefix(const std::string& prefix, size_t prefixLength, const Bytes& data)
{
    Bytes b(prefix.begin(), prefix.end());
    b.resize(prefixLength, 0);
    Append(b, data);
    return b;
}

// Returns the largest difference found in any one channel of any pixel, so a single bad pixel is
// enough to exceed a limit. An empty picture gives 0.
int MaxDifference(const TDib& image, const std::function<Rgb(int, int)>& expected)
{
    int worst = 0;
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            const Rgb got = PixelAt(image, x, y);
            const Rgb want = expected(x, y);
            worst = std::max({worst, std::abs(got.r - want.r), std::abs(got.g - want.g), std::abs(got.b - want.b)});
        }
    }
    return worst;
}

class JpegReaderTest : public ReaderTest {};

TEST_F(JpegReaderTest, ReadsWhatQtWritesWithinCompressionError)
{
    // Smooth colours, so that the compression error stays small; top half warm, bottom cool.
    const auto colour = [](int x, int y) {
        return y < 24 ? Rgb {uint8_t(200 + x / 4), 60, 40} : Rgb {30, 80, uint8_t(180 + x / 4)};
    };
    QImage picture(64, 48, QImage::Format_RGB32);
    for (int y = 0; y < 48; ++y) {
        for (int x = 0; x < 64; ++x) {
            const Rgb c = colour(x, y);
            picture.setPixelColor(x, y, QColor(c.r, c.g, c.b));
        }
    }
    // Qt counts dots per metre: 11811 * 0.0254 = 299.9994, which the reader must round to 300.
    picture.setDotsPerMeterX(11811);
    picture.setDotsPerMeterY(11811);
    const std::string path = PathOf("qt.jpg");
    ASSERT_TRUE(picture.save(QString::fromStdString(path), "JPEG", 100));
    ASSERT_TRUE(Load(path));
    ASSERT_EQ(Image().width, 64);
    ASSERT_EQ(Image().height, 48);
    // Rows next to the colour edge are blurred by the subsampled chroma and are not compared.
    EXPECT_LE(MaxDifference(Image(), [&](int x, int y) {
        return y >= 20 && y < 28 ? PixelAt(Image(), x, y) : colour(x, y);
    }), 6);
    EXPECT_GT(PixelAt(Image(), 10, 0).r, 180);   // the top row is the top of the picture
    EXPECT_GT(PixelAt(Image(), 10, 47).b, 160);
    EXPECT_EQ(Image().xRes, 300);
    EXPECT_EQ(Image().yRes, 300);
    EXPECT_TRUE(Image().icc.empty());
}

TEST_F(JpegReaderTest, DensityUnitsGiveDotsPerInch)
{
    struct Case {
        bool jfif;
        uint8_t unit;
        uint16_t x, y;
        int32_t dpiX, dpiY;
    };
    // 118 dots per centimetre are 118 * 2.54 = 299.72, rounded to 300. Where no usable density is
    // given, the result is 72 on both axes.
    const Case cases[] = {
        {true, 1, 300, 200, 300, 200},
        {true, 2, 118, 118, 300, 300},  // per centimetre
        {true, 0, 1, 1, 72, 72},        // an aspect ratio only
        {true, 1, 0, 0, 72, 72},
        {false, 1, 300, 300, 72, 72},   // no JFIF marker at all
    };
    for (const Case& c : cases) {
        JpegLayout s;
        s.jfif = c.jfif;
        s.densityUnit = c.unit;
        s.xDensity = c.x;
        s.yDensity = c.y;
        ASSERT_TRUE(LoadBytes("density.jpg", EncodeJpeg(s)));
        EXPECT_EQ(Image().xRes, c.dpiX) << int(c.unit) << " " << c.x;
        EXPECT_EQ(Image().yRes, c.dpiY) << int(c.unit) << " " << c.y;
    }
}

// The decoder picks the strongest reduction that still leaves both sides at least as large as the
// limits, and 1/8 is the strongest it uses. Limits of 0 mean full size.
TEST_F(JpegReaderTest, DecoderReducesByPowersOfTwo)
{
    JpegLayout s;
    s.width = 400;
    s.height = 300;
    s.quality = 50;
    const std::string path = Write("big.jpg", EncodeJpeg(s));
    struct Case {
        int32_t maxW, maxH, width, height;
    };
    const Case cases[] = {
        {64, 48, 100, 75},     // 400 / 4 = 100 >= 64 > 400 / 8 = 50: numerator 2
        {192, 108, 200, 150},  // the height limits: 300 / 4 = 75 < 108 <= 300 / 2: numerator 4
        {10, 10, 50, 38},      // 1/8, rounded up by the library
        {399, 299, 400, 300},  // 400 / 2 = 200 < 399: full size
        {800, 600, 400, 300},  // smaller than the limits
        {0, 0, 400, 300},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(Load(path, c.maxW, c.maxH));
        EXPECT_EQ(Image().width, c.width) << c.maxW << "x" << c.maxH;
        EXPECT_EQ(Image().height, c.height) << c.maxW << "x" << c.maxH;
        // The source size is reported unreduced, whatever limits were given.
        EXPECT_EQ(Image().srcWidth, 400);
        EXPECT_EQ(Image().srcHeight, 300);
    }
}

TEST_F(JpegReaderTest, IccChunksAreJoinedInNumberOrder)
{
    JpegLayout s;
    // The chunks stand in the file as 2, 1, 3, and their different lengths and letters make a
    // wrong order visible in the joined result.
    s.markers = {{JPEG_APP0 + 2, IccChunk(2, 3, {'b', 'b'})},
                 {JPEG_APP0 + 2, IccChunk(1, 3, {'a', 'a', 'a'})},
                 {JPEG_APP0 + 2, IccChunk(3, 3, {'c'})}};
    ASSERT_TRUE(LoadBytes("icc.jpg", EncodeJpeg(s)));
    EXPECT_EQ(Image().icc, (Bytes {'a', 'a', 'a', 'b', 'b', 'c'}));

    // One chunk claiming another count discards the profile.
    s.markers[2] = {JPEG_APP0 + 2, IccChunk(3, 4, {'c'})};
    ASSERT_TRUE(LoadBytes("icc-bad.jpg", EncodeJpeg(s)));
    EXPECT_TRUE(Image().icc.empty());

    // A missing number leaves out its bytes.
    s.markers = {{JPEG_APP0 + 2, IccChunk(1, 3, {'a'})}, {JPEG_APP0 + 2, IccChunk(3, 3, {'c'})}};
    ASSERT_TRUE(LoadBytes("icc-gap.jpg", EncodeJpeg(s)));
    EXPECT_EQ(Image().icc, (Bytes {'a', 'c'}));

    // Number 0 is invalid.
    s.markers = {{JPEG_APP0 + 2, IccChunk(0, 1, {'a'})}};
    ASSERT_TRUE(LoadBytes("icc-zero.jpg", EncodeJpeg(s)));
    EXPECT_TRUE(Image().icc.empty());

    // Metadata switched off.
    s.markers = {{JPEG_APP0 + 2, IccChunk(1, 1, {'a', 'b'})}};
    // Nothing resets this flag within the test, so the case has to come last.
    util_.metaOff = 1;
    ASSERT_TRUE(LoadBytes("icc-off.jpg", EncodeJpeg(s)));
    EXPECT_TRUE(Image().icc.empty());
}

// The same file is loaded twice, first with the flags untouched and then with all four set, so
// only the flags can account for the difference.
TEST_F(JpegReaderTest, OtherMarkersOnlyWhenAskedFor)
{
    const std::string xmpSignature = "http://ns.adobe.com/xap/1.0/";
    JpegLayout s;
    // Exif and XMP share the APP1 marker and are told apart by their signatures. The results hold
    // only what follows the signature: 6 bytes for Exif, 29 for XMP and 14 for Photoshop data.
    s.markers = {{JPEG_COM, {'h', 'i'}},
                 {JPEG_APP0 + 1, WithPrefix("Exif", 6, {'I', 'I', 42, 0})},
                 {JPEG_APP0 + 1, WithPrefix(xmpSignature, 29, {'<', 'x', '/', '>'})},
                 {JPEG_APP0 + 13, WithPrefix("Photoshop 3.0", 14, {'8', 'B', 'I', 'M'})}};
    const std::string path = Write("meta.jpg", EncodeJpeg(s));
    ASSERT_TRUE(Load(path));
    EXPECT_TRUE(Image().comment.empty());
    EXPECT_TRUE(Image().exif.empty());
    EXPECT_TRUE(Image().xmp.empty());
    EXPECT_TRUE(Image().iptc.empty());

    util_.wantComment = util_.wantExif = util_.wantXmp = util_.wantIptc = 1;
    ASSERT_TRUE(Load(path));
    EXPECT_EQ(Image().comment, (Bytes {'h', 'i'}));
    EXPECT_EQ(Image().exif, (Bytes {'I', 'I', 42, 0}));
    EXPECT_EQ(Image().xmp, (Bytes {'<', 'x', '/', '>'}));
    EXPECT_EQ(Image().iptc, (Bytes {'8', 'B', 'I', 'M'}));
}

TEST_F(JpegReaderTest, MarkersShorterThanTheirHeadersAreIgnored)
{
    util_.wantExif = util_.wantIptc = util_.wantXmp = 1;
    JpegLayout s;
    // The Exif payload has 5 of its 6 signature bytes and the Photoshop one 11 of 14. The ICC
    // chunk has its full 14-byte header but no profile data, so the profile stays empty.
    s.markers = {{JPEG_APP0 + 1, {'E', 'x', 'i', 'f', 0}},
                 {JPEG_APP0 + 13, {'P', 'h', 'o', 't', 'o', 's', 'h', 'o', 'p', ' ', '3'}},
                 {JPEG_APP0 + 2, {'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0, 1, 1}}};
    ASSERT_TRUE(LoadBytes("short-markers.jpg", EncodeJpeg(s)));
    EXPECT_TRUE(Image().exif.empty());
    EXPECT_TRUE(Image().iptc.empty());
    EXPECT_TRUE(Image().icc.empty());
}

TEST_F(JpegReaderTest, HeaderOnlyKeepsTheMetadataOfAnEmptyPicture)
{
    JpegLayout s;
    s.markers = {{JPEG_APP0 + 2, IccChunk(1, 1, {'p'})}};
    // The last argument asks for the header only. The picture is then 1 wide instead of 16, but
    // the profile is still read.
    ASSERT_TRUE(Load(Write("header.jpg", EncodeJpeg(s)), 0, 0, true));
    EXPECT_EQ(Image().width, 1);
    EXPECT_EQ(Image().icc, (Bytes {'p'}));
}

TEST_F(JpegReaderTest, CmykAndDamagedFilesFail)
{
    JpegLayout cmyk;
    cmyk.cmyk = true;
    EXPECT_FALSE(LoadBytes("cmyk.jpg", EncodeJpeg(cmyk)));

    const Bytes good = EncodeJpeg(JpegLayout {});
    // The start marker and the JFIF segment take 2 + 18 = 20 bytes, so 40 bytes end inside the
    // first quantisation table.
    Bytes cut(good.begin(), good.begin() + 40);
    EXPECT_FALSE(LoadBytes("cut.jpg", cut));
    Bytes noSoi = good;
    // Byte 1 is the second half of the start marker FF D8; without it the data no longer begins as
    // a JPEG.
    noSoi[1] = 0x00;
    EXPECT_FALSE(LoadBytes("nosoi.jpg", noSoi));
    // Frame header claiming a size of 0 x 0.
    Bytes zero = good;
    // After FF C0 come two length bytes and one precision byte, so height and width lie at i + 5
    // to i + 8. The loop condition keeps those writes inside the array.
    for (size_t i = 0; i + 8 < zero.size(); ++i) {
        if (zero[i] == 0xFF && zero[i + 1] == 0xC0) {
            zero[i + 5] = zero[i + 6] = zero[i + 7] = zero[i + 8] = 0;
            break;
        }
    }
    EXPECT_FALSE(LoadBytes("zero.jpg", zero));
}

TEST_F(JpegReaderTest, BytesInMemoryReadLikeTheFile)
{
    const Bytes good = EncodeJpeg(JpegLayout {});
    ASSERT_TRUE(LoadBytes("file.jpg", good));
    // LoadJpegBytes hands the picture back through this pointer, and the test owns it and deletes
    // it at the end.
    TDib* fromMemory = nullptr;
    ASSERT_TRUE(util_.LoadJpegBytes(fromMemory, good.data(), good.size(), 0, 0));
    ASSERT_NE(fromMemory, nullptr);
    ASSERT_EQ(fromMemory->width, Image().width);
    ASSERT_EQ(fromMemory->height, Image().height);
    // The same bytes go through the same decoder, so the whole pixel buffers must be identical,
    // with no tolerance.
    EXPECT_EQ(std::vector<uint8_t>(fromMemory->pixels, fromMemory->pixels + fromMemory->ByteSize()),
              std::vector<uint8_t>(Image().pixels, Image().pixels + Image().ByteSize()));

    // Damaged or missing bytes fail without reading past them.
    const Bytes cut(good.begin(), good.begin() + 40);
    EXPECT_FALSE(util_.LoadJpegBytes(fromMemory, cut.data(), cut.size(), 0, 0));
    // Valid data with a size of 0, then a null pointer with a size of 10: each must be refused on
    // its own account.
    EXPECT_FALSE(util_.LoadJpegBytes(fromMemory, good.data(), 0, 0, 0));
    EXPECT_FALSE(util_.LoadJpegBytes(fromMemory, nullptr, 10, 0, 0));
    delete fromMemory;
}

}  // namespace
