#include "tools/whisk_tool.h"

WhiskTool::WhiskTool(TQuoEngine* engine, TCanvas* canvas, TScriptPlayer* player, int32_t typeCode)
    : TQuoTool(engine, canvas, player, typeCode)
{
    TakeClassDefaults(kTypeCode);
    const uint8_t seed[3] = {10, 10, 11};
    SeedLibraryRow(LibRowByte(4) < 10, seed, 3);
}

WhiskTool::~WhiskTool()
{}

void WhiskTool::StartAt(int32_t x, int32_t y)
{
    StoreStart(x, y);
    SetParams(RandomByteSet());
    PrepareStroke();
}

void WhiskTool::ReleaseBuffers()
{
    ReleaseStroke();
    brush.reset();
    brushMask.reset();
}
