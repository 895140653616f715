// Painting the saver window: the first paint starts the run, the run gives the frame to show
// (fitted and composed), and one draw puts it into the window.
#include <QBackingStore>
#include <QPaintEngine>
#include <QPaintEvent>
#include <QPainter>
#include <algorithm>
#include <cstdint>
#include <vector>

#include "effects/quo_eff.h"
#include "engine/canvas.h"
#include "engine/dib.h"
#include "engine/engine.h"
#include "engine/restore_trace.h"
#include "saver/present.h"
#include "saver/quo_scr.h"
#include "tools/quo_tool.h"

void TQuoScr::paintEvent(QPaintEvent* event)
{
    if (!RunHeld()) {
        // The run may be drawing the next frame right now, in a step that may take seconds.
        StartOnFirstPaint();
        PaintWhileRunDraws(event->region());
        AskRunToRepaint();
        return;
    }
    inPaint_ = true;
    Paint(event->region());
    inPaint_ = false;
}

void TQuoScr::PaintWhileRunDraws(const QRegion& region)
{
    QPainter painter(this);
    if (!PaintsIntoWindow(painter))
        return;
    // Outside the panel's area the backing store still holds the frame last painted; under it,
    // the panel's pixels, unless the frame there was kept.
    underPanel_.Draw(painter, region);
    shownTrace_.Stale(region);
}

const QImage* TQuoScr::StoreImage() const
{
    QBackingStore* store = backingStore();
    QPaintDevice* device = store ? store->paintDevice() : nullptr;
    return device && device->devType() == QInternal::Image ? static_cast<const QImage*>(device) : nullptr;
}

bool TQuoScr::FrameClaim(TFrameClaim& claim) const
{
    if (!run_ || !run_->Engine().canvas)
        return false;
    // The frame shown is the work picture itself only without display layers.
    const TQuoEngine& engine = run_->Engine();
    if (engine.tiling || engine.maskOn || engine.canvas->Geom().mapping)
        return false;
    return WorkClaim(claim);
}

bool TQuoScr::WorkClaim(TFrameClaim& claim) const
{
    if (!run_ || Embedded() || run_->refitPending || !run_->inProgress)
        return false;
    const TQuoEngine& engine = run_->Engine();
    const TCanvas* canvas = engine.canvas;
    if (!canvas || !canvas->work || !canvas->snapshot || !canvas->work->HasPixels())
        return false;
    const TCanvasGeom& geom = canvas->Geom();
    const TDib& work = *canvas->work;
    if (work.width != width() || work.height != height() || engine.ctx->frameWidth != width() ||
        engine.ctx->frameHeight != height())
        return false;
    // Only the class that draws now: the other one's trace may be of an earlier action.
    const TQuoEff* effect = run_->CurrentEffect();
    const TQuoTool* tool = run_->CurrentTool();
    const TRestoreTrace* trace = effect ? &effect->DrawnTrace() : tool ? &tool->RenderTrace() : nullptr;
    const std::vector<TRestoreTrace::TBox>* boxes =
        trace ? trace->KnownDifferences(*canvas->snapshot, work, canvas->snapshotStamp) : nullptr;
    if (!boxes)
        return false;
    claim.work = work.pixels;
    claim.snapshot = canvas->snapshot->pixels;
    claim.snapshotStamp = canvas->snapshotStamp;
    claim.width = work.width;
    claim.height = work.height;
    claim.differs = QRegion();
    for (const TRestoreTrace::TBox& b : *boxes)
        claim.differs += QRect(b.left, b.top, b.end - b.left, b.endY - b.top);
    // Mirrored margins are refilled from the picture after every render, outside what it names.
    if (geom.mirrorMarginsActive)
        claim.differs += QRegion(0, 0, work.width, work.height) -
                         QRegion(geom.picLeft, geom.picTop, geom.picEndX - geom.picLeft, geom.picEndY - geom.picTop);
    return true;
}

bool TQuoScr::MapClaim(TFrameClaim& claim) const
{
    if (!run_ || Embedded() || run_->refitPending)
        return false;
    const TQuoEngine& engine = run_->Engine();
    const TCanvas* canvas = engine.canvas;
    if (!canvas || !canvas->mappedFrame || !canvas->mappedFrame->HasPixels() || engine.maskOn ||
        !canvas->Geom().mapping)
        return false;
    const TDib& mapped = *canvas->mappedFrame;
    if (mapped.width != width() || mapped.height != height() || engine.ctx->frameWidth != width() ||
        engine.ctx->frameHeight != height())
        return false;
    const TMapDrawn& drawn = canvas->mapDrawn;
    claim.work = mapped.pixels;
    claim.snapshot = mapped.pixels;
    claim.snapshotStamp = uint32_t(drawn.serial);
    claim.width = mapped.width;
    claim.height = mapped.height;
    claim.differs = QRegion();
    claim.followsPrevious = !drawn.whole;
    claim.sincePrevious = QRegion();
    if (drawn.whole)
        return true;
    // The boxes come in bands of one height, each band's boxes apart from each other from the
    // left: a band at a time is cheap to join, and anything else starts a band of its own.
    std::vector<QRect> band;
    for (size_t i = 0; i < drawn.boxes.size();) {
        const auto& first = drawn.boxes[i];
        band.clear();
        int32_t lastEnd = INT32_MIN;
        for (; i < drawn.boxes.size(); ++i) {
            const auto& b = drawn.boxes[i];
            if (b[2] != first[2] || b[3] != first[3] || b[0] <= lastEnd)
                break;
            band.emplace_back(b[0], b[2], b[1] - b[0], b[3] - b[2]);
            lastEnd = b[1];
        }
        QRegion r;
        r.setRects(band.data(), int(band.size()));
        claim.sincePrevious += r;
    }
    return true;
}

bool TQuoScr::ShownClaim(const TDib* shown, TFrameClaim& claim) const
{
    if (!shown || !run_ || !run_->Engine().canvas)
        return false;
    const TCanvas& canvas = *run_->Engine().canvas;
    if (shown == canvas.work.get())
        return WorkClaim(claim);  // no layer drew over it
    if (shown == canvas.mappedFrame.get())
        return MapClaim(claim);
    return false;
}

QRegion TQuoScr::ChangedRegion() const
{
    TFrameClaim claim;
    const bool claimed = FrameClaim(claim);
    const QRegion needed = shownTrace_.Needed(claimed ? &claim : nullptr, rect());
    // Nothing changed: a paint still runs, for what it does besides showing the frame.
    return needed.isEmpty() ? QRegion(0, 0, 1, 1) : needed;
}

bool TQuoScr::PaintsIntoWindow(const QPainter& painter) const
{
    QBackingStore* store = backingStore();
    const QPaintEngine* engine = painter.paintEngine();
    return store && engine && store->paintDevice() && engine->paintDevice() == store->paintDevice();
}

void TQuoScr::Paint(const QRegion& region)
{
    if (!run_)
        return;
    run_->windowWidth = width();
    run_->windowHeight = height();

    StartOnFirstPaint();

    // A refit rewrites the whole work picture behind the render's back (see the end).
    const bool refits = composed_ != TComposed::None ? composedRefit_ : run_->FitPending();
    TDib* shown = nullptr;
    if (composed_ == TComposed::Nothing)
        return;
    if (composed_ == TComposed::Frame)
        shown = run_->ShownFrame();
    else if (!run_->PrepareFrame(shown))
        return;

    const TSharedCtx& ctx = *run_->Engine().ctx;
    QPainter painter(this);
    const bool intoWindow = PaintsIntoWindow(painter);
    const QColor background = platform::GdiColour(ctx.BackgroundColour());
    if (!shown || !shown->HasPixels()) {
        painter.fillRect(rect(), background);
        if (intoWindow) {
            shownTrace_.Forget();
            KeepFrameUnderPanel(nullptr, 0, 0, background);
            storeHoldsFrame_ = true;
        }
        return;
    }
    const int32_t w = std::min(ctx.frameWidth, shown->width);
    const int32_t h = std::min(ctx.frameHeight, shown->height);
    TFrameClaim claim;
    const bool claimed = intoWindow && ShownClaim(shown, claim);
    // A repaint of ours asked for what may have changed before the display layers were composed;
    // of that, only what the composed frame changed needs converting. What the window system
    // asked for besides (an area a panel left, say) is painted whole.
    QRegion painted = region;
    if (claimed && ownRepaint_ && !refits)
        painted &= shownTrace_.Needed(&claim, rect()) + (region - *ownRepaint_);
    // A flipped 24-bit picture takes the painter's slow per-pixel path: its rows are converted
    // straight into the window's backing store instead (or copied into its layout and blitted).
    int64_t converted = 0;
    if (!PresentFrame(painter, *shown, w, h, presentImage_, &painted, &converted))
        painted = region;
    presentedPixels += converted;
    if (w < width())
        painter.fillRect(QRect(w, 0, width() - w, height()), background);
    if (h < height())
        painter.fillRect(QRect(0, h, w, height() - h), background);
    if (intoWindow) {
        shownTrace_.Painted(painted, claimed ? &claim : nullptr, rect());
        if (refits && claimed)
            shownTrace_.Distrust(claim);
        KeepFrameUnderPanel(shown, w, h, background);
        storeHoldsFrame_ = true;
    }
}

void TQuoScr::StartOnFirstPaint()
{
    if (started) {
        if (Embedded())
            CheckPreviewHost();
        return;
    }
    if (Embedded())
        AttachPreview();
    if (!isVisible())
        return;
    started = 1;
    pointerThreshold = kPointerThreshold;
    pointerOrigin = PointerNow();
    if (mode_ == 'S')
        InstallBlankPointer();
    else
        pointerImage = QImage();  // the preview keeps the arrow
    SetPointerImage();
    // The run starts right after this paint: it may load pictures and repaint.
    AfterPaint([this] {
        ToRun([this] {
            if (!run_->Engine().runActive)
                run_->ToggleRun();
        });
    });
    armed = 1;
}

void TQuoScr::CheckPreviewHost()
{
    if (!host_)
        return;
    const QRect hostRect = HostGeometry();
    if (hostRect.topLeft() != hostPos || hostRect.size() != size()) {
        attached = 0;
        AttachPreview();
    }
    if (attached && (HostGone() || !isVisible())) {
        if (inPaint_)
            AfterPaint([this] { CloseWindow(); });
        else
            CloseWindow();
    }
}
