// The canvas, its geometry rectangles and the copies of canvases and geometries.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "engine/canvas.h"
#include "engine/engine.h"
#include "engine/history.h"
#include "engine/img_mask.h"
#include "engine/shared_ctx.h"
#include "engine_parts_fake.h"
#include "test_support.h"

namespace {

// The frame is larger than the 60 by 50 picture that several tests place in it, so a rectangle
// taken from the frame cannot pass for one taken from the picture: the right end is 100 in one
// case and 70 in the other.
constexpr int kFrameW = 100;
constexpr int kFrameH = 80;

// Writes a pattern that depends on the byte position, so shifted or swapped rows show up in a
// comparison. x counts bytes, not pixels, and the sum wraps at 256. With seed 3, byte 4 of row 2
// becomes 3 + 4 + 14 = 21.
void Fill(TDib& dib, uint8_t seed)
{
    for (int y = 0; y < dib.height; ++y)
        for (int x = 0; x < 3 * dib.width; ++x)
            dib.Row(y)[x] = uint8_t(seed + x + 7 * y);
}

// The sizes are compared first, so the row loop never reads past the smaller image. Just the 3 *
// width pixel bytes of a row count; whatever may follow them in memory is ignored.
bool SamePixels(const TDib& a, const TDib& b)
{
    if (a.width != b.width || a.height != b.height)
        return false;
    for (int y = 0; y < a.height; ++y)
        if (std::memcmp(a.Row(y), b.Row(y), size_t(3 * a.width)) != 0)
            return false;
    return true;
}

class CanvasTest : public ::testing::Test {
protected:
    // The canvas member is already built when this body runs, so it is constructed before the
    // frame size is set. The tests see the size through the later call to RebuildGeometry.
    CanvasTest()
    {
        ctx.frameWidth = kFrameW;
        ctx.frameHeight = kFrameH;
    }

    // Places the picture in the frame as the fitting code does.
    void Place(int left, int top, int width, int height)
    {
        // Sets the placement fields alone. The ends are exclusive: left 10 and width 60 give
        // picEndX 70. The last columns and the clip, span and tile rectangles stay stale until
        // RebuildGeometry runs, so a test must call it after placing.
        TCanvasGeom& g = canvas.Geom();
        g.picLeft = left;
        g.picTop = top;
        g.picWidth = width;
        g.picHeight = height;
        g.picEndX = left + width;
        g.picEndY = top + height;
    }

    // The declaration order matters: the canvas is given the address of ctx, and geom is a
    // reference into the canvas. Members are built in this order and destroyed in reverse.
    TSharedCtx ctx;
    TCanvas canvas{1, &ctx, nullptr};
    TCanvasGeom& geom = canvas.Geom();
};

}  // namespace

TEST_F(CanvasTest, FreshCanvasAndGeometryStartEmpty)
{
    // These are the values before any placement or rebuild. Later tests lean on some of them, such
    // as centreLeft 200, which shows that the centre has not been computed yet.
    EXPECT_EQ(canvas.number, 1);
    EXPECT_EQ(canvas.source, nullptr);
    EXPECT_EQ(canvas.work, nullptr);
    EXPECT_EQ(canvas.mapCodeBuilt, -1);
    EXPECT_EQ(canvas.mapCacheOn, 0);
    EXPECT_EQ(geom.picWidth, 1);
    EXPECT_EQ(geom.picHeight, 1);
    EXPECT_EQ(geom.picLeft, -1);
    EXPECT_EQ(geom.mapCode, 7011);
    EXPECT_EQ(geom.centreLeft, 200);
    EXPECT_EQ(geom.centreHeight, 200);
    EXPECT_EQ(geom.HistoryCapacity(), 32);
    EXPECT_EQ(geom.Picture().kind, kGeomPictureKind);
    EXPECT_EQ(geom.Picture().code, kGeomPictureCode);
    EXPECT_EQ(geom.maskLevels, nullptr);
}

TEST_F(CanvasTest, EffectsAreaCodeAndMirrorMarginsChooseTheRectangles)
{
    // The first two fields are the inputs and the others the expected results. clipIsPicture
    // selects which set of clip limits is checked below.
    struct Case {
        uint8_t code;
        uint8_t mirrorByte;
        uint8_t within;
        uint8_t marginsActive;
        uint8_t wholeFrame;
        uint8_t wrapX;
        uint8_t wrapY;
        bool clipIsPicture;
    };
    // Code 11 stays within the picture whatever the mirror byte is, and code 10 with the byte set
    // tiles the whole frame. Code 1 follows the byte: set, it behaves like the code 10 row; clear,
    // like code 11 without margins. Code 0 clips to the frame but neither tiles it nor wraps.
    const Case cases[] = {
        {11, 1, 1, 1, 0, 1, 1, true},
        {10, 1, 0, 0, 1, 1, 1, false},
        {11, 0, 1, 0, 0, 1, 1, true},
        {1, 1, 0, 0, 1, 1, 1, false},
        {1, 0, 1, 0, 0, 1, 1, true},
        {0, 0, 0, 0, 0, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "code " << int(c.code) << " mirror " << int(c.mirrorByte));
        // The code comes from the shared context and the mirror byte from the picture's own
        // record, so both must be set before the rebuild. All rows use the same canvas, so each
        // rebuild also has to replace the flags left by the row before.
        ctx.effectsArea = c.code;
        geom.Picture().block.mirrorMargins = c.mirrorByte;
        Place(10, 5, 60, 50);
        canvas.RebuildGeometry();
        EXPECT_EQ(geom.effectsArea, c.code);
        EXPECT_EQ(geom.withinPicture, c.within);
        EXPECT_EQ(geom.mirrorMarginsActive, c.marginsActive);
        EXPECT_EQ(geom.wholeFrameTiling, c.wholeFrame);
        EXPECT_EQ(geom.wrapX, c.wrapX);
        EXPECT_EQ(geom.wrapY, c.wrapY);
        // The clip follows withinPicture. For the picture, the last row is 5 + 50 - 1 = 54, while
        // clipEndX 70 is one past the last column.
        if (c.clipIsPicture) {
            EXPECT_EQ(geom.clipLeft, 10);
            EXPECT_EQ(geom.clipEndX, 70);
            EXPECT_EQ(geom.clipTop, 5);
            EXPECT_EQ(geom.clipLastY, 54);
        } else {
            EXPECT_EQ(geom.clipLeft, 0);
            EXPECT_EQ(geom.clipEndX, kFrameW);
            EXPECT_EQ(geom.clipLastX, kFrameW - 1);
            EXPECT_EQ(geom.clipEndY, kFrameH);
        }
        // The span depends on the mirror byte alone, not on the clip. In the first case the clip
        // is the picture while the span is the whole frame.
        if (c.mirrorByte) {
            EXPECT_EQ(geom.spanLeft, 0);
            EXPECT_EQ(geom.spanLastX, kFrameW - 1);
            EXPECT_EQ(geom.spanLastY, kFrameH - 1);
        } else {
            EXPECT_EQ(geom.spanLeft, 10);
            EXPECT_EQ(geom.spanLastX, 69);
            EXPECT_EQ(geom.spanTop, 5);
            EXPECT_EQ(geom.spanLastY, 54);
        }
        if (c.wholeFrame) {
            EXPECT_EQ(geom.tileWidth, kFrameW);
            EXPECT_EQ(geom.tileLeft, 0);
        } else {
            EXPECT_EQ(geom.tileWidth, 60);
            EXPECT_EQ(geom.tileLeft, 10);
            EXPECT_EQ(geom.tileEndX, 70);
            EXPECT_EQ(geom.tileLastY, 54);
        }
    }
}

TEST_F(CanvasTest, APictureFillingOneAxisWrapsOnlyThatAxis)
{
    ctx.effectsArea = 0;
    // The picture covers columns 0 to 99, the full frame width, but only rows 10 to 49. Area code
    // 0 is needed here, because the other codes in the table above wrap both axes for a picture
    // that fills neither.
    Place(0, 10, kFrameW, 40);
    canvas.RebuildGeometry();
    EXPECT_EQ(geom.wrapX, 1);
    EXPECT_EQ(geom.wrapY, 0);
}

TEST_F(CanvasTest, DerivedValuesFollowThePlacement)
{
    Place(10, 5, 60, 50);
    canvas.RebuildGeometry();
    EXPECT_EQ(geom.spaceWidth, kFrameW);
    EXPECT_EQ(geom.spaceHeight, kFrameH);
    EXPECT_EQ(geom.picLastX, 69);
    EXPECT_EQ(geom.picLastY, 54);
    EXPECT_EQ(geom.spanWidth, 60);
    EXPECT_EQ(geom.spanHeight, 50);
    // The order is left, last column, top, last row, and the limits are inclusive: 10 + 60 - 1 =
    // 69 and 5 + 50 - 1 = 54.
    EXPECT_EQ(geom.picRectF, (std::array<float, 4>{10.0f, 69.0f, 5.0f, 54.0f}));
    EXPECT_EQ(geom.spanF, (std::array<float, 4>{10.0f, 69.0f, 5.0f, 54.0f}));
}

TEST_F(CanvasTest, TheWorkImageGivesTheImageSpace)
{
    // Once a work image exists, its size replaces the context's 100 by 80 frame as the image
    // space.
    canvas.work = std::make_unique<TDib>();
    ASSERT_TRUE(canvas.work->Create(64, 48, 0, 0));
    canvas.RebuildGeometry();
    EXPECT_EQ(geom.spaceWidth, 64);
    EXPECT_EQ(geom.spaceHeight, 48);
}

TEST_F(CanvasTest, ANarrowPictureGetsATileOfAtLeastFourPixels)
{
    // Both sides are raised to 4 while the left edge stays put, so the tile ends at 20 + 4 = 24,
    // beyond the picture's own end at 22.
    Place(20, 20, 2, 3);
    canvas.RebuildGeometry();
    EXPECT_EQ(geom.tileWidth, 4);
    EXPECT_EQ(geom.tileHeight, 4);
    EXPECT_EQ(geom.tileEndX, 24);
    EXPECT_EQ(geom.tileLastX, 23);
}

TEST_F(CanvasTest, ATileWiderThanTheImageSpaceIsCutAtItsEdge)
{
    Place(10, 0, 200, 150);
    canvas.RebuildGeometry();
    // Only the end is cut, from 10 + 200 = 210 to 100; tileWidth keeps the full 200. The width
    // therefore can't be used to work out where the tile ends.
    EXPECT_EQ(geom.tileWidth, 200);
    EXPECT_EQ(geom.tileEndX, kFrameW);
    EXPECT_EQ(geom.tileLastX, kFrameW - 1);
    EXPECT_EQ(geom.tileEndY, kFrameH);
}

TEST_F(CanvasTest, TileCentreIsComputedOnceThereIsAPicture)
{
    Place(10, 5, 60, 50);
    canvas.RebuildGeometry();
    EXPECT_EQ(geom.centreComputed, 0);
    EXPECT_EQ(geom.centreLeft, 200);

    // An image without any pixels is enough: the centre depends on source being present. It is
    // half the tile in each direction and sits in its middle: width 60 / 2 = 30, left 10 + 15 =
    // 25, height 50 / 2 = 25, top 5 + 12 = 17 with the half rounded down.
    canvas.source = std::make_unique<TDib>();
    canvas.RebuildGeometry();
    EXPECT_EQ(geom.centreComputed, 1);
    EXPECT_EQ(geom.centreWidth, 30);
    EXPECT_EQ(geom.centreLeft, 25);
    EXPECT_EQ(geom.centreHeight, 25);
    EXPECT_EQ(geom.centreTop, 17);
    EXPECT_EQ(canvas.geometryRebuilt, 1);

    // Kept while whole-frame tiling stays as it is, computed anew when it changes.
    geom.centreLeft = 3;
    // The 3 is a marker that the calculation would not give, so it survives only if the rebuild
    // leaves the centre alone.
    canvas.RebuildGeometry();
    EXPECT_EQ(geom.centreLeft, 3);
    // Code 10 with the mirror byte set switches to whole-frame tiling. The tile is now 100 wide,
    // giving width 50 and left 25. That left equals the earlier one by coincidence; the marker 3
    // and the new width show that it was computed again.
    ctx.effectsArea = 10;
    geom.Picture().block.mirrorMargins = 1;
    canvas.RebuildGeometry();
    EXPECT_EQ(geom.wholeFrameTiling, 1);
    EXPECT_EQ(geom.centreWidth, 50);
    EXPECT_EQ(geom.centreLeft, 25);
}

TEST_F(CanvasTest, SnapshotCopiesTheImageAndTheBackupOnlyWhenAsked)
{
    TDib image;
    ASSERT_TRUE(image.Create(9, 7, 0, 0));
    Fill(image, 3);
    EXPECT_TRUE(canvas.SnapshotImage(image, false));
    ASSERT_NE(canvas.snapshot, nullptr);
    EXPECT_TRUE(SamePixels(*canvas.snapshot, image));
    EXPECT_EQ(canvas.backup, nullptr);

    // The pointer is kept to show that a second snapshot of the same size reuses the buffer. The
    // new seed changes the image, so a snapshot that was not refreshed would fail the comparison.
    const uint8_t* memory = canvas.snapshot->pixels;
    Fill(image, 90);
    EXPECT_TRUE(canvas.SnapshotImage(image, true));
    EXPECT_EQ(canvas.snapshot->pixels, memory);  // same size: the memory is kept
    EXPECT_TRUE(SamePixels(*canvas.snapshot, image));
    ASSERT_NE(canvas.backup, nullptr);
    EXPECT_TRUE(SamePixels(*canvas.backup, image));
}

TEST_F(CanvasTest, RotationKeepsSineOfMinusTheAngleAndCosine)
{
    canvas.SetRotation(90, 1);
    EXPECT_EQ(geom.viewValues[0], 90);
    EXPECT_EQ(geom.viewValues[1], 1);
    // The sine is that of -90 degrees, hence -1. These two need a tolerance because the angle is
    // converted to radians; at angle 0 both values are exact.
    EXPECT_NEAR(canvas.rotSin, -1.0f, 1e-6f);
    EXPECT_NEAR(canvas.rotCos, 0.0f, 1e-6f);
    EXPECT_EQ(canvas.geometryRebuilt, 1);
    canvas.SetRotation(0, 0);
    EXPECT_EQ(canvas.rotSin, 0.0f);
    EXPECT_EQ(canvas.rotCos, 1.0f);
}

TEST_F(CanvasTest, MaskParamsAskForARebuildOnlyWhenSomethingChanged)
{
    EXPECT_TRUE(geom.SetMaskParams(2, 1, 0x333333, 0, "", 100, 0, 128));
    EXPECT_EQ(geom.maskRebuild, 1);
    // The flag is cleared by hand so that the next call shows whether it raises the flag itself.
    // Repeating the same values returns false and leaves it at 0; changing just the last one, 128
    // to 129, raises it again.
    geom.maskRebuild = 0;
    EXPECT_FALSE(geom.SetMaskParams(2, 1, 0x333333, 0, "", 100, 0, 128));
    EXPECT_EQ(geom.maskRebuild, 0);
    EXPECT_TRUE(geom.SetMaskParams(2, 1, 0x333333, 0, "", 100, 0, 129));
    EXPECT_EQ(geom.maskRebuild, 1);
    EXPECT_EQ(geom.shapeThreshold, 129);

    geom.maskRebuild = 0;
    // With pictureMask set, this call returns true and stores the new values but requests no
    // rebuild. The return value and maskRebuild therefore answer different questions.
    geom.pictureMask = 1;
    EXPECT_TRUE(geom.SetMaskParams(0, 100, 0x333333, 0, "stencil.png", 100, 1, 129));
    EXPECT_EQ(geom.maskRebuild, 0);
    EXPECT_EQ(geom.stencilFile, "stencil.png");
    EXPECT_EQ(geom.shapeInvert, 1);
}

TEST_F(CanvasTest, ACopiedGeometryMatchesItsSourceWithIndependentHistory)
{
    ctx.effectsArea = 11;
    Place(10, 5, 60, 50);
    canvas.RebuildGeometry();
    geom.stencilFile = "mask.png";
    geom.Picture().path = "/pictures/lake.jpg";
    geom.Picture().name = "lake.jpg";
    geom.maskLevels = std::make_unique<TImgMask>();
    ASSERT_TRUE(geom.maskLevels->Resize(3, 2));
    std::memset(geom.maskLevels->levels, 77, 6);
    TToolPrms prms;
    prms.typeCode = 1010;
    // The history takes ownership through THistRecPtr below. This raw pointer is kept only to
    // compare addresses later and must not be deleted here.
    auto* stroke = new TStrokeRec(prms, 0);
    AddStrokePoint(stroke, TStrokePt{1, 2, 0, 3}, 0);
    AddHistory(canvas, THistRecPtr(stroke), 1010);
    // A null record still adds an entry. For code 6006 the copy shows it as a record of kind
    // kHistMask at index 1.
    AddHistory(canvas, nullptr, 6006);

    TCanvasGeom copy(geom, true, true);
    // The casts limit the comparison to the TGeomValues part, so the picture, history and mask
    // levels are checked separately below.
    EXPECT_TRUE(static_cast<const TGeomValues&>(copy) == static_cast<const TGeomValues&>(geom));
    EXPECT_EQ(copy.withinPicture, 1);
    EXPECT_EQ(copy.picHeight, 50);
    EXPECT_EQ(copy.Picture().path, "/pictures/lake.jpg");
    EXPECT_EQ(copy.Picture().name, "lake.jpg");
    EXPECT_NE(&copy.Picture(), &geom.Picture());
    ASSERT_EQ(copy.HistoryCount(), 2);
    EXPECT_EQ(copy.HistoryCapacity(), geom.HistoryCapacity());
    EXPECT_EQ(copy.LastHistoryIndex(), 1);
    EXPECT_NE(copy.HistoryAt(0), geom.HistoryAt(0));
    const auto* copied = static_cast<const TStrokeRec*>(copy.HistoryAt(0));
    EXPECT_EQ(copied->count, 1);
    // The points must be duplicated along with the record; a shared array would let a change to
    // one stroke show in the other.
    EXPECT_NE(copied->points, stroke->points);
    EXPECT_EQ(copy.HistoryAt(1)->kind, kHistMask);
    ASSERT_NE(copy.maskLevels, nullptr);
    EXPECT_NE(copy.maskLevels.get(), geom.maskLevels.get());
    EXPECT_EQ(copy.maskLevels->levels[5], 77);

    // Without history the copy has an empty list of its own, whatever the source holds.
    TCanvasGeom bare(geom, false, false);
    EXPECT_EQ(bare.HistoryCount(), 0);
    EXPECT_EQ(bare.HistoryCapacity(), 32);
    EXPECT_EQ(bare.LastHistoryIndex(), -1);
    EXPECT_EQ(bare.maskLevels, nullptr);
    EXPECT_TRUE(static_cast<const TGeomValues&>(bare) == static_cast<const TGeomValues&>(geom));
}

TEST_F(CanvasTest, ADeepCanvasCopyCopiesPicturesButNotMapBuffers)
{
    canvas.source = std::make_unique<TDib>();
    ASSERT_TRUE(canvas.source->Create(5, 4, 0, 0));
    Fill(*canvas.source, 1);
    canvas.work = std::make_unique<TDib>();
    ASSERT_TRUE(canvas.work->Create(6, 3, 0, 0));
    Fill(*canvas.work, 2);
    // Gives the source a map that looks built, with records, the mapNine flag and a code, so that
    // the copy's reset values below cannot simply be inherited.
    canvas.mapRecords.assign(16, 1);
    canvas.mapNine = 1;
    canvas.mapCodeBuilt = 7011;
    canvas.maskSrcGeom = std::make_unique<TCanvasGeom>(0);
    canvas.maskSrcGeom->mapCode = 7044;
    canvas.maskSrcCode = 6655;
    canvas.maskSrcStamp = 1234;
    canvas.wanderState[20] = 8101;
    canvas.rotSin = 0.5f;
    AddHistory(canvas, nullptr, 8000);

    const TCanvas copy(2, canvas, true);
    EXPECT_EQ(copy.number, 2);
    EXPECT_EQ(copy.ctx, &ctx);
    ASSERT_NE(copy.source, nullptr);
    EXPECT_NE(copy.source.get(), canvas.source.get());
    EXPECT_TRUE(SamePixels(*copy.source, *canvas.source));
    ASSERT_NE(copy.work, nullptr);
    EXPECT_TRUE(SamePixels(*copy.work, *canvas.work));
    EXPECT_EQ(copy.original, nullptr);
    EXPECT_TRUE(copy.mapRecords.empty());
    EXPECT_EQ(copy.mapNine, 0);
    // The built code has to go back to -1 together with the emptied records; otherwise the copy
    // would claim a map for 7011 that it does not hold.
    EXPECT_EQ(copy.mapCodeBuilt, -1);
    ASSERT_NE(copy.maskSrcGeom, nullptr);
    EXPECT_EQ(copy.maskSrcGeom->mapCode, 7044);
    EXPECT_EQ(copy.maskSrcCode, 6655);
    EXPECT_EQ(copy.maskSrcStamp, 1234u);
    EXPECT_EQ(copy.wanderState[20], 8101);
    EXPECT_EQ(copy.rotSin, 0.5f);
    EXPECT_EQ(copy.Geom().HistoryCount(), 1);

    // Without the deep flag the pictures and the mask source geometry are left out, yet the
    // geometry still brings its history.
    const TCanvas shallow(3, canvas, false);
    EXPECT_EQ(shallow.source, nullptr);
    EXPECT_EQ(shallow.maskSrcGeom, nullptr);
    EXPECT_EQ(shallow.Geom().HistoryCount(), 1);
}

TEST(NewCanvas, TheEngineStartsWithOneFreshCanvasSeededFromItsOptions)
{
    quoril_test::ScopedSettings settings;
    // Declared before the engine so that the parts outlive it, since the engine is given their
    // address.
    engine_test::FakeParts parts;
    TQuoEngine engine(nullptr, 1, &parts);
    ASSERT_EQ(engine.ctx->canvases.size(), 1u);
    TCanvas* first = engine.canvas;
    ASSERT_EQ(first, engine.ctx->canvases[0].get());
    EXPECT_EQ(engine.ctx->curCanvasIndex, 0);
    EXPECT_EQ(first->number, 1);
    EXPECT_EQ(first->ctx, engine.ctx.get());
    EXPECT_EQ(first->imgUtil, engine.imgUtil);
    EXPECT_NE(first->imgUtil, nullptr);
    // The engine turns the map cache on; a canvas constructed directly starts with it at 0.
    EXPECT_EQ(first->mapCacheOn, 1);

    const TCanvasGeom& g = first->Geom();
    const TMaskOptsRec& mask = engine.maskOpts;
    EXPECT_EQ(g.maskBgMode, mask.bgMode);
    EXPECT_EQ(g.maskShape, mask.shape);
    EXPECT_EQ(g.maskColour, uint32_t(mask.colour));
    EXPECT_EQ(g.shapeMaskMode, mask.shapeMode);
    EXPECT_EQ(g.shapeContrast, mask.shapeContrast);
    EXPECT_EQ(g.shapeThreshold, mask.shapeThreshold);
    EXPECT_EQ(g.shapeInvert, mask.invert);
    EXPECT_EQ(g.pictureMaskMode, mask.pictureMode);
    EXPECT_EQ(g.pictureContrast, mask.pictureContrast);
    EXPECT_EQ(g.pictureThreshold, mask.pictureThreshold);
    EXPECT_EQ(g.stencilFile, engine.stencilFile);
    const TQuoOptsRec opts = QuoOptsFromBytes(engine.ctx->quoOpts);
    EXPECT_EQ(g.mapCode, opts.mapCode);
    EXPECT_EQ(g.mapSamplingLevel, opts.mapSampling);
    EXPECT_EQ(g.tiling, engine.tiling);
}

TEST(NewCanvas, ACopyBecomesTheCurrentCanvas)
{
    quoril_test::ScopedSettings settings;
    TQuoEngine engine(nullptr, 1);
    // The engine's list holds canvases by pointer, so this one stays valid when the list grows for
    // the second.
    TCanvas* first = engine.canvas;
    first->Geom().mapCode = 7055;
    AddHistory(*first, nullptr, 7000);

    TCanvas* second = engine.NewCanvas(first);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    EXPECT_EQ(engine.canvas, second);
    EXPECT_EQ(engine.ctx->canvases.size(), 2u);
    EXPECT_EQ(engine.ctx->curCanvasIndex, 1);
    EXPECT_EQ(engine.ctx->CurrentCanvas(), second);
    // Numbers count from 1 and list indexes from 0, so the second canvas has number 2 at index 1.
    EXPECT_EQ(second->number, 2);
    EXPECT_EQ(second->mapCacheOn, 1);
    EXPECT_EQ(second->Geom().mapCode, 7055);
    EXPECT_EQ(second->Geom().HistoryCount(), 1);
}
