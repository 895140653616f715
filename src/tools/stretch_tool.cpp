#include "tools/stretch_tool.h"

StretchTool::StretchTool(TQuoEngine* engine, TCanvas* canvas, TScriptPlayer* player, int32_t typeCode)
    : TQuoTool(engine, canvas, player, typeCode)
{
    TakeClassDefaults(kTypeCode);
}

StretchTool::~StretchTool()
{}

void StretchTool::StartAt(int32_t x, int32_t y)
{
    StoreStart(x, y);
    SetParams(RandomByteSet());
    PrepareStroke();
}

void StretchTool::ReleaseBuffers()
{
    ReleaseStroke();
}

void StretchTool::RenderLastStep() { ApplyWarp(); }
