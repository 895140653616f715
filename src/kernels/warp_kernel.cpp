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


// Quality: up to nine samples a pixel with the adaptive stop. Warp's samples are all plain source
// samples, so a pixel takes its first five, and the last four only where those disagree.
constexpr int kFirstSamples = 5;
constexpr int kLastSamples = 4;
// A block of quality pixels: four groups of four neighbours, one pixel a lane, so that its first
// five samples make twenty groups of four lanes, mapped in one batch of the widest noise lanes.
constexpr int kQualityQuads = 4;
constexpr int32_t kQualityPixels = 4 * kQualityQuads;
constexpr int kFirstGroups = kFirstSamples * kQualityQuads;
// Pixels whose first five samples disagree wait for their last four until this many are
// gathered, so that those too are mapped in one batch.
constexpr int kPendingPixels = 4;
static_assert(kPendingPixels == 4 && kLastSamples == 4, "the last samples of the waiting pixels turn as four by four");

// The sample positions of a pixel of quality, taken out of the frame's tables once a run.
struct TQualitySubs {
    float x[kFirstSamples + kLastSamples];
    float y[kFirstSamples + kLastSamples];
};

// Mapped positions of groups of four samples in lanes; where some lie in the fade band, the fade
// of every sample (sample k of group h at 4 h + k).
template <int Groups>
struct TMappedGroups {
    dib_sampler::TFloat4 x[Groups], y[Groups];
    bool banded = false;
    bool fading[4 * Groups];
    float fade[4 * Groups];
};

// Maps groups of four samples: in lanes when none lies in the fade band, otherwise sample by sample
// with their noise in one batch, each keeping its fade.
template <int Groups>
void MapGroups(const TWarpNoiseMap& map, const dib_sampler::TFloat4 (&sx)[Groups], const dib_sampler::TFloat4 (&sy)[Groups],
               TMappedGroups<Groups>& out)
{
    if (map.MapFours<Groups>(sx, sy, out.x, out.y))
        return;
    constexpr int kSamples = 4 * Groups;
    float bx[kSamples], by[kSamples];
    for (int k = 0; k < kSamples; ++k) {
        bx[k] = sx[k / 4][k % 4];
        by[k] = sy[k / 4][k % 4];
    }
    TSample s[kSamples];
    map.MapBatch<kSamples>(bx, by, s);
    out.banded = true;
    for (int k = 0; k < kSamples; ++k) {
        out.x[k / 4][k % 4] = s[k].sx;
        out.y[k / 4][k % 4] = s[k].sy;
        out.fading[k] = s[k].fading;
        out.fade[k] = s[k].fade;
    }
}

// The colours at the mapped positions, one vector per channel a group, sixteen samples read at once.
template <int Groups>
void ReadGroups(const TSourceReader& read, const TMappedGroups<Groups>& m, dib_sampler::TInt4 (&b)[Groups],
                dib_sampler::TInt4 (&g)[Groups], dib_sampler::TInt4 (&r)[Groups])
{
    constexpr int kGroupsAtOnce = 4;
    static_assert(Groups % kGroupsAtOnce == 0, "groups are read four at a time");
    using dib_sampler::TInt4;
    for (int k = 0; k < Groups; k += kGroupsAtOnce) {
        TInt4 fourB[kGroupsAtOnce], fourG[kGroupsAtOnce], fourR[kGroupsAtOnce];
        read.SixteenChannels({m.x[k], m.x[k + 1], m.x[k + 2], m.x[k + 3]}, {m.y[k], m.y[k + 1], m.y[k + 2], m.y[k + 3]},
                             fourB, fourG, fourR);
        for (int h = 0; h < kGroupsAtOnce; ++h) {
            b[k + h] = fourB[h];
            g[k + h] = fourG[h];
            r[k + h] = fourR[h];
        }
    }
}

// Writes lane p of four pixels' averages to px, blended with its own colour by the fade of the
// pixel's last sample where the samples reached the fade band.
template <int Groups>
inline void WriteAverage(uint8_t* px, const dib_sampler::TInt4 (&avg)[3], int p, const TMappedGroups<Groups>& m,
                         int last)
{
    if (m.banded)
        WriteOneSample(px, avg[0][p], avg[1][p], avg[2][p], m.fading[last], m.fade[last]);
    else
        WriteOneSample(px, avg[0][p], avg[1][p], avg[2][p], false, 1.0f);
}


// One row of quality pixels: blocks of pixels take their first five samples; those that disagree
// wait, kPendingPixels at a time, for their last four.
class TQualityRow {
public:
    TQualityRow(const TWarpFrame& f, const TSourceReader& read, const TWarpNoiseMap& map, const TQualitySubs& subs,
                int32_t y)
        : f_(f), read_(read), map_(map), subs_(subs), row_(WarpTargetRow(f, y)), py_(float(y))
    {
    }

    // Pixels [x, min(x + kQualityPixels, end)); the block's pixels beyond `end` are mapped and read,
    // not written.
    void Block(int32_t x, int32_t end)
    {
        using dib_sampler::TFloat4;
        using dib_sampler::TInt4;
        TFloat4 sx[kFirstGroups], sy[kFirstGroups];
        for (int k = 0; k < kFirstSamples; ++k)
            for (int q = 0; q < kQualityQuads; ++q) {
                const int32_t x0 = x + 4 * q;
                sx[k * kQualityQuads + q] = TFloat4{float(x0), float(x0 + 1), float(x0 + 2), float(x0 + 3)} + subs_.x[k];
                sy[k * kQualityQuads + q] = TFloat4{0.0f, 0.0f, 0.0f, 0.0f} + (py_ + subs_.y[k]);
            }
        TMappedGroups<kFirstGroups> m;
        MapGroups(map_, sx, sy, m);
        TInt4 b[kFirstGroups], g[kFirstGroups], r[kFirstGroups];
        ReadGroups(read_, m, b, g, r);
        const float recip = f_.recip[kFirstSamples];
        constexpr int kLastGroup = (kFirstSamples - 1) * kQualityQuads;
        for (int q = 0; q < kQualityQuads; ++q) {
            TInt4 sumB = b[q], sumG = g[q], sumR = r[q];
            for (int k = 1; k < kFirstSamples; ++k) {
                sumB += b[k * kQualityQuads + q];
                sumG += g[k * kQualityQuads + q];
                sumR += r[k * kQualityQuads + q];
            }
            const TInt4 apart = FiveApartLanes(b + q, g + q, r + q, kQualityQuads, f_.threshold);
            const TInt4 avg[3] = {AverageLanes(sumB, recip), AverageLanes(sumG, recip), AverageLanes(sumR, recip)};
            uint8_t* px = row_ + int64_t(x + 4 * q) * 3;
            for (int p = 0; p < 4; ++p, px += 3) {
                const int32_t column = x + 4 * q + p;
                if (column >= end)
                    return;
                if (apart[p] != 0)
                    Wait(column, sumB[p], sumG[p], sumR[p]);
                else
                    WriteAverage(px, avg, p, m, (kLastGroup + q) * 4 + p);
            }
        }
    }

    // Finishes the pixels still waiting.
    void Finish()
    {
        if (pending_ > 0)
            LastFour();
    }

private:
    struct TWaiting {
        int32_t x, b, g, r;
    };

    void Wait(int32_t x, int32_t b, int32_t g, int32_t r)
    {
        waiting_[pending_++] = {x, b, g, r};
        if (pending_ == kPendingPixels)
            LastFour();
    }

    // Samples 5..8 of the waiting pixels, a group each (a pixel missing from the batch repeats the
    // first); every waiting pixel then has nine.
    void LastFour()
    {
        using dib_sampler::TFloat4;
        using dib_sampler::TInt4;
        const TFloat4 lastX = {subs_.x[5], subs_.x[6], subs_.x[7], subs_.x[8]};
        const TFloat4 lastY = TFloat4{subs_.y[5], subs_.y[6], subs_.y[7], subs_.y[8]} + py_;
        TFloat4 sx[kPendingPixels], sy[kPendingPixels];
        for (int p = 0; p < kPendingPixels; ++p) {
            sx[p] = lastX + float(waiting_[p < pending_ ? p : 0].x);
            sy[p] = lastY;
        }
        TMappedGroups<kPendingPixels> m;
        MapGroups(map_, sx, sy, m);
        TInt4 b[kPendingPixels], g[kPendingPixels], r[kPendingPixels];
        ReadGroups(read_, m, b, g, r);
        // Sample k of every waiting pixel in lane p, added to the sums of their first five.
        TInt4 byPixel[3][kLastSamples];
        TransposeFour(b, byPixel[0]);
        TransposeFour(g, byPixel[1]);
        TransposeFour(r, byPixel[2]);
        const float recip = f_.recip[kFirstSamples + kLastSamples];
        TInt4 avg[3];
        for (int c = 0; c < 3; ++c) {
            TInt4 total = byPixel[c][0] + byPixel[c][1] + byPixel[c][2] + byPixel[c][3];
            for (int p = 0; p < kPendingPixels; ++p)
                total[p] += c == 0 ? waiting_[p].b : c == 1 ? waiting_[p].g : waiting_[p].r;
            avg[c] = AverageLanes(total, recip);
        }
        for (int p = 0; p < pending_; ++p)
            WriteAverage(row_ + int64_t(waiting_[p].x) * 3, avg, p, m, p * 4 + kLastSamples - 1);
        pending_ = 0;
    }

    const TWarpFrame& f_;
    const TSourceReader& read_;
    const TWarpNoiseMap& map_;
    const TQualitySubs& subs_;
    uint8_t* row_;
    float py_;
    TWaiting waiting_[kPendingPixels] = {};
    int pending_ = 0;
};

}  // namespace

void RunWarpNoiseRows(const TWarpFrame& f, TFootprint fp, bool quality, const TWarpNoiseMap& map)
{
    if (!f.target || !f.source || !f.subX || !f.subY || !f.recip)
        return;
    fp = ClipFootprint(fp, 0, WarpTargetWidth(f), 0, WarpTargetHeight(f));
    if (!quality) {
        platform::ParallelRows(fp.top, fp.endY, [&](int32_t y0, int32_t y1) {
            const TSourceReader read(f);
            for (int32_t y = y0; y < y1; ++y)
                WarpNoiseRow(f, read, map, fp.left, fp.end, y);
        });
        return;
    }
    TQualitySubs subs;
    std::copy_n(f.subX, kFirstSamples + kLastSamples, subs.x);
    std::copy_n(f.subY, kFirstSamples + kLastSamples, subs.y);
    platform::ParallelRows(fp.top, fp.endY, [&](int32_t y0, int32_t y1) {
        const TSourceReader read(f);
        for (int32_t y = y0; y < y1; ++y) {
            TQualityRow row(f, read, map, subs, y);
            for (int32_t x = fp.left; x < fp.end; x += kQualityPixels)
                row.Block(x, fp.end);
            row.Finish();
        }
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
