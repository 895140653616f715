#include "tools/clone_tool.h"

CloneTool::CloneTool(TQuoEngine* engine, TCanvas* canvas, TScriptPlayer* player, int32_t typeCode)
    : TQuoTool(engine, canvas, player, typeCode)
{
    TakeClassDefaults(kTypeCode);
    const uint8_t seed[7] = {10, 10, 11, 20, 21, 20, 20};
    SeedLibraryRow(LibRowByte(4) < 10 || LibRowByte(7) < 20, seed, 7);
}

CloneTool::~CloneTool()
{
    FreeFrames();
}

void CloneTool::StartAt(int32_t x, int32_t y)
{
    StoreStart(x, y);
    SetParams(RandomByteSet());
    PrepareStroke();
}

void CloneTool::ReleaseBuffers()
{
    ReleaseStroke();
    FreeFrames();
    brush.reset();
    brushMask.reset();
}

void CloneTool::FreeFrames()
{
    for (auto& image : frameImages)
        image.reset();
    for (auto& mask : frameMasks)
        mask.reset();
}
