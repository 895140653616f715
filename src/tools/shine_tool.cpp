#include "tools/shine_tool.h"

ShineTool::ShineTool(TQuoEngine* engine, TCanvas* canvas, TScriptPlayer* player, int32_t typeCode)
    : TQuoTool(engine, canvas, player, typeCode)
{
    TakeClassDefaults(kTypeCode);
    const uint8_t seed[8] = {BlockU8(32), 10, 10, 10, 11, 21, 20, 20};
    SeedLibraryRow(LibRowByte(5) < 10 || LibRowByte(9) < 20, seed, 8);
}

ShineTool::~ShineTool()
{}

void ShineTool::StartAt(int32_t x, int32_t y)
{
    StoreStart(x, y);
    SetParams(RandomByteSet());
    PrepareStroke();
    StrokeTo(x, y);
}

void ShineTool::ReleaseBuffers()
{
    ReleaseStroke();
    brushBuilt = 0;
}
