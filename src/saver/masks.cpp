/*
 * Turns a drawn shape, a stencil file or a picture into a plane of mask levels and composes frames
 * with a background through it. The levels live in the canvas's geometry, where pictureMask picks
 * which settings apply, the picture mask's or the shape's. ApplyMask gets levels that fit the
 * frame, calling BuildMaskShape for missing or outdated ones, gathers the settings in a TMaskJob
 * and has ComposeRow fill the masked frame in parallel. SetMaskImage stores levels made from a
 * picture and clears maskRebuild, so that the next ApplyMask keeps them. MaskFromImage picks that
 * picture and adds the history records around it.
 */
#include "saver/masks.h"

#include <QPoint>
#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

#include "engine/canvas.h"
#include "engine/dib.h"
#include "engine/engine.h"
#include "engine/history.h"
#include "engine/img_mask.h"
#include "engine/shared_ctx.h"
#include "imgutil/draw_image_fit.h"
#include "imgutil/img_util.h"
#include "platform/fatal.h"
#include "platform/gdi.h"
#include "platform/parallel_rows.h"
#include "saver/mask_rows.h"
#include "saver/saver_host.h"

namespace {

constexpr uint32_t kWhite = 0x00FFFFFF;
constexpr uint32_t kBlack = 0x00000000;
constexpr uint32_t kBlendOutside = 0x00222222;  // the shape mask's level outside a blended shape
// At this value ApplyMask passes the levels through unchanged.
constexpr uint8_t kFullContrast = 100;
constexpr int kAverageChannel = 0;
constexpr int16_t kShapeCircle = 0;
constexpr int16_t kShapeDiamond = 2;
constexpr int16_t kShapeHexagon = 3;
constexpr int16_t kShapeStencil = 100;
constexpr int16_t kBackgroundLastSet = 2;
constexpr int16_t kBackgroundOriginal = 1;

// Centred, fitted, stretched over the whole picture, no border fill, no mirroring.
void DrawStencilFitted(TDib& into, const TDib& stencil)
{
    // What the fitted stencil leaves uncovered keeps the fill BuildMaskShape gave the picture, and
    // so counts as outside the shape.
    BrxImgUt::TBox box{0, 0, into.width, into.height};
    BrxImgUt::DrawImageFit(into, &stencil, box, true, BrxImgUt::kFitInside, true, false,
                           BrxImgUt::kMirrorNone);
}

// Draws the stencil file into the picture; false when it cannot be read.
bool DrawStencil(TCanvas& canvas, TDib& into)
{
    const std::string& path = canvas.Geom().stencilFile;
    if (path.empty() || !canvas.imgUtil || !BrxImgUt::FileExists(path))
        return false;
    TDib* stencil = nullptr;
    const bool loaded = canvas.imgUtil->LoadImageFile(stencil, path, 0, 0, false);
    // Owned before the result is looked at, so that a picture left behind by a failed load is
    // freed too.
    std::unique_ptr<TDib> owned(stencil);
    if (!loaded || !owned || !owned->HasPixels())
        return false;
    DrawStencilFitted(into, *owned);
    return true;
}

void DrawShape(TDib& into, int16_t shape, int32_t W, int32_t H)
{
    into.SetBrush(kWhite);
    // The circle's radius stays clear of the edge: 800 x 600 gives 299, so the circle spans 101 to
    // 699 across and 1 to 599 down.
    const int32_t r = std::min(W, H) / 2 - 1;
    switch (shape) {
    case kShapeHexagon: {
        // Each slanted side takes about a quarter of the width: W = 800 gives d = 199, with
        // corners at x = 1, 200, 600 and 799.
        const int32_t d = (W - 2) / 4;
        const std::array<QPoint, 6> points{QPoint(1, H / 2),         QPoint(d + 1, 1),
                                           QPoint(W - d - 1, 1),     QPoint(W - 1, H / 2),
                                           QPoint(W - d - 1, H - 1), QPoint(d + 1, H - 1)};
        into.Polygon(points.data(), int(points.size()), platform::GdiFillMode::Winding);
        break;
    }
    case kShapeDiamond: {
        const std::array<QPoint, 4> points{QPoint(1, H / 2), QPoint(W / 2, 1), QPoint(W - 1, H / 2),
                                           QPoint(W / 2, H - 1)};
        into.Polygon(points.data(), int(points.size()), platform::GdiFillMode::Winding);
        break;
    }
    case kShapeCircle:
        into.Ellipse(W / 2 - r, H / 2 - r, W / 2 + r, H / 2 + r);
        break;
    default:  // the oval, also for a stencil whose picture cannot be had
        into.Ellipse(1, 1, W - 1, H - 1);
        break;
    }
}

// Makes the geometry's mask levels (first when missing) a plane of w x h; false, with them
// deleted, when that fails.
bool EnsureLevelsOfSize(TCanvasGeom& g, int32_t w, int32_t h)
{
    if (!g.maskLevels)
        g.maskLevels = std::make_unique<TImgMask>();
    // Levels that already have the size are kept with their old contents, so a caller has to fill
    // them after a true result.
    if (g.maskLevels->width == w && g.maskLevels->height == h && g.maskLevels->HasLevels())
        return true;
    if (!g.maskLevels->Resize(w, h)) {
        g.maskLevels.reset();
        return false;
    }
    return true;
}

// Compares sizes only; whether the plane holds levels at all is a separate question for HasLevels.
bool LevelsFit(const TCanvasGeom& g, const TDib& frame)
{
    return g.maskLevels && g.maskLevels->width == frame.width &&
           g.maskLevels->height == frame.height;
}

// The background picture of the composition, or none for the mask colour.
const TDib* BackgroundOf(const TCanvas& canvas)
{
    const int16_t mode = canvas.Geom().maskBgMode;
    // The picture set for the purpose comes first, then the original, then the work picture, so
    // this mode shows something sensible before a background was ever set.
    if (mode == kBackgroundLastSet) {
        if (canvas.maskBackground)
            return canvas.maskBackground.get();
        if (canvas.original)
            return canvas.original.get();
        return canvas.work.get();
    }
    if (mode == kBackgroundOriginal)
        return canvas.original ? canvas.original.get() : canvas.work.get();
    return nullptr;
}

// Settings of one composition, in locals so that rows can be cut independently.
struct TMaskJob {
    // Borrowed, like the background: neither may be replaced or resized until all rows are
    // composed.
    const TImgMask* levels;
    const TDib* background;  // none: the mask colour
    saver::TMaskRows rows;
    bool blend;
    int32_t height;  // of the composed overlap
};

// Row y of `out` from the same row of `frame` (which may be `out` itself): the composed overlap,
// and the frame's own pixels beyond it.
void ComposeRow(const TMaskJob& job, const TDib& frame, TDib& out, int32_t y)
{
    const uint8_t* from = frame.Row(y);
    uint8_t* px = out.Row(y);
    const size_t rowBytes = size_t(out.width) * 3;
    // Rows below a background shorter than the frame have nothing to blend with and show the frame
    // unmasked.
    if (y >= job.height) {
        if (px != from)
            std::memcpy(px, from, rowBytes);
        return;
    }
    // The mask plane's rows follow the frame's memory rows, which run bottom-up.
    const uint8_t* level = job.levels->LevelRow(out.height - 1 - y);
    // The background steps along with the frame, or stays on the mask colour.
    const uint8_t* bg = job.background ? job.background->Row(y) : nullptr;
    saver::ComposeMaskRow(job.rows, job.blend, level, from, bg, px);
    // With a frame 800 wide and a background 640 wide, 1920 bytes are composed and the other 480
    // copied; in place they are there already.
    const size_t composed = size_t(job.rows.width) * 3;
    if (px != from)
        std::memcpy(px + composed, from + composed, rowBytes - composed);
}

}  // namespace

void BuildMaskShape(TCanvas& canvas, int32_t width, int32_t height)
{
    TCanvasGeom& g = canvas.Geom();
    // Both flags are cleared before anything can fail. A failed build is still tried again by the
    // next ApplyMask, because the levels are then missing.
    g.maskRebuild = 0;
    g.pictureMask = 0;
    // Levels sized for a shape that is never drawn would hold whatever the memory held: without
    // the shape there is no mask.
    TDib shape;
    if (!shape.Create(width, height, 0, 0)) {
        g.maskLevels.reset();
        return;
    }
    if (!EnsureLevelsOfSize(g, width, height))
        return;
    shape.SetBrush(g.shapeMaskMode != 0 ? kBlendOutside : kBlack);
    shape.Fill();
    // DrawStencil fails only before it draws, so the oval that replaces it starts from an
    // untouched fill.
    const bool stencilDrawn = g.maskShape >= kShapeStencil && DrawStencil(canvas, shape);
    if (!stencilDrawn)
        DrawShape(shape, g.maskShape, width, height);
    // Built at full contrast whatever the settings say: ApplyMask applies contrast and threshold
    // while composing, so changing them needs no new levels.
    if (!g.maskLevels->FromDib(&shape, g.shapeInvert != 0, kFullContrast, kAverageChannel))
        g.maskLevels.reset();
}

// `frame` may be the masked frame itself, which is then composed in place. The levels have to be
// settled before the settings are read, since BuildMaskShape may turn a picture mask back into a
// shape mask.
void ApplyMask(TCanvas& canvas, const TDib& frame)
{
    if (!canvas.maskedFrame)
        canvas.maskedFrame = std::make_unique<TDib>();
    TDib& masked = *canvas.maskedFrame;
    // The pixels are composed from the frame's below; where nothing is composed they are copied.
    if (&masked != &frame && !masked.CopyAllButPixelsFrom(frame))
        platform::ExitOutOfMemory();
    const auto copyPixels = [&masked, &frame] {
        if (&masked != &frame)
            std::memcpy(masked.pixels, frame.pixels, size_t(frame.ByteSize()));
    };

    TCanvasGeom& g = canvas.Geom();
    if (g.maskRebuild || !g.maskLevels || !g.maskLevels->HasLevels())
        BuildMaskShape(canvas, frame.width, frame.height);
    if (g.maskLevels && !LevelsFit(g, frame)) {
        // A shape is simply drawn again at the new size, but a picture mask has no settings to
        // redraw it from, so its levels are rescaled. If that fails, the shape takes its place.
        const bool rescaled =
            g.pictureMask && g.maskLevels->FromBytes(frame.width, frame.height, nullptr, 0, 0);
        if (!rescaled)
            BuildMaskShape(canvas, frame.width, frame.height);
    }
    if (!LevelsFit(g, frame)) {
        copyPixels();
        return;
    }
    if (!g.maskLevels->HasLevels() || !masked.HasPixels())
        platform::ExitOutOfMemory();

    const bool picture = g.pictureMask != 0;
    const int16_t mode = picture ? g.pictureMaskMode : g.shapeMaskMode;
    const uint8_t contrast = picture ? g.pictureContrast : g.shapeContrast;
    TMaskJob job{};
    job.levels = g.maskLevels.get();
    job.blend = (mode & 0xFF) != 0;
    job.rows.threshold = picture ? g.pictureThreshold : g.shapeThreshold;
    // The tables cost 256 steps per frame instead of a division per pixel. Level 255 weighs 1 for
    // the frame and 0 for the background, level 51 about 0.2 and 0.8.
    for (int32_t v = 0; v < 256; ++v) {
        job.rows.stretch[size_t(v)] = contrast == kFullContrast ? uint8_t(v) : StretchContrast(v, contrast);
        job.rows.weight[size_t(v)] = float(v) / 255.0f;
        job.rows.backWeight[size_t(v)] = 1.0f - job.rows.weight[size_t(v)];
    }
    // The bytes go in the pixel rows' order, blue first, so the colour's low byte is red:
    // 0x00112233 becomes 0x11, 0x22, 0x33.
    job.rows.colour = {uint8_t(g.maskColour >> 16), uint8_t(g.maskColour >> 8), uint8_t(g.maskColour)};
    job.background = BackgroundOf(canvas);
    job.rows.width = masked.width;
    job.height = masked.height;
    if (job.background) {
        if (!job.background->HasPixels()) {
            copyPixels();
            return;
        }
        // Only the part both pictures cover is composed: a frame of 800 x 600 over a background of
        // 640 x 700 gives 640 x 600, starting at Row(0) and the left edge.
        job.rows.width = std::min(job.rows.width, job.background->width);
        job.height = std::min(job.height, job.background->height);
    }
    // A row reads and writes nothing but its own row of the pictures, which lets the rows run in
    // any order, also in place.
    platform::ParallelRows(0, masked.height, [&job, &frame, &masked](int32_t y0, int32_t y1) {
        for (int32_t y = y0; y < y1; ++y)
            ComposeRow(job, frame, masked, y);
    }, 16);
}

void SetMaskImage(TCanvas& canvas, const TDib* picture, int32_t code, bool useMean)
{
    if (!picture)
        return;
    TCanvasGeom& g = canvas.Geom();
    if (code < kMaskBackgroundFirst) {
        canvas.maskSrcGeom.reset();
        canvas.maskSrcCode = int16_t(code);
        // A background code above 6666 says that picture supplied the levels too. The new source
        // takes that part over, so 6668, say, falls back to 6666.
        if (canvas.maskBgCode > kMaskBackgroundOnly)
            canvas.maskBgCode = kMaskBackgroundOnly;
        canvas.maskSrcStamp = TicksOf(canvas.ctx);
        canvas.maskSrcGeom = std::make_unique<TCanvasGeom>(g, true, true);
    } else {
        canvas.maskBgGeom.reset();
        canvas.maskBgCode = int16_t(code);
        canvas.maskBgStamp = TicksOf(canvas.ctx);
        if (!canvas.maskBackground)
            canvas.maskBackground = std::make_unique<TDib>();
        // The picture handed in may be the stored background itself, which needs no copy.
        if (canvas.maskBackground.get() != picture)
            canvas.maskBackground->CopyFrom(*picture);
        canvas.maskBgGeom = std::make_unique<TCanvasGeom>(g, true, true);
        g.maskBgMode = kBackgroundLastSet;
        // This background supplies the levels as well, so the record of an earlier source no
        // longer holds.
        if (code > kMaskBackgroundOnly) {
            canvas.maskSrcGeom.reset();
            canvas.maskSrcCode = 0;
            canvas.maskSrcStamp = 0;
        }
    }
    // Leaves the levels, pictureMask and any pending rebuild as they are, so a shape mask goes on
    // with the new background.
    if (code == kMaskBackgroundOnly)
        return;

    // A rebuild still pending would make the next ApplyMask draw the shape over the levels taken
    // from this picture.
    g.maskRebuild = 0;
    // The levels take the picture's size here; ApplyMask rescales them when the frame differs.
    if (!EnsureLevelsOfSize(g, picture->width, picture->height))
        return;
    const bool invert = code == kMaskSourceInverted || code == kMaskBackgroundInverted;
    if (!g.maskLevels->FromDib(picture, invert, kFullContrast, kAverageChannel)) {
        g.maskLevels.reset();
        return;
    }
    g.pictureMask = 1;
    // Clamped before narrowing, as a value past 255 would wrap round to a low threshold.
    if (useMean)
        g.pictureThreshold = uint8_t(std::clamp(g.maskLevels->meanLevel, 0, 255));
}

void MaskFromImage(TSaverHost& host, int32_t code, bool switchOn)
{
    TQuoEngine& engine = host.Engine();
    TCanvas& canvas = *engine.canvas;
    TCanvasGeom& g = canvas.Geom();

    host.StopTimer();
    engine.frameInterval = engine.defaultFrameInterval;
    host.ReleaseActionBuffers();

    const uint8_t wasOn = g.maskOn;
    // Switched off in the geometry only, and only for the capture, so that the unmasked picture is
    // taken; engine.maskOn keeps its value.
    if (g.maskOn && (host.maskCapture || engine.maskOpts.captureUnmasked))
        g.maskOn = 0;

    const TDib* picture = canvas.work.get();
    // What the display layers show is preferred to the work picture: the masked frame while the
    // mask counts as on, else the tiled one.
    if (g.maskOn && canvas.maskedFrame) {
        picture = canvas.maskedFrame.get();
    } else if (engine.tiling && canvas.tiledFrame) {
        AddHistory(canvas, nullptr, kHistDisplay);
        picture = canvas.tiledFrame.get();
    }

    SetMaskImage(canvas, picture, code, engine.maskOpts.meanThreshold != 0);
    if (code >= kMaskBackgroundFirst)
        engine.maskOpts.bgMode = kBackgroundLastSet;
    AddHistory(canvas, nullptr, code);

    // Puts back the state the capture suspended, with a toggle record of its own after the record
    // of the mask code.
    if (g.maskOn != wasOn) {
        g.maskOn = wasOn;
        AddHistory(canvas, nullptr, kMaskToggleCode);
    }
    // ToggleMask flips, so calling it with the mask already on would switch it off.
    if (switchOn && !engine.maskOn)
        ToggleMask(host);
    host.RepaintNow();
}

void ToggleMask(TSaverHost& host)
{
    TQuoEngine& engine = host.Engine();
    TCanvas& canvas = *engine.canvas;
    engine.maskOn = engine.maskOn ? 0 : 1;
    // The geometry copies the engine's flag rather than flipping its own, so the two agree
    // afterwards even if they differed, and the record is added with the new state in place.
    canvas.Geom().maskOn = engine.maskOn;
    AddHistory(canvas, nullptr, kMaskToggleCode);
    host.RepaintNow();
}
