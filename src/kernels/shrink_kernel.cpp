/*
 * Runs the shared scale kernel with its flag set to true.
 */
#include "tools/shrink_tool.h"

void ShrinkTool::ApplyWarp() { RunScaleKernel(true); }
