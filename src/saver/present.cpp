#include "saver/present.h"

#include <algorithm>

#include "engine/dib.h"
#include "platform/parallel_rows.h"

namespace {

constexpr uint32_t kOpaque = 0xFF000000u;

void CopyRowToRgb32(const uint8_t* bgr, uint32_t* out, int32_t w)
{
    for (int32_t x = 0; x < w; ++x, bgr += 3)
        out[x] = kOpaque | (uint32_t(bgr[2]) << 16) | (uint32_t(bgr[1]) << 8) | uint32_t(bgr[0]);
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
    uchar* bits = out.bits();
    const qsizetype bytesPerLine = out.bytesPerLine();
    // TDib::Row counts from the top, so the flip is in the row addresses alone.
    platform::ParallelRows(0, h, [&](int32_t y0, int32_t y1) {
        for (int32_t y = y0; y < y1; ++y)
            CopyRowToRgb32(frame.Row(y), reinterpret_cast<uint32_t*>(bits + y * bytesPerLine), w);
    }, 16);
}
