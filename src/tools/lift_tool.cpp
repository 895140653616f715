#include "tools/lift_tool.h"

LiftTool::LiftTool(TQuoEngine* engine, TCanvas* canvas, TScriptPlayer* player, int32_t typeCode)
    : TQuoTool(engine, canvas, player, typeCode)
{
    TakeClassDefaults(kTypeCode);
    const uint8_t seed[5] = {BlockU8(18), 1, 11, 10, 10};
    SeedLibraryRow(false, seed, 5);
}

LiftTool::~LiftTool()
{}

void LiftTool::StartAt(int32_t x, int32_t y)
{
    StoreStart(x, y);
    SetParams(RandomByteSet());
    PrepareStroke();
    StrokeTo(x, y);
}

void LiftTool::ReleaseBuffers()
{
    ReleaseStroke();
    brushBuilt = 0;
}

void LiftTool::DrawLift()
{
    switch (prms.variant) {
    case 4: DrawLift4(); break;
    case 3: DrawLift3(); break;
    case 2: DrawLift2(); break;
    case 1: DrawLift1(); break;
    default: DrawLift0(); break;
    }
}

int32_t LiftTool::DrawDragKind(bool whole, int16_t variant)
{
    if (whole)
        return (Random(9) > 5 && variant > 0) ? 3 : 2;
    const int r = Random(14);
    if (r > 7)
        return 1;
    if (r >= 6)
        return variant > 0 ? 3 : 2;
    return 2;
}

strokes::TDragSteps LiftTool::DragStepsOf(int32_t kind, int16_t variant)
{
    using namespace strokes;
    if (kind == 1)
        return DrawnDrag(0, 6, 4);
    if (kind != 2 && variant != 0)
        return FixedDrag(1, 0, 2);
    return FixedDrag(1, 4, 0);
}

void LiftTool::RenderLastStep() { DrawLift(); }
