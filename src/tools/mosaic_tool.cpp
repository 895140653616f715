#include "tools/mosaic_tool.h"

MosaicTool::MosaicTool(TQuoEngine* engine, TCanvas* canvas, TScriptPlayer* player, int32_t typeCode)
    : TQuoTool(engine, canvas, player, typeCode)
{
    TakeClassDefaults(kTypeCode);
    const uint8_t seed[11] = {BlockU8(32), 11, 10, 10, 10, 21, 20, 20, 31, 30, 30};
    SeedLibraryRow(false, seed, 11);
}

MosaicTool::~MosaicTool()
{}

void MosaicTool::StartAt(int32_t x, int32_t y)
{
    StoreStart(x, y);
    SetParams(RandomByteSet());
    PrepareStroke();
    StrokeTo(x, y);
}

void MosaicTool::ReleaseBuffers()
{
    ReleaseStroke();
    brushBuilt = 0;
}
