/*
 * Loads the class defaults and starts a stroke by storing the point, then the parameters;
 * TScaleWarpTool supplies the rest.
 */
#include "tools/shrink_tool.h"

ShrinkTool::ShrinkTool(TQuoEngine* engine, TCanvas* canvas, TScriptPlayer* player, int32_t typeCode)
    : TScaleWarpTool(engine, canvas, player, typeCode)
{
    TakeClassDefaults(kTypeCode);
}

ShrinkTool::~ShrinkTool() = default;

void ShrinkTool::StartAt(int32_t x, int32_t y)
{
    StoreStart(x, y);
    SetParams(RandomByteSet());
    PrepareStroke();
}
