#include "tools/erupt_tool.h"

EruptTool::EruptTool(TQuoEngine* engine, TCanvas* canvas, TScriptPlayer* player, int32_t typeCode)
    : TQuoTool(engine, canvas, player, typeCode)
{
    TakeClassDefaults(kTypeCode);
    const uint8_t seed[18] = {10, 10, 10, 10, 10, 10, 11, 20, 20, 20, 20, 21, 30, 30, 31, 40, 40, 41};
    SeedLibraryRow(LibRowByte(4) < 10 || LibRowByte(11) < 20, seed, 18);
}

EruptTool::~EruptTool()
{
    FreeStamps();
}

void EruptTool::StartAt(int32_t x, int32_t y)
{
    StoreStart(x, y);
    SetParams(RandomByteSet());
    PrepareStroke();
}

void EruptTool::ReleaseBuffers()
{
    ReleaseStroke();
    FreeStamps();
    stampCounter = 0;
    stampIndex = 0;
}

void EruptTool::FreeStamps()
{
    for (auto& stamp : stamps)
        stamp.reset();
    for (auto& mask : stampMasks)
        mask.reset();
    pasteImage.reset();
    pasteMask.reset();
    burstMap.clear();
    burstMap.shrink_to_fit();
}
