#include "tools/smear_tool.h"

SmearTool::SmearTool(TQuoEngine* engine, TCanvas* canvas, TScriptPlayer* player, int32_t typeCode)
    : TQuoTool(engine, canvas, player, typeCode)
{
    TakeClassDefaults(kTypeCode);
}

SmearTool::~SmearTool()
{}

void SmearTool::StartAt(int32_t x, int32_t y)
{
    StoreStart(x, y);
    SetParams(RandomByteSet());
    PrepareStroke();
}

void SmearTool::ReleaseBuffers()
{
    ReleasePath();
}
