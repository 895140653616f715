#include "saver/present.h"

#include <algorithm>
#include <cstring>

#include "engine/dib.h"
#include "platform/parallel_rows.h"

namespace {

constexpr uint32_t kOpaque = 0xFF000000u;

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
