#include "tools/slash_tool.h"

SlashTool::SlashTool(TQuoEngine* engine, TCanvas* canvas, TScriptPlayer* player, int32_t typeCode)
    : TQuoTool(engine, canvas, player, typeCode)
{
    TakeClassDefaults(kTypeCode);
    const uint8_t old4 = LibRowByte(4);
    const uint8_t seed[7] = {uint8_t(old4 >= 1 && old4 <= 59 ? 61 : 60), 60, 60, 60, 60, 60, 60};
    SeedLibraryRow(old4 < 60, seed, 7);
}

SlashTool::~SlashTool()
{}

void SlashTool::StartAt(int32_t x, int32_t y)
{
    StoreStart(x, y);
    SetParams(RandomByteSet());
    PrepareStroke();
}

void SlashTool::ReleaseBuffers()
{
    ReleasePath();
}
