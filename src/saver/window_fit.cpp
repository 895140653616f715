// Fitting the picture into the view and the frame to show: a size change or a new picture
// refits, and the display layers (tiles, map, mask) are composed over the work image.
#include <algorithm>
#include <chrono>

#include "engine/canvas.h"
#include "engine/dib.h"
#include "engine/engine.h"
#include "saver/complex_map.h"
#include "saver/masks.h"
#include "saver/quo_run.h"
#include "saver/run_view.h"
#include "saver/script_calls.h"
#include "saver/tiles.h"
#include "saver/wander.h"
#include "saver/window_fit.h"

namespace {

constexpr int32_t kMinSourceSide = 2;  // smaller pictures (undecodable files) are not placed

bool SameSize(const TDib& picture, int32_t width, int32_t height)
{
    return picture.width == width && picture.height == height;
}

void FillBackground(TDib& picture, uint32_t colour)
{
    picture.SetBrush(colour);
    picture.Fill();
}

// Cuts one axis of the picture rectangle to a frame of `frameSide` pixels at both ends. A picture
// left wholly outside the frame leaves nothing of itself: the frame's whole side takes its place,
// so that the tiles and the clip inside the picture keep a real area.
void ClipPictureSide(int32_t& first, int32_t& end, int32_t& side, int32_t frameSide)
{
    first = std::clamp(first, 0, frameSide);
    end = std::clamp(end, first, frameSide);
    if (end <= first) {
        first = 0;
        end = frameSide;
    }
    side = end - first;
}

}  // namespace

TPicturePlace PlacePicture(int32_t srcWidth, int32_t srcHeight, int32_t frameWidth, int32_t frameHeight)
{
    TPicturePlace place;
    const bool fit = frameWidth < srcWidth || frameHeight < srcHeight;
    if (!fit) {
        place.left = (frameWidth - srcWidth) / 2;
        place.top = (frameHeight - srcHeight) / 2;
        place.width = srcWidth;
        place.height = srcHeight;
        return place;
    }
    const float a = float(srcWidth) / float(srcHeight);
    const float f = float(frameWidth) / float(frameHeight);
    if (a >= f) {
        place.width = frameWidth;
        place.height = int32_t(float(frameWidth) / a + 0.5f);
        place.top = (frameHeight - place.height) / 2;
    } else {
        place.height = frameHeight;
        place.width = int32_t(float(frameHeight) * a + 0.5f);
        place.left = (frameWidth - place.width) / 2;
    }
    place.width = std::min(place.left + place.width, frameWidth) - place.left;
    place.height = std::min(place.top + place.height, frameHeight) - place.top;
    return place;
}

// ---- the frame to show -------------------------------------------------------------------------

bool TQuoRun::FitPending() const
{
    const TCanvas* canvas = engine_ ? engine_->canvas : nullptr;
    return refitPending || !canvas || !canvas->work ||
           !SameSize(*canvas->work, view_.ViewWidth(), view_.ViewHeight());
}

bool TQuoRun::PrepareFrame(TDib*& shown)
{
    shown = nullptr;
    TCanvas* canvas = engine_ ? engine_->canvas : nullptr;
    if (!canvas)
        return false;
    windowWidth = view_.ViewWidth();
    windowHeight = view_.ViewHeight();
    if (refitPending || !canvas->work || !SameSize(*canvas->work, windowWidth, windowHeight)) {
        if (!view_.ViewVisible())
            return false;
        FitToWindow();
    }
    shown = ComposeFrame();
    shownFrame = shown;
    return true;
}

TDib* TQuoRun::ComposeFrame()
{
    TCanvas& canvas = *engine_->canvas;
    TDib* shown = canvas.work.get();
    if (!shown)
        return nullptr;
    if (canvas.source) {
        if (engine_->tiling) {
            if (const char* failure = BuildTiles(canvas, shown, nullptr))
                ShowFailureAfterPaint(failure);
            if (canvas.tiledFrame && canvas.tiledFrame->HasPixels())
                shown = canvas.tiledFrame.get();
        }
        if (canvas.Geom().mapping) {
            // A new map is computed in steps of half a frame interval; the previous one stays
            // on show meanwhile.
            const auto budget = std::chrono::milliseconds(std::max(1, engine_->frameInterval / 2));
            if (const char* failure = StepComplexMap(canvas, shown, mapBuild_, budget))
                ShowFailureAfterPaint(failure);
            if (mapBuild_.active)
                RepaintNow();  // the next step right after this paint
            if (canvas.mappedFrame && canvas.mappedFrame->HasPixels())
                shown = canvas.mappedFrame.get();
        } else if (mapBuild_.active) {
            mapBuild_.Reset();
        }
    }
    if (engine_->maskOn) {
        ApplyMask(canvas, *shown);
        if (canvas.maskedFrame && canvas.maskedFrame->HasPixels())
            shown = canvas.maskedFrame.get();
    }
    return shown;
}

// ---- fitting -----------------------------------------------------------------------------------

void TQuoRun::PlacePendingPicture()
{
    TCanvas* canvas = engine_ ? engine_->canvas : nullptr;
    if (!canvas || !canvas->source || view_.InPaint())
        return;
    if (!refitPending && canvas->work && SameSize(*canvas->work, view_.ViewWidth(), view_.ViewHeight()))
        return;
    // The paint places the picture; a window that was away for a desktop capture, or is not
    // exposed yet, has had no paint since the picture changed.
    windowWidth = view_.ViewWidth();
    windowHeight = view_.ViewHeight();
    FitToWindow();
}

void TQuoRun::FitToWindow()
{
    TQuoEngine& engine = *engine_;
    TSharedCtx& ctx = *engine.ctx;
    TCanvas* canvasPtr = engine.canvas;
    if (!canvasPtr)
        return;
    TCanvas& canvas = *canvasPtr;
    TCanvasGeom& geom = canvas.Geom();

    if (ctx.frameWidth != windowWidth || ctx.frameHeight != windowHeight) {
        const uint8_t wasRunning = engine.timerRunning;
        engine.timerRunning = 0;
        ctx.frameWidth = windowWidth;
        ctx.frameHeight = windowHeight;
        if (canvas.source && geom.freshPicture)
            refitPending = 1;
        view_.ViewLayout();
        engine.timerRunning = wasRunning;
    }
    const int32_t fw = ctx.frameWidth;
    const int32_t fh = ctx.frameHeight;
    const uint32_t background = ctx.BackgroundColour();

    if (!canvas.work) {
        canvas.work = std::make_unique<TDib>();
        if (!canvas.work->Create(fw, fh, 0, 0)) {
            canvas.work.reset();
            return;
        }
        FillBackground(*canvas.work, background);
        refitPending = 1;
    } else if (!SameSize(*canvas.work, fw, fh)) {
        if (geom.freshPicture || !canvas.source || geom.HistoryCount() == 0) {
            if (!canvas.work->Create(fw, fh, 0, 0)) {
                canvas.work.reset();
                return;
            }
            FillBackground(*canvas.work, background);
            refitPending = 1;
        } else {
            // Keep the work done on the frame: the old frame goes to the top-left corner.
            TDib resized;
            if (!resized.Create(fw, fh, 0, 0))
                return;
            FillBackground(resized, background);
            ClipPictureSide(geom.picLeft, geom.picEndX, geom.picWidth, fw);
            ClipPictureSide(geom.picTop, geom.picEndY, geom.picHeight, fh);
            platform::GdiBitBlt(SurfaceOf(resized), 0, 0, canvas.work->width, canvas.work->height,
                                SurfaceOf(std::as_const(*canvas.work)), 0, 0);
            canvas.work->CopyFrom(resized);
            canvas.RebuildGeometry();
            revertReload = 1;  // the kept original no longer fits the frame
            if (engine.scriptPlaying)
                ApplyWanderState(*this);
        }
        canvas.tiledFrame.reset();
    }
    shownFrame = canvas.work.get();

    if (!refitPending || !canvas.source) {
        if (canvas.source)
            canvas.RebuildGeometry();
        return;
    }

    refitPending = 0;
    revertReload = 0;
    geom.picLeft = 0;
    geom.picTop = 0;
    geom.picEndX = geom.picWidth = fw;
    geom.picEndY = geom.picHeight = fh;
    const TDib& source = *canvas.source;
    TDib& work = *canvas.work;
    if (source.width < kMinSourceSide || source.height < kMinSourceSide || !source.HasPixels()) {
        FillBackground(work, background);  // nothing of an earlier picture may stay
        return;
    }
    geom.srcWidth = source.width;
    geom.srcHeight = source.height;
    // Decided now, against the frame the picture is placed in.
    geom.fit = (fw < source.width || fh < source.height) ? 1 : 0;
    geom.panX = 0;
    geom.panY = 0;
    geom.panned = 0;

    if (SameSize(source, fw, fh)) {
        platform::GdiBitBlt(SurfaceOf(work), 0, 0, fw, fh, SurfaceOf(source), 0, 0);
    } else {
        const TPicturePlace place = PlacePicture(source.width, source.height, fw, fh);
        geom.picLeft = place.left;
        geom.picTop = place.top;
        geom.picWidth = place.width;
        geom.picHeight = place.height;
        geom.picEndX = place.left + place.width;
        geom.picEndY = place.top + place.height;
        geom.picLastX = geom.picEndX - 1;
        geom.picLastY = geom.picEndY - 1;
        FillBackground(work, background);
        if (geom.fit) {
            platform::GdiStretchBlt(SurfaceOf(work), place.left, place.top, place.width, place.height,
                                    SurfaceOf(source), 0, 0, source.width, source.height);
        } else {
            platform::GdiBitBlt(SurfaceOf(work), place.left, place.top, place.width, place.height,
                                SurfaceOf(source), 0, 0);
        }
        FillMargins(canvas, ctx.mirrorMargins != 0, false, 0, 0, nullptr);
    }
    geom.scaleX = geom.fit ? float(geom.picWidth) / float(source.width) : 1.0f;
    geom.scaleY = geom.fit ? float(geom.picHeight) / float(source.height) : 1.0f;

    if (!canvas.original)
        canvas.original = std::make_unique<TDib>();
    canvas.original->CopyFrom(work);

    TImageBlock& block = geom.Picture().block;
    block.srcWidth = int16_t(source.width);
    block.srcHeight = int16_t(source.height);
    block.effectsArea = ctx.effectsArea;
    block.mirrorMargins = ctx.mirrorMargins;
    block.frameWidth = int16_t(fw);
    block.frameHeight = int16_t(fh);
    block.placedWidth = int16_t(geom.picWidth);
    block.placedHeight = int16_t(geom.picHeight);
    block.placedLeft = int16_t(geom.picLeft);
    block.placedTop = int16_t(geom.picTop);
    block.scale = geom.scaleX;
    block.fit = geom.fit;
    block.centre = 1;
    block.stretch = 0;
    block.panX = 0;
    block.panY = 0;

    // A tile centre worked out for an earlier placement (or before any, from a 1 x 1 rectangle)
    // would tile the new picture from a speck of it.
    geom.centreComputed = 0;
    canvas.RebuildGeometry();
    if (engine.tiling && engine.wandering)
        StartWander(canvas, 0, 1);
}
