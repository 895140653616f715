// Warp: displaces the pixels of a square around the centre, or of the whole picture, by a
// simplex noise field; the square's border fades into the unchanged picture.
#include <algorithm>
#include <cmath>

#include "engine/canvas.h"
#include "kernels/parallel_warp.h"
#include "kernels/radial_maps.h"
#include "kernels/tool_warp_frame.h"
#include "tools/warp_tool.h"

namespace {

constexpr int32_t kValueModePermShift = 111;

}  // namespace

void WarpTool::ApplyWarp()
{
    if (!record || brushBuilt == 0 || !canvas || !canvas->work || !canvas->snapshot)
        return;
    if (!SnapshotFitsFrame())
        return;  // a snapshot of an earlier frame size must not replace the frame
    RestoreWorkForRender();
    TWarpFrame frame;
    if (!WarpFrameOf(*this, frame))
        return;
    const TCanvasGeom& geom = *Geom();

    TFootprint fp;
    int32_t halfW, halfH, fadeRadius;
    float originX, originY;
    if (prms.As<TWarpPrms>().wholePicture != 0) {
        halfW = geom.tileWidth / 2;
        halfH = geom.tileHeight / 2;
        centreX = geom.tileLeft + halfW;
        centreY = geom.tileTop + halfH;
        centreXF = float(centreX);
        centreYF = float(centreY);
        fadeRadius = std::min(halfW, halfH);
        fp = {geom.tileLeft, std::min(geom.spaceWidth, geom.tileLeft + geom.tileWidth), geom.tileTop,
              std::min(geom.spaceHeight, geom.tileTop + geom.tileHeight)};
        originX = float(geom.tileLeft);
        originY = float(geom.tileTop);
    } else {
        const int32_t size = prms.size;
        fp = ClipFootprint({centreX - size, centreX + size, centreY - size, centreY + size}, frame.clipLeft,
                           frame.clipEnd, frame.clipTop, frame.clipEndY);
        originX = float(centreX - size);
        originY = float(centreY - size);
        halfW = halfH = fadeRadius = size;
    }
    halfW = std::max(halfW, 1);
    halfH = std::max(halfH, 1);

    TWarpNoiseMap map;
    const float s = float(std::max<int16_t>(1, scale));
    map.noise.permX = permOffset;
    if (turn != 0) {
        const float angle = float(turn) * kDegToRad;
        map.noise.turned = 1;
        map.noise.gradCos = float(std::cos(double(angle)));
        map.noise.gradSin = -float(std::sin(double(angle)));
    }
    float fx, fy;
    map.gradientMode = prms.variant == 0;
    if (map.gradientMode) {
        map.noise.derivatives = 1;
        map.noise.permY = permOffset;
        map.amplitude = secondSizeF * 6.0f / s;
        fx = s / float(halfW * 5);
        fy = s / float(halfH * 5);
    } else {
        map.noise.permY = (permOffset + kValueModePermShift) % 256;
        map.amplitude = secondSizeF * 16.0f / s;
        fx = s / float(halfW * 4);
        fy = s / float(halfH * 4);
    }
    map.scaleX = fx * (1.0f - squashX);
    map.scaleY = fy * (1.0f - squashY);
    map.centreX = centreX;
    map.centreY = centreY;
    map.originX = originX;
    map.originY = originY;
    map.halfW = float(halfW);
    map.halfH = float(halfH);
    map.offsetX = fieldOffsetX;
    map.offsetY = fieldOffsetY;
    map.fade = fade != 0 && fadeWidth > 0;
    map.fadeRadius = float(fadeRadius);
    map.fadeWidth = float(fadeWidth);
    map.fadeFactor = fadeWidth > 0 ? kHalfPi / float(fadeWidth) : 0.0f;

    map.Prepare();
    NoteRenderArea(fp.left, fp.end, fp.top, fp.endY);
    RunWarpRows(frame, fp, quality != 0, map);
    renderedQuality = quality;
}
