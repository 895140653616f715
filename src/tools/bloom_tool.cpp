#include "tools/bloom_tool.h"

BloomTool::BloomTool(TQuoEngine* engine, TCanvas* canvas, TScriptPlayer* player, int32_t typeCode)
    : TQuoTool(engine, canvas, player, typeCode)
{
    TakeClassDefaults(kTypeCode);
    const uint8_t seed[8] = {10, 10, 10, 10, 11, 20, 20, 21};
    SeedLibraryRow(LibRowByte(4) < 10 || LibRowByte(9) < 20, seed, 8);
}

BloomTool::~BloomTool()
{
    FreeBrush();
}

void BloomTool::StartAt(int32_t x, int32_t y)
{
    StoreStart(x, y);
    SetParams(RandomByteSet());
    PrepareStroke();
}

void BloomTool::ReleaseBuffers()
{
    ReleaseStroke();
    FreeBrush();
    petalCount = 0;
}

void BloomTool::FreeBrush()
{
    brush.reset();
    for (auto& mask : petalMasks)
        mask.reset();
    maskCount = 0;
}
