#include "tools/relief_tool.h"

ReliefTool::ReliefTool(TQuoEngine* engine, TCanvas* canvas, TScriptPlayer* player, int32_t typeCode)
    : TQuoTool(engine, canvas, player, typeCode)
{
    TakeClassDefaults(kTypeCode);
    uint8_t seed[5] = {10, 10, 10, 10, 10};
    const int16_t colourMode = BlockI16(12);
    seed[colourMode == 2 ? 3 : (colourMode == 1 ? 1 : 0)] = 11;
    SeedLibraryRow(LibRowByte(4) < 10, seed, 5);
}

ReliefTool::~ReliefTool()
{}

void ReliefTool::StartAt(int32_t x, int32_t y)
{
    StoreStart(x, y);
    SetParams(RandomByteSet());
    PrepareStroke();
    StrokeTo(x, y);
}

void ReliefTool::ReleaseBuffers()
{
    ReleaseStroke();
}
