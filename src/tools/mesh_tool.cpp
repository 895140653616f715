#include "tools/mesh_tool.h"

MeshTool::MeshTool(TQuoEngine* engine, TCanvas* canvas, TScriptPlayer* player, int32_t typeCode)
    : TQuoTool(engine, canvas, player, typeCode)
{
    TakeClassDefaults(kTypeCode);
    const uint8_t seed[4] = {10, 10, 10, 11};
    SeedLibraryRow(LibRowByte(4) < 10, seed, 4);
}

MeshTool::~MeshTool()
{}

void MeshTool::StartAt(int32_t x, int32_t y)
{
    StoreStart(x, y);
    SetParams(RandomByteSet());
    PrepareStroke();
}

void MeshTool::ReleaseBuffers()
{
    ReleaseStroke();
}
