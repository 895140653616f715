// Stretch: drags the picture from the stroke's start point S to the current point, as a box
// stretch (variant 0) or as a radial drag that fades out around the current point.
#include <algorithm>
#include <cmath>

#include "engine/canvas.h"
#include "kernels/parallel_warp.h"
#include "kernels/radial_maps.h"
#include "kernels/tool_warp_frame.h"
#include "tools/stretch_tool.h"

namespace {

// Keeps the length, and the reach derived from it, from being zero when the current point is still
// the start point.
constexpr float kMinLength = 0.01f;
// Bounds coordinates before they become int32: a cast of a float out of range is undefined.
constexpr float kFootprintLimit = 1.0e8f;

// Rounds half away from zero.
int32_t RoundAway(float v)
{
    v = std::clamp(v, -kFootprintLimit, kFootprintLimit);
    return v < 0.0f ? int32_t(v - 0.5f) : int32_t(v + 0.5f);
}

}  // namespace

void StretchTool::ApplyWarp()
{
    if (!record || !canvas || !canvas->work || !canvas->snapshot)
        return;
    if (!SnapshotFitsFrame())
        return;  // a snapshot of an earlier frame size must not replace the frame
    // The restore comes before the frame is taken and drawn, so each run starts from the
    // unstretched picture and drags do not add up.
    RestoreWorkForRender();
    TWarpFrame frame;
    if (!WarpFrameOf(*this, frame))
        return;

    const float x = float(curPt.x), y = float(curPt.y);
    const float length = std::max(kMinLength, Distance(startXF, startYF, curPt.x, curPt.y));
    const int16_t variant = prms.variant;
    const float z = variant != 0 ? brushSizeF / 8.0f : brushSizeF / 10.0f;
    // The reach grows with both brush and drag: brush 40 and length 20 give z 4 and reach 100 for
    // variant 0, z 5 and reach 120 for the others.
    const float reach = std::min((z + 1.0f) * length, kFootprintLimit);

    TFootprint fp{RoundAway(x - reach), int32_t(std::min(x + reach + 0.5f, kFootprintLimit)), RoundAway(y - reach),
                  int32_t(std::min(y + reach + 0.5f, kFootprintLimit))};
    fp = ClipFootprint(fp, frame.clipLeft, frame.clipEnd, frame.clipTop, frame.clipEndY);
    NoteRenderArea(fp.left, fp.end, fp.top, fp.endY);

    if (variant == 0) {
        TStretchBoxMap map;
        map.startX = startXF;
        map.startY = startYF;
        map.x = x;
        map.y = y;
        // With mirror wrap the box keeps its full reach past the clip rectangle; without it the
        // box ends at the clipped footprint, separately for each axis.
        map.left = frame.wrapX ? x - reach : float(fp.left);
        map.right = frame.wrapX ? x + reach : float(fp.end);
        map.top = frame.wrapY ? y - reach : float(fp.top);
        map.bottom = frame.wrapY ? y + reach : float(fp.endY);
        RunWarpRows(frame, fp, quality != 0, map);
    } else {
        TStretchDragMap map;
        map.x = x;
        map.y = y;
        map.reach = reach;
        map.length = length;
        // Direction from the current point back to the start; the y difference is reversed because
        // rows grow downwards.
        const float angle = PolarAngle(startXF - x, y - startYF);
        map.cosA = float(std::cos(double(angle)));
        map.sinA = float(std::sin(double(angle)));
        map.quadratic = variant == 2;
        map.wrapX = frame.wrapX;
        map.wrapY = frame.wrapY;
        map.clipLeft = float(frame.clipLeft);
        map.clipRight = float(frame.clipEnd);
        map.clipTop = float(frame.clipTop);
        map.clipBottom = float(frame.clipEndY);
        RunWarpRows(frame, fp, quality != 0, map);
    }
    // Set only after drawing, so an early return keeps the quality of the last finished run.
    renderedQuality = quality;
}
