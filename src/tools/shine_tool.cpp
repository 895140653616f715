#include "tools/shine_tool.h"

ShineTool::ShineTool(TQuoEngine* engine, TCanvas* canvas, TScriptPlayer* player, int32_t typeCode)
    : TQuoTool(engine, canvas, player, typeCode)
{
    TakeClassDefaults(kTypeCode);
    const uint8_t seed[8] = {BlockU8(32), 10, 10, 10, 11, 21, 20, 20};
    SeedLibraryRow(LibRowByte(5) < 10 || LibRowByte(9) < 20, seed, 8);
}

ShineTool::~ShineTool()
{}

void ShineTool::StartAt(int32_t x, int32_t y)
{
    StoreStart(x, y);
    SetParams(RandomByteSet());
    PrepareStroke();
    StrokeTo(x, y);
}

void ShineTool::ReleaseBuffers()
{
    ReleaseStroke();
    brushBuilt = 0;
}

int32_t ShineTool::DrawDragKind(bool whole, int16_t)
{
    if (whole) {
        const int r = Random(9);
        return r > 2 ? 3 : (r == 2 ? 2 : r + 5);
    }
    const int r = Random(14);
    return r > 8 ? 1 : (r >= 3 ? 3 : (r == 2 ? 2 : r + 5));
}

// Kind 5 gives way to kind 3 for the variants it does not suit; a stroke's first kind also for
// variant 11.
int32_t ShineTool::DragKindFor(int32_t kind, int16_t variant, bool planned)
{
    if (kind == 5 && (variant == 3 || variant == 4 || (planned && variant == 11)))
        return 3;
    return kind;
}

strokes::TDragSteps ShineTool::DragStepsOf(int32_t kind, int16_t)
{
    using namespace strokes;
    switch (kind) {
    case 1: return DrawnDrag(0, 6, 4);
    case 2: return FixedDrag(1, 2, 0);
    case 3: return FixedDrag(1, 0, 6);
    case 4: return FixedDrag(2, 3, 0);
    case 5: return FixedDrag(2, 0, 4);
    case 6: return FixedDrag(3, 4, 0);
    default: return FixedDrag(3, 0, 10);
    }
}

void ShineTool::RenderLastStep() { ApplyWarp(); }
