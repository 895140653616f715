#include "tools/droste_tool.h"

DrosteTool::DrosteTool(TQuoEngine* engine, TCanvas* canvas, TScriptPlayer* player, int32_t typeCode)
    : TQuoTool(engine, canvas, player, typeCode)
{
    TakeClassDefaults(kTypeCode);
    const uint8_t seed[1] = {BlockU8(20)};
    SeedLibraryRow(false, seed, 1);
}

DrosteTool::~DrosteTool()
{}

void DrosteTool::StartAt(int32_t x, int32_t y)
{
    StoreStart(x, y);
    SetParams(RandomByteSet());
    PrepareStroke();
    StrokeTo(x, y);
}

void DrosteTool::ReleaseBuffers()
{
    ReleaseStroke();
    brushBuilt = 0;
    shapeMask.reset();
    holeMask.reset();
}
