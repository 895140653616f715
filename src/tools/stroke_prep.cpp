// Stroke preparation: every class turns its parameter block into a stroke, clamping sizes,
// deriving the working values of its stroke step and kernel, and appending a new stroke record
// to the canvas history. A clamp made before the record is made is stored in it; one made after
// it is not.
#include <algorithm>
#include <cmath>

#include "engine/canvas.h"
#include "tools/param_draws.h"
#include "engine/engine.h"
#include "tools/bloom_tool.h"
#include "tools/clone_tool.h"
#include "tools/comb_tool.h"
#include "tools/contort_tool.h"
#include "tools/droste_tool.h"
#include "tools/erupt_tool.h"
#include "tools/lift_tool.h"
#include "tools/mesh_tool.h"
#include "tools/mosaic_tool.h"
#include "tools/mutate_tool.h"
#include "tools/relief_tool.h"
#include "tools/rumple_tool.h"
#include "tools/scale_warp_tool.h"
#include "tools/shine_tool.h"
#include "tools/slash_tool.h"
#include "tools/smear_tool.h"
#include "tools/spray_tool.h"
#include "tools/stretch_tool.h"
#include "tools/stylus_tool.h"
#include "tools/tint_tool.h"
#include "tools/twist_tool.h"
#include "tools/warp_tool.h"
#include "tools/whisk_tool.h"
#include "tools/wipe_tool.h"

using param_draws::AtLeast;
using param_draws::MakeEven;

namespace {

constexpr float kDegToRad = 0.017453292f;
constexpr float kTwoPi = 6.2831855f;


}  // namespace

void BloomTool::PrepareStroke()
{
    TToolPrms& p = prms;
    AtLeast<int16_t>(p.size, 2);
    AtLeast<int16_t>(p.size3, 2);
    AtLeast<int16_t>(p.strength, 1);
    petalLength = p.size3;
    brushSize = p.size;
    if (brushSize >= petalLength)
        brushSize = petalLength - 2;
    brushSize = MakeEven(brushSize);
    petalWidth = brushSize;
    petalLength = MakeEven(petalLength);
    brushSizeF = float(brushSize);
    BeginStrokeRecord();
    stepDivisor = 8;
    carryX = 0.0f;
    CarryY() = 0.0f;
    stepC = float(petalLength / 2) * float(p.strength) / 10.0f;
    stepA = float(p.strength) * 1.5f * kDegToRad;
    EndPrepare();
}

void CloneTool::PrepareStroke()
{
    TToolPrms& p = prms;
    anchorX = p.x;
    anchorY = p.y;
    AtLeast<int16_t>(p.size, 2);
    AtLeast<int16_t>(p.size3, 2);
    brushSize = std::max<int32_t>(p.size, p.size3);
    if (p.variant == 1)
        brushSize = int32_t(std::sqrt(double(2 * brushSize * brushSize)) + 0.5);
    brushSize = MakeEven(brushSize);
    brushSizeF = float(brushSize);
    frameIndex = 0;
    frameDirection = 1;
    BeginStrokeRecord();
    CarryY() = 0.0f;
    stepC = (p.option != 0 && p.flagA != 0) ? 11.0f : float(p.size / 2) * float(p.strength) / 10.0f;
    stampSpacing = stepC;
    EndPrepare();
}

void CombTool::TakeToothSizes()
{
    const TToolPrms& p = prms;
    brushSize = p.size;
    brushSizeF = float(p.size);
    secondSizeF = float(p.size2);
    toothCount = float(p.size3);
    toothSpacing = float(p.strength);
    halfWidth = float(p.size3) * float(p.strength) * 0.5f;
    footprintMargin = int32_t(halfWidth + 0.5f);
    evenTeeth = (p.size3 % 2 == 0) ? 1 : 0;
}

void CombTool::PrepareStroke()
{
    TakeToothSizes();
    BeginStrokeRecord();
    InitPathBuffers();
    PaintDelay() = secondSizeF * 4.4f;
    EndPrepare();
}

void ContortTool::PrepareStroke()
{
    TToolPrms& p = prms;
    startX = p.x;
    startY = p.y;
    startXF = float(p.x);
    startYF = float(p.y);
    AtLeast<int16_t>(p.size, 2);
    AtLeast<int16_t>(p.size2, 2);
    AtLeast<int16_t>(p.strength, 1);
    BeginStrokeRecord();
    InitPathBuffers();
    EndPrepare();
}

void EruptTool::PrepareStroke()
{
    TToolPrms& p = prms;
    headX = targetX = p.x;
    headY = targetY = p.y;
    AtLeast<int16_t>(p.size3, 11);
    AtLeast<int16_t>(p.size, 11);
    AtLeast<int16_t>(p.strength, 4);
    if (p.size2 < 2)
        p.size2 = 2;
    else if (p.size2 == 2)
        p.size2 = 3;
    brushSize = MakeEven(p.size3);
    stampDiameter = brushSize;
    brushSizeF = float(stampDiameter);
    BeginStrokeRecord();
    stepA = 1.0f;
    carryX = 0.0f;
    CarryY() = 0.0f;
    columnsPerStep = p.strength;
    frequency = float(p.size2);
    stepLength = float(p.strength);
    stepC = float(stampDiameter) * float(p.strength) * 0.1f;
    noiseSeed = p.At<uint8_t>(25);
    jetSteps = 0;
    counter = 1;
    stampIndex = p.At<uint8_t>(26) != 0 ? 7 : 0;
    ringRadius = 0.0f;
    prevRingRadius = 0.0f;
    mode = p.byteF;
    pointFlag = mode != 0 ? 1 : 0;
    EndPrepare();
}

void TScaleWarpTool::PrepareStroke()
{
    TToolPrms& p = prms;
    centreX = p.x;
    centreY = p.y;
    centreXF = float(p.x);
    centreYF = float(p.y);
    AtLeast<int16_t>(p.size, 2);
    BeginStrokeRecord();
    innerRadius = float(p.size);
    EndPrepare();
}

void MeshTool::PrepareStroke()
{
    TToolPrms& p = prms;
    brushCx = float(p.x);
    brushCy = float(p.y);
    startX = p.x;
    startY = p.y;
    AtLeast<int16_t>(p.size3, 2);
    AtLeast<int16_t>(p.size, 22);
    AtLeast<int16_t>(p.strength, 2);
    brushSize = MakeEven(p.size);
    brushSizeF = float(brushSize);
    BeginStrokeRecord();
    stepA = 1.0f;
    counters[0] = counters[1] = counters[2] = 0;
    floats[0] = floats[1] = 0.0f;
    carryX = 0.0f;
    meshI = p.valueI;
    meshJ = p.valueJ;
    meshSize3 = p.size3;
    meshStrength = p.strength;
    meshStrengthF = float(p.strength);
    meshSize2 = p.size2;
    bigSize2 = p.size2 > 1 ? 1 : 0;
    flags[0] = flags[1] = 1;
    colours[0] = uint8_t(p.colour);
    colours[1] = uint8_t(p.colour >> 8);
    colours[2] = uint8_t(p.colour >> 16);
    colours[3] = p.byteC;
    colours[4] = p.byteD;
    colours[5] = p.At<uint8_t>(24);
    EndPrepare();
}

void RumpleTool::PrepareStroke()
{
    brushCx = float(prms.x);
    brushCy = float(prms.y);
    BeginStrokeRecord();
    lightFactor = 1.0f;
    EndPrepare();
}

void SlashTool::PrepareStroke()
{
    TToolPrms& p = prms;
    BeginStrokeRecord();
    InitPathBuffers();
    brushSize = p.size;
    const float f = float(p.size);
    brushSizeF = f;
    secondSizeF = float(p.size2) / 100.0f * f + f;
    secondSizeInt = int32_t(secondSizeF);
    cutLength = float(p.size3) / 100.0f * (2.0f * f);
    PaintDelay() = f > cutLength ? 2.0f * f : cutLength * 3.3f;
    switch (p.variant) {
    case 2: spacing = 8.0f; break;
    case 3: spacing = 5.0f; break;
    case 4:
    case 6: spacing = 4.0f; break;
    case 7: spacing = 3.0f; break;
    default: spacing = 2.0f; break;
    }
    SetPresetColour(p.option, false);
    SetPresetColour(p.byteC, true);
    shadeScale = 1.0f;
    startFlag = 1;
    EndPrepare();
}

void SprayTool::PrepareStroke()
{
    TToolPrms& p = prms;
    originX = anchorX = p.x;
    originY = anchorY = p.y;
    anchorXF = float(p.x);
    anchorYF = float(p.y);
    AtLeast<int16_t>(p.size, 2);
    AtLeast<int16_t>(p.size2, 2);
    brushSize = p.size;
    brushSizeF = float(p.size);
    secondSizeF = float(p.size2);
    BeginStrokeRecord();
    spacing = int16_t(std::max(1, int(float(p.strength) * float(p.size3) / 10.0f + 0.5f)));
    jitter = int16_t(std::max(1, spacing - p.size3));
    shadeScale = 1.0f;
    EndPrepare();
}

void StretchTool::PrepareStroke()
{
    startX = prms.x;
    startY = prms.y;
    startXF = float(prms.x);
    startYF = float(prms.y);
    BeginStrokeRecord();
    EndPrepare();
}

void StylusTool::PrepareStroke()
{
    TToolPrms& p = prms;
    BeginStrokeRecord();
    InitPathBuffers();
    brushSize = std::max<int32_t>(p.size, 2);
    AtLeast<int16_t>(p.size2, 2);
    brushSizeF = float(brushSize);
    secondSizeF = float(p.size2);
    PaintDelay() = secondSizeF * (p.variant <= 3 ? 1.1f : 3.3f);
    EndPrepare();
}

void TwistTool::PrepareStroke()
{
    TToolPrms& p = prms;
    centreX = p.x;
    centreY = p.y;
    centreXF = float(p.x);
    centreYF = float(p.y);
    AtLeast<int16_t>(p.size, 2);
    BeginStrokeRecord();
    size = float(p.size);
    EndPrepare();
}

void WhiskTool::PrepareStroke()
{
    TToolPrms& p = prms;
    pointAX = pointBX = anchorX = p.x;
    pointAY = pointBY = anchorY = p.y;
    AtLeast<int16_t>(p.size3, 12);
    AtLeast<int16_t>(p.size, 12);
    p.size3 = int16_t(MakeEven(p.size3));
    p.size = int16_t(MakeEven(p.size));
    AtLeast<int16_t>(p.strength, 4);
    brushSize = p.size;
    brushSizeF = float(p.size);
    BeginStrokeRecord();
    count = p.strength;
    countF = float(p.strength);
    stampSpacing = countF;  // steps shorter than the minimum step are only recorded
    carryX = 0.0f;
    CarryY() = 0.0f;
    counterA = counterB = 0;
    BuildWhiskStamp();
    EndPrepare();
}

