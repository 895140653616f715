// Copying a frame rectangle with mirrored or background-filled edges.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/canvas.h"
#include "engine/dib.h"
#include "engine/region_copy.h"
#include "engine/shared_ctx.h"

namespace {

// Both sizes stay below 256, so a coordinate fits in the one byte PaintCoordinates gives it, and
// below kMarkRed, so the red mark cannot be mistaken for a coordinate.
constexpr int kFrameW = 40;
constexpr int kFrameH = 20;
constexpr uint8_t kMarkRed = 200;

// Every source pixel tells where it came from: blue = x, green = y.
void PaintCoordinates(TDib& dib)
{
    for (int y = 0; y < dib.height; ++y)
        for (int x = 0; x < dib.width; ++x) {
            uint8_t* p = dib.Row(y) + 3 * x;
            p[0] = uint8_t(x);
            p[1] = uint8_t(y);
            p[2] = kMarkRed;
        }
}

// Starts each test from a 40 x 20 frame with the span on columns 10 to 19 and the full height, the
// clip on the whole frame and wrapping on in both directions. Tests then change just the part they
// are about.
class RegionCopyTest : public ::testing::Test {
protected:
    RegionCopyTest()
    {
        ctx.bgRed = 1;
        ctx.bgGreen = 2;
        ctx.bgBlue = 3;
        source.Create(kFrameW, kFrameH, 0, 0);
        PaintCoordinates(source);
        TCanvasGeom& g = canvas.Geom();
        g.spaceWidth = kFrameW;
        g.spaceHeight = kFrameH;
        SetSpan(10, 19, 0, kFrameH - 1);
        SetClip(0, kFrameW - 1, 0, kFrameH - 1);
        g.wrapX = 1;
        g.wrapY = 1;
    }

    // The last column and row are inclusive. lastX = left - 1 therefore describes a span of width
    // zero, which one test uses.
    void SetSpan(int left, int lastX, int top, int lastY)
    {
        TCanvasGeom& g = canvas.Geom();
        g.spanLeft = left;
        g.spanLastX = lastX;
        g.spanTop = top;
        g.spanLastY = lastY;
    }

    // The geometry holds the right and bottom clip edges twice, as the last index and as the end
    // one past it. Setting both here keeps them in step.
    void SetClip(int left, int lastX, int top, int lastY)
    {
        TCanvasGeom& g = canvas.Geom();
        g.clipLeft = left;
        g.clipLastX = lastX;
        g.clipEndX = lastX + 1;
        g.clipTop = top;
        g.clipLastY = lastY;
        g.clipEndY = lastY + 1;
    }

    // A target whose every byte is 0xAB, so that untouched pixels show.
    static void MakeTarget(TDib& target, int w, int h)
    {
        target.Create(w, h, 0, 0);
        for (int y = 0; y < h; ++y)
            std::memset(target.Row(y), 0xAB, size_t(3 * w));
    }

    // The context's red 1, green 2, blue 3 in the stored order blue, green, red.
    static bool IsBackground(const uint8_t* p) { return p[0] == 3 && p[1] == 2 && p[2] == 1; }

    TSharedCtx ctx;
    // Takes the address of ctx, which stands first so that it is built before the canvas and
    // destroyed after it.
    TCanvas canvas{1, &ctx, nullptr};
    TDib source;
};

}  // namespace

// Reflection does not repeat the near edge: column 9 reads 2 * 10 - 9 = 11 and column 20 reads 2 *
// 19 - 20 = 18. Further out a single reflection leaves the span (column 0 would give 20, column 30
// would give 8), so the direction turns again and these read 19 and 11.
TEST_F(RegionCopyTest, ColumnsOutsideTheSpanAreReflected)
{
    TDib target;
    target.Create(31, 1, 0, 0);
    CopyRegionWrapped(canvas, &source, &target, 0, 3);
    struct Case {
        int column;
        int from;
    };
    for (const Case& c : {Case{9, 11}, Case{8, 12}, Case{0, 19}, Case{20, 18}, Case{21, 17},
                          Case{30, 11}, Case{10, 10}, Case{19, 19}}) {
        const uint8_t* p = target.Row(0) + 3 * c.column;
        EXPECT_EQ(p[0], c.from) << "column " << c.column;
        EXPECT_EQ(p[1], 3);
        EXPECT_EQ(p[2], kMarkRed);
    }
}

// The target starts at frame row -3, so frame row r is target row r + 3. With the span on rows 5
// to 14, row -3 reads 10 + 3 = 13 and row 16 reads 28 - 16 = 12.
TEST_F(RegionCopyTest, RowsOutsideTheSpanAreReflected)
{
    SetSpan(0, kFrameW - 1, 5, 14);
    TDib target;
    target.Create(1, 20, 0, 0);
    CopyRegionWrapped(canvas, &source, &target, 7, -3);
    struct Case {
        int frameRow;
        int from;
    };
    for (const Case& c : {Case{4, 6}, Case{0, 10}, Case{-3, 13}, Case{15, 13}, Case{16, 12},
                          Case{5, 5}, Case{14, 14}}) {
        const uint8_t* p = target.Row(c.frameRow + 3);
        EXPECT_EQ(p[1], c.from) << "row " << c.frameRow;
        EXPECT_EQ(p[0], 7);
    }
}

TEST_F(RegionCopyTest, WithoutWrapColumnsOutsideTheClipGetTheBackground)
{
    canvas.Geom().wrapX = 0;
    SetClip(5, 24, 0, kFrameH - 1);
    TDib target;
    target.Create(30, 1, 0, 0);
    CopyRegionWrapped(canvas, &source, &target, 0, 2);
    for (int x = 0; x < 30; ++x) {
        const uint8_t* p = target.Row(0) + 3 * x;
        // Without wrapping the clip decides and the span does not: columns 5 to 9 and 20 to 24 lie
        // outside the span of 10 to 19 and still come through unmirrored.
        if (x < 5 || x > 24)
            EXPECT_TRUE(IsBackground(p)) << x;
        else
            EXPECT_EQ(p[0], x) << x;
    }
}

TEST_F(RegionCopyTest, WithoutWrapRowsOutsideTheClipAreBackgroundAcrossTheWidth)
{
    canvas.Geom().wrapY = 0;
    SetSpan(10, 19, 5, 14);
    SetClip(0, kFrameW - 1, 2, 17);
    TDib target;
    target.Create(25, 20, 0, 0);
    CopyRegionWrapped(canvas, &source, &target, 0, 0);
    for (int y = 0; y < 20; ++y) {
        for (int x = 0; x < 25; ++x) {
            const uint8_t* p = target.Row(y) + 3 * x;
            // Only green is compared, because wrapX is still on and mirrors the columns outside 10
            // to 19. Rows 2 to 4 and 15 to 17 lie in the clip but outside the span and are copied
            // straight.
            if (y < 2 || y > 17)
                EXPECT_TRUE(IsBackground(p)) << x << "," << y;
            else
                EXPECT_EQ(p[1], y) << x << "," << y;
        }
    }
}

TEST_F(RegionCopyTest, ARectangleInsideTheSpanIsCopiedAsItIs)
{
    SetSpan(0, kFrameW - 1, 0, kFrameH - 1);
    TDib target;
    MakeTarget(target, 8, 5);
    CopyRegionWrapped(canvas, &source, &target, 12, 4);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 8; ++x) {
            const uint8_t* p = target.Row(y) + 3 * x;
            EXPECT_EQ(p[0], 12 + x);
            EXPECT_EQ(p[1], 4 + y);
        }
}

// A source of another size, a null source and a null target each leave the target's bytes as they
// were; 39 columns against 40 is already enough.
TEST_F(RegionCopyTest, ASourceOfAnotherSizeLeavesTheTargetUnchanged)
{
    TDib other;
    other.Create(kFrameW - 1, kFrameH, 0, 0);
    PaintCoordinates(other);
    TDib target;
    MakeTarget(target, 6, 4);
    CopyRegionWrapped(canvas, &other, &target, 0, 0);
    CopyRegionWrapped(canvas, nullptr, &target, 0, 0);
    CopyRegionWrapped(canvas, &source, nullptr, 0, 0);
    for (int y = 0; y < 4; ++y)
        for (int i = 0; i < 18; ++i)
            EXPECT_EQ(target.Row(y)[i], 0xAB);
}

TEST_F(RegionCopyTest, ASpanReachingPastThePictureNeverReadsOutsideIt)
{
    // The picture rectangle (and so the span) of a placed picture may pass the frame's edges.
    SetSpan(-10, 60, -5, 30);
    TDib target;
    MakeTarget(target, 50, 30);
    CopyRegionWrapped(canvas, &source, &target, -5, -5);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 50; ++x) {
            // The target covers frame columns -5 to 44 and rows -5 to 24, all within the span, so
            // nothing is reflected and whatever lies off the picture becomes background.
            const int fx = x - 5;
            const int fy = y - 5;
            const uint8_t* p = target.Row(y) + 3 * x;
            if (fx < 0 || fx >= kFrameW || fy < 0 || fy >= kFrameH)
                EXPECT_TRUE(IsBackground(p)) << fx << "," << fy;
            else
                EXPECT_EQ(p[0], fx);
        }
}

TEST_F(RegionCopyTest, AnEmptySpanGivesTheBackgroundInsteadOfDividingByZero)
{
    // Width 9 - 10 + 1 = 0. Wrapping is on, yet there is no column to reflect into.
    SetSpan(10, 9, 0, kFrameH - 1);
    TDib target;
    MakeTarget(target, 20, 1);
    CopyRegionWrapped(canvas, &source, &target, 0, 0);
    for (int x = 0; x < 20; ++x)
        EXPECT_TRUE(IsBackground(target.Row(0) + 3 * x)) << x;
}

TEST(CopySamePlace, CopiesTheRectangleCutToThePictureAndNothingElse)
{
    TDib from, to;
    ASSERT_TRUE(from.Create(kFrameW, kFrameH, 0, 0));
    ASSERT_TRUE(to.Create(kFrameW, kFrameH, 0, 0));
    PaintCoordinates(from);
    struct TCase {
        int left, end, top, endY;
        int x0, x1, y0, y1;  // what must arrive, cut to the picture
    };
    const TCase cases[] = {
        {5, 12, 3, 9, 5, 12, 3, 9},
        {-7, 4, -3, 2, 0, 4, 0, 2},                             // reaching over the top-left corner
        {35, 90, 15, 60, 35, kFrameW, 15, kFrameH},             // and over the bottom-right one
        {12, 5, 3, 9, 0, 0, 0, 0},                              // an empty rectangle copies nothing
        {-100000000, 100000000, -100000000, 100000000, 0, kFrameW, 0, kFrameH},
    };
    for (const TCase& c : cases) {
        // The brush keeps red in its low byte, so the fill stores AB, CD, EF as blue, green, red,
        // the bytes of canary below.
        to.SetBrush(0x00ABCDEF);
        to.Fill();
        ASSERT_TRUE(CopySamePlace(from, to, c.left, c.end, c.top, c.endY));
        for (int y = 0; y < kFrameH; ++y)
            for (int x = 0; x < kFrameW; ++x) {
                const bool inside = x >= c.x0 && x < c.x1 && y >= c.y0 && y < c.y1;
                const uint8_t* p = to.Row(y) + 3 * x;
                const uint8_t* want = inside ? from.Row(y) + 3 * x : nullptr;
                const uint8_t canary[3] = {0xAB, 0xCD, 0xEF};
                ASSERT_EQ(0, std::memcmp(p, want ? want : canary, 3)) << c.left << " " << x << "," << y;
            }
    }
}

TEST(CopySamePlace, LeavesPicturesOfAnotherSizeAlone)
{
    TDib from, to, small;  // small: the 1 x 1 picture of a fresh TDib
    ASSERT_TRUE(from.Create(kFrameW, kFrameH, 0, 0));
    ASSERT_TRUE(to.Create(kFrameW, kFrameH + 1, 0, 0));
    PaintCoordinates(from);
    to.SetBrush(0);
    to.Fill();
    EXPECT_FALSE(CopySamePlace(from, to, 0, kFrameW, 0, kFrameH));
    // A copied pixel would have brought kMarkRed here.
    EXPECT_EQ(to.Row(0)[2], 0);
    EXPECT_FALSE(CopySamePlace(small, from, 0, 1, 0, 1));
}
