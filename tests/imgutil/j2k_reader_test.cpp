/*
 * Checks the JPEG 2000 reader on files encoded on the spot with OpenJPEG. A J2kLayout describes a
 * picture, WriteJ2k encodes it without loss, and Load from the shared fixture decodes it into
 * Image(). Because nothing is lost, pixels can be compared exactly with the function that produced
 * them. The failure cases take the bytes of a good file, shorten them or overwrite header fields,
 * and expect loading to fail.
 */
#include "reader_test_support.h"

#include <openjpeg.h>

#include "platform/parallel_rows.h"

namespace {

using namespace reader_test;

// The defaults describe a small three-component, 8-bit JP2 file. sample receives full-picture
// coordinates and a component index, and must return values that fit in precision bits.
struct J2kLayout {
    int width = 7;
    int height = 5;
    int components = 3;
    int precision = 8;
    int subsample = 1;  // of components 1 and 2
    bool jp2 = true;
    std::function<int(int, int, int)> sample = [](int x, int y, int k) {
        const Rgb c = PatternColour(x, y);
        return k == 0 ? c.r : k == 1 ? c.g : c.b;
    };
};

// Lossless, written with OpenJPEG's encoder.
void WriteJ2k(const std::string& path, const J2kLayout& s)
{
    std::vector<opj_image_cmptparm_t> params(size_t(s.components));
    for (int k = 0; k < s.components; ++k) {
        opj_image_cmptparm_t& p = params[size_t(k)];
        p = {};
        p.dx = p.dy = OPJ_UINT32(k == 0 ? 1 : s.subsample);
        // Rounds up so that a partly covered last column still gets a sample: width 7 at step 2
        // gives (7 + 2 - 1) / 2 = 4.
        p.w = OPJ_UINT32((s.width + int(p.dx) - 1) / int(p.dx));
        p.h = OPJ_UINT32((s.height + int(p.dy) - 1) / int(p.dy));
        p.prec = OPJ_UINT32(s.precision);
        p.sgnd = 0;
    }
    opj_image_t* image = opj_image_create(OPJ_UINT32(s.components), params.data(),
                                          s.components >= 3 ? OPJ_CLRSPC_SRGB : OPJ_CLRSPC_GRAY);
    ASSERT_NE(image, nullptr);
    image->x1 = OPJ_UINT32(s.width);
    image->y1 = OPJ_UINT32(s.height);
    for (int k = 0; k < s.components; ++k) {
        opj_image_comp_t& comp = image->comps[k];
        // Samples are taken at their place in the full picture: with a step of 2, column 2 of a
        // component asks for x = 4.
        for (OPJ_UINT32 y = 0; y < comp.h; ++y) {
            for (OPJ_UINT32 x = 0; x < comp.w; ++x)
                comp.data[y * comp.w + x] = s.sample(int(x * comp.dx), int(y * comp.dy), k);
        }
    }
    opj_cparameters_t parameters;
    opj_set_default_encoder_parameters(&parameters);
    parameters.tcp_numlayers = 1;
    parameters.tcp_rates[0] = 0;  // lossless
    parameters.cp_disto_alloc = 1;
    // Two resolution levels mean one halving, which a tiny picture of 7 x 5 can still take.
    parameters.numresolution = 2;
    // The colour transform combines the first three components sample by sample, so it is on only
    // when they all have the same size.
    parameters.tcp_mct = s.components >= 3 && s.subsample == 1 ? 1 : 0;
    opj_codec_t* codec = opj_create_compress(s.jp2 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K);
    ASSERT_TRUE(opj_setup_encoder(codec, &parameters, image));
    opj_stream_t* stream = opj_stream_create_default_file_stream(path.c_str(), OPJ_FALSE);
    ASSERT_NE(stream, nullptr);
    ASSERT_TRUE(opj_start_compress(codec, image, stream));
    ASSERT_TRUE(opj_encode(codec, stream));
    ASSERT_TRUE(opj_end_compress(codec, stream));
    // Destroying the stream closes the file, which has to happen before the test opens the path
    // for reading.
    opj_stream_destroy(stream);
    opj_destroy_codec(codec);
    opj_image_destroy(image);
}

class J2kReaderTest : public ReaderTest {
protected:
    // A failed ASSERT in WriteJ2k returns only from that function, so the path comes back even
    // when encoding failed; the test is then already marked as failed.
    std::string Make(const std::string& name, const J2kLayout& s)
    {
        const std::string path = PathOf(name);
        WriteJ2k(path, s);
        return path;
    }
};

TEST_F(J2kReaderTest, LosslessColourPictureIsExact)
{
    ASSERT_TRUE(Load(Make("colour.jp2", J2kLayout {})));
    ASSERT_EQ(Image().width, 7);
    ASSERT_EQ(Image().height, 5);
    for (int y = 0; y < 5; ++y) {
        for (int x = 0; x < 7; ++x)
            EXPECT_EQ(PixelAt(Image(), x, y), PatternColour(x, y)) << x << "," << y;
    }
    // The encoder was given no resolution, and 72 is what the reader reports in that case.
    EXPECT_EQ(Image().xRes, 72);
}

// Many code blocks, decoded on one thread and on several: the same exact picture.
TEST_F(J2kReaderTest, ThreadedDecodingGivesTheSamePicture)
{
    J2kLayout s;
    s.width = 333;
    s.height = 211;
    const std::string path = Make("large.jp2", s);
    // Index 0 holds the pixels from the one-thread pass, index 1 those from the four-thread pass.
    std::vector<Rgb> pixels[2];
    for (int threads : {1, 4}) {
        // Scoped to one pass of the loop, and created before Load so that decoding runs under this
        // limit.
        platform::TRowThreadLimit limit(threads);
        ASSERT_TRUE(Load(path)) << threads;
        ASSERT_EQ(Image().width, 333);
        for (int y = 0; y < 211; ++y)
            for (int x = 0; x < 333; ++x)
                pixels[threads == 1 ? 0 : 1].push_back(PixelAt(Image(), x, y));
    }
    EXPECT_EQ(pixels[0], pixels[1]);
    // Equal passes could still be equally wrong, so the last pixel is also checked against the
    // source: 210 * 333 + 332 = 70262, the end of 70263 pixels.
    EXPECT_EQ(pixels[1][size_t(210 * 333 + 332)], PatternColour(332, 210));
}

TEST_F(J2kReaderTest, ContainerFollowsTheExtension)
{
    J2kLayout jp2;
    J2kLayout stream;
    stream.jp2 = false;
    // ".j2k" and ".jp2" must be JP2 files; ".jpc", ".ppm" and ".ras" are recognised by content.
    EXPECT_TRUE(Load(Make("a.j2k", jp2)));
    EXPECT_FALSE(Load(Make("b.j2k", stream)));
    EXPECT_FALSE(Load(Make("c.jp2", stream)));
    EXPECT_TRUE(Load(Make("d.jpc", stream)));
    EXPECT_TRUE(Load(Make("e.jpc", jp2)));
    EXPECT_TRUE(Load(Make("f.ppm", stream)));
    // Image() holds the latest load, so this checks the bottom right pixel of the raw stream named
    // ".ppm".
    EXPECT_EQ(PixelAt(Image(), 6, 4), PatternColour(6, 4));
}

TEST_F(J2kReaderTest, DeepComponentsAreScaledByTheirPrecision)
{
    J2kLayout s;
    s.components = 1;
    s.precision = 12;
    s.jp2 = false;
    // Expected results at 12 bits follow from dividing by 16: 4095 gives 255, 2048 gives 128 and
    // 16 gives 1.
    s.sample = [](int x, int, int) { return x == 0 ? 4095 : x == 1 ? 2048 : x == 2 ? 16 : 0; };
    ASSERT_TRUE(Load(Make("grey12.jpc", s)));
    // One component: red only.
    EXPECT_EQ(PixelAt(Image(), 0, 0), (Rgb {255, 0, 0}));
    EXPECT_EQ(PixelAt(Image(), 1, 0), (Rgb {128, 0, 0}));
    EXPECT_EQ(PixelAt(Image(), 2, 0), (Rgb {1, 0, 0}));
    EXPECT_EQ(PixelAt(Image(), 3, 0), (Rgb {0, 0, 0}));

    s.components = 3;
    s.precision = 16;
    s.jp2 = true;
    // At 16 bits the divisor is 256: 0x8080 gives 128 and 0x0101 gives 1.
    s.sample = [](int, int, int k) { return k == 0 ? 65535 : k == 1 ? 0x8080 : 0x0101; };
    ASSERT_TRUE(Load(Make("rgb16.jp2", s)));
    EXPECT_EQ(PixelAt(Image(), 4, 4), (Rgb {255, 128, 1}));
}

TEST_F(J2kReaderTest, SubsampledComponentsFollowTheFirst)
{
    J2kLayout s;
    s.width = 8;
    s.height = 6;
    s.subsample = 2;
    s.sample = [](int x, int y, int k) { return k == 0 ? x * 30 : k == 1 ? y * 40 : 100 + x; };
    ASSERT_TRUE(Load(Make("sub.jp2", s)));
    ASSERT_EQ(Image().width, 8);
    // The first component has full size: 5 * 30 = 150. The others use sample (5 / 2, 3 / 2) = (2,
    // 1), taken at x = 4, y = 2, which gives 2 * 40 = 80 and 100 + 4 = 104.
    EXPECT_EQ(PixelAt(Image(), 5, 3), (Rgb {150, 80, 104}));
}

TEST_F(J2kReaderTest, ReducedReading)
{
    J2kLayout s;
    s.width = 20;
    s.height = 10;
    ASSERT_TRUE(Load(Make("reduce.jp2", s), 10, 5));
    ASSERT_EQ(Image().width, 10);
    ASSERT_EQ(Image().height, 5);
    EXPECT_EQ(Image().srcWidth, 20);
    // At half size, pixel (3, 2) stands for source pixel (6, 4), while srcWidth keeps the width
    // before reduction.
    EXPECT_EQ(PixelAt(Image(), 3, 2), PatternColour(6, 4));
}

TEST_F(J2kReaderTest, DamagedFilesFail)
{
    J2kLayout s;
    // A raw stream is used because the byte offsets below count from the start of the file; in a
    // JP2 file other boxes come first.
    s.jp2 = false;
    const Bytes good = ReadAll(Make("good.jpc", s));
    // 30 bytes end inside the size segment, before the component descriptions.
    EXPECT_FALSE(LoadBytes("cut.jpc", Bytes(good.begin(), good.begin() + 30)));
    Bytes sizeless = good;
    // SIZ marker: image size fields set to 0.
    for (size_t i = 6; i < 14; ++i)
        sizeless[i + 2] = 0;
    EXPECT_FALSE(LoadBytes("zero.jpc", sizeless));
    // Tens of thousands of tiny tiles are refused before the decoder sets them up.
    Bytes tiles = good;
    const Bytes wide = {0x00, 0x08, 0x00, 0x0C};  // width 524300
    const Bytes tile = {0x00, 0x00, 0x00, 0x0C};  // tiles 12 wide
    // Offset 8 holds the picture width and offset 24 the tile width; 524300 / 12 rounds up to
    // 43692 tiles across.
    std::copy(wide.begin(), wide.end(), tiles.begin() + 8);
    std::copy(tile.begin(), tile.end(), tiles.begin() + 24);
    EXPECT_FALSE(LoadBytes("tiles.jpc", tiles));
    // 1 x 1 tiles on a small picture placed near 2^32 on both axes: the tile counts' product
    // does not fit in 64 bits and must not wrap past the guard.
    Bytes far = good;
    // Writes the highest byte first, as the format stores its numbers: put32(24, 1) sets bytes 24
    // to 27 to 00 00 00 01.
    const auto put32 = [&far](size_t at, uint32_t v) {
        for (size_t i = 0; i < 4; ++i)
            far[at + i] = uint8_t(v >> (24 - 8 * i));
    };
    put32(8, 2792001780u);   // x1
    put32(12, 4244564804u);  // y1
    put32(16, 2792001773u);  // x0: 7 wide
    put32(20, 4244564799u);  // y0: 5 high
    put32(24, 1);            // tile width
    put32(28, 1);            // tile height
    // Tiles are counted from this origin, not from the picture's edge, so tiles 1 wide make
    // 2792001780 columns for a picture only 7 wide.
    put32(32, 0);            // tile origin
    put32(36, 0);
    EXPECT_FALSE(LoadBytes("far.jpc", far));
    J2kLayout j;
    const Bytes jp2 = ReadAll(Make("good.jp2", j));
    EXPECT_FALSE(LoadBytes("cut.jp2", Bytes(jp2.begin(), jp2.begin() + jp2.size() / 2)));
}

}  // namespace
