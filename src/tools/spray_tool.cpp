#include "tools/spray_tool.h"


SprayTool::SprayTool(TQuoEngine* engine, TCanvas* canvas, TScriptPlayer* player, int32_t typeCode)
    : TQuoTool(engine, canvas, player, typeCode)
{
    TakeClassDefaults(kTypeCode);
    const uint8_t seed[3] = {uint8_t(BlockI16(16) != 0 ? 1 : 0), 60, 60};
    SeedLibraryRow(LibRowByte(5) < 60, seed, 3);
}

SprayTool::~SprayTool()
{
    FreeTables();
}

void SprayTool::StartAt(int32_t x, int32_t y)
{
    StoreStart(x, y);
    SetParams(RandomByteSet());
    PrepareStroke();
    StrokeTo(x, y);
}

void SprayTool::ReleaseBuffers()
{
    ReleaseStroke();
    FreeTables();
}

void SprayTool::FreeTables()
{
    dropTable.clear();
    dropTable.shrink_to_fit();
    tableSide = 0;
}
