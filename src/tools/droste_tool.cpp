#include "tools/droste_tool.h"

DrosteTool::DrosteTool(TQuoEngine* engine, TCanvas* canvas, TScriptPlayer* player, int32_t typeCode)
    : TQuoTool(engine, canvas, player, typeCode)
{
    TakeClassDefaults(kTypeCode);
    const uint8_t seed[1] = {BlockU8(20)};
    SeedLibraryRow(false, seed, 1);
}

DrosteTool::~DrosteTool()
{}

void DrosteTool::StartAt(int32_t x, int32_t y)
{
    StoreStart(x, y);
    SetParams(RandomByteSet());
    PrepareStroke();
    StrokeTo(x, y);
}

void DrosteTool::ReleaseBuffers()
{
    ReleaseStroke();
    brushBuilt = 0;
    shapeMask.reset();
    holeMask.reset();
}

int32_t DrosteTool::DrawDragKind(bool whole, int16_t)
{
    if (whole) {
        const int r = Random(4);
        return r == 0 ? 2 : (r == 1 ? 3 : 4);
    }
    const int r = Random(6);
    return r == 0 ? 2 : (r == 1 ? 3 : (r <= 3 ? 4 : 1));
}

strokes::TDragSteps DrosteTool::DragStepsOf(int32_t kind, int16_t)
{
    using namespace strokes;
    switch (kind) {
    case 1: return DrawnDrag(1, 4, 6);
    case 2: return FixedDrag(0, 0, 6);
    case 3: return FixedDrag(0, 8, 0);
    default: return FixedDrag(4, 8, 0);
    }
}

void DrosteTool::RenderLastStep() { ApplyWarp(); }
