/*
 * Makes canvases, copies them and derives their rectangles. NewCanvas hands each canvas to the
 * shared context, which owns it, and gives a fresh one its options. RebuildGeometry turns the
 * picture's placement, the image size and the effects-area code into the span, clip, tile and
 * centre rectangles, in an order where later steps read flags set by earlier ones. SnapshotImage
 * and SetRotation record their changes in a stamp and a flag.
 */
#include "engine/canvas.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "engine/shared_ctx.h"
#include "platform/math_consts.h"

namespace {

constexpr int32_t kMinTileSize = 4;

// Effects-area codes: the units digit keeps tools and effects within the picture, a code of 10
// and above refreshes the margins with mirrored copies after each step.
constexpr uint8_t kMirrorMarginsCodes = 10;

// A missing picture and a failed copy both give null, so the caller cannot tell them apart.
std::unique_ptr<TDib> CopyOf(const std::unique_ptr<TDib>& picture)
{
    if (!picture)
        return nullptr;
    auto copy = std::make_unique<TDib>();
    if (!copy->CopyFrom(*picture))
        return nullptr;  // a picture that could not be copied is made anew by its user
    return copy;
}

std::unique_ptr<TCanvasGeom> CopyOf(const std::unique_ptr<TCanvasGeom>& geom)
{
    if (!geom)
        return nullptr;
    return std::make_unique<TCanvasGeom>(*geom, true, true);
}

// Makes `target` (first when missing) an exact copy of `image`.
bool CopyInto(std::unique_ptr<TDib>& target, const TDib& image)
{
    if (!target)
        target = std::make_unique<TDib>();
    return target->CopyFrom(image);
}

}  // namespace

TCanvas::TCanvas(int16_t canvasNumber, TSharedCtx* sharedCtx, BrxImgUt::TImgUtil* imageUtil)
    : ctx(sharedCtx), imgUtil(imageUtil), number(canvasNumber),
      geom(std::make_unique<TCanvasGeom>(TicksOf(sharedCtx)))
{
}

// The geometry and its history are copied even when `deep` is false. Members not named here keep
// their defaults, such as mapCodeBuilt at -1 and an empty mapReuse, so the copy holds no record of
// map buffers it does not have.
TCanvas::TCanvas(int16_t canvasNumber, const TCanvas& other, bool deep)
    : ctx(other.ctx), imgUtil(other.imgUtil), number(canvasNumber),
      geom(std::make_unique<TCanvasGeom>(*other.geom, true, true))
{
    if (deep) {
        source = CopyOf(other.source);
        work = CopyOf(other.work);
        original = CopyOf(other.original);
        snapshot = CopyOf(other.snapshot);
        backup = CopyOf(other.backup);
        tilePicture = CopyOf(other.tilePicture);
        tiledFrame = CopyOf(other.tiledFrame);
        mappedFrame = CopyOf(other.mappedFrame);
        maskedFrame = CopyOf(other.maskedFrame);
        maskBackground = CopyOf(other.maskBackground);
        maskBgGeom = CopyOf(other.maskBgGeom);
        maskSrcGeom = CopyOf(other.maskSrcGeom);
    }
    wanderState = other.wanderState;
    rotSin = other.rotSin;
    rotCos = other.rotCos;
    wanderValues = other.wanderValues;
    maskBgCode = other.maskBgCode;
    maskSrcCode = other.maskSrcCode;
    maskBgStamp = other.maskBgStamp;
    maskSrcStamp = other.maskSrcStamp;
    wanderCounter = other.wanderCounter;
    mapCacheOn = other.mapCacheOn;
    dirty = other.dirty;
    reserved = other.reserved;
    geometryRebuilt = other.geometryRebuilt;
    mapRefreshMode = other.mapRefreshMode;
    wanderFlag = other.wanderFlag;
}

TCanvas::~TCanvas() = default;

void TCanvas::RebuildGeometry()
{
    TCanvasGeom& g = *geom;

    if (work) {
        g.spaceWidth = work->width;
        g.spaceHeight = work->height;
    } else {
        g.spaceWidth = ctx->frameWidth;
        g.spaceHeight = ctx->frameHeight;
    }

    g.picLastX = g.picEndX - 1;
    g.picLastY = g.picEndY - 1;
    g.effectsArea = ctx->effectsArea;
    g.picRectF = {float(g.picLeft), float(g.picLastX), float(g.picTop), float(g.picLastY)};

    // Code 1 gives withinPicture 1 and mirrorMarginsActive 0, code 11 gives 1 and 1, code 10 gives
    // 0 and 0. The picture's own flag can still overrule these below.
    if (g.effectsArea < kMirrorMarginsCodes) {
        g.mirrorMarginsActive = 0;
        g.withinPicture = g.effectsArea;
    } else {
        g.withinPicture = uint8_t(g.effectsArea - kMirrorMarginsCodes);
        g.mirrorMarginsActive = g.withinPicture != 0;
    }
    // Kept before the branches overwrite it, because a switch between frame and picture tiling
    // makes the centred tile out of date.
    const uint8_t oldWholeFrameTiling = g.wholeFrameTiling;

    // With mirrored margins the span is the whole image space. Code 11 then keeps the tile on the
    // picture, while codes 0, 1 and 10 tile the whole frame and clear withinPicture, which opens
    // the clip below to the full space.
    if (g.Picture().block.mirrorMargins) {
        g.spanLeft = 0;
        g.spanLastX = g.spaceWidth - 1;
        g.spanTop = 0;
        g.spanLastY = g.spaceHeight - 1;
        if (g.mirrorMarginsActive) {
            g.wholeFrameTiling = 0;
        } else {
            g.wholeFrameTiling = 1;
            g.withinPicture = 0;
        }
        g.wrapX = 1;
        g.wrapY = 1;
    } else {
        g.spanLeft = g.picLeft;
        g.spanLastX = g.picLastX;
        g.spanTop = g.picTop;
        g.spanLastY = g.picLastY;
        g.mirrorMarginsActive = 0;
        g.wholeFrameTiling = 0;
        const bool fillsWidth = g.picLeft == 0 && g.picEndX == g.spaceWidth;
        const bool fillsHeight = g.picTop == 0 && g.picEndY == g.spaceHeight;
        // A picture that fills the width but starts at picTop 50 gets, with code 0, wrapX 1 and
        // wrapY 0.
        g.wrapX = (g.withinPicture || fillsWidth) ? 1 : 0;
        g.wrapY = (g.withinPicture || fillsHeight) ? 1 : 0;
    }

    g.spanWidth = g.spanLastX - g.spanLeft + 1;
    g.spanHeight = g.spanLastY - g.spanTop + 1;
    g.spanF = {float(g.spanLeft), float(g.spanLastX), float(g.spanTop), float(g.spanLastY)};

    if (g.withinPicture) {
        g.clipLeft = g.picLeft;
        g.clipEndX = g.picEndX;
        g.clipTop = g.picTop;
        g.clipEndY = g.picEndY;
    } else {
        g.clipLeft = 0;
        g.clipEndX = g.spaceWidth;
        g.clipTop = 0;
        g.clipEndY = g.spaceHeight;
    }
    g.clipLastX = g.clipEndX - 1;
    g.clipLastY = g.clipEndY - 1;

    if (g.wholeFrameTiling) {
        g.tileWidth = g.spaceWidth;
        g.tileHeight = g.spaceHeight;
        g.tileLeft = 0;
        g.tileTop = 0;
    } else {
        g.tileWidth = g.picWidth;
        g.tileHeight = g.picHeight;
        g.tileLeft = g.picLeft;
        g.tileTop = g.picTop;
    }
    // The minimum is applied before the end is cut at the space, so the rectangle can be narrower
    // than the period: a picture 2 wide at left 98 in a space of 100 has tileWidth 4 but tileEndX
    // 100.
    g.tileWidth = std::max(g.tileWidth, kMinTileSize);
    g.tileHeight = std::max(g.tileHeight, kMinTileSize);
    g.tileEndX = std::min(g.tileLeft + g.tileWidth, g.spaceWidth);
    g.tileLastX = g.tileEndX - 1;
    g.tileEndY = std::min(g.tileTop + g.tileHeight, g.spaceHeight);
    g.tileLastY = g.tileEndY - 1;

    if (g.wholeFrameTiling != oldWholeFrameTiling)
        g.centreComputed = 0;

    // Computed once and kept until the flag is cleared, so further rebuilds do not move the
    // centred tile; without a source the flag stays 0 and a later call does the work. With
    // tileWidth 800, picWidth 300 and tileLeft 0, centreWidth is 300 and centreLeft 250.
    if (!g.centreComputed && source) {
        g.centreWidth = std::min(g.tileWidth / 2, g.picWidth);
        g.centreLeft = (g.tileWidth - g.centreWidth) / 2 + g.tileLeft;
        g.centreHeight = std::min(g.tileHeight / 2, g.picHeight);
        g.centreTop = (g.tileHeight - g.centreHeight) / 2 + g.tileTop;
        g.centreComputed = 1;
        geometryRebuilt = 1;
    }
}

bool TCanvas::SnapshotImage(const TDib& image, bool alsoBackup)
{
    // Counted before the copy, so that a failed one, which may have touched the snapshot, also
    // counts as a change.
    SnapshotChanged();
    bool copied = CopyInto(snapshot, image);
    // CopyInto stands before `copied` so that the backup is attempted even when the snapshot
    // failed.
    if (alsoBackup)
        copied = CopyInto(backup, image) && copied;
    return copied;
}

void TCanvas::SetRotation(int16_t angleDegrees, int16_t centreFlag)
{
    geom->viewValues[0] = angleDegrees;
    geom->viewValues[1] = centreFlag;
    // An unrotated view gets exact values; 90 degrees gives rotSin -1 and rotCos about 0.
    if (angleDegrees == 0) {
        rotCos = 1.0f;
        rotSin = 0.0f;
    } else {
        const float a = float(angleDegrees) * kDegToRad;
        rotSin = float(std::sin(double(-a)));
        rotCos = float(std::cos(double(a)));
    }
    geometryRebuilt = 1;
}

#include "engine/engine.h"
#include "engine/options_format.h"

namespace {

// A fresh canvas starts with the engine's mask options.
void ApplyMaskOptions(TCanvasGeom& g, const TMaskOptsRec& opts, const std::string& stencilFile)
{
    g.SetMaskParams(opts.bgMode, opts.shape, uint32_t(opts.colour), opts.shapeMode, stencilFile,
                    opts.shapeContrast, opts.invert, opts.shapeThreshold);
    g.pictureMaskMode = opts.pictureMode;
    g.pictureContrast = opts.pictureContrast;
    g.pictureThreshold = opts.pictureThreshold;
}

}  // namespace

TCanvas* TQuoEngine::NewCanvas(TCanvas* from)
{
    ++ctx->canvasCounter;
    const auto canvasNumber = int16_t(ctx->canvasCounter);
    std::unique_ptr<TCanvas> made;
    try {
        made = from ? std::make_unique<TCanvas>(canvasNumber, *from, true)
                    : std::make_unique<TCanvas>(canvasNumber, ctx.get(), imgUtil);
        // Room is made before the engine points at the new canvas, so the push_back below cannot
        // run out of memory halfway. A failure leaves the current canvas in place, with only the
        // counter advanced.
        ctx->canvases.reserve(ctx->canvases.size() + 1);
    } catch (const std::bad_alloc&) {
        return nullptr;  // the engine's constructor ends the process when it has no canvas
    }
    // The raw pointer outlives the move below, which passes on ownership and not the object. The
    // index is read before the push and so names the new last slot.
    canvas = made.get();
    ctx->curCanvasIndex = int32_t(ctx->canvases.size());
    ctx->canvases.push_back(std::move(made));
    canvas->mapCacheOn = 1;
    // A copy already carries the tiling, mask and map settings of `from`, so the engine's options
    // must not replace them.
    if (from)
        return canvas;

    TCanvasGeom& g = canvas->Geom();
    g.tiling = tiling;
    ApplyMaskOptions(g, maskOpts, stencilFile);
    const TQuoOptsRec opts = QuoOptsFromBytes(ctx->quoOpts);
    g.mapCode = opts.mapCode;
    g.mapSamplingLevel = opts.mapSampling;
    return canvas;
}
