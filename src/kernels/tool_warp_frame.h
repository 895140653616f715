// The sampling frame of a tool's kernel run: the canvas's snapshot and work image, its clip
// rectangle and mirror span, the tool's mirror wrap and the shared constants.
#pragma once

#include "kernels/warp_sampler.h"

class TCanvasGeom;
class TQuoTool;
struct TSharedCtx;

// The frame's clip rectangle and mirror span from `geom`, the tool's mirror wrap and the shared
// constants of `ctx`; the caller sets the frame's source and target images.
void TakeToolFrameSettings(const TQuoTool& tool, const TCanvasGeom& geom, const TSharedCtx& ctx, TWarpFrame& frame);

// False when the canvas lacks a work image or snapshot of the frame size with pixel memory.
bool WarpFrameOf(const TQuoTool& tool, TWarpFrame& frame);
