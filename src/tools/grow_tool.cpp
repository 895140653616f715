/*
 * Starts a stroke by storing its start, settling the parameters and only then preparing state from
 * them.
 */
#include "tools/grow_tool.h"

GrowTool::GrowTool(TQuoEngine* engine, TCanvas* canvas, TScriptPlayer* player, int32_t typeCode)
    : TScaleWarpTool(engine, canvas, player, typeCode)
{
    TakeClassDefaults(kTypeCode);
}

GrowTool::~GrowTool() = default;

void GrowTool::StartAt(int32_t x, int32_t y)
{
    StoreStart(x, y);
    SetParams(RandomByteSet());
    PrepareStroke();
}
