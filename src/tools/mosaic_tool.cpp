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

int32_t MosaicTool::DrawDragKind(bool whole, int16_t)
{
    if (whole)
        return Random(9) > 5 ? 3 : 2;
    const int r = Random(14);
    return r > 8 ? 1 : (r <= 3 ? 3 : 2);
}

strokes::TDragSteps MosaicTool::DragStepsOf(int32_t kind, int16_t)
{
    using namespace strokes;
    switch (kind) {
    case 1: return DrawnDrag(0, 6, 4);
    case 2: return FixedDrag(1, 2, 0);
    case 3: return FixedDrag(1, 0, 3);
    case 4: return FixedDrag(2, 4, 0);
    default: return FixedDrag(2, 0, 8);
    }
}

void MosaicTool::RenderLastStep() { ApplyWarp(); }
