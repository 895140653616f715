/*
 * Checks TDib, a picture of three bytes per pixel whose rows are padded to a multiple of four
 * bytes and stored bottom row first. Fill and FillPattern put known bytes in through MemRow, which
 * counts rows as memory holds them, or Row, which counts from the top, and ColourAt reads one
 * pixel back as a colour number. Expected values are written out by hand, so a change in rounding,
 * clamping or row order shows as a failed comparison. The clipboard test goes through
 * QGuiApplication::clipboard(), so the test program needs a QGuiApplication.
 */
#include "engine/dib.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <cstring>

namespace {

// Sets the pixel bytes alone, width x 3 per row, and leaves the padding at the end of a row
// untouched.
void Fill(TDib& dib, uint8_t level)
{
    for (int32_t k = 0; k < dib.height; ++k)
        std::memset(dib.MemRow(k), level, size_t(dib.width) * 3);
}

// A picture whose every byte is distinct enough to see a row or channel mix-up.
void FillPattern(TDib& dib)
{
    // The sum wraps at 256. Neighbouring pixels differ by 21 in a channel, neighbouring channels
    // by 7 and neighbouring rows by 31; byte 8 of row 1 is 31 + 56 = 87.
    for (int32_t y = 0; y < dib.height; ++y)
        for (int32_t i = 0; i < dib.width * 3; ++i)
            dib.Row(y)[i] = uint8_t(y * 31 + i * 7);
}

uint32_t ColourAt(const TDib& dib, int32_t x, int32_t y)
{
    const uint8_t* p = dib.Row(y) + 3 * x;
    // Memory holds blue, green, red, while the colours given to SetBrush and SetPen have red in
    // the low byte, so the order is turned round here. The bytes 255, 0, 0 give 0xFF0000, which is
    // blue.
    return uint32_t(p[2]) | uint32_t(p[1]) << 8 | uint32_t(p[0]) << 16;
}

}  // namespace

TEST(TDib, NewPictureIsOnePixelAt72Dpi)
{
    TDib dib;
    EXPECT_EQ(dib.width, 1);
    EXPECT_EQ(dib.height, 1);
    // One pixel takes 3 bytes, and the row is padded to 4.
    EXPECT_EQ(dib.stride, 4);
    EXPECT_EQ(dib.xRes, 72);
    EXPECT_EQ(dib.yRes, 72);
    EXPECT_EQ(dib.srcWidth, 1);
    EXPECT_EQ(dib.srcHeight, 1);
    EXPECT_TRUE(dib.HasPixels());
    EXPECT_FALSE(dib.hasBrush || dib.hasPen || dib.hasFont);
}

TEST(TDib, CreateSetsStrideAndResolution)
{
    struct Case {
        int32_t w, h, xDpi, yDpi;
        int32_t stride, xRes, yRes;
    };
    // The stride is 3 x width rounded up to a multiple of 4: width 5 gives 15, so 16; width 4
    // gives 12 as it is; width 2 gives 6, so 8.
    const Case cases[] = {
        {5, 2, 0, 0, 16, 72, 72},
        {4, 2, 300, 0, 12, 300, 0},  // a given x resolution keeps the y one as given
        {4, 2, 0, 300, 12, 72, 72},  // without an x resolution both are 72
        {1, 3, 96, 120, 4, 96, 120},
        {2, 1, 0, 0, 8, 72, 72},
    };
    for (const Case& c : cases) {
        TDib dib;
        ASSERT_TRUE(dib.Create(c.w, c.h, c.xDpi, c.yDpi));
        EXPECT_EQ(dib.width, c.w);
        EXPECT_EQ(dib.height, c.h);
        EXPECT_EQ(dib.stride, c.stride) << c.w;
        EXPECT_EQ(dib.xRes, c.xRes);
        EXPECT_EQ(dib.yRes, c.yRes);
        EXPECT_EQ(dib.srcWidth, c.w);
        EXPECT_EQ(dib.srcHeight, c.h);
        // The size counts the padding too: 5 x 2 pixels take 16 x 2 = 32 bytes, not 30. The
        // product is taken in 64 bits.
        EXPECT_EQ(dib.ByteSize(), int64_t(c.stride) * c.h);
    }
}

TEST(TDib, FailedCreateLeavesThePictureAsItWas)
{
    TDib dib;
    ASSERT_TRUE(dib.Create(3, 2, 150, 150));
    FillPattern(dib);
    const uint8_t* pixels = dib.pixels;
    // The last red byte of the bottom row, 87 by the pattern; it shows that the contents survive
    // as well as the pointer.
    const uint8_t corner = dib.Row(1)[8];
    const struct {
        // Besides zero and negative sides there are sizes whose byte count overflows 32 bits:
        // 70000 x 70000 has a harmless stride of 210000, but needs 14.7 thousand million bytes.
        int32_t w, h;
    } bad[] = {{0, 5}, {5, 0}, {-1, 5}, {5, -7}, {INT32_MAX, 2}, {70000, 70000}, {INT32_MAX, INT32_MAX}};
    for (const auto& b : bad) {
        EXPECT_FALSE(dib.Create(b.w, b.h, 0, 0)) << b.w << "x" << b.h;
        // The same pointer and geometry after each refusal mean that a bad size must be turned
        // down before the old memory or any field is given up.
        EXPECT_EQ(dib.pixels, pixels);
        EXPECT_EQ(dib.width, 3);
        EXPECT_EQ(dib.height, 2);
        EXPECT_EQ(dib.stride, 12);
        EXPECT_EQ(dib.xRes, 150);
        EXPECT_EQ(dib.Row(1)[8], corner);
    }
}

TEST(TDib, RowsAreStoredBottomUp)
{
    TDib dib;
    ASSERT_TRUE(dib.Create(2, 3, 0, 0));
    // Row(y) is MemRow(height - 1 - y), so with three rows the top one is the last in memory and
    // the middle one is the same in both counts.
    EXPECT_EQ(dib.Row(0), dib.MemRow(2));
    EXPECT_EQ(dib.Row(2), dib.MemRow(0));
    EXPECT_EQ(dib.MemRow(1) - dib.MemRow(0), dib.stride);
}

TEST(TDib, CopyFromSameSizeKeepsMemoryAndResolution)
{
    TDib source;
    ASSERT_TRUE(source.Create(5, 3, 300, 200));
    FillPattern(source);
    source.srcWidth = 50;
    source.srcHeight = 30;
    source.SetBrush(0x123456);
    source.SetPen(0x654321, 3);
    source.SetFont("Sans", 12, 700, 1, 0, 0x00FF00, 0x0000FF, true);
    source.icc = {1, 2, 3};
    // One alpha byte per pixel, 5 x 3 = 15, without row padding.
    source.alpha.assign(15, 200);
    source.iptc = {4};
    source.xmp = {5, 6};
    source.exif = {7, 8, 9};
    source.comment = {10};

    TDib target;
    ASSERT_TRUE(target.Create(5, 3, 96, 96));
    target.SetPen(0xFFFFFF, 1);
    // With equal sizes the pixels must be copied into the existing block, so pointers to it stay
    // valid after the copy.
    const uint8_t* memory = target.pixels;
    ASSERT_TRUE(target.CopyFrom(source));
    EXPECT_EQ(target.pixels, memory);
    // The target keeps its own 96 dpi here, although srcWidth, the drawing objects and the
    // metadata come from the source.
    EXPECT_EQ(target.xRes, 96);
    EXPECT_EQ(target.yRes, 96);
    // Compares whole rows of 16 bytes, including the padding byte that FillPattern does not write,
    // so the padding has to agree as well.
    EXPECT_EQ(std::memcmp(target.pixels, source.pixels, size_t(source.ByteSize())), 0);
    EXPECT_EQ(target.srcWidth, 50);
    EXPECT_EQ(target.srcHeight, 30);
    EXPECT_TRUE(target.hasBrush);
    EXPECT_EQ(target.brushColour, 0x123456u);
    EXPECT_TRUE(target.hasPen);
    EXPECT_EQ(target.penColour, 0x654321u);
    EXPECT_EQ(target.penWidth, 3);
    EXPECT_TRUE(target.hasFont);
    EXPECT_EQ(target.font, source.font);
    EXPECT_EQ(target.textColour, 0x00FF00u);
    EXPECT_EQ(target.backColour, 0x0000FFu);
    EXPECT_TRUE(target.transparentText);
    EXPECT_EQ(target.icc, source.icc);
    EXPECT_EQ(target.alpha, source.alpha);
    EXPECT_EQ(target.iptc, source.iptc);
    EXPECT_EQ(target.xmp, source.xmp);
    EXPECT_EQ(target.exif, source.exif);
    EXPECT_EQ(target.comment, source.comment);
}

TEST(TDib, CopyFromOtherSizeTakesTheSourceGeometryAndDropsOwnExtras)
{
    TDib source;
    ASSERT_TRUE(source.Create(7, 2, 300, 0));
    FillPattern(source);
    TDib target;
    target.SetBrush(0x111111);
    target.exif = {1, 2};
    ASSERT_TRUE(target.CopyFrom(source));
    EXPECT_EQ(target.width, 7);
    EXPECT_EQ(target.height, 2);
    // 7 pixels take 21 bytes, padded to 24.
    EXPECT_EQ(target.stride, 24);
    EXPECT_EQ(target.xRes, 300);
    // A y resolution of 0 is carried over as it is and not replaced by 72.
    EXPECT_EQ(target.yRes, 0);
    EXPECT_EQ(std::memcmp(target.pixels, source.pixels, size_t(source.ByteSize())), 0);
    // The source has neither brush nor exif, and the copy takes that absence over instead of
    // merging the two sets of extras.
    EXPECT_FALSE(target.hasBrush);
    EXPECT_TRUE(target.exif.empty());

    EXPECT_TRUE(target.CopyFrom(target));  // a copy onto itself changes nothing
    EXPECT_EQ(std::memcmp(target.pixels, source.pixels, size_t(source.ByteSize())), 0);
}

TEST(TDib, FreeExtrasDropsDrawingObjectsAndMetadata)
{
    TDib dib;
    dib.SetBrush(1);
    dib.SetPen(2, 1);
    dib.SetFont("Sans", 10, 400, 0, 0, 0, 0, false);
    dib.xmp = {1, 2, 3};
    dib.alpha = {9};
    dib.FreeExtras();
    EXPECT_FALSE(dib.hasBrush || dib.hasPen || dib.hasFont);
    EXPECT_TRUE(dib.xmp.empty());
    EXPECT_TRUE(dib.alpha.empty());
    EXPECT_TRUE(dib.HasPixels());
}

TEST(TDib, SetFontSizesLikeGdiAtTheScreenResolution)
{
    struct Case {
        int16_t points, weight;
        uint8_t italic;
        int pixels;
        int qtWeight;
    };
    const Case cases[] = {
        {12, 700, 1, 16, 700},  // -(96 x 12 / 72) = -16
        {10, 0, 0, 13, 400},    // 960 / 72 truncates to 13; weight 0 is the normal weight
        {9, 400, 0, 12, 400},
    };
    for (const Case& c : cases) {
        TDib dib;
        dib.SetFont("Sans", c.points, c.weight, c.italic, 0, 0x112233, 0x445566, false);
        EXPECT_TRUE(dib.hasFont);
        EXPECT_EQ(dib.font.pixelSize(), c.pixels) << c.points;
        EXPECT_EQ(int(dib.font.weight()), c.qtWeight);
        EXPECT_EQ(dib.font.italic(), c.italic != 0);
        EXPECT_EQ(dib.textColour, 0x112233u);
        EXPECT_EQ(dib.backColour, 0x445566u);
        EXPECT_FALSE(dib.transparentText);
    }
}

TEST(TDib, SharpenUniformAndSmallPicturesStayUnchanged)
{
    // A flat area must come back exactly, at the ends of the range too: weights that do not cancel
    // out, or a result truncated just below the level, would shift it by one.
    for (uint8_t level : {0, 1, 50, 77, 128, 254, 255}) {
        TDib uniform;
        ASSERT_TRUE(uniform.Create(6, 5, 0, 0));
        Fill(uniform, level);
        ASSERT_TRUE(uniform.Sharpen());
        for (int32_t k = 0; k < 5; ++k)
            for (int32_t i = 0; i < 18; ++i)
                ASSERT_EQ(uniform.MemRow(k)[i], level);
    }

    // With a side under 3 no pixel has neighbours all round, so every pixel counts as border;
    // Sharpen still reports success.
    for (auto [w, h] : {std::pair{2, 2}, std::pair{1, 5}, std::pair{5, 2}}) {
        TDib small;
        ASSERT_TRUE(small.Create(w, h, 0, 0));
        FillPattern(small);
        std::vector<uint8_t> before(small.pixels, small.pixels + small.ByteSize());
        ASSERT_TRUE(small.Sharpen());
        EXPECT_EQ(std::memcmp(small.pixels, before.data(), before.size()), 0) << w << "x" << h;
    }
}

TEST(TDib, SharpenSpikeGivesExactValues)
{
    TDib dib;
    ASSERT_TRUE(dib.Create(7, 7, 0, 0));
    Fill(dib, 50);
    // Raises all three channels of the pixel in column 3, row 3, by 50 above the level. Below,
    // byte 9 + c is that column, 6 + c the one to its left and 12 + c the one to its right.
    std::memset(dib.Row(3) + 3 * 3, 100, 3);
    ASSERT_TRUE(dib.Sharpen());
    for (int c = 0; c < 3; ++c) {
        // The spike overshoots its old value of 100 by 30, while the pixels beside it fall below
        // the level of 50: by 5 across an edge and by 4 across a corner.
        EXPECT_EQ(dib.Row(3)[9 + c], 130);
        EXPECT_EQ(dib.Row(2)[9 + c], 45);  // orthogonal neighbours
        EXPECT_EQ(dib.Row(4)[9 + c], 45);
        EXPECT_EQ(dib.Row(3)[6 + c], 45);
        EXPECT_EQ(dib.Row(3)[12 + c], 45);
        EXPECT_EQ(dib.Row(2)[6 + c], 46);  // diagonal neighbours
        EXPECT_EQ(dib.Row(2)[12 + c], 46);
        EXPECT_EQ(dib.Row(4)[6 + c], 46);
        EXPECT_EQ(dib.Row(4)[12 + c], 46);
        EXPECT_EQ(dib.Row(1)[9 + c], 50);  // two away: untouched by the spike
    }
}

TEST(TDib, SharpenNeverChangesTheBorderAndClampsExtremes)
{
    TDib dib;
    ASSERT_TRUE(dib.Create(5, 4, 0, 0));
    FillPattern(dib);
    // A black pixel among white ones goes below 0, a white one among black above 255.
    std::memset(dib.Row(1) + 3, 255, 9);
    // Byte 6 is the blue channel of column 2, so only blue gets the dark point; green and red of
    // that pixel stay 255.
    dib.Row(1)[6] = 0;
    dib.Row(2)[6] = 255;
    std::vector<uint8_t> before(dib.pixels, dib.pixels + dib.ByteSize());
    ASSERT_TRUE(dib.Sharpen());
    // The saved bytes are in memory order, so row y starts at (height - 1 - y) x stride: row 0 at
    // 3 x 16 = 48. Only the 15 pixel bytes are compared.
    for (int32_t y : {0, 3})
        EXPECT_EQ(std::memcmp(dib.Row(y), before.data() + size_t(dib.height - 1 - y) * dib.stride, 15), 0);
    // Bytes 0 to 2 are the first column and 12 to 14 the last one of a row five pixels wide.
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t i : {0, 1, 2, 12, 13, 14})
            EXPECT_EQ(dib.Row(y)[i], before[size_t(dib.height - 1 - y) * dib.stride + i]);
    // The result below 0 must stop at 0; stored unclamped in a byte it would wrap to a bright
    // value.
    EXPECT_EQ(dib.Row(1)[6], 0);
}

TEST(TDib, AdjustContrastStretchesAroundTheMiddle)
{
    TDib dib;
    ASSERT_TRUE(dib.Create(3, 1, 0, 0));
    uint8_t* p = dib.Row(0);
    const uint8_t in[9] = {50, 64, 200, 0, 128, 255, 127, 100, 10};
    std::memcpy(p, in, 9);
    dib.AdjustContrast(200);
    // The values fit (v - 127.5) x percent / 100 + 127.5, clamped and then truncated: 100 gives
    // -55 + 127.5 = 72.5, so 72, and 127 gives 126.5, so 126.
    const uint8_t expected[9] = {0, 0, 255, 0, 128, 255, 126, 72, 0};
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(p[i], expected[i]) << i;

    // AdjustContrast works in place, so the input is put back before 100 percent is shown to
    // change nothing.
    std::memcpy(p, in, 9);
    dib.AdjustContrast(100);
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(p[i], in[i]) << i;
}

TEST(TDib, StretchContrastFollowsTheSinglePrecisionFormula)
{
    EXPECT_EQ(StretchContrast(50, 200), 0);  // -27 clamps to 0
    EXPECT_EQ(StretchContrast(64, 200), 0);
    EXPECT_EQ(StretchContrast(200, 200), 255);  // 272 clamps to 255
    // 72.5 x 0.5 + 127.5 = 163.75, truncated to 163 and not rounded to 164.
    EXPECT_EQ(StretchContrast(200, 50), 163);
    // At 0 percent every level falls onto the middle, 127.5, which truncates to 127.
    EXPECT_EQ(StretchContrast(0, 0), 127);
}

TEST(TDib, ClipboardRoundTrip)
{
    TDib source;
    ASSERT_TRUE(source.Create(4, 3, 0, 0));
    FillPattern(source);
    // A width and height of 0 ask for the whole picture.
    ASSERT_TRUE(source.CopyToClipboard(0, 0, 0, 0));
    TDib whole;
    ASSERT_TRUE(whole.PasteClipboard());
    ASSERT_EQ(whole.width, 4);
    ASSERT_EQ(whole.height, 3);
    for (int32_t y = 0; y < 3; ++y)
        EXPECT_EQ(std::memcmp(whole.Row(y), source.Row(y), 12), 0) << y;

    // A smaller rectangle: the one asked for, with an origin that does not fit taken as 0.
    ASSERT_TRUE(source.CopyToClipboard(1, 1, 2, 2));
    TDib part;
    ASSERT_TRUE(part.PasteClipboard());
    ASSERT_EQ(part.width, 2);
    ASSERT_EQ(part.height, 2);
    EXPECT_EQ(ColourAt(part, 0, 0), ColourAt(source, 1, 1));
    EXPECT_EQ(ColourAt(part, 1, 1), ColourAt(source, 2, 2));
    // 3 + 2 passes the width of 4 and row 5 lies below the height of 3, so both origins fall back
    // to 0 and the copy starts at the top left pixel.
    ASSERT_TRUE(source.CopyToClipboard(3, 5, 2, 2));
    ASSERT_TRUE(part.PasteClipboard());
    EXPECT_EQ(ColourAt(part, 0, 0), ColourAt(source, 0, 0));

    // With nothing to paste the call must fail and leave the new picture at its one pixel.
    QGuiApplication::clipboard()->clear();
    TDib empty;
    EXPECT_FALSE(empty.PasteClipboard());
    EXPECT_EQ(empty.width, 1);
}

TEST(TDib, DrawsWithItsOwnObjectsOrGdiDefaults)
{
    TDib dib;
    ASSERT_TRUE(dib.Create(8, 6, 0, 0));
    dib.SetBrush(0x000000);
    dib.Fill();
    // No pen of its own: the one-pixel black pen of GDI, so the white brush shows inside only.
    dib.SetBrush(0xFFFFFF);
    // Right and bottom are exclusive, so the outline runs through columns 1 to 5 and rows 1 to 4;
    // (1, 1) and (5, 4) are its corners.
    dib.Rectangle(1, 1, 6, 5);
    EXPECT_EQ(ColourAt(dib, 1, 1), 0x000000u);
    EXPECT_EQ(ColourAt(dib, 2, 2), 0xFFFFFFu);
    EXPECT_EQ(ColourAt(dib, 5, 4), 0x000000u);

    // A null pen differs from having no pen set: no outline is drawn at all. The fill then ends at
    // column 4, row 3, and (5, 4) keeps the black of the earlier outline.
    dib.SetNullPen();
    dib.SetBrush(0x0000FF);
    dib.Rectangle(1, 1, 6, 5);
    EXPECT_EQ(ColourAt(dib, 1, 1), 0x0000FFu);
    EXPECT_EQ(ColourAt(dib, 4, 3), 0x0000FFu);
    EXPECT_EQ(ColourAt(dib, 5, 4), 0x000000u);  // one pixel smaller without a pen

    // A filled rectangle at device (0, 0) lands in the top row of the picture.
    dib.SetBrush(0x00FF00);
    dib.FillRect(0, 0, 8, 1);
    EXPECT_EQ(ColourAt(dib, 7, 0), 0x00FF00u);
    // Row 0 of six is MemRow(5), and byte 1 is the green of its first pixel.
    EXPECT_EQ(dib.MemRow(5)[1], 255);

    dib.SetPen(0xFF0000, 1);
    const QPoint triangle[] = {{0, 5}, {7, 5}, {0, 2}};
    dib.Polygon(triangle, 3);
    // (7, 5) is a corner of the triangle, so it shows the pen's colour and not the green brush.
    EXPECT_EQ(ColourAt(dib, 7, 5), 0xFF0000u);
}

TEST(TDib, SurfaceOfSharesThePictureMemory)
{
    TDib dib;
    ASSERT_TRUE(dib.Create(3, 2, 0, 0));
    const platform::GdiSurface surface = SurfaceOf(dib);
    // The surface borrows the pixels without copying them, so drawing through it changes the
    // picture, and it is of use only while the picture keeps this memory.
    EXPECT_EQ(surface.bits, dib.pixels);
    EXPECT_EQ(surface.width, 3);
    EXPECT_EQ(surface.height, 2);
    EXPECT_EQ(surface.stride, 12);
    EXPECT_EQ(surface.Row(0), dib.Row(0));
}
