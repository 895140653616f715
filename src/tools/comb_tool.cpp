#include "tools/comb_tool.h"

CombTool::CombTool(TQuoEngine* engine, TCanvas* canvas, TScriptPlayer* player, int32_t typeCode)
    : TQuoTool(engine, canvas, player, typeCode)
{
    TakeClassDefaults(kTypeCode);
}

CombTool::~CombTool()
{}

void CombTool::StartAt(int32_t x, int32_t y)
{
    StoreStart(x, y);
    SetParams(RandomByteSet());
    PrepareStroke();
}

void CombTool::ReleaseBuffers()
{
    ReleasePath();
}
