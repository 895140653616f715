/*
 * ApplyWarp hands the whole warp step to RunScaleKernel, passing false.
 */
#include "tools/grow_tool.h"

void GrowTool::ApplyWarp() { RunScaleKernel(false); }
