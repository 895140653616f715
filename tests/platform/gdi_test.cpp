/*
 * Draws with the GDI-style calls into small 24-bit pictures held in plain memory and checks the
 * pixels that come back. A Picture owns the bytes and lends them out as a GdiSurface, which a
 * GdiPainter or a blit call writes to. The tests then read single colours, a character map or a
 * bounding box and compare them with values worked out by hand. Pictures are filled through
 * GdiFillRect, so a fault in that call shows up in the other tests too. The tap table behind area
 * resampling is checked directly, without a picture.
 */
#include "platform/gdi.h"
#include "platform/parallel_rows.h"

#include <gtest/gtest.h>

#include <QFont>
#include <algorithm>
#include <string>
#include <vector>

#include "platform/resample.h"

using namespace platform;

namespace {

constexpr uint32_t kWhite = 0xFFFFFF;
constexpr uint32_t kBlack = 0x000000;
constexpr uint32_t kRed = 0x0000FF;    // 0x00BBGGRR
constexpr uint32_t kGreen = 0x00FF00;
constexpr uint32_t kBlue = 0xFF0000;

// A bottom-up 24-bit picture in plain memory, with rows padded to 4 bytes.
struct Picture {
    // Members are initialised in the order they are declared, so stride has to stay before memory,
    // whose size is computed from it.
    int32_t width, height, stride;
    std::vector<uint8_t> memory;

    // The stride rounds the row's bytes up to a multiple of 4: a width of 5 needs 15 bytes, and
    // (15 + 3) & ~3 gives 16.
    Picture(int32_t w, int32_t h, uint32_t colour = kBlack)
        : width(w), height(h), stride((w * 3 + 3) & ~3), memory(size_t(stride) * h, 0)
    {
        GdiFillRect(Surface(), 0, 0, w, h, colour);
    }

    // The surface points into the vector and owns nothing, so it must not be used after the
    // Picture is gone.
    GdiSurface Surface() { return {memory.data(), width, height, stride}; }
    // Device coordinates: y = 0 is the top row, which lies last in memory.
    uint8_t* At(int32_t x, int32_t y) { return memory.data() + size_t(height - 1 - y) * stride + 3 * x; }
    // Puts the bytes, stored as B, G, R, back into 0x00BBGGRR order, so results compare directly
    // with the constants above. There is no bounds check: x and y must lie inside the picture.
    uint32_t Colour(int32_t x, int32_t y)
    {
        const uint8_t* p = At(x, y);
        return uint32_t(p[2]) | uint32_t(p[1]) << 8 | uint32_t(p[0]) << 16;
    }
    void Set(int32_t x, int32_t y, uint32_t colour) { GdiFillRect(Surface(), x, y, 1, 1, colour); }

    // One character per pixel, rows top-down: '.' for the background colour, '#' otherwise.
    std::string Map(uint32_t background = kBlack)
    {
        std::string map;
        for (int32_t y = 0; y < height; ++y) {
            for (int32_t x = 0; x < width; ++x)
                map += Colour(x, y) == background ? '.' : '#';
            map += '\n';
        }
        return map;
    }

    // Bounding box (left, top, right, bottom; right and bottom exclusive) of the pixels that
    // differ from the background.
    std::vector<int32_t> Extent(uint32_t background = kBlack)
    {
        // The box starts inside out, so the first differing pixel sets all four sides. If no pixel
        // differs, the result is {width, height, 0, 0}.
        int32_t l = width, t = height, r = 0, b = 0;
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x)
                if (Colour(x, y) != background) {
                    l = std::min(l, x);
                    t = std::min(t, y);
                    r = std::max(r, x + 1);
                    b = std::max(b, y + 1);
                }
        return {l, t, r, b};
    }
};

// Ends each row with a newline, as Map does, so the two strings can be compared whole and a
// mismatch prints as a picture.
std::string Rows(std::initializer_list<const char*> rows)
{
    std::string map;
    for (const char* row : rows)
        map += std::string(row) + '\n';
    return map;
}

}  // namespace

TEST(GdiPainter, DrawsIntoTheSurfaceMemoryWithDeviceRowZeroOnTop)
{
    Picture pic(5, 3);
    const uint8_t* before = pic.memory.data();
    {
        // The inner scope destroys the painter before the memory is read. The other tests get the
        // same order from a temporary painter, which ends with its statement.
        GdiPainter painter(pic.Surface());
        ASSERT_TRUE(painter.IsActive());
        painter.FillRect(0, 0, 2, 1, kRed);
    }
    // With 3 rows of stride 16, device row 0 starts at byte 32.
    EXPECT_EQ(pic.memory.data(), before);
    // Device row 0 is the last memory row; bytes are B, G, R.
    const uint8_t* topRow = pic.memory.data() + size_t(pic.stride) * 2;
    EXPECT_EQ(topRow[0], 0);
    EXPECT_EQ(topRow[1], 0);
    EXPECT_EQ(topRow[2], 255);
    EXPECT_EQ(pic.Map(), Rows({"##...", ".....", "....."}));
}

TEST(GdiPainter, RejectsAnInvalidSurface)
{
    // The braces matter: with GdiSurface() in their place this line would declare a function
    // instead of a painter.
    GdiPainter painter(GdiSurface{});
    EXPECT_FALSE(painter.IsActive());
    painter.Rectangle(0, 0, 4, 4, GdiPen::Solid(kWhite), GdiBrush::Solid(kWhite));  // no effect, no crash
}

TEST(GdiPainter, RectangleCoversLeftTopInclusiveRightBottomExclusive)
{
    Picture pic(8, 6);
    // The rectangle covers columns 1 to 5 and rows 1 to 4. The outline takes one pixel on each
    // side, which leaves columns 2 to 4 and rows 2 to 3 for the brush.
    GdiPainter(pic.Surface()).Rectangle(1, 1, 6, 5, GdiPen::Solid(kRed), GdiBrush::Solid(kGreen));
    EXPECT_EQ(pic.Extent(), (std::vector<int32_t>{1, 1, 6, 5}));
    // The one-pixel outline lies on the outermost pixels, the brush inside it.
    for (int32_t x = 1; x < 6; ++x) {
        EXPECT_EQ(pic.Colour(x, 1), kRed);
        EXPECT_EQ(pic.Colour(x, 4), kRed);
    }
    for (int32_t y = 1; y < 5; ++y) {
        EXPECT_EQ(pic.Colour(1, y), kRed);
        EXPECT_EQ(pic.Colour(5, y), kRed);
    }
    for (int32_t y = 2; y < 4; ++y)
        for (int32_t x = 2; x < 5; ++x)
            EXPECT_EQ(pic.Colour(x, y), kGreen) << x << "," << y;
}

TEST(GdiPainter, RectangleVariants)
{
    struct Case {
        const char* name;
        GdiPen pen;
        GdiBrush brush;
        std::string expected;
    };
    // The first case is used again after the loop as the expected result for swapped corners, so
    // it has to stay the one with the null pen.
    const Case cases[] = {
        {"null pen: one pixel smaller", GdiPen::Null(), GdiBrush::Solid(kWhite),
         Rows({"........", ".####...", ".####...", ".####...", "........", "........"})},
        {"hollow brush: outline only", GdiPen::Solid(kWhite), GdiBrush::Null(),
         Rows({"........", ".#####..", ".#...#..", ".#...#..", ".#####..", "........"})},
        {"pen and brush", GdiPen::Solid(kWhite), GdiBrush::Solid(kWhite),
         Rows({"........", ".#####..", ".#####..", ".#####..", ".#####..", "........"})},
    };
    for (const Case& c : cases) {
        Picture pic(8, 6);
        GdiPainter(pic.Surface()).Rectangle(1, 1, 6, 5, c.pen, c.brush);
        EXPECT_EQ(pic.Map(), c.expected) << c.name;
    }
    // Corners in any order give the same rectangle.
    Picture swapped(8, 6);
    // These are the corners (1,1) and (6,5) given in reverse; without a pen the fill again covers
    // columns 1 to 4 and rows 1 to 3.
    GdiPainter(swapped.Surface()).Rectangle(6, 5, 1, 1, GdiPen::Null(), GdiBrush::Solid(kWhite));
    EXPECT_EQ(swapped.Map(), cases[0].expected);
}

TEST(GdiPainter, EllipseStaysInsideItsBoxAndShrinksWithoutPen)
{
    Picture withPen(12, 10);
    GdiPainter(withPen.Surface()).Ellipse(1, 1, 10, 8, GdiPen::Solid(kRed), GdiBrush::Solid(kWhite));
    EXPECT_EQ(withPen.Extent(), (std::vector<int32_t>{1, 1, 10, 8}));
    EXPECT_EQ(withPen.Colour(5, 4), kWhite);  // the brush fills the middle
    EXPECT_EQ(withPen.Colour(1, 1), kBlack);  // corners of the box stay out
    EXPECT_EQ(withPen.Colour(9, 7), kBlack);

    Picture nullPen(12, 10);
    GdiPainter(nullPen.Surface()).Ellipse(1, 1, 10, 8, GdiPen::Null(), GdiBrush::Solid(kWhite));
    // Without a pen the right and bottom limits each move in by one, from 10 and 8 to 9 and 7, as
    // they do for Rectangle.
    EXPECT_EQ(nullPen.Extent(), (std::vector<int32_t>{1, 1, 9, 7}));
}

TEST(GdiPainter, PolygonFillsPixelCentresAndThePenAddsTheVertexPixels)
{
    const QPoint box[] = {{1, 1}, {7, 1}, {7, 5}, {1, 5}};
    Picture nullPen(9, 7);
    GdiPainter(nullPen.Surface()).Polygon(box, 4, GdiPen::Null(), GdiBrush::Solid(kWhite));
    // The fill alone takes columns 1 to 6 and rows 1 to 4, because the centres of column 7 and row
    // 5 lie beyond the edges.
    EXPECT_EQ(nullPen.Extent(), (std::vector<int32_t>{1, 1, 7, 5}));

    Picture withPen(9, 7);
    GdiPainter(withPen.Surface()).Polygon(box, 4, GdiPen::Solid(kRed), GdiBrush::Solid(kWhite));
    // The pen draws through the vertices themselves, so column 7 and row 5 are now covered and the
    // exclusive limits become 8 and 6.
    EXPECT_EQ(withPen.Extent(), (std::vector<int32_t>{1, 1, 8, 6}));
    EXPECT_EQ(withPen.Colour(7, 5), kRed);
    EXPECT_EQ(withPen.Colour(4, 3), kWhite);
}

TEST(GdiPainter, PolygonFillModes)
{
    // A pentagram: its middle is enclosed twice, so only the winding rule fills it.
    const QPoint star[] = {{10, 0}, {16, 19}, {0, 7}, {20, 7}, {4, 19}};
    // The vertices are listed so that the edges cross. Listed in order around the outline, they
    // would enclose the middle only once and both modes would fill it.
    Picture winding(21, 21);
    GdiPainter(winding.Surface()).Polygon(star, 5, GdiPen::Null(), GdiBrush::Solid(kWhite),
                                          GdiFillMode::Winding);
    Picture alternate(21, 21);
    GdiPainter(alternate.Surface()).Polygon(star, 5, GdiPen::Null(), GdiBrush::Solid(kWhite),
                                            GdiFillMode::Alternate);
    EXPECT_EQ(winding.Colour(10, 10), kWhite);
    EXPECT_EQ(alternate.Colour(10, 10), kBlack);
    // The tip is enclosed once, so the alternate rule fills it; this shows that the black middle
    // is not just a polygon that was never drawn.
    EXPECT_EQ(alternate.Colour(10, 3), kWhite);  // a point of the star
}

TEST(GdiPainter, TextIsUprightAndOpaqueTextFillsItsCell)
{
    GdiTextStyle style;
    style.font.setPixelSize(24);
    style.textColour = kWhite;
    style.backColour = kBlue;
    style.transparent = false;
    const QSize cell = GdiTextExtent(style.font, "T");
    ASSERT_GT(cell.width(), 0);
    ASSERT_GT(cell.height(), 0);

    // Leaves a margin of 3 pixels on every side of the cell, so drawing beyond it lands in the
    // picture and can be seen.
    Picture pic(cell.width() + 6, cell.height() + 6);
    GdiPainter(pic.Surface()).TextOut(3, 3, "T", style);
    EXPECT_EQ(pic.Colour(3, 3), kBlue);  // the cell corner holds the background colour
    EXPECT_EQ(pic.Colour(2, 2), kBlack);  // outside the cell nothing changes
    EXPECT_EQ(pic.Colour(3 + cell.width(), 3 + cell.height()), kBlack);

    // The bar of the "T" is at the top: the first inked row is wider than the last one.
    std::vector<int> ink;
    // Counts the inked pixels of each row. Anything neither blue nor black is ink, which includes
    // the blended edge pixels of smoothed text. Rows without ink are left out, so front() and
    // back() are the top and bottom rows of the letter.
    for (int32_t y = 0; y < pic.height; ++y) {
        int count = 0;
        for (int32_t x = 0; x < pic.width; ++x) {
            const uint32_t c = pic.Colour(x, y);
            count += (c != kBlue && c != kBlack) ? 1 : 0;
        }
        if (count)
            ink.push_back(count);
    }
    // Stops here if there is too little ink, since front() and back() need a vector that is not
    // empty.
    ASSERT_GE(ink.size(), 4u);
    // Text drawn upside down would have its bar in the last row and fail this.
    EXPECT_GT(ink.front(), 2 * ink.back());
}

TEST(GdiPainter, TransparentTextLeavesTheBackground)
{
    GdiTextStyle style;
    style.font.setPixelSize(16);
    style.textColour = kWhite;
    // The background colour is set although it must not be used: a cell filled in spite of the
    // flag would show up as blue.
    style.backColour = kBlue;
    style.transparent = true;
    Picture pic(40, 24);
    GdiPainter(pic.Surface()).TextOut(2, 2, "ii", style);
    for (int32_t y = 0; y < pic.height; ++y)
        for (int32_t x = 0; x < pic.width; ++x)
            ASSERT_NE(pic.Colour(x, y), kBlue);
}

TEST(GdiFillRect, FillsAndClipsToTheSurface)
{
    Picture pic(5, 4);
    // Covers columns -2 to 1 and rows -1 to 1, of which columns 0 to 1 and rows 0 to 1 are
    // visible. The next call starts on the last pixel, and only that one remains of its 10 by 10.
    GdiFillRect(pic.Surface(), -2, -1, 4, 3, kWhite);
    GdiFillRect(pic.Surface(), 4, 3, 10, 10, kWhite);
    GdiFillRect(pic.Surface(), 1, 1, 0, 3, kWhite);  // empty
    EXPECT_EQ(pic.Map(), Rows({"##...", "##...", ".....", "....#"}));
}

TEST(GdiBitBlt, CopiesRowsInDeviceOrderAndClips)
{
    Picture src(3, 2);
    src.Set(0, 0, 0x010203);
    src.Set(2, 1, 0x040506);
    Picture dst(4, 4);
    GdiBitBlt(dst.Surface(), 1, 2, 3, 2, src.Surface(), 0, 0);
    EXPECT_EQ(dst.Colour(1, 2), 0x010203u);
    EXPECT_EQ(dst.Colour(3, 3), 0x040506u);

    // A source origin outside the source moves the destination with it.
    Picture clipped(4, 4);
    // Destination (x, y) reads source (x - 1, y - 1), so source (0, 0) lands on (1, 1) and source
    // (2, 1) on (3, 2). Row 0 and column 0 have no source pixel and stay black.
    GdiBitBlt(clipped.Surface(), 0, 0, 4, 4, src.Surface(), -1, -1);
    EXPECT_EQ(clipped.Colour(1, 1), 0x010203u);
    EXPECT_EQ(clipped.Colour(3, 2), 0x040506u);
    EXPECT_EQ(clipped.Extent(), (std::vector<int32_t>{1, 1, 4, 3}));

    // Entirely outside, or at offsets near the ends of the integer range: nothing happens.
    GdiBitBlt(clipped.Surface(), INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX, src.Surface(), 0, 0);
    // Shifting by a source origin of INT32_MIN needs more than 32 bits, because its negative does
    // not fit in an int32_t.
    GdiBitBlt(clipped.Surface(), 0, 0, INT32_MAX, INT32_MAX, src.Surface(), INT32_MIN, INT32_MAX);
    GdiBitBlt(clipped.Surface(), 10, 0, 2, 2, src.Surface(), 0, 0);
    GdiBitBlt(clipped.Surface(), 0, 0, 2, 2, src.Surface(), 5, 5);
    EXPECT_EQ(clipped.Extent(), (std::vector<int32_t>{1, 1, 4, 3}));
}

TEST(GdiBitBlt, PaintIsABytewiseOr)
{
    Picture src(2, 1, 0x0F0F0F);
    Picture dst(2, 1, 0x3300F0);
    GdiBitBlt(dst.Surface(), 0, 0, 2, 1, src.Surface(), 0, 0, GdiRop::Paint);
    // Byte by byte: 0x33 | 0x0F = 0x3F, 0x00 | 0x0F = 0x0F and 0xF0 | 0x0F = 0xFF.
    EXPECT_EQ(dst.Colour(0, 0), 0x3F0FFFu);
    EXPECT_EQ(dst.Colour(1, 0), 0x3F0FFFu);
}

TEST(GdiBitBlt, OverlappingCopyWithinOneSurface)
{
    // The two directions need opposite copying orders. An order that suits one shift overwrites
    // source pixels of the other before they are read.
    for (int shift : {1, -1}) {
        Picture pic(4, 6);
        for (int32_t y = 0; y < 6; ++y)
            for (int32_t x = 0; x < 4; ++x)
                pic.Set(x, y, uint32_t(y * 16 + x));
        GdiBitBlt(pic.Surface(), shift, shift, 4, 6, pic.Surface(), 0, 0);
        for (int32_t y = 0; y < 6; ++y)
            for (int32_t x = 0; x < 4; ++x) {
                // Each pixel was given its own value, y * 16 + x with x below 16, so a wrong
                // source pixel cannot pass unnoticed. Pixels whose source lies outside the picture
                // are not checked.
                const int32_t sx = x - shift, sy = y - shift;
                if (sx >= 0 && sx < 4 && sy >= 0 && sy < 6) {
                    EXPECT_EQ(pic.Colour(x, y), uint32_t(sy * 16 + sx)) << shift << ": " << x << "," << y;
                }
            }
    }
}

TEST(GdiStretchBlt, UniformPicturesStayUniform)
{
    // Each entry is a source size and a destination size. They cover enlarging one axis while
    // shrinking the other, shrinking both, spreading a single pixel and reducing to a single
    // pixel. Weights that did not add up to one would shift the colour.
    const std::pair<int32_t, int32_t> sizes[][2] = {
        {{7, 5}, {13, 3}}, {{13, 11}, {4, 9}}, {{1, 1}, {9, 7}}, {{31, 17}, {1, 1}}};
    for (const auto& s : sizes) {
        Picture src(s[0].first, s[0].second, 0x7B2D91);
        Picture dst(s[1].first, s[1].second);
        GdiStretchBlt(dst.Surface(), 0, 0, dst.width, dst.height, src.Surface(), 0, 0, src.width,
                      src.height);
        for (int32_t y = 0; y < dst.height; ++y)
            for (int32_t x = 0; x < dst.width; ++x)
                ASSERT_EQ(dst.Colour(x, y), 0x7B2D91u) << s[1].first << "x" << s[1].second;
    }
}

TEST(GdiStretchBlt, HalvingAveragesEachBlock)
{
    Picture src(2, 2);
    src.Set(0, 0, 0x000000);
    src.Set(1, 0, 0x646464);
    src.Set(0, 1, 0xC8C8C8);
    src.Set(1, 1, 0x282828);
    Picture one(1, 1);
    GdiStretchBlt(one.Surface(), 0, 0, 1, 1, src.Surface(), 0, 0, 2, 2);
    EXPECT_EQ(one.Colour(0, 0), 0x555555u);  // (0 + 100 + 200 + 40) / 4 = 85

    Picture big(4, 4);
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 4; ++x)
            big.Set(x, y, (x < 2) == (y < 2) ? 0x0A141E : 0x28323C);
    // Blue becomes (14 + 3 * 10) / 4 = 11 = 0x0B and green (24 + 3 * 20) / 4 = 21 = 0x15, while
    // red stays at 0x1E.
    big.Set(0, 0, 0x0E181E);
    Picture half(2, 2);
    GdiStretchBlt(half.Surface(), 0, 0, 2, 2, big.Surface(), 0, 0, 4, 4);
    EXPECT_EQ(half.Colour(0, 0), 0x0B151Eu);  // one of four pixels 4 levels brighter in blue and green
    EXPECT_EQ(half.Colour(1, 0), 0x28323Cu);
    EXPECT_EQ(half.Colour(0, 1), 0x28323Cu);
    EXPECT_EQ(half.Colour(1, 1), 0x0A141Eu);
}

TEST(GdiStretchBlt, EnlargingKeepsTheQuadrantsInPlace)
{
    Picture src(2, 2);
    src.Set(0, 0, kRed);
    src.Set(1, 0, kGreen);
    src.Set(0, 1, kBlue);
    src.Set(1, 1, kWhite);
    Picture dst(20, 20);
    GdiStretchBlt(dst.Surface(), 0, 0, 20, 20, src.Surface(), 0, 0, 2, 2);
    EXPECT_EQ(dst.Colour(0, 0), kRed);
    EXPECT_EQ(dst.Colour(19, 0), kGreen);
    EXPECT_EQ(dst.Colour(0, 19), kBlue);
    EXPECT_EQ(dst.Colour(19, 19), kWhite);
    // The centre of destination pixel 3 lies at 3.5 / 10 = 0.35 source pixels, still within the
    // first one.
    EXPECT_EQ(dst.Colour(3, 3), kRed);
    // Across the middle the red level falls monotonically from left to right.
    for (int32_t x = 1; x < 20; ++x)
        EXPECT_LE(dst.At(x, 0)[2], dst.At(x - 1, 0)[2]) << x;
    // Left-right symmetric blend in the middle columns.
    EXPECT_EQ(int(dst.At(9, 0)[2]) + int(dst.At(10, 0)[2]), 255);
}

TEST(GdiStretchBlt, MirrorsAndStretchesIntoASubRectangle)
{
    Picture src(3, 2);
    src.Set(0, 0, kRed);
    src.Set(2, 1, kBlue);
    // The background is not black, so black copied from the source can be told from pixels that
    // were never touched.
    Picture dst(5, 4, 0x101010);
    GdiStretchBlt(dst.Surface(), 1, 1, 3, 2, src.Surface(), 0, 0, 3, 2, GdiRop::Copy, GdiMirrorXY);
    // Unmirrored, source (0, 0) would land on (1, 1). Mirroring both axes of the 3 by 2 rectangle
    // moves it to (1 + 2, 1 + 1) = (3, 2).
    EXPECT_EQ(dst.Colour(3, 2), kRed);
    EXPECT_EQ(dst.Colour(1, 1), kBlue);
    EXPECT_EQ(dst.Colour(2, 1), kBlack);
    EXPECT_EQ(dst.Colour(0, 0), 0x101010u);  // outside the rectangle nothing changes
    EXPECT_EQ(dst.Colour(4, 3), 0x101010u);
}

TEST(GdiStretchBlt, ClipsTheDestinationAndOrsWithPaint)
{
    Picture src(4, 4, 0x0F0F0F);
    Picture dst(3, 3, 0xF00000);
    // Half of the destination rectangle lies outside on every side.
    GdiStretchBlt(dst.Surface(), -3, -3, 9, 9, src.Surface(), 0, 0, 4, 4, GdiRop::Paint);
    for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 0; x < 3; ++x)
            EXPECT_EQ(dst.Colour(x, y), 0xFF0F0Fu);
    // Only the visible part of a huge destination rectangle is worked on.
    Picture wide(3, 2);
    // The rectangle runs from -1000000000 to 1000000000, and only 3 of its columns are visible.
    // Working through all of them would make the test run very long.
    GdiStretchBlt(wide.Surface(), -1000000000, 0, 2000000000, 2, src.Surface(), 0, 0, 4, 4);
    EXPECT_EQ(wide.Colour(2, 1), 0x0F0F0Fu);
    // Nothing to draw and nothing to read: no effect.
    GdiStretchBlt(dst.Surface(), 5, 5, 4, 4, src.Surface(), 0, 0, 4, 4);
    GdiStretchBlt(dst.Surface(), 0, 0, 0, 4, src.Surface(), 0, 0, 4, 4);
    EXPECT_EQ(dst.Colour(0, 0), 0xFF0F0Fu);
}

// Bands of destination rows keep rings of their own: one thread and many give the same bytes,
// shrinking and enlarging, mirrored or not.
TEST(GdiStretchBlt, OneThreadAndManyGiveTheSameBytes)
{
    Picture src(173, 119);
    // The product wraps at 32 bits, and the shift by 8 leaves a 24-bit value that fits a colour.
    // Neighbouring pixels differ strongly, so a row taken from the wrong place changes the result.
    for (int32_t y = 0; y < src.height; ++y)
        for (int32_t x = 0; x < src.width; ++x)
            src.Set(x, y, uint32_t((x * 37) ^ (y * 101)) * 2654435761u >> 8);
    for (const auto& [w, h] : {std::pair{61, 43}, {301, 257}}) {
        auto run = [&](int32_t threads) {
            // The limit object has to be alive during the blit, so it is created first and lasts
            // until the lambda returns.
            platform::TRowThreadLimit limit(threads);
            Picture dst(w, h);
            // The rectangle sticks out by 3 columns on the left, 2 on the right and 2 rows at the
            // bottom, so clipping is part of the comparison. The source part is 164 by 117, which
            // the first size shrinks and the second enlarges.
            GdiStretchBlt(dst.Surface(), -3, 2, w + 5, h, src.Surface(), 4, 1, src.width - 9, src.height - 2);
            std::vector<uint32_t> out;
            for (int32_t y = 0; y < h; ++y)
                for (int32_t x = 0; x < w; ++x)
                    out.push_back(dst.Colour(x, y));
            return out;
        };
        EXPECT_TRUE(run(1) == run(8)) << w << "x" << h;
    }
}

TEST(AreaTaps, WeightsSumToOneAndStayInsideTheSource)
{
    for (const auto& [srcLength, dstLength] :
         std::vector<std::pair<int, int>>{{1920, 3840}, {3840, 1920}, {7, 3}, {3, 7}, {1000, 1}}) {
        const AreaTaps taps = BuildAreaTaps(0, srcLength, srcLength, dstLength, false, 0, dstLength);
        // The taps of destination pixel i are those from first[i] up to, but not including,
        // first[i + 1]. The extra entry closes the last range, and the loop below relies on it.
        ASSERT_EQ(int(taps.first.size()), dstLength + 1);
        for (int32_t i = 0; i < dstLength; ++i) {
            int32_t sum = 0;
            for (int32_t t = taps.first[i]; t < taps.first[i + 1]; ++t) {
                sum += taps.weight[t];
                ASSERT_GE(taps.index[t], 0);
                ASSERT_LT(taps.index[t], srcLength);
            }
            // The sum must be exact, not just close: a missing unit would darken even a uniform
            // picture.
            ASSERT_EQ(sum, AreaTaps::kWeightOne) << srcLength << "->" << dstLength << " at " << i;
        }
    }
}

TEST(GdiMaskBlt, CopiesWhereThePlaneIsSet)
{
    Picture src(3, 2, kWhite);
    Picture dst(4, 3, kBlack);
    // Plane rows are bottom-up like the pictures: device row 0 is the last plane row.
    const std::vector<uint8_t> plane = {
        0, 255, 0,    // device row 1
        255, 0, 255,  // device row 0
    };
    // The plane has one byte per pixel and unpadded rows, 3 bytes each, while a picture row of the
    // same width takes 12. Its device row 0, 255 0 255, sets columns 1 and 3 of destination row 1.
    GdiMaskBlt(dst.Surface(), 1, 1, 3, 2, src.Surface(), 0, 0, GdiPlane{plane.data(), 3, 2, 3}, 0, 0);
    EXPECT_EQ(dst.Map(), Rows({"....", ".#.#", "..#."}));

    // Clipped at the destination's left edge: the plane moves with the source.
    Picture left(3, 2, kBlack);
    // Column -1 is cut off, so destination column 0 takes plane column 1. Row 0 then reads 0 255
    // and row 1 reads 255 0; column 2 is beyond the rectangle and stays black.
    GdiMaskBlt(left.Surface(), -1, 0, 3, 2, src.Surface(), 0, 0, GdiPlane{plane.data(), 3, 2, 3}, 0, 0);
    EXPECT_EQ(left.Map(), Rows({".#.", "#.."}));
}
