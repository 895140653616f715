#include "tools/twist_tool.h"

TwistTool::TwistTool(TQuoEngine* engine, TCanvas* canvas, TScriptPlayer* player, int32_t typeCode)
    : TQuoTool(engine, canvas, player, typeCode)
{
    TakeClassDefaults(kTypeCode);
}

TwistTool::~TwistTool()
{}

void TwistTool::StartAt(int32_t x, int32_t y)
{
    StoreStart(x, y);
    SetParams(RandomByteSet());
    PrepareStroke();
}

void TwistTool::ReleaseBuffers()
{
    ReleaseStroke();
}

void TwistTool::RenderLastStep() { ApplyWarp(); }
