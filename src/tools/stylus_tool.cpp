#include "tools/stylus_tool.h"

StylusTool::StylusTool(TQuoEngine* engine, TCanvas* canvas, TScriptPlayer* player, int32_t typeCode)
    : TQuoTool(engine, canvas, player, typeCode)
{
    TakeClassDefaults(kTypeCode);
}

StylusTool::~StylusTool()
{}

void StylusTool::StartAt(int32_t x, int32_t y)
{
    StoreStart(x, y);
    SetParams(RandomByteSet());
    PrepareStroke();
}

void StylusTool::ReleaseBuffers()
{
    ReleasePath();
}
