// The sampling frame of a tool's kernel run: the canvas's snapshot and work image, its clip
// rectangle and mirror span, the tool's mirror wrap and the shared constants.
#pragma once

#include "kernels/warp_sampler.h"

class TQuoTool;

// False when the canvas lacks a work image or snapshot of the frame size with pixel memory.
bool WarpFrameOf(const TQuoTool& tool, TWarpFrame& frame);
