#include "tools/scale_warp_tool.h"

TScaleWarpTool::TScaleWarpTool(TQuoEngine* engine, TCanvas* canvas, TScriptPlayer* player, int32_t typeCode)
    : TQuoTool(engine, canvas, player, typeCode)
{
}

TScaleWarpTool::~TScaleWarpTool() = default;

void TScaleWarpTool::ReleaseBuffers() { ReleaseStroke(); }

void TScaleWarpTool::RenderLastStep() { ApplyWarp(); }
