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
