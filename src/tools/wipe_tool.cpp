#include "tools/wipe_tool.h"

WipeTool::WipeTool(TQuoEngine* engine, TCanvas* canvas, TScriptPlayer* player, int32_t typeCode)
    : TQuoTool(engine, canvas, player, typeCode)
{
    TakeClassDefaults(kTypeCode);
    const uint8_t seed[2] = {BlockU8(12), 0};
    SeedLibraryRow(false, seed, 2);
}

WipeTool::~WipeTool()
{}

void WipeTool::StartAt(int32_t x, int32_t y)
{
    StoreStart(x, y);
    SetParams(RandomByteSet());
    PrepareStroke();
    StrokeTo(x, y);
}

void WipeTool::ReleaseBuffers()
{
    ReleaseStroke();
    coverage.clear();
    coverage.shrink_to_fit();
    coverageWidth = 0;
    coverageHeight = 0;
}
