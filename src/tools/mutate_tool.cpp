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
