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

int32_t TintTool::DrawDragKind(bool whole, int16_t)
{
    if (whole) {
        const int r = Random(6);
        return r > 3 ? 2 : (r >= 1 ? 4 : 5);
    }
    const int r = Random(9);
    return r > 5 ? 1 : (r >= 4 ? 2 : (r >= 1 ? 4 : 5));
}

strokes::TDragSteps TintTool::DragStepsOf(int32_t kind, int16_t)
{
    using namespace strokes;
    switch (kind) {
    case 1: return DrawnDrag(0, 4, 6);
    case 2: return FixedDrag(1, 4, 0);
    case 3: return FixedDrag(1, 0, 11);
    case 4: return FixedDrag(2, 6, 0);
    case 5: return DrawnDrag(3, 4, 4);
    default: return DrawnDrag(4, 4, 4);
    }
}
