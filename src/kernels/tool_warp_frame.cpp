/*
 * Fills the frame a warp kernel samples through. WarpFrameOf checks that snapshot and work image
 * both match the geometry, sets them as source and target, and leaves the rest to
 * TakeToolFrameSettings, which copies settings without checks of its own.
 */
#include "kernels/tool_warp_frame.h"

#include "engine/canvas.h"
#include "engine/shared_ctx.h"
#include "tools/quo_tool.h"

void TakeToolFrameSettings(const TQuoTool& tool, const TCanvasGeom& geom, const TSharedCtx& ctx, TWarpFrame& f)
{
    f.clipLeft = geom.clipLeft;
    f.clipEnd = geom.clipEndX;
    f.clipLastX = geom.clipLastX;
    f.clipTop = geom.clipTop;
    f.clipEndY = geom.clipEndY;
    f.clipLastY = geom.clipLastY;
    // spanF is ordered left, last x, top, last y; the last values are inclusive.
    f.spanLeft = geom.spanF[0];
    f.spanLastX = geom.spanF[1];
    f.spanTop = geom.spanF[2];
    f.spanLastY = geom.spanF[3];
    f.spanWidth = geom.spanWidth;
    f.spanHeight = geom.spanHeight;
    f.wrapX = tool.wrapX != 0;
    f.wrapY = tool.wrapY != 0;
    f.bgRed = ctx.bgRed;
    f.bgGreen = ctx.bgGreen;
    f.bgBlue = ctx.bgBlue;
    // Pointers into the context's tables, not copies: the context must outlive the frame.
    f.subX = ctx.subX.data();
    f.subY = ctx.subY.data();
    f.recip = ctx.recip.data();
    f.threshold = ctx.colourThreshold;
}

bool WarpFrameOf(const TQuoTool& tool, TWarpFrame& f)
{
    const TCanvas* canvas = tool.canvas;
    const TCanvasGeom* geom = tool.Geom();
    const TSharedCtx* ctx = tool.ctx;
    if (!canvas || !geom || !ctx || !canvas->work || !canvas->snapshot)
        return false;
    const TDib& work = *canvas->work;
    const TDib& snap = *canvas->snapshot;
    if (!work.HasPixels() || !snap.HasPixels() || work.width != geom->spaceWidth ||
        work.height != geom->spaceHeight || snap.width != work.width || snap.height != work.height)
        return false;
    // Reading the snapshot while writing the work image keeps displaced samples free of pixels
    // already drawn.
    f.source = &snap;
    f.target = canvas->work.get();
    TakeToolFrameSettings(tool, *geom, *ctx, f);
    return true;
}
