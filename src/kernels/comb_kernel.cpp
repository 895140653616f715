// Comb: drags the picture along the stroke with a row of teeth, drawing it into grooves.
#include <algorithm>

#include "kernels/falloff_path.h"
#include "kernels/path_sampling.h"
#include "tools/comb_tool.h"

namespace {

constexpr int32_t kEntriesPerPixel = 10;
constexpr float kMinToothSpacing = 1.0f;

bool Sideways(int16_t variant) { return variant == 4 || variant == 5; }

}  // namespace

float CombTool::ToothSpacing() const { return std::max(kMinToothSpacing, toothSpacing); }

bool CombTool::BuildFalloff()
{
    float radius = brushSizeF;
    if (Sideways(prms.variant))
        radius = std::max(radius, ToothSpacing() * 0.5f);
    falloffLength = std::max(1, TruncOr(radius + 0.5f, 0) * kEntriesPerPixel + 1);
    if (!AllocFalloffTable(*this, falloffLength)) {
        falloffLength = 0;
        return false;
    }
    FillFalloffTable(falloff, falloffLength, radius, prms.variant, secondSizeF, true);
    return true;
}

void CombTool::ApplyWarp()
{
    if (sizeScale < 0.0f)
        sizeScale = 1.0f;
    TFalloffPath pen;
    pen.radius = halfWidth;
    pen.margin = footprintMargin;
    // A stored stroke may carry a spacing of 0; the teeth then stand a pixel apart.
    pen.toothSpacing = ToothSpacing();
    pen.evenTeeth = evenTeeth != 0;
    pen.footTolerance = 0.02f;
    pen.foldAboveTwoPi = true;
    pen.tableLength = falloffLength;
    DrawFalloffPath(*this, pen);
}
