// The kernel Grow and Shrink share: the disc of radius `reach` around the stroke's start point is
// rendered from the snapshot through the scaling profile of the current point.
#include "kernels/parallel_warp.h"
#include "kernels/radial_maps.h"
#include "kernels/tool_warp_frame.h"
#include "tools/scale_warp_tool.h"

void TScaleWarpTool::RunScaleKernel(bool shrink)
{
    TWarpFrame frame;
    if (!WarpFrameOf(*this, frame))
        return;
    TGrowShrinkMap map;
    map.cx = centreXF;
    map.cy = centreYF;
    map.inner = innerRadius;
    map.outer = outerRadius;
    map.core = TGrowShrinkMap::CoreRadius(innerRadius, centreX, centreY, curPt.x, curPt.y);
    map.variant = variant;
    map.shrink = shrink;
    const TFootprint fp = ClipFootprint({centreX - reach, centreX + reach, centreY - reach, centreY + reach},
                                        frame.clipLeft, frame.clipEnd, frame.clipTop, frame.clipEndY);
    NoteRenderArea(fp.left, fp.end, fp.top, fp.endY);
    RunWarpRows(frame, fp, quality != 0, map);
    renderedQuality = quality;
}
