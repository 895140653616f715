/*
 * Helpers for tools that press stamps straight onto the work image. StampFrameOf makes that image
 * both source and target, so a later stamp samples what earlier ones left. CopyPicturePatch lifts
 * a square of it into a brush, either pixel by pixel with mirroring or as one clipped block copy.
 * SpectrumOf builds the engine's colour table on first demand and hands out a pointer into it.
 */
#include "kernels/stamp_kernels.h"

#include <algorithm>
#include <cstring>

#include "engine/canvas.h"
#include "engine/dib.h"
#include "engine/engine.h"
#include "engine/shared_ctx.h"
#include "engine/spectrum.h"
#include "kernels/tool_warp_frame.h"
#include "tools/quo_tool.h"

namespace {

// Reflects v into the inclusive span [lo, hi] of period p (p > 0).
int32_t ReflectInto(int32_t v, int32_t lo, int32_t hi, int32_t p)
{
    // d is how far v lies outside, k the whole periods in it and m the rest; odd periods run
    // backwards. With lo 10, hi 19, p 10: v = 7 gives d 3 and 13, v = -1 gives d 11, k 1, m 1 and
    // 18. The 64-bit differences cannot overflow.
    if (v < lo) {
        const int64_t d = int64_t(lo) - v;
        const int64_t k = d / p;
        const int64_t m = d - k * p;
        return int32_t(k % 2 == 0 ? lo + m : hi - m);
    }
    if (v > hi) {
        const int64_t d = int64_t(v) - hi;
        const int64_t k = d / p;
        const int64_t m = d - k * p;
        return int32_t(k % 2 == 0 ? hi - m : lo + m);
    }
    return v;
}

}  // namespace

bool StampFrameOf(const TQuoTool& tool, TWarpFrame& f)
{
    const TCanvas* canvas = tool.canvas;
    const TCanvasGeom* geom = tool.Geom();
    const TSharedCtx* ctx = tool.ctx;
    if (!canvas || !geom || !ctx || !canvas->work)
        return false;
    const TDib& work = *canvas->work;
    if (!work.HasPixels() || work.width != geom->spaceWidth || work.height != geom->spaceHeight)
        return false;
    // f is written only after the checks pass, so a false return leaves it as it was.
    f.source = &work;
    f.target = canvas->work.get();
    TakeToolFrameSettings(tool, *geom, *ctx, f);
    return true;
}

void CopyPicturePatch(const TCanvas& canvas, TDib& brush, int32_t left, int32_t top, int32_t side, bool wrap)
{
    const TDib* work = canvas.work.get();
    const TCanvasGeom& g = canvas.Geom();
    if (!work || !work->HasPixels() || !brush.HasPixels() || side < 1 || brush.width < side || brush.height < side)
        return;
    const int64_t right = int64_t(left) + side - 1;
    const int64_t bottom = int64_t(top) + side - 1;
    const bool reachesSpan = !(right < g.spanLeft || left > g.spanLastX || bottom < g.spanTop || top > g.spanLastY);
    if (wrap && reachesSpan && g.spanWidth > 0 && g.spanHeight > 0) {
        for (int32_t by = 0; by < side; ++by) {
            const int32_t sy = ReflectInto(top + by, g.spanTop, g.spanLastY, g.spanHeight);
            if (sy < 0 || sy >= work->height)
                continue;  // a span reaching past the picture must not lead outside its memory
            const uint8_t* src = work->Row(sy);
            uint8_t* dst = brush.Row(by);
            for (int32_t bx = 0; bx < side; ++bx) {
                const int32_t sx = ReflectInto(left + bx, g.spanLeft, g.spanLastX, g.spanWidth);
                if (sx < 0 || sx >= work->width)
                    continue;
                std::memcpy(dst + int64_t(bx) * 3, src + int64_t(sx) * 3, 3);
            }
        }
        return;
    }
    // The square is cut to the picture in 64 bits and the brush position moves by the same amount:
    // left -3 with side 8 copies columns 0 to 4 to brush columns 3 to 7.
    const int64_t x0 = std::max<int64_t>(left, 0), y0 = std::max<int64_t>(top, 0);
    const int64_t x1 = std::min<int64_t>(right + 1, work->width), y1 = std::min<int64_t>(bottom + 1, work->height);
    if (x0 >= x1 || y0 >= y1)
        return;
    platform::GdiBitBlt(SurfaceOf(brush), int32_t(x0 - left), int32_t(y0 - top), int32_t(x1 - x0),
                        int32_t(y1 - y0), SurfaceOf(*work), int32_t(x0), int32_t(y0));
}

int32_t RoundHalfAway(float v)
{
    // NaN fails both comparisons of FitsInt, so it never reaches the cast.
    if (!FitsInt(v))
        return 0;
    return v >= 0.0f ? int32_t(v + 0.5f) : int32_t(v - 0.5f);
}

const uint8_t* SpectrumOf(TQuoEngine& engine, int32_t& count)
{
    if (engine.spectrum.empty())
        BuildSpectrum(engine);
    count = int32_t(engine.spectrum.size() / 3);
    // count may already be positive when null is returned, so callers test the pointer.
    if (count <= 0 || engine.spectrumCount <= 0)
        return nullptr;
    count = std::min(count, engine.spectrumCount);
    return engine.spectrum.data();
}
