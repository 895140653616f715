// Painting the saver window: the first paint starts the run, the run gives the frame to show
// (fitted and composed), and one draw puts it into the window.
#include <QPainter>
#include <algorithm>

#include "engine/canvas.h"
#include "engine/dib.h"
#include "engine/engine.h"
#include "saver/present.h"
#include "saver/quo_scr.h"

void TQuoScr::paintEvent(QPaintEvent*)
{
    inPaint_ = true;
    Paint();
    inPaint_ = false;
}

void TQuoScr::Paint()
{
    if (!run_)
        return;
    run_->windowWidth = width();
    run_->windowHeight = height();

    if (!started) {
        if (Embedded())
            AttachPreview();
        if (isVisible()) {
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
                if (!run_->Engine().runActive)
                    run_->ToggleRun();
            });
            armed = 1;
        }
    } else if (Embedded()) {
        CheckPreviewHost();
    }

    TDib* shown = nullptr;
    if (!run_->PrepareFrame(shown))
        return;

    const TSharedCtx& ctx = *run_->Engine().ctx;
    QPainter painter(this);
    const QColor background = platform::GdiColour(ctx.BackgroundColour());
    if (!shown || !shown->HasPixels()) {
        painter.fillRect(rect(), background);
        return;
    }
    const int32_t w = std::min(ctx.frameWidth, shown->width);
    const int32_t h = std::min(ctx.frameHeight, shown->height);
    // A flipped 24-bit picture takes the painter's slow per-pixel path: its rows are converted
    // straight into the window's backing store instead (or copied into its layout and blitted).
    PresentFrame(painter, *shown, w, h, presentImage_);
    if (w < width())
        painter.fillRect(QRect(w, 0, width() - w, height()), background);
    if (h < height())
        painter.fillRect(QRect(0, h, w, height() - h), background);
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
