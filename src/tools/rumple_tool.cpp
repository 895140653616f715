#include "tools/rumple_tool.h"

RumpleTool::RumpleTool(TQuoEngine* engine, TCanvas* canvas, TScriptPlayer* player, int32_t typeCode)
    : TQuoTool(engine, canvas, player, typeCode)
{
    TakeClassDefaults(kTypeCode);
    const uint8_t seed[8] = {BlockU8(12), 10, 10, 10, 11, 20, 20, 21};
    SeedLibraryRow(LibRowByte(5) < 10 || LibRowByte(9) < 20, seed, 8);
}

RumpleTool::~RumpleTool()
{}

void RumpleTool::StartAt(int32_t x, int32_t y)
{
    StoreStart(x, y);
    SetParams(RandomByteSet());
    PrepareStroke();
}

void RumpleTool::ReleaseBuffers()
{
    ReleaseStroke();
}
