#include <algorithm>
#include <functional>
#include <string>

#include "display_host_fake.h"
#include "platform/parallel_rows.h"
#include "platform/message.h"
#include "saver/layer_sampling.h"
#include "saver/tiles.h"

namespace {

using namespace display_test;

class TileTest : public DisplayTest {
protected:
    TCanvasGeom& Geom() { return Canvas().Geom(); }

    // The tile's place, its view shift and the clip its sources fold into, from a case of a table.
    template <class Case>
    void PlaceTileOf(const Case& c)
    {
        TCanvasGeom& g = Geom();
        g.centreLeft = c.left;
        g.centreTop = c.top;
        g.centreWidth = c.w;
        g.centreHeight = c.h;
        g.shiftX = c.shiftX;
        g.shiftY = c.shiftY;
        g.clipLeft = c.clipLeft;
        g.clipLastX = c.clipLastX;
        g.clipTop = c.clipTop;
        g.clipLastY = c.clipLastY;
    }
};

TEST_F(TileTest, OffsetsFoldIntoTheTilePeriod)
{
    TCanvasGeom& g = Geom();
    g.tileLeft = 0;
    g.tileWidth = 100;
    g.tileEndX = 100;
    g.tileLastX = 99;
    g.tileTop = 0;
    g.tileHeight = 100;
    g.tileEndY = 100;
    g.tileLastY = 99;
    struct Case {
        int32_t value, folded;
    };
    for (const Case c : {Case{-30, -30}, {-150, 49}, {-250, -250}, {130, 130}, {230, 30}}) {
        g.shiftX = 0;
        g.centreLeft = 0;
        g.centreTop = 0;
        Canvas().dirty = 0;
        Canvas().geometryRebuilt = 0;
        ShiftOffsets(Canvas(), c.value, c.value, kShiftView);
        EXPECT_EQ(g.shiftX, c.folded) << c.value;
        EXPECT_EQ(g.shiftY, c.folded) << c.value;
        EXPECT_EQ(g.centreLeft, 0);  // the view shift alone moves
        EXPECT_EQ(Canvas().dirty, 1);
        EXPECT_EQ(Canvas().geometryRebuilt, 1);
        g.shiftY = 0;
    }
    g.shiftX = 0;
    ShiftOffsets(Canvas(), 230, -150, kShiftTilePosition);
    EXPECT_EQ(g.centreLeft, 30);
    EXPECT_EQ(g.centreTop, 49);
    EXPECT_EQ(g.shiftX, 0);
    ShiftOffsets(Canvas(), 10, 10, kShiftBoth);
    EXPECT_EQ(g.centreLeft, 40);
    EXPECT_EQ(g.shiftX, 10);
}

TEST_F(TileTest, AnEmptyPeriodNeverDividesByZero)
{
    TCanvasGeom& g = Geom();  // a fresh geometry: tile width 0
    g.tileWidth = 0;
    g.tileHeight = 0;
    ShiftOffsets(Canvas(), -1000, 1000, kShiftBoth);
    EXPECT_EQ(g.shiftX, -1000);
    ShiftOffsets(Canvas(), INT32_MIN, INT32_MIN, kShiftView);
    EXPECT_EQ(g.shiftX, INT32_MIN);
}

// The frame is 200 x 100 with the picture filling it; a tile centre of 50 x 30 at (20, 10).
class BuildTilesTest : public TileTest {
protected:
    void SetUp() override
    {
        TileTest::SetUp();
        PlacePicture(Canvas(), 200, 100, 0, 0, 200, 100);
        TCanvasGeom& g = Geom();
        g.centreLeft = 20;
        g.centreTop = 10;
        g.centreWidth = 50;
        g.centreHeight = 30;
        g.tileCentring = 0;
    }
    const TDib& Tile() { return *Canvas().tilePicture; }
};

TEST_F(BuildTilesTest, TheTileIsMirroredIntoFourQuadrants)
{
    ASSERT_EQ(BuildTiles(Canvas(), Canvas().work.get(), nullptr), nullptr);
    ASSERT_TRUE(Canvas().tilePicture);
    ASSERT_EQ(Tile().width, 100);
    ASSERT_EQ(Tile().height, 60);
    const TDib& frame = *Canvas().work;
    for (auto [j, i] : {std::pair{0, 0}, {49, 29}, {13, 7}}) {
        const Bgr expected = PixelAt(frame, 20 + j, 10 + i);
        EXPECT_EQ(PixelAt(Tile(), j, i), expected);
        EXPECT_EQ(PixelAt(Tile(), 99 - j, i), expected);
        EXPECT_EQ(PixelAt(Tile(), j, 59 - i), expected);
        EXPECT_EQ(PixelAt(Tile(), 99 - j, 59 - i), expected);
    }
    // The tiled frame starts at the tile centre's position: (20, 10) shows tile pixel (0, 0).
    const TDib& tiled = *Canvas().tiledFrame;
    ASSERT_EQ(tiled.width, 200);
    EXPECT_EQ(PixelAt(tiled, 20, 10), PixelAt(Tile(), 0, 0));
    EXPECT_EQ(PixelAt(tiled, 0, 0), PixelAt(Tile(), 80, 50));
    EXPECT_EQ(PixelAt(tiled, 120, 70), PixelAt(Tile(), 0, 0));
    EXPECT_EQ(PixelAt(tiled, 199, 99), PixelAt(Tile(), 79, 29));
}

// The straight tile, pixel by pixel: tile pixel (j, i) and its three mirror places show frame
// pixel (fold(X0 + j), fold(Y0 + i)) within the clip; pixels whose fold leaves the frame show
// the background.
Bgr ReferenceTilePixel(const TDib& frame, const TCanvasGeom& g, int32_t j, int32_t i, Bgr background)
{
    // Folded whole periods at a time: an odd count of periods runs back from the far edge.
    auto fold = [](int64_t v, int32_t first, int32_t last) -> int64_t {
        const int64_t period = int64_t(last) - first;
        if (period <= 0)
            return first;
        if (v < first) {
            const int64_t a = first - v;
            return (a / period) % 2 != 0 ? last - a % period - 1 : first + a % period;
        }
        if (v > last) {
            const int64_t a = v - last;
            return (a / period) % 2 != 0 ? first + a % period : last - a % period - 1;
        }
        return v;
    };
    const int32_t W = g.centreWidth, H = g.centreHeight;
    const int32_t tj = j < W ? j : 2 * W - 1 - j;
    const int32_t ti = i < H ? i : 2 * H - 1 - i;
    const int64_t x = fold(int64_t(g.centreLeft) - g.shiftX + tj, g.clipLeft, g.clipLastX);
    const int64_t y = fold(int64_t(g.centreTop) - g.shiftY + ti, g.clipTop, g.clipLastY);
    if (x < 0 || x >= frame.width || y < 0 || y >= frame.height)
        return background;
    return PixelAt(frame, int32_t(x), int32_t(y));
}

TEST_F(BuildTilesTest, TheWholeTileMatchesThePixelByPixelCopy)
{
    struct TCase {
        int32_t left, top, w, h, shiftX, shiftY;
        int32_t clipLeft, clipLastX, clipTop, clipLastY;
    };
    const TCase cases[] = {
        {20, 10, 50, 30, 0, 0, 0, 199, 0, 99},       // inside the frame
        {170, 80, 50, 30, 0, 0, 0, 199, 0, 99},      // running over the right and bottom edges
        {-30, -12, 50, 30, 0, 0, 0, 199, 0, 99},     // and over the left and top ones
        {20, 10, 50, 30, 45, -7, 0, 199, 0, 99},     // moved by the view shift
        {5, 5, 120, 90, 0, 0, 30, 80, 20, 60},       // folding several times within a small clip
        {-400, 300, 37, 41, 0, 0, 0, 199, 0, 99},    // far outside: many folds
        {190, 95, 30, 20, 0, 0, 150, 260, 60, 140},  // a clip reaching past the frame
        {10, 10, 9, 7, 0, 0, 10, 10, 5, 5},          // a one-pixel clip
    };
    const TDib& frame = *Canvas().work;
    for (const TCase& c : cases) {
        PlaceTileOf(c);
        Canvas().tilePicture.reset();
        ASSERT_EQ(BuildTiles(Canvas(), &frame, nullptr), nullptr);
        const uint32_t colour = Canvas().ctx->BackgroundColour();
        const Bgr bg{uint8_t(colour >> 16), uint8_t(colour >> 8), uint8_t(colour)};
        for (int32_t i = 0; i < 2 * c.h; ++i)
            for (int32_t j = 0; j < 2 * c.w; ++j)
                ASSERT_EQ(PixelAt(Tile(), j, i), ReferenceTilePixel(frame, Geom(), j, i, bg))
                    << "case at " << c.left << "," << c.top << " pixel " << j << "," << i;
    }
}

TEST_F(BuildTilesTest, TheOriginPicksTheFirstTileColumn)
{
    // The tiling origin is the tile centre position; 2W = 200 here.
    TCanvasGeom& g = Geom();
    g.centreWidth = 100;
    struct Case {
        int32_t origin, firstColumn;
    };
    for (const Case c : {Case{-230, 30}, {230, 170}, {0, 0}}) {
        g.centreLeft = c.origin;
        ASSERT_EQ(BuildTiles(Canvas(), Canvas().work.get(), nullptr), nullptr);
        ASSERT_EQ(Tile().width, 200);
        EXPECT_EQ(PixelAt(*Canvas().tiledFrame, 0, 0), PixelAt(Tile(), c.firstColumn, 50)) << c.origin;
        EXPECT_EQ(PixelAt(*Canvas().tiledFrame, 1, 0), PixelAt(Tile(), (c.firstColumn + 1) % 200, 50)) << c.origin;
    }
}

TEST_F(BuildTilesTest, CentringPutsTheQuadrantsMeetingPointInTheMiddle)
{
    Geom().tileCentring = 1;
    ASSERT_EQ(BuildTiles(Canvas(), Canvas().work.get(), nullptr), nullptr);
    // origin (100 - 50, 50 - 30) = (50, 20)
    EXPECT_EQ(PixelAt(*Canvas().tiledFrame, 50, 20), PixelAt(Tile(), 0, 0));
    EXPECT_EQ(PixelAt(*Canvas().tiledFrame, 100, 50), PixelAt(Tile(), 50, 30));
}

TEST_F(BuildTilesTest, SourcesOutsideTheClipFoldBack)
{
    Geom().centreLeft = -5;  // columns -5..-1 fold to clip left + 5..1
    Geom().centreTop = 95;   // rows 100.. fold to last y - r - 1
    ASSERT_EQ(BuildTiles(Canvas(), Canvas().work.get(), nullptr), nullptr);
    const TDib& frame = *Canvas().work;
    EXPECT_EQ(PixelAt(Tile(), 0, 0), PixelAt(frame, 5, 95));
    EXPECT_EQ(PixelAt(Tile(), 4, 0), PixelAt(frame, 1, 95));
    EXPECT_EQ(PixelAt(Tile(), 5, 0), PixelAt(frame, 0, 95));
    EXPECT_EQ(PixelAt(Tile(), 5, 4), PixelAt(frame, 0, 99));
    EXPECT_EQ(PixelAt(Tile(), 5, 5), PixelAt(frame, 0, 97));  // row 100: 99 - 1 - 1
}

TEST_F(BuildTilesTest, RotationTurnsTheTileAboutItsCentre)
{
    Canvas().SetRotation(90, 0);
    ASSERT_EQ(BuildTiles(Canvas(), Canvas().work.get(), nullptr), nullptr);
    // With c = cos 90 (about 0) and s = sin(-90) = -1, tile (j, i) samples
    // x = -s(i + cy) - cx + X0, y = s(j + cx) - cy + Y0 with cx = -25, cy = -15.
    const TDib& frame = *Canvas().work;
    for (auto [j, i] : {std::pair{25, 15}, {30, 15}, {25, 20}}) {
        const int x = (i - 15) + 25 + 20;
        const int y = -(j - 25) + 15 + 10;
        const Bgr got = PixelAt(Tile(), j, i);
        const Bgr want = PixelAt(frame, x, y);
        EXPECT_NEAR(got.b, want.b, 1) << j << "," << i;
        EXPECT_NEAR(got.g, want.g, 1) << j << "," << i;
    }
    // About the corner where the quadrants meet: cx = -50, cy = -30.
    Canvas().SetRotation(90, 1);
    ASSERT_EQ(BuildTiles(Canvas(), Canvas().work.get(), nullptr), nullptr);
    const Bgr corner = PixelAt(Tile(), 49, 29);
    const Bgr want = PixelAt(frame, (29 - 30) + 50 + 20, -(49 - 50) + 30 + 10);
    EXPECT_NEAR(corner.b, want.b, 1);
    EXPECT_NEAR(corner.g, want.g, 1);
}

// Every turned tile pixel whose position needs no fold, from the formula one pixel at a time:
// the position (j + cx, i + cy) turned by the angle about the centre offsets and moved to the
// tile's place, read bilinearly with the clip's edge rule; the background where the read finds no
// pixel. Rows of every width and clips that cut through them give runs of four that lie wholly
// inside, partly outside and on the last column and row.
TEST_F(BuildTilesTest, TurnedPixelsFollowTheFormula)
{
    struct TCase {
        int32_t left, top, w, h;
        int32_t clipLeft, clipLastX, clipTop, clipLastY;
        int16_t angle, aboutCorner;
    };
    const TCase cases[] = {
        {20, 10, 50, 30, 0, 199, 0, 99, 30, 0},   {20, 10, 50, 30, 0, 199, 0, 99, 135, 1},
        {60, 20, 61, 37, 0, 199, 0, 99, 7, 0},    {150, 60, 47, 33, 0, 199, 0, 99, 200, 0},
        {40, 20, 90, 50, 45, 120, 25, 70, 33, 0}, {40, 20, 90, 50, 20, 160, 10, 90, 290, 1},
        {5, 5, 190, 90, 0, 199, 0, 99, 1, 0},     {30, 30, 63, 35, 0, 150, 0, 80, 359, 1},
    };
    // Flat patches of 3 x 3 pixels: a read inside one sums four equal colours, whose truncation
    // shows a sum taken in another order; every eighth byte is noise.
    TDib& frame = *Canvas().work;
    uint32_t seed = 99;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return uint8_t(seed >> 24);
    };
    std::vector<uint8_t> patches(size_t(3 * ((frame.width + 2) / 3) * ((frame.height + 2) / 3)));
    for (uint8_t& v : patches)
        v = next();
    for (int32_t y = 0; y < frame.height; ++y)
        for (int32_t x = 0; x < 3 * frame.width; ++x) {
            const uint8_t flat = patches[size_t(3 * ((y / 3) * ((frame.width + 2) / 3) + x / 9) + x % 3)];
            frame.Row(y)[x] = next() % 8 == 0 ? next() : flat;
        }
    const uint32_t colour = Canvas().ctx->BackgroundColour();
    const Bgr bg{uint8_t(colour >> 16), uint8_t(colour >> 8), uint8_t(colour)};
    for (const TCase& c : cases) {
        TCanvasGeom& g = Geom();
        g.centreLeft = c.left;
        g.centreTop = c.top;
        g.centreWidth = c.w;
        g.centreHeight = c.h;
        g.clipLeft = c.clipLeft;
        g.clipLastX = c.clipLastX;
        g.clipTop = c.clipTop;
        g.clipLastY = c.clipLastY;
        Canvas().SetRotation(c.angle, c.aboutCorner);
        Canvas().tilePicture.reset();
        ASSERT_EQ(BuildTiles(Canvas(), &frame, nullptr), nullptr);
        const float cosA = Canvas().rotCos, sinA = Canvas().rotSin;
        const auto cx = float(c.aboutCorner ? -c.w : -c.w / 2);
        const auto cy = float(c.aboutCorner ? -c.h : -c.h / 2);
        const auto source = layer_sampling::TSampleSource::Of(frame, c.clipLastX, c.clipLastY);
        int32_t checked = 0;
        for (int32_t i = 0; i < c.h; ++i)
            for (int32_t j = 0; j < c.w; ++j) {
                const float dj = float(j) + cx, di = float(i) + cy;
                const float x = cosA * dj - sinA * di - cx + float(c.left);
                const float y = di * cosA + sinA * dj - cy + float(c.top);
                if (!(x >= float(c.clipLeft) && x <= float(c.clipLastX) && y >= float(c.clipTop) &&
                      y <= float(c.clipLastY)))
                    continue;
                int32_t bgr[3];
                const Bgr want = layer_sampling::SampleBilinear(source, x, y, bgr)
                                     ? Bgr{uint8_t(bgr[0]), uint8_t(bgr[1]), uint8_t(bgr[2])}
                                     : bg;
                ++checked;
                for (auto [tj, ti] : {std::pair{j, i}, {2 * c.w - 1 - j, i}, {j, 2 * c.h - 1 - i}, {2 * c.w - 1 - j, 2 * c.h - 1 - i}})
                    ASSERT_EQ(PixelAt(Tile(), tj, ti), want)
                        << "angle " << c.angle << " at " << c.left << "," << c.top << ": pixel " << j << "," << i;
            }
        EXPECT_GT(checked, c.w * c.h / 4) << c.angle << ": " << checked;
    }
}

TEST_F(BuildTilesTest, AOnePixelClipNeverDividesByZero)
{
    TCanvasGeom& g = Geom();
    g.clipLeft = 10;
    g.clipLastX = 10;
    g.clipTop = 5;
    g.clipLastY = 5;
    ASSERT_EQ(BuildTiles(Canvas(), Canvas().work.get(), nullptr), nullptr);
    EXPECT_EQ(PixelAt(Tile(), 7, 7), PixelAt(*Canvas().work, 10, 5));
    Canvas().SetRotation(45, 0);
    ASSERT_EQ(BuildTiles(Canvas(), Canvas().work.get(), nullptr), nullptr);
    EXPECT_EQ(PixelAt(Tile(), 7, 7), PixelAt(*Canvas().work, 10, 5));
}

TEST_F(BuildTilesTest, AnUnplacedPictureBuildsNothing)
{
    EXPECT_EQ(BuildTiles(Canvas(), nullptr, nullptr), nullptr);
    EXPECT_FALSE(Canvas().tilePicture);
    Geom().picLeft = -1;
    Geom().centreComputed = 0;
    EXPECT_EQ(BuildTiles(Canvas(), Canvas().work.get(), nullptr), nullptr);
    EXPECT_FALSE(Canvas().tiledFrame);
}

TEST_F(BuildTilesTest, FailuresAreReportedForAfterThePaint)
{
    Geom().centreWidth = 1 << 29;  // a tile picture that cannot be made
    Geom().centreHeight = 1 << 29;
    EXPECT_STREQ(BuildTiles(Canvas(), Canvas().work.get(), nullptr), kTileImageFailure);
    EXPECT_FALSE(Canvas().tilePicture);
    EXPECT_EQ(Geom().centreComputed, 0);
    EXPECT_TRUE(host->engine.ctx->messages.Take().empty());  // nothing shown inside the paint

    PlacePicture(Canvas(), 200, 100, 0, 0, 200, 100);
    Geom().spaceWidth = 0;  // a tiled frame that cannot be made
    EXPECT_STREQ(BuildTiles(Canvas(), Canvas().work.get(), nullptr), kTileDispFailure);
    EXPECT_FALSE(Canvas().tiledFrame);
    EXPECT_EQ(Geom().centreComputed, 0);
}

TEST_F(TileTest, TogglesFlipTheFlagsAndRepaint)
{
    PlacePicture(Canvas(), 200, 100, 50, 20, 100, 60);
    Geom().centreComputed = 0;
    ToggleTiling(*host);
    EXPECT_EQ(host->engine.tiling, 1);
    EXPECT_EQ(Geom().tiling, 1);
    EXPECT_EQ(Geom().centreComputed, 1);  // computed at once for a fresh picture
    EXPECT_EQ(Geom().centreWidth, 50);
    EXPECT_EQ(Geom().centreLeft, 75);
    EXPECT_EQ(Canvas().dirty, 1);
    ToggleTileCentering(*host);
    EXPECT_EQ(Geom().tileCentring, 1);
    ToggleTiling(*host);
    EXPECT_EQ(Geom().tiling, 0);
    EXPECT_EQ(host->repaints, 3);
}

// A frame of 60 x 50 holding a 20 x 10 picture at (20, 30).
class MarginTest : public TileTest {
protected:
    void SetUp() override
    {
        TileTest::SetUp();
        PlacePicture(Canvas(), 60, 50, 20, 30, 20, 10);
    }
    const TDib& Work() { return *Canvas().work; }
};

TEST_F(MarginTest, MirrorOffPaintsTheFourBandsWithTheBrush)
{
    const auto before = MakeGradient(60, 50);
    Canvas().work->SetBrush(0x00030201);  // R 1, G 2, B 3
    FillMargins(Canvas(), false, false, 0, 0, nullptr);
    for (int32_t y = 0; y < 50; ++y)
        for (int32_t x = 0; x < 60; ++x) {
            const bool inside = x >= 20 && x < 40 && y >= 30 && y < 40;
            EXPECT_EQ(PixelAt(Work(), x, y), (inside ? PixelAt(*before, x, y) : Bgr{3, 2, 1})) << x << "," << y;
        }
}

TEST_F(MarginTest, MirroredRowsAboveAndBelowThePicture)
{
    const auto before = MakeGradient(60, 50);
    FillMargins(Canvas(), true, false, 0, 0, nullptr);
    struct Case {
        int32_t row, from;
    };
    for (const Case c : {Case{29, 31}, {21, 39}, {20, 39}, {11, 30}, {10, 30}, {40, 39}, {41, 38}, {49, 30}}) {
        EXPECT_EQ(PixelAt(Work(), 25, c.row), PixelAt(*before, 25, c.from)) << c.row;
    }
    // Columns mirror the same way: left without the edge, right starting with it.
    EXPECT_EQ(PixelAt(Work(), 19, 35), PixelAt(*before, 21, 35));
    EXPECT_EQ(PixelAt(Work(), 40, 35), PixelAt(*before, 39, 35));
    EXPECT_EQ(PixelAt(Work(), 0, 0), PixelAt(*before, 39, 39));  // whole odd periods: last x, last y
    // The picture itself is never written.
    for (int32_t y = 30; y < 40; ++y)
        for (int32_t x = 20; x < 40; ++x)
            ASSERT_EQ(PixelAt(Work(), x, y), PixelAt(*before, x, y));
}

// Every margin pixel, pixel by pixel: rows and columns reflect off the picture's edges (the top
// and left edge rows themselves are not repeated, the bottom and right ones are) and run back
// and forth by whole picture sizes further out.
TEST_F(MarginTest, EveryMarginPixelMirrorsThePicture)
{
    auto reflect = [](int64_t v, int64_t first, int64_t end) -> int64_t {
        const int64_t size = end - first, last = end - 1;
        if (v < first) {
            const int64_t k = first - v;
            if (k < size)
                return first + k;
            return (k / size) % 2 != 0 ? last - k % size : first + k % size;
        }
        if (v > last) {
            const int64_t k = v - end;
            if (k < size)
                return last - k;
            return (k / size) % 2 != 0 ? first + k % size : last - k % size;
        }
        return v;
    };
    struct TPlace {
        int32_t left, top, w, h;
    };
    for (const TPlace p : {TPlace{20, 30, 20, 10}, {0, 5, 60, 7}, {13, 0, 3, 50}, {1, 1, 1, 1}, {45, 40, 15, 10}}) {
        PlacePicture(Canvas(), 60, 50, p.left, p.top, p.w, p.h);
        const auto before = MakeGradient(60, 50);
        FillMargins(Canvas(), true, false, 0, 0, nullptr);
        for (int32_t y = 0; y < 50; ++y)
            for (int32_t x = 0; x < 60; ++x) {
                // The row mirror of the top edge skips the edge row, unlike the column mirror.
                const int64_t k = int64_t(p.top) - y;
                const int64_t row = (y < p.top && k < p.h) ? 2 * p.top - y : reflect(y, p.top, p.top + p.h);
                const int64_t col = reflect(x, p.left, p.left + p.w);
                ASSERT_EQ(PixelAt(Work(), x, y), PixelAt(*before, int32_t(col), int32_t(row)))
                    << "picture at " << p.left << "," << p.top << ": pixel " << x << "," << y;
            }
    }
}

TEST_F(MarginTest, MirroredFromTheSourcePicture)
{
    // Source 20 x 10 gradient: pixel (c, r) = (c, r, c + r).
    FillMargins(Canvas(), true, true, 0, 0, nullptr);
    EXPECT_EQ(PixelAt(Work(), 25, 29), PixelAt(*Canvas().source, 5, 1));  // k = 1 < V: row 1
    EXPECT_EQ(PixelAt(Work(), 25, 40), PixelAt(*Canvas().source, 5, 9));  // row V - 1
    EXPECT_EQ(PixelAt(Work(), 19, 35), PixelAt(*Canvas().source, 1, 5));  // column 1
    EXPECT_EQ(PixelAt(Work(), 40, 35), PixelAt(*Canvas().source, 19, 5));
}

TEST_F(MarginTest, APictureFillingTheTargetOrAForeignTargetIsLeftAlone)
{
    auto other = MakeFilled(30, 30, 7, 7, 7);
    FillMargins(Canvas(), true, false, 0, 0, other.get());
    EXPECT_EQ(PixelAt(*other, 0, 0), (Bgr{7, 7, 7}));

    PlacePicture(Canvas(), 60, 50, 0, 0, 60, 50);
    const auto before = MakeGradient(60, 50);
    FillMargins(Canvas(), true, false, 0, 0, nullptr);
    EXPECT_EQ(PixelAt(Work(), 0, 0), PixelAt(*before, 0, 0));

    // A one-pixel picture mirrors its one pixel everywhere.
    PlacePicture(Canvas(), 60, 50, 10, 10, 1, 1);
    FillMirroredMargins(Canvas());
    EXPECT_EQ(PixelAt(Work(), 0, 0), PixelAt(*before, 10, 10));
    EXPECT_EQ(PixelAt(Work(), 59, 49), PixelAt(*before, 10, 10));
}

// Tile rows and margin rows run on every core: one thread and many give the same bytes.
TEST_F(BuildTilesTest, OneThreadAndManyGiveTheSameTiles)
{
    auto build = [&](int32_t threads, int16_t angle) {
        platform::TRowThreadLimit limit(threads);
        Canvas().SetRotation(angle, 0);
        EXPECT_EQ(BuildTiles(Canvas(), Canvas().work.get(), nullptr), nullptr);
        const TDib& tiled = *Canvas().tiledFrame;
        return std::vector<uint8_t>(tiled.pixels, tiled.pixels + tiled.ByteSize());
    };
    for (int16_t angle : {int16_t(0), int16_t(33)})
        EXPECT_TRUE(build(1, angle) == build(8, angle)) << angle;
}

// ---- builds that redraw only what changed -----------------------------------------------------

std::vector<uint8_t> BytesOf(const TDib& dib) { return std::vector<uint8_t>(dib.pixels, dib.pixels + dib.ByteSize()); }

// A busy frame of 320 x 224 (10 x 7 blocks of 32) with the picture filling it, so that every read
// of a changed pixel shows.
struct TReuseCase {
    const char* name;
    int32_t left, top, w, h, shiftX, shiftY;
    int32_t clipLeft, clipLastX, clipTop, clipLastY;
    int16_t angle, aboutCorner;
    uint8_t centring;
};

class TileReuseTest : public TileTest {
protected:
    using TCase = TReuseCase;

    void SetUp() override
    {
        TileTest::SetUp();
        PlacePicture(Canvas(), kFrameW, kFrameH, 0, 0, kFrameW, kFrameH);
        for (int32_t y = 0; y < kFrameH; ++y)
            for (int32_t x = 0; x < 3 * kFrameW; ++x)
                Canvas().work->Row(y)[x] = uint8_t(Next());
    }

    uint32_t Next()
    {
        seed_ = seed_ * 1664525u + 1013904223u;
        return seed_ >> 8;
    }

    void Apply(const TCase& c)
    {
        PlaceTileOf(c);
        Geom().tileCentring = c.centring;
        Canvas().SetRotation(c.angle, c.aboutCorner);
    }

    // Two builds under one key: the second one keeps the frame's block hashes for the next.
    void Arm()
    {
        ASSERT_EQ(BuildTiles(Canvas(), Canvas().work.get(), nullptr), nullptr);
        ASSERT_EQ(BuildTiles(Canvas(), Canvas().work.get(), nullptr), nullptr);
    }

    // Builds from what is kept, then checks the tile picture and the tiled frame against a whole
    // build of the same frame, and arms the reuse again.
    void ExpectBuildMatchesAWholeOne(const std::string& label)
    {
        ASSERT_EQ(BuildTiles(Canvas(), Canvas().work.get(), nullptr), nullptr);
        const std::vector<uint8_t> tile = BytesOf(*Canvas().tilePicture);
        const std::vector<uint8_t> tiled = BytesOf(*Canvas().tiledFrame);
        Canvas().tileReuse.Reset();
        Arm();
        EXPECT_TRUE(tile == BytesOf(*Canvas().tilePicture)) << label << ": the tile picture";
        EXPECT_TRUE(tiled == BytesOf(*Canvas().tiledFrame)) << label << ": the tiled frame";
    }

    void Paint(int32_t x0, int32_t y0, int32_t w, int32_t h)
    {
        TDib& frame = *Canvas().work;
        for (int32_t y = std::max(y0, 0); y < std::min(y0 + h, frame.height); ++y)
            for (int32_t x = std::max(x0, 0); x < std::min(x0 + w, frame.width); ++x)
                for (int32_t ch = 0; ch < 3; ++ch)
                    frame.Row(y)[3 * x + ch] = uint8_t(Next());
    }

    // A stroke-like square, or one pixel on a block's edge or on the clip's.
    void ChangeSomething(const TCase& c)
    {
        const uint32_t kind = Next() % 4;
        if (kind == 0) {
            const int32_t edgeX = int32_t(Next() % 10) * 32 + int32_t(Next() % 2) - 1;
            const int32_t edgeY = int32_t(Next() % 7) * 32 + int32_t(Next() % 2) - 1;
            Paint(Next() % 2 ? edgeX : int32_t(Next() % kFrameW), Next() % 2 ? edgeY : int32_t(Next() % kFrameH), 1, 1);
        } else if (kind == 1) {
            const int32_t x = Next() % 2 ? c.clipLeft : c.clipLastX;
            const int32_t y = Next() % 2 ? c.clipTop : c.clipLastY;
            Paint(x + int32_t(Next() % 3) - 1, int32_t(Next() % kFrameH), 1, 1);
            Paint(int32_t(Next() % kFrameW), y + int32_t(Next() % 3) - 1, 1, 1);
        } else {
            const int32_t side = 1 + int32_t(Next() % 40);
            Paint(int32_t(Next() % kFrameW) - side / 2, int32_t(Next() % kFrameH) - side / 2, side, 1 + int32_t(Next() % 40));
        }
    }

    static constexpr int32_t kFrameW = 320;
    static constexpr int32_t kFrameH = 224;
    uint32_t seed_ = 12345;
};

const TReuseCase kReuseCases[] = {
    {"straight, inside", 40, 30, 120, 90, 0, 0, 0, 319, 0, 223, 0, 0, 0},
    {"straight, over the right and bottom edges", 250, 180, 100, 70, 0, 0, 0, 319, 0, 223, 0, 0, 0},
    {"straight, over the left and top edges, shifted", -30, -12, 90, 60, 17, -9, 0, 319, 0, 223, 0, 0, 1},
    {"straight, folding in a small clip", 5, 5, 150, 120, 0, 0, 40, 200, 30, 150, 0, 0, 0},
    {"straight, far outside", -400, 300, 37, 41, 0, 0, 0, 319, 0, 223, 0, 0, 0},
    {"straight, a clip past the frame", 190, 95, 60, 50, 0, 0, 150, 400, 60, 300, 0, 0, 0},
    {"turned 30 about the middle", 60, 40, 160, 120, 0, 0, 0, 319, 0, 223, 30, 0, 0},
    {"turned 75 about the corner", 60, 40, 160, 120, 0, 0, 0, 319, 0, 223, 75, 1, 1},
    {"turned 200 over the edges", 250, 180, 100, 70, 0, 0, 0, 319, 0, 223, 200, 0, 0},
    {"turned 33 in a small clip", 5, 5, 150, 120, 6, 3, 40, 200, 30, 150, 33, 0, 0},
    {"turned 1, a clip past the frame", 190, 95, 60, 50, 0, 0, 150, 400, 60, 300, 1, 1, 0},
    {"turned 90 in a one-pixel clip", 10, 10, 9, 7, 0, 0, 10, 10, 5, 5, 90, 0, 0},
    {"turned 45 from far away", 5000000, -6000000, 40, 30, 0, 0, 0, 319, 0, 223, 45, 0, 0},
};

// After each local change of the frame, the build from what it kept gives the bytes of a whole
// build: the straight copy and turned tiles, inside, over the edges, folded and clipped, on one
// thread and on many.
TEST_F(TileReuseTest, BuildsAfterLocalChangesGiveTheBytesOfWholeBuilds)
{
    for (const int32_t threads : {1, 8}) {
        platform::TRowThreadLimit limit(threads);
        for (const TCase& c : kReuseCases) {
            Apply(c);
            Arm();
            for (int32_t step = 0; step < 40; ++step) {
                ChangeSomething(c);
                if (step % 5 == 4)
                    ChangeSomething(c);
                ExpectBuildMatchesAWholeOne(std::string(c.name) + ", " + std::to_string(threads) +
                                            " threads, step " + std::to_string(step));
                if (HasFailure())
                    return;
            }
        }
    }
}

// A build that kept what it was built from draws only what the changed frame pixels reach and
// repeats only that: bytes planted elsewhere in the tile picture and the tiled frame stay, those
// on a changed pixel's places go.
TEST_F(TileReuseTest, OnlyWhatAChangeReachesIsRedrawn)
{
    for (const int16_t angle : {int16_t(0), int16_t(30)}) {
        Apply({"", 40, 30, 120, 90, 0, 0, 0, 319, 0, 223, angle, 0, 0});
        Arm();
        TDib& tile = *Canvas().tilePicture;
        TDib& tiled = *Canvas().tiledFrame;
        // Tile pixel (100, 70) reads near frame pixel (140, 100); its places in the tiled frame
        // begin at the tile centre's position (40, 30).
        tile.Row(70)[300] ^= 0xFF;
        tiled.Row(100)[420] ^= 0xFF;
        const std::vector<uint8_t> plantedTile = BytesOf(tile);
        const std::vector<uint8_t> plantedTiled = BytesOf(tiled);
        ASSERT_EQ(BuildTiles(Canvas(), Canvas().work.get(), nullptr), nullptr);
        EXPECT_TRUE(plantedTile == BytesOf(tile)) << angle << ": nothing changed, nothing drawn";
        EXPECT_TRUE(plantedTiled == BytesOf(tiled)) << angle << ": nothing changed, nothing repeated";

        Paint(300, 200, 10, 10);  // read by no tile pixel
        ASSERT_EQ(BuildTiles(Canvas(), Canvas().work.get(), nullptr), nullptr);
        EXPECT_TRUE(plantedTile == BytesOf(tile)) << angle;
        EXPECT_TRUE(plantedTiled == BytesOf(tiled)) << angle;

        Paint(140, 100, 1, 1);
        ASSERT_EQ(BuildTiles(Canvas(), Canvas().work.get(), nullptr), nullptr);
        EXPECT_NE(tile.Row(70)[300], plantedTile[size_t(tile.Row(70) - tile.pixels) + 300]) << angle;
        EXPECT_NE(tiled.Row(100)[420], plantedTiled[size_t(tiled.Row(100) - tiled.pixels) + 420]) << angle;
        ExpectBuildMatchesAWholeOne("angle " + std::to_string(angle));
    }
}

// Whatever besides the frame's pixels the tile depends on, changed alone, brings a build whose
// bytes are those of a whole build.
TEST_F(TileReuseTest, EveryChangeOfTheGeometryOrTheFrameRedrawsTheWhole)
{
    using TChange = std::function<void()>;
    auto other = MakeGradient(kFrameW, kFrameH);
    auto smaller = MakeGradient(kFrameW - 40, kFrameH - 24);
    const std::pair<const char*, TChange> changes[] = {
        {"angle", [this] { Canvas().SetRotation(int16_t(Geom().viewValues[0] + 1), Geom().viewValues[1]); }},
        {"turning point", [this] { Canvas().SetRotation(Geom().viewValues[0], int16_t(1 - Geom().viewValues[1])); }},
        {"tile left", [this] { Geom().centreLeft += 3; }},
        {"tile top", [this] { Geom().centreTop -= 2; }},
        {"shift x", [this] { Geom().shiftX += 1; }},
        {"shift y", [this] { Geom().shiftY += 5; }},
        {"clip left", [this] { Geom().clipLeft += 1; }},
        {"clip right", [this] { Geom().clipLastX -= 1; }},
        {"clip top", [this] { Geom().clipTop += 1; }},
        {"clip bottom", [this] { Geom().clipLastY -= 1; }},
        {"tile width", [this] { Geom().centreWidth += 1; }},
        {"tile height", [this] { Geom().centreHeight -= 1; }},
        {"centring", [this] { Geom().tileCentring ^= 1; }},
        {"another frame", [this, &other] { std::swap(Canvas().work, other); }},
        {"a smaller frame", [this, &smaller] { std::swap(Canvas().work, smaller); }},
        {"back to the first frame", [this, &smaller] { std::swap(Canvas().work, smaller); }},
        {"a new tiled frame", [this] { Canvas().tiledFrame.reset(); }},
        {"a new tile picture", [this] { Canvas().tilePicture.reset(); }},
    };
    for (const int16_t angle : {int16_t(0), int16_t(30)}) {
        Apply({"", 20, 30, 130, 80, 4, 2, 10, 300, 6, 200, angle, 0, 0});
        Arm();
        for (const auto& [name, change] : changes) {
            change();
            ExpectBuildMatchesAWholeOne(std::string(name) + " at angle " + std::to_string(angle));
        }
    }
}

// One changed pixel on either side of every frame block edge, one at a time, at angles of every
// quadrant, turned about the middle and the corner, inside the frame and folded at the clip: the
// build from what was kept sees each one that a whole build sees.
TEST_F(TileReuseTest, AChangedPixelAtABlockEdgeIsSeen)
{
    PlacePicture(Canvas(), 96, 64, 0, 0, 96, 64);
    for (int32_t y = 0; y < 64; ++y)
        for (int32_t x = 0; x < 3 * 96; ++x)
            Canvas().work->Row(y)[x] = uint8_t(Next());
    std::vector<std::pair<int32_t, int32_t>> edgePixels;
    for (int32_t y = 0; y < 64; ++y)
        for (int32_t x : {31, 32, 63, 64})
            edgePixels.emplace_back(x, y);
    for (int32_t x = 0; x < 96; ++x)
        for (int32_t y : {31, 32})
            edgePixels.emplace_back(x, y);
    const TReuseCase cases[] = {
        {"inside", 20, 12, 40, 30, 0, 0, 0, 95, 0, 63, 0, 0, 0},
        {"folded", -10, -8, 60, 50, 0, 0, 8, 80, 6, 50, 0, 0, 0},
    };
    for (const TReuseCase& base : cases)
        for (const int16_t angle : {0, 17, 30, 45, 90, 135, 200, 315})
            for (const int16_t aboutCorner : {0, 1}) {
                TReuseCase c = base;
                c.angle = angle;
                c.aboutCorner = aboutCorner;
                Apply(c);
                Arm();
                for (const auto& [x, y] : edgePixels) {
                    Canvas().work->Row(y)[3 * x + uint32_t(x + y) % 3] ^= 0x80;
                    ASSERT_EQ(BuildTiles(Canvas(), Canvas().work.get(), nullptr), nullptr);
                    TCanvas whole(2, Canvas(), true);  // keeps nothing: builds everything
                    ASSERT_EQ(BuildTiles(whole, whole.work.get(), nullptr), nullptr);
                    ASSERT_TRUE(BytesOf(*whole.tilePicture) == BytesOf(*Canvas().tilePicture))
                        << c.name << " at " << angle << " about the corner " << aboutCorner << ": pixel " << x << "," << y;
                    ASSERT_TRUE(BytesOf(*whole.tiledFrame) == BytesOf(*Canvas().tiledFrame))
                        << c.name << " at " << angle << " about the corner " << aboutCorner << ": pixel " << x << "," << y;
                }
            }
}

// A target the caller owns may have been drawn on since: it always takes the whole repeat.
TEST_F(TileReuseTest, AForeignTargetTakesTheWholeRepeat)
{
    Apply(kReuseCases[0]);
    Arm();
    TDib target;
    ASSERT_TRUE(target.Create(kFrameW, kFrameH, 0, 0));
    ASSERT_EQ(BuildTiles(Canvas(), Canvas().work.get(), &target), nullptr);
    const std::vector<uint8_t> whole = BytesOf(target);
    std::fill(target.pixels, target.pixels + target.ByteSize(), uint8_t(0x5A));
    ASSERT_EQ(BuildTiles(Canvas(), Canvas().work.get(), &target), nullptr);
    EXPECT_TRUE(whole == BytesOf(target));
    // The canvas's own tiled frame missed the repeats into the other target.
    Paint(100, 80, 5, 5);
    ExpectBuildMatchesAWholeOne("after a foreign target");
}

TEST_F(MarginTest, OneThreadAndManyGiveTheSameMargins)
{
    auto fill = [&](int32_t threads, bool fromSource) {
        platform::TRowThreadLimit limit(threads);
        Canvas().work = MakeGradient(60, 50);
        FillMargins(Canvas(), true, fromSource, 3, 5, nullptr);
        return std::vector<uint8_t>(Work().pixels, Work().pixels + Work().ByteSize());
    };
    for (bool fromSource : {false, true})
        EXPECT_TRUE(fill(1, fromSource) == fill(8, fromSource)) << fromSource;
}

}  // namespace
