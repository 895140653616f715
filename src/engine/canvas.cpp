#include "engine/canvas.h"

TCanvas::TCanvas(TQuoEngine& owner) : engine(owner) {}
TCanvas::~TCanvas() = default;

#include "engine/engine.h"

TCanvas* TQuoEngine::NewCanvas(TCanvas* /*from*/)
{
    ++ctx->canvasCounter;
    auto made = std::make_unique<TCanvas>(*this);
    made->number = ctx->canvasCounter;
    canvas = made.get();
    ctx->canvases.push_back(std::move(made));
    ctx->curCanvasIndex = int32_t(ctx->canvases.size()) - 1;
    return canvas;
}
