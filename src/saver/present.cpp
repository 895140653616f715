#include "saver/present.h"

#include <QPaintEngine>
#include <QPainter>
#include <QRegion>
#include <QTransform>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include "engine/dib.h"
#include "platform/byte_permutes.h"
#include "platform/parallel_rows.h"

namespace {

constexpr uint32_t kOpaque = 0xFF000000u;
constexpr int32_t kMinRowsPerBand = 16;
constexpr int64_t kMinPixelsForThreads = int64_t(1) << 16;  // fewer are converted before a worker wakes
// The row's bytes are asked for this far ahead of the loads: the processor's own prefetch starts
// late on every row, and a row of a large frame is its own stream. A prefetch past the picture
// never faults.
constexpr int32_t kReadAhead = 4096;
constexpr int64_t kStreamedBytes = int64_t(16) << 20;          // larger conversions bypass the cache

uint32_t LoadWord(const uint8_t* p)
{
    uint32_t word;
    std::memcpy(&word, p, sizeof(word));
    return word;
}

// Four pixels at a time from three little-endian words (b0 g0 r0 b1 | g1 r1 b2 g2 | r2 b3 g3 r3),
// then the rest one by one.
void CopyRowToRgb32(const uint8_t* bgr, uint32_t* out, int32_t w)
{
    constexpr uint32_t kColour = 0x00FFFFFFu;
    int32_t x = 0;
    for (; x + 4 <= w; x += 4, bgr += 12) {
        const uint32_t w0 = LoadWord(bgr);
        const uint32_t w1 = LoadWord(bgr + 4);
        const uint32_t w2 = LoadWord(bgr + 8);
        out[x] = kOpaque | (w0 & kColour);
        out[x + 1] = kOpaque | (((w0 >> 24) | (w1 << 8)) & kColour);
        out[x + 2] = kOpaque | (((w1 >> 16) | (w2 << 16)) & kColour);
        out[x + 3] = kOpaque | (w2 >> 8);
    }
    for (; x < w; ++x, bgr += 3)
        out[x] = kOpaque | (uint32_t(bgr[2]) << 16) | (uint32_t(bgr[1]) << 8) | uint32_t(bgr[0]);
}

#if defined(__x86_64__) && defined(__GNUC__)
// Sixteen pixels at a time, each 48 bytes spread into 64 by byte shuffles; the last pixels (and
// the bytes a 16-byte load would read past the row) go the word way.
__attribute__((target("ssse3"))) void CopyRowToRgb32Shuffled(const uint8_t* bgr, uint32_t* out, int32_t w)
{
    const __m128i spread = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    const __m128i opaque = _mm_set1_epi32(int32_t(kOpaque));
    int32_t x = 0;
    for (; x + 16 <= w - 2; x += 16, bgr += 48) {  // the last load reads 4 bytes beyond its 12
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bgr));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bgr + 12));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bgr + 24));
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bgr + 36));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_or_si128(_mm_shuffle_epi8(a, spread), opaque));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x + 4), _mm_or_si128(_mm_shuffle_epi8(b, spread), opaque));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x + 8), _mm_or_si128(_mm_shuffle_epi8(c, spread), opaque));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x + 12), _mm_or_si128(_mm_shuffle_epi8(d, spread), opaque));
    }
    CopyRowToRgb32(bgr, out + x, w - x);
}

// Sixteen pixels at a time, their 48 bytes spread into 64 by one byte permute; the load is masked
// to the 48 bytes, so it never reads past the row. (The 512-bit intrinsics start their results
// from a register they leave undefined, which this compiler takes for an uninitialised read.)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
__attribute__((target(QUORIL_BYTE_PERMUTES_TARGET))) void CopyRowToRgb32Permuted(const uint8_t* bgr, uint32_t* out,
                                                                                 int32_t w)
{
    constexpr __mmask64 kSixteenPixels = (__mmask64(1) << 48) - 1;
    const __m512i spread = _mm512_loadu_si512(platform::kPixelsToLanes.data());  // the alpha byte is set next
    const __m512i opaque = _mm512_set1_epi32(int32_t(kOpaque));
    int32_t x = 0;
    for (; x + 16 <= w; x += 16, bgr += 48) {
        _mm_prefetch(reinterpret_cast<const char*>(bgr) + kReadAhead, _MM_HINT_T0);
        const __m512i pixels = _mm512_maskz_loadu_epi8(kSixteenPixels, bgr);
        _mm512_storeu_si512(out + x, _mm512_or_si512(_mm512_permutexvar_epi8(spread, pixels), opaque));
    }
    CopyRowToRgb32(bgr, out + x, w - x);
}

// As CopyRowToRgb32Permuted, but the aligned middle of the row goes out in stores that bypass the
// cache: a conversion larger than the cache would only push out what the next frame's work keeps
// there, and a streamed line is written without being read first. The band that streams ends
// with FinishStreamedStores.
__attribute__((target(QUORIL_BYTE_PERMUTES_TARGET))) void CopyRowToRgb32Streamed(const uint8_t* bgr, uint32_t* out,
                                                                                int32_t w)
{
    constexpr __mmask64 kSixteenPixels = (__mmask64(1) << 48) - 1;
    constexpr uintptr_t kLine = 64;
    if (reinterpret_cast<uintptr_t>(out) % sizeof(uint32_t) != 0) {  // no pixel would start a line
        CopyRowToRgb32Permuted(bgr, out, w);
        return;
    }
    const int32_t toLine = int32_t(((kLine - (reinterpret_cast<uintptr_t>(out) & (kLine - 1))) & (kLine - 1)) / 4);
    const int32_t head = std::min(w, toLine);
    CopyRowToRgb32Permuted(bgr, out, head);
    bgr += int64_t(head) * 3;
    const __m512i spread = _mm512_loadu_si512(platform::kPixelsToLanes.data());
    const __m512i opaque = _mm512_set1_epi32(int32_t(kOpaque));
    int32_t x = head;
    for (; x + 16 <= w; x += 16, bgr += 48) {
        _mm_prefetch(reinterpret_cast<const char*>(bgr) + kReadAhead, _MM_HINT_T0);
        const __m512i pixels = _mm512_maskz_loadu_epi8(kSixteenPixels, bgr);
        _mm512_stream_si512(reinterpret_cast<__m512i*>(out + x),
                            _mm512_or_si512(_mm512_permutexvar_epi8(spread, pixels), opaque));
    }
    CopyRowToRgb32Permuted(bgr, out + x, w - x);
}
#pragma GCC diagnostic pop
#endif

// Streamed stores are not ordered with what other threads do next; this makes them so. Once a
// band: each fence waits for every store in flight.
void FinishStreamedStores()
{
#if defined(__x86_64__) && defined(__GNUC__)
    _mm_sfence();
#endif
}

using TRowCopy = void (*)(const uint8_t* bgr, uint32_t* out, int32_t w);

// `streamed`: the conversion is too large for the cache to keep.
TRowCopy RowCopyForThisProcessor([[maybe_unused]] bool streamed)
{
#if defined(__x86_64__) && defined(__GNUC__)
    if (platform::HasBytePermutes())
        return streamed ? CopyRowToRgb32Streamed : CopyRowToRgb32Permuted;
    static const bool ssse3 = __builtin_cpu_supports("ssse3");
    if (ssse3)
        return CopyRowToRgb32Shuffled;
#endif
    return CopyRowToRgb32;
}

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
    const TRowCopy copyRow = RowCopyForThisProcessor(streamed);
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
            FinishStreamedStores();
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

void TShownTrace::Distrust(const TFrameClaim& claim)
{
    Forget();
    distrusted_ = claim;
    distrusted_.differs = distrusted_.sincePrevious = QRegion();
}
