// Warp: displaces the pixels of a square around the centre, or of the whole picture, by a
// simplex noise field; the square's border fades into the unchanged picture.
#include <algorithm>
#include <cmath>

#include "kernels/warp_kernel.h"

#include "engine/canvas.h"
#include "kernels/parallel_warp.h"
#include "kernels/radial_maps.h"
#include "kernels/tool_warp_frame.h"
#include "tools/warp_tool.h"

namespace {

constexpr int32_t kValueModePermShift = 111;

// Pixels of a row mapped together (their noise in one batch of the widest lanes) and read eight
// at once: four groups of four lanes.
constexpr int kBlockGroups = 4;
constexpr int32_t kBlockPixels = 4 * kBlockGroups;

// Writes a pixel of one sample whose colour is (b, g, r) as the shared loop does: a plain source
// sample is the pixel; one of the fade band is blended with the pixel's own colour by its fade.
inline void WriteOneSample(uint8_t* px, int32_t b, int32_t g, int32_t r, bool fading, float fade)
{
    if (fading) {
        const float keep = 1.0f - fade;
        b = ClampByte(int32_t(float(px[0]) * keep + float(b) * fade));
        g = ClampByte(int32_t(float(px[1]) * keep + float(g) * fade));
        r = ClampByte(int32_t(float(px[2]) * keep + float(r) * fade));
    }
    px[0] = uint8_t(b);
    px[1] = uint8_t(g);
    px[2] = uint8_t(r);
}

// Pixels [left, end) of row y at one sample each, in blocks: a pixel of one sample is the
// source's colour at its mapped position, blended with its own colour in the fade band. A block
// with no sample in the band is mapped in lanes; any other is mapped sample by sample with its
// noise in one batch. A block's pixels beyond `end` are mapped and read, not written.
void WarpNoiseRow(const TWarpFrame& f, const TSourceReader& read, const TWarpNoiseMap& map, int32_t left,
                  int32_t end, int32_t y)
{
    using dib_sampler::TFloat4;
    using dib_sampler::TInt4;
    uint8_t* row = WarpTargetRow(f, y);
    const float subX = f.subX[0];
    const float sampleY = float(y) + f.subY[0];
    TFloat4 sy[kBlockGroups];
    for (TFloat4& lanes : sy)
        lanes = TFloat4{0.0f, 0.0f, 0.0f, 0.0f} + sampleY;
    for (int32_t x = left; x < end; x += kBlockPixels) {
        const int32_t count = std::min(kBlockPixels, end - x);
        TFloat4 sx[kBlockGroups];
        for (int h = 0; h < kBlockGroups; ++h) {
            const int32_t x0 = x + 4 * h;
            sx[h] = TFloat4{float(x0), float(x0 + 1), float(x0 + 2), float(x0 + 3)} + subX;
        }
        TFloat4 ox[kBlockGroups], oy[kBlockGroups];
        bool fading[kBlockPixels] = {};
        float fade[kBlockPixels] = {};
        if (!map.MapFours<kBlockGroups>(sx, sy, ox, oy)) {
            float bx[kBlockPixels], by[kBlockPixels];
            for (int k = 0; k < kBlockPixels; ++k) {
                bx[k] = sx[k / 4][k % 4];
                by[k] = sampleY;
            }
            TSample s[kBlockPixels];
            map.MapBatch<kBlockPixels>(bx, by, s);
            for (int k = 0; k < kBlockPixels; ++k) {
                ox[k / 4][k % 4] = s[k].sx;
                oy[k / 4][k % 4] = s[k].sy;
                fading[k] = s[k].fading;
                fade[k] = s[k].fade;
            }
        }
        uint8_t* px = row + int64_t(x) * 3;
        for (int h = 0; h < kBlockGroups; h += 2) {
            TInt4 b[2], g[2], r[2];
            read.EightChannels({ox[h], ox[h + 1]}, {oy[h], oy[h + 1]}, b, g, r);
            for (int k = 0; k < 8 && 4 * h + k < count; ++k, px += 3)
                WriteOneSample(px, b[k / 4][k % 4], g[k / 4][k % 4], r[k / 4][k % 4], fading[4 * h + k],
                               fade[4 * h + k]);
        }
    }
}

}  // namespace

void RunWarpNoiseRows(const TWarpFrame& f, TFootprint fp, bool quality, const TWarpNoiseMap& map)
{
    if (quality) {
        RunWarpRows(f, fp, true, map);
        return;
    }
    if (!f.target || !f.source || !f.subX || !f.subY || !f.recip)
        return;
    fp = ClipFootprint(fp, 0, WarpTargetWidth(f), 0, WarpTargetHeight(f));
    platform::ParallelRows(fp.top, fp.endY, [&](int32_t y0, int32_t y1) {
        const TSourceReader read(f);
        for (int32_t y = y0; y < y1; ++y)
            WarpNoiseRow(f, read, map, fp.left, fp.end, y);
    });
}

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
    RunWarpNoiseRows(frame, fp, quality != 0, map);
    renderedQuality = quality;
}
