#include "tools/mutate_tool.h"

#include <cmath>

MutateTool::MutateTool(TQuoEngine* engine, TCanvas* canvas, TScriptPlayer* player, int32_t typeCode)
    : TQuoTool(engine, canvas, player, typeCode)
{
    BuildEllipticTables();
    TakeClassDefaults(kTypeCode);
    const uint8_t seed[5] = {BlockU8(18), BlockU8(20), BlockU8(22), BlockU8(24), BlockU8(33)};
    SeedLibraryRow(false, seed, 5);
}

MutateTool::~MutateTool()
{}

void MutateTool::StartAt(int32_t x, int32_t y)
{
    StoreStart(x, y);
    SetParams(RandomByteSet());
    PrepareStroke();
    StrokeTo(x, y);
}

void MutateTool::ReleaseBuffers()
{
    ReleaseStroke();
    brushBuilt = 0;
}

void MutateTool::BuildEllipticTables()
{
    constexpr int kMaxSteps = 14;
    ellM = 0.5;
    ellK = std::sqrt(0.5);
    ellInvK = 1.0 / ellK;
    quarterPeriod = double(1.3110287f);
    agmA[0] = 1.0;
    agmC[0] = 1.0;
    agmG[0] = ellK;
    int n = 0;
    while (n <= kMaxSteps) {
        if (std::fabs(agmA[n] + agmG[n]) * 8.881784197001252e-16 >= std::fabs(agmA[n] - agmG[n]))
            break;
        agmA[n + 1] = (agmA[n] + agmG[n]) * 0.5;
        agmC[n + 1] = agmA[n + 1] == 0.0 ? 1e7 : 1.0 / agmA[n + 1];
        agmG[n + 1] = std::sqrt(agmA[n] * agmG[n]);
        ++n;
    }
    agmSteps = n;
}

int32_t MutateTool::DrawDragKind(bool whole, int16_t)
{
    if (whole) {
        const int r = Random(6);
        return r > 2 ? 2 : (r == 2 ? 3 : r + 4);
    }
    const int r = Random(10);
    return r > 5 ? 1 : (r >= 3 ? 2 : (r == 2 ? 3 : r + 4));
}

strokes::TDragSteps MutateTool::DragStepsOf(int32_t kind, int16_t)
{
    using namespace strokes;
    switch (kind) {
    case 1: return DrawnDrag(0, 4, 6);
    case 2: return FixedDrag(1, 6, 0);
    case 3: return FixedDrag(1, 0, 6);
    case 4: return FixedDrag(2, 6, 0);
    default: return FixedDrag(2, 0, 6);
    }
}

void MutateTool::RenderLastStep() { ApplyWarp(); }
