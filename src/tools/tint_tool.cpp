#include "tools/tint_tool.h"

TintTool::TintTool(TQuoEngine* engine, TCanvas* canvas, TScriptPlayer* player, int32_t typeCode)
    : TQuoTool(engine, canvas, player, typeCode)
{
    TakeClassDefaults(kTypeCode);
    const uint8_t seed[9] = {BlockU8(46), 10, 10, 10, 10, 10, 10, 10, 11};
    SeedLibraryRow(LibRowByte(5) < 10, seed, 9);
}

TintTool::~TintTool()
{}

void TintTool::StartAt(int32_t x, int32_t y)
{
    StoreStart(x, y);
    SetParams(RandomByteSet());
    PrepareStroke();
    StrokeTo(x, y);
}

void TintTool::ReleaseBuffers()
{
    ReleaseStroke();
    brushBuilt = 0;
}
