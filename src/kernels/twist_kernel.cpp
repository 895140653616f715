// Twist: turns the picture about the stroke's start point; the turn peaks at the tool's size and
// grows by 2 degrees per pixel that the current point lies from the start.
#include "engine/canvas.h"
#include "kernels/parallel_warp.h"
#include "kernels/radial_maps.h"
#include "kernels/tool_warp_frame.h"
#include "tools/twist_tool.h"

void TwistTool::ApplyWarp()
{
    if (brushBuilt == 0 || !canvas || !canvas->work || !canvas->snapshot)
        return;
    if (!SnapshotFitsFrame())
        return;  // a snapshot of an earlier frame size must not replace the frame
    RestoreWorkForRender();
    TWarpFrame frame;
    if (!WarpFrameOf(*this, frame))
        return;

    TTwistMap map;
    map.cx = centreXF;
    map.cy = centreYF;
    map.size = size;
    map.variant = variant;
    map.peakTurn = TTwistMap::PeakTurn(centreX, centreY, curPt.x, curPt.y);
    const int32_t half = int32_t(2.0f * size + 0.5f);
    const TFootprint fp = ClipFootprint({centreX - half, centreX + half, centreY - half, centreY + half},
                                        frame.clipLeft, frame.clipEnd, frame.clipTop, frame.clipEndY);
    NoteRenderArea(fp.left, fp.end, fp.top, fp.endY);
    RunWarpRows(frame, fp, quality != 0, map);
    renderedQuality = quality;
}
