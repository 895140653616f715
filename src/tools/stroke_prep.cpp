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

// Prepares the Bloom, Clone, Erupt and Spray strokes from their parameter blocks. Each method
// raises values that are too small, fixes the brush size, calls BeginStrokeRecord, derives the
// step values and closes with EndPrepare. The start must already be in prms, since anchors and
// heads are copied from it. Sizes adjusted in members rather than in prms leave the parameter
// block as it was.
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
    // The brush has to stay narrower than the petal is long: size 40 with size3 30 gives a brush
    // of 28, while p.size remains 40.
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
    // Strength counts in tenths of half the petal: length 30 and strength 5 give 15 * 0.5 = 7.5.
    stepC = float(petalLength / 2) * float(p.strength) / 10.0f;
    // One and a half degrees per unit of strength, in radians; strength 10 gives 15 degrees.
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
    // This variant widens the square to its diagonal, rounded to nearest: 100 becomes 141 before
    // it is made even.
    if (p.variant == 1)
        brushSize = int32_t(std::sqrt(double(2 * brushSize * brushSize)) + 0.5);
    brushSize = MakeEven(brushSize);
    brushSizeF = float(brushSize);
    frameIndex = 0;
    frameDirection = 1;
    BeginStrokeRecord();
    CarryY() = 0.0f;
    // Half the size is an integer division, so size 61 and strength 3 give 30 * 0.3 = 9. The fixed
    // spacing needs both option and flagA.
    stepC = (p.option != 0 && p.flagA != 0) ? 11.0f : float(p.size / 2) * float(p.strength) / 10.0f;
    stampSpacing = stepC;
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
    // A diameter of 20 and the lowest strength, 4, give 8.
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
    // Rounded to nearest and at least 1: strength 15 and size3 20 give 30.
    spacing = int16_t(std::max(1, int(float(p.strength) * float(p.size3) / 10.0f + 0.5f)));
    // What the spacing exceeds size3 by, here 30 - 20 = 10. Up to strength 10 nothing is left over
    // and the minimum of 1 applies.
    jitter = int16_t(std::max(1, spacing - p.size3));
    shadeScale = 1.0f;
    EndPrepare();
}

