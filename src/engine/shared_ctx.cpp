/*
 * Finds the current canvas by index and ties the canvases' lifetime to the context.
 */
#include "engine/shared_ctx.h"

#include "engine/canvas.h"

TSharedCtx::TSharedCtx(platform::TMessageMode messageMode) : messages(messageMode) {}
// Defined here because destroying the canvases needs the complete TCanvas.
TSharedCtx::~TSharedCtx() = default;

TCanvas* TSharedCtx::CurrentCanvas() const
{
    if (curCanvasIndex < 0 || size_t(curCanvasIndex) >= canvases.size())
        return nullptr;
    return canvases[size_t(curCanvasIndex)].get();
}
