#include "tools/contort_tool.h"

ContortTool::ContortTool(TQuoEngine* engine, TCanvas* canvas, TScriptPlayer* player, int32_t typeCode)
    : TQuoTool(engine, canvas, player, typeCode)
{
    TakeClassDefaults(kTypeCode);
}

ContortTool::~ContortTool()
{}

void ContortTool::StartAt(int32_t x, int32_t y)
{
    StoreStart(x, y);
    SetParams(RandomByteSet());
    PrepareStroke();
}

void ContortTool::ReleaseBuffers()
{
    ReleasePath();
}
