// Fitting the picture into the window: placement, margins, the kept original, the picture
// record, and a window size change with work on the frame.
#include "engine/dib.h"
#include "engine/history.h"
#include "saver/tiles.h"
#include "saver/window_fit.h"
#include "saver_fixture.h"

namespace {

using saver_test::SaverFixture;

struct PlaceCase {
    int srcW, srcH;
    int left, top, width, height;
};

TEST(PlacePicture, FitsLargePicturesAndCentresSmallOnes)
{
    const int fw = 1920, fh = 1080;
    const PlaceCase cases[] = {
        {4000, 3000, 240, 0, 1440, 1080},  // narrower aspect: margins left and right
        {3000, 1000, 0, 220, 1920, 640},   // wider aspect: margins above and below
        {800, 600, 560, 240, 800, 600},    // smaller: own size, centred
        {1920, 1080, 0, 0, 1920, 1080},
        {1921, 1080, 0, 0, 1920, 1079},    // one pixel too wide is scaled down
        {1000, 2000, 690, 0, 540, 1080},
    };
    for (const PlaceCase& c : cases) {
        const TPicturePlace p = PlacePicture(c.srcW, c.srcH, fw, fh);
        EXPECT_EQ(p.left, c.left) << c.srcW << "x" << c.srcH;
        EXPECT_EQ(p.top, c.top) << c.srcW << "x" << c.srcH;
        EXPECT_EQ(p.width, c.width) << c.srcW << "x" << c.srcH;
        EXPECT_EQ(p.height, c.height) << c.srcW << "x" << c.srcH;
        EXPECT_LE(p.left + p.width, fw);
        EXPECT_LE(p.top + p.height, fh);
    }
}

class WindowFitTest : public SaverFixture {
protected:
    TCanvas& Canvas() { return *Run().Engine().canvas; }

    void GiveSource(int w, int h)
    {
        Canvas().source = std::make_unique<TDib>();
        ASSERT_TRUE(Canvas().source->Create(w, h, 0, 0));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                uint8_t* px = Canvas().source->Row(y) + 3 * x;
                px[0] = 20;
                px[1] = 40;
                px[2] = 200;
            }
    }

    void Fit(int windowW, int windowH)
    {
        window->resize(windowW, windowH);
        Run().windowWidth = windowW;
        Run().windowHeight = windowH;
        Run().Engine().ctx->frameWidth = windowW;
        Run().Engine().ctx->frameHeight = windowH;
        Run().AfterImageChange();
        Run().FitToWindow();
    }

    const uint8_t* Pixel(const TDib& dib, int x, int y) { return dib.Row(y) + 3 * x; }
};

TEST_F(WindowFitTest, LargePictureIsScaledDownWithMargins)
{
    Run().Engine().ctx->mirrorMargins = 0;
    GiveSource(400, 300);
    Fit(192, 108);
    const TCanvasGeom& g = Canvas().Geom();
    EXPECT_EQ(g.fit, 1);
    EXPECT_EQ(g.picLeft, 24);
    EXPECT_EQ(g.picWidth, 144);
    EXPECT_EQ(g.picTop, 0);
    EXPECT_EQ(g.picHeight, 108);
    EXPECT_FLOAT_EQ(g.scaleX, 144.0f / 400.0f);
    EXPECT_EQ(Run().refitPending, 0);

    const TDib& work = *Canvas().work;
    ASSERT_EQ(work.width, 192);
    EXPECT_EQ(Pixel(work, 100, 50)[2], 200);  // inside the picture
    const uint32_t bg = Run().Engine().ctx->BackgroundColour();
    EXPECT_EQ(Pixel(work, 5, 50)[2], uint8_t(bg));  // the margin keeps the background
    EXPECT_EQ(Pixel(work, 190, 50)[2], uint8_t(bg));

    ASSERT_TRUE(Canvas().original);
    EXPECT_EQ(std::memcmp(Canvas().original->pixels, work.pixels, size_t(work.ByteSize())), 0);
    const TImageBlock& block = g.Picture().block;
    EXPECT_EQ(block.srcWidth, 400);
    EXPECT_EQ(block.placedLeft, 24);
    EXPECT_EQ(block.placedWidth, 144);
    EXPECT_EQ(block.frameWidth, 192);
    EXPECT_EQ(block.fit, 1);
    EXPECT_EQ(block.centre, 1);
}

TEST_F(WindowFitTest, SmallPictureKeepsItsSizeInTheMiddle)
{
    GiveSource(80, 60);
    Fit(192, 108);
    const TCanvasGeom& g = Canvas().Geom();
    EXPECT_EQ(g.fit, 0);
    EXPECT_EQ(g.picLeft, 56);
    EXPECT_EQ(g.picTop, 24);
    EXPECT_EQ(g.picWidth, 80);
    EXPECT_FLOAT_EQ(g.scaleX, 1.0f);
    EXPECT_EQ(Pixel(*Canvas().work, 56, 24)[2], 200);
}

TEST_F(WindowFitTest, PictureOfTheFrameSizeIsCopiedWhole)
{
    GiveSource(64, 48);
    Fit(64, 48);
    const TCanvasGeom& g = Canvas().Geom();
    EXPECT_EQ(g.picLeft, 0);
    EXPECT_EQ(g.picWidth, 64);
    EXPECT_EQ(Pixel(*Canvas().work, 0, 0)[2], 200);
    EXPECT_EQ(Pixel(*Canvas().work, 63, 47)[2], 200);
}

TEST_F(WindowFitTest, UndecodablePictureLeavesTheBackground)
{
    GiveSource(64, 48);
    Fit(64, 48);
    GiveSource(1, 1);  // what a file that cannot be decoded leaves
    Fit(64, 48);
    const uint32_t bg = Run().Engine().ctx->BackgroundColour();
    EXPECT_EQ(Pixel(*Canvas().work, 10, 10)[2], uint8_t(bg));
}

TEST_F(WindowFitTest, ResizeWithWorkOnTheFrameKeepsItAndRevertReloads)
{
    GiveSource(64, 48);
    Fit(64, 48);
    TCanvas& canvas = Canvas();
    canvas.Geom().freshPicture = 0;  // tools have worked on the frame
    AddHistory(canvas, nullptr, 8000);
    uint8_t* mark = canvas.work->Row(5) + 3 * 5;
    mark[0] = mark[1] = mark[2] = 7;

    window->resize(100, 40);
    Run().windowWidth = 100;
    Run().windowHeight = 40;
    Run().FitToWindow();
    ASSERT_EQ(canvas.work->width, 100);
    ASSERT_EQ(canvas.work->height, 40);
    EXPECT_EQ(Pixel(*canvas.work, 5, 5)[0], 7);  // the work is kept
    EXPECT_EQ(canvas.Geom().picEndY, 40);         // the picture rectangle is cut to the frame
    EXPECT_EQ(canvas.Geom().picHeight, 40);
    EXPECT_EQ(Run().revertReload, 1);

    Run().RevertImage();  // the stale original is not used: the picture is fitted anew
    EXPECT_EQ(Run().refitPending, 1);
    Run().FitToWindow();
    EXPECT_EQ(canvas.work->width, 100);
    EXPECT_EQ(Pixel(*canvas.work, 50, 20)[2], 200);
    EXPECT_EQ(Run().revertReload, 0);
}

// The window shrinks below the left edge of a kept picture: the picture rectangle is cut at both
// ends and never gets a negative size; tiles and the clip inside the picture still work.
TEST_F(WindowFitTest, ShrinkingPastAKeptPicturesLeftEdgeKeepsARealRectangle)
{
    GiveSource(80, 50);
    Fit(192, 108);
    TCanvas& canvas = Canvas();
    ASSERT_EQ(canvas.Geom().picLeft, 56);
    ASSERT_EQ(canvas.Geom().picTop, 29);
    canvas.Geom().freshPicture = 0;
    AddHistory(canvas, nullptr, 8000);

    window->resize(40, 30);
    Run().windowWidth = 40;
    Run().windowHeight = 30;
    Run().FitToWindow();
    ASSERT_EQ(canvas.work->width, 40);
    ASSERT_EQ(canvas.work->height, 30);
    const TCanvasGeom& g = canvas.Geom();
    // Nothing of the picture's columns is left: the frame's width takes their place. One row is.
    EXPECT_EQ(g.picLeft, 0);
    EXPECT_EQ(g.picEndX, 40);
    EXPECT_EQ(g.picWidth, 40);
    EXPECT_EQ(g.picTop, 29);
    EXPECT_EQ(g.picEndY, 30);
    EXPECT_EQ(g.picHeight, 1);

    canvas.Geom().Picture().block.mirrorMargins = 0;
    Run().Engine().ctx->effectsArea = 1;  // tools and effects work within the picture
    canvas.RebuildGeometry();
    EXPECT_GE(g.clipLeft, 0);
    EXPECT_LE(g.clipEndX, 40);
    EXPECT_LT(g.clipLeft, g.clipEndX);
    EXPECT_LT(g.clipTop, g.clipEndY);
    EXPECT_LE(g.clipEndY, 30);
    EXPECT_GE(g.tileLeft, 0);
    EXPECT_LT(g.tileLeft, g.tileEndX);
    EXPECT_LE(g.tileEndX, 40);
    EXPECT_LT(g.tileTop, g.tileEndY);
    EXPECT_LE(g.tileEndY, 30);

    TDib tiled;
    ASSERT_TRUE(tiled.Create(40, 30, 0, 0));
    EXPECT_EQ(BuildTiles(canvas, canvas.work.get(), &tiled), nullptr);
}

TEST_F(WindowFitTest, RevertCopiesTheOriginalWhenTheFrameIsUnchanged)
{
    GiveSource(64, 48);
    Fit(64, 48);
    TCanvas& canvas = Canvas();
    canvas.work->Row(3)[11] = 1;  // red of pixel (3, 3)
    Run().RevertImage();
    EXPECT_EQ(canvas.work->Row(3)[11], 200);
    EXPECT_EQ(canvas.Geom().freshPicture, 1);
    EXPECT_EQ(Run().refitPending, 0);
}

}  // namespace
