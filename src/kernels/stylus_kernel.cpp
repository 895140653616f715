// Stylus: drags the picture along the stroke like a point drawn through wet paint.
#include <algorithm>

#include "kernels/falloff_path.h"
#include "tools/stylus_tool.h"

namespace {

constexpr int32_t kEntriesPerPixel = 10;

}  // namespace

bool StylusTool::BuildFalloff()
{
    falloffLength = std::max(1, brushSize * kEntriesPerPixel + 1);
    if (!AllocFalloffTable(*this, falloffLength))
        return false;
    FillFalloffTable(falloff, falloffLength, brushSizeF, prms.variant, secondSizeF, false);
    return true;
}

void StylusTool::ApplyWarp()
{
    TFalloffPath pen;
    pen.radius = brushSizeF;
    pen.margin = brushSize;
    pen.tableLength = falloffLength;
    DrawFalloffPath(*this, pen);
}
