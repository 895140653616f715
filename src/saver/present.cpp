#include "saver/present.h"

#include <QPaintEngine>
#include <QPainter>
#include <QRegion>
#include <QTransform>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "engine/dib.h"
#include "platform/parallel_rows.h"
#include "saver/present_rows.h"

namespace {

constexpr int32_t kMinRowsPerBand = 16;
constexpr int64_t kMinPixelsForThreads = int64_t(1) << 16;  // fewer are converted before a worker wakes
constexpr int64_t kStreamedBytes = int64_t(16) << 20;          // larger conversions bypass the cache

// Converts the frame's rectangles `rects` (frame coordinates, not overlapping) into `bits` at
// `offset`: one pass over their rows on every core, however many rectangles a region has.
void CopyRects(const TDib& frame, const std::vector<QRect>& rects, uchar* bits, qsizetype bytesPerLine, QPoint offset)
{
    if (rects.empty())
        return;
    int32_t top = rects.front().top(), end = rects.front().bottom() + 1;
    int64_t pixels = 0;
    for (const QRect& r : rects) {
        top = std::min(top, r.top());
        end = std::max(end, r.bottom() + 1);
        pixels += int64_t(r.width()) * r.height();
    }
    const bool streamed = pixels * 4 >= kStreamedBytes;
    const auto copyRow = streamed ? saver::CopyRowToRgb32Streamed : saver::CopyRowToRgb32;
    const int32_t rowsPerBand = pixels < kMinPixelsForThreads ? end - top : kMinRowsPerBand;
    platform::ParallelRows(top, end, [&](int32_t y0, int32_t y1) {
        for (const QRect& r : rects) {
            const int32_t first = std::max(y0, r.top()), last = std::min(y1, r.bottom() + 1);
            for (int32_t y = first; y < last; ++y) {
                uint32_t* out =
                    reinterpret_cast<uint32_t*>(bits + (y + offset.y()) * bytesPerLine) + r.left() + offset.x();
                copyRow(frame.Row(y) + int64_t(r.left()) * 3, out, r.width());
            }
        }
        if (streamed)
            saver::FinishStreamedStores();
    }, rowsPerBand);
}

// The picture the painter paints straight into, and the whole-pixel offset of its origin there;
// null where the draw has to go through the painter.
QImage* DirectTarget(QPainter& painter, QPoint& offset)
{
    QPaintEngine* engine = painter.paintEngine();
    if (!engine || engine->type() != QPaintEngine::Raster || painter.hasClipping() || painter.opacity() != 1.0 ||
        (painter.compositionMode() != QPainter::CompositionMode_SourceOver &&
         painter.compositionMode() != QPainter::CompositionMode_Source))
        return nullptr;
    QPaintDevice* device = engine->paintDevice();
    if (!device || device->devType() != QInternal::Image)
        return nullptr;
    QImage* image = static_cast<QImage*>(device);
    const QImage::Format format = image->format();
    if (format != QImage::Format_RGB32 && format != QImage::Format_ARGB32 &&
        format != QImage::Format_ARGB32_Premultiplied)
        return nullptr;
    if (image->isNull() || !image->isDetached() || image->devicePixelRatio() != 1.0)
        return nullptr;
    const QTransform t = painter.deviceTransform();
    if (t.type() > QTransform::TxTranslate || t.dx() != std::floor(t.dx()) || t.dy() != std::floor(t.dy()) ||
        std::fabs(t.dx()) > 1e6 || std::fabs(t.dy()) > 1e6)
        return nullptr;
    offset = QPoint(int(t.dx()), int(t.dy()));
    return image;
}

}  // namespace

void CopyForPresent(const TDib& frame, int32_t w, int32_t h, QImage& out)
{
    w = std::clamp(w, 0, frame.width);
    h = std::clamp(h, 0, frame.height);
    if (w == 0 || h == 0 || !frame.HasPixels()) {
        out = QImage();
        return;
    }
    if (out.width() != w || out.height() != h || out.format() != QImage::Format_RGB32)
        out = QImage(w, h, QImage::Format_RGB32);
    if (out.isNull())
        return;
    // Taken once here: scanLine() may detach, which is no work for several threads at once.
    // TDib::Row counts from the top, so the flip is in the row addresses alone.
    CopyRects(frame, {QRect(0, 0, w, h)}, out.bits(), out.bytesPerLine(), QPoint(0, 0));
}

bool PresentFrame(QPainter& painter, const TDib& frame, int32_t w, int32_t h, QImage& cache, const QRegion* only,
                  int64_t* converted)
{
    if (converted)
        *converted = 0;
    w = std::clamp(w, 0, frame.width);
    h = std::clamp(h, 0, frame.height);
    if (w == 0 || h == 0 || !frame.HasPixels())
        return false;
    QPoint offset;
    if (QImage* image = DirectTarget(painter, offset)) {
        // The paint's region in the picture (all of it when the engine has none), and the frame there.
        const QRect frameInImage = QRect(offset, QSize(w, h)) & image->rect();
        QRegion region = painter.paintEngine()->systemClip();
        region = region.isEmpty() ? QRegion(frameInImage) : region & frameInImage;
        if (only)
            region &= only->translated(offset);
        std::vector<QRect> rects;
        rects.reserve(size_t(region.rectCount()));
        for (const QRect& r : region) {
            rects.push_back(r.translated(-offset));
            if (converted)
                *converted += int64_t(r.width()) * r.height();
        }
        // Not detaching: the engine keeps painting into these very bytes.
        CopyRects(frame, rects, const_cast<uchar*>(image->constBits()), image->bytesPerLine(), offset);
        cache = QImage();  // not needed while the direct way holds
        return true;
    }
    CopyForPresent(frame, w, h, cache);
    painter.drawImage(QPoint(0, 0), cache);
    if (converted)
        *converted = int64_t(w) * h;
    return false;
}

QRegion TShownTrace::Needed(const TFrameClaim* claim, const QRect& window) const
{
    if (!known_ || !Trusted(claim) || window != QRect(0, 0, last_.width, last_.height))
        return QRegion(window);
    if (claim->SamePictures(last_))
        return (stale_ + claim->differs) & window;
    if (claim->Follows(last_))
        return (stale_ + claim->sincePrevious + claim->differs) & window;
    return QRegion(window);
}

void TShownTrace::Painted(const QRegion& painted, const TFrameClaim* claim, const QRect& window)
{
    if (!Trusted(claim) || window != QRect(0, 0, claim->width, claim->height)) {
        Forget();
        return;
    }
    if (known_ && claim->SamePictures(last_)) {
        // Where it was stale and not painted now it still is; where the frame differs from the
        // snapshot the store now holds the frame.
        stale_ = (stale_ - painted) + claim->differs;
        return;
    }
    if (known_ && claim->Follows(last_)) {
        // What the store held of the earlier drawing is stale where the new one differs from it.
        stale_ = ((stale_ + claim->sincePrevious) - painted) + claim->differs;
        last_ = *claim;
        last_.differs = last_.sincePrevious = QRegion();
        return;
    }
    if (!(QRegion(window) - painted).isEmpty()) {
        Forget();  // the rest of the store holds an earlier frame of other pictures
        return;
    }
    known_ = true;
    last_ = *claim;
    last_.differs = last_.sincePrevious = QRegion();
    stale_ = claim->differs;
}

void TShownTrace::Forget()
{
    known_ = false;
    stale_ = QRegion();
}

void TShownTrace::Stale(const QRegion& region)
{
    if (known_)
        stale_ += region;
}

void TShownTrace::Distrust(const TFrameClaim& claim)
{
    Forget();
    distrusted_ = claim;
    distrusted_.differs = distrusted_.sincePrevious = QRegion();
}

void TCoveredFrame::KeepFrame(const TDib* frame, int32_t w, int32_t h, const QRect& area, const QColor& background)
{
    if (area.isEmpty()) {
        Forget();
        return;
    }
    if (pixels_.size() != area.size() || pixels_.format() != QImage::Format_RGB32)
        pixels_ = QImage(area.size(), QImage::Format_RGB32);
    if (pixels_.isNull()) {
        Forget();
        return;
    }
    area_ = area;
    const bool framed = frame && frame->HasPixels();
    const QRect inFrame =
        framed ? area & QRect(0, 0, std::clamp(w, 0, frame->width), std::clamp(h, 0, frame->height)) : QRect();
    if (inFrame != area)
        pixels_.fill(background);
    if (!inFrame.isEmpty())
        CopyRects(*frame, {inFrame}, pixels_.bits(), pixels_.bytesPerLine(), -area.topLeft());
}

void TCoveredFrame::KeepStore(const QImage& store, const QRect& area)
{
    const QRect inside = area & store.rect();
    if (inside.isEmpty() || store.devicePixelRatio() != 1.0) {
        Forget();
        return;
    }
    pixels_ = store.copy(inside).convertToFormat(QImage::Format_RGB32);
    area_ = pixels_.isNull() ? QRect() : inside;
}

void TCoveredFrame::Draw(QPainter& painter, const QRegion& region) const
{
    const QRegion inside = region & area_;
    if (inside.isEmpty())
        return;
    painter.save();
    painter.setClipRegion(inside);
    painter.drawImage(area_.topLeft(), pixels_);
    painter.restore();
}

void TCoveredFrame::Forget()
{
    area_ = QRect();
    pixels_ = QImage();
}
