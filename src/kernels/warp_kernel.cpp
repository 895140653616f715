// Warp: displaces the pixels of a square around the centre, or of the whole picture, by a
// simplex noise field; the square's border fades into the unchanged picture.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "kernels/warp_kernel.h"

#include "engine/canvas.h"
#include "kernels/parallel_warp.h"
#include "kernels/radial_maps.h"
#include "kernels/tool_warp_frame.h"
#include "kernels/warp_lanes.h"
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
        static_assert(kBlockGroups == 4, "a block is read sixteen samples at once");
        TInt4 b[kBlockGroups], g[kBlockGroups], r[kBlockGroups];
        read.SixteenChannels(ox, oy, b, g, r);
        uint8_t* px = row + int64_t(x) * 3;
        for (int k = 0; k < count; ++k, px += 3)
            WriteOneSample(px, b[k / 4][k % 4], g[k / 4][k % 4], r[k / 4][k % 4], fading[k], fade[k]);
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
// gathered, a pixel a lane, so that those too are mapped in one batch of the widest noise lanes.
constexpr int kPendingQuads = 4;
constexpr int kPendingPixels = 4 * kPendingQuads;
static_assert(kPendingQuads == kQualityQuads, "waiting pixels are written as a block's are");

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


// Whether the quality samples of a row are taken a pixel a lane: where the reader takes the wide
// lanes and the field gives slopes, and the map moves along them (and the averages are written as
// little-endian words).
bool TakesLanes(const TSourceReader& read, const TWarpNoiseMap& map)
{
    return std::endian::native == std::endian::little && read.ReadLanes() == TReadLanes::Wide &&
           map.field.Derivatives() && map.gradientMode && map.fieldSlopes;
}

static_assert(warp_lanes::kQualityPixels == kQualityPixels && warp_lanes::kQualityPixels == kPendingPixels,
              "the lanes take a block of quality pixels, or the waiting ones, at once");

// The averages of sums of samples (a pixel a lane), truncated as AverageLanes truncates them, as
// B, G, R, 0 bytes of a little-endian word a pixel.
void PackAverages(const int32_t (&sums)[3][kQualityPixels], float recip, uint32_t (&packed)[kQualityPixels])
{
    for (int p = 0; p < kQualityPixels; ++p)
        packed[p] = uint32_t(int32_t(float(sums[0][p]) * recip)) | uint32_t(int32_t(float(sums[1][p]) * recip)) << 8 |
                    uint32_t(int32_t(float(sums[2][p]) * recip)) << 16;
}

// One row of quality pixels: blocks of pixels take their first five samples; those that disagree
// wait, kPendingPixels at a time, for their last four.
class TQualityRow {
public:
    TQualityRow(const TWarpFrame& f, const TSourceReader& read, const TWarpNoiseMap& map, const TQualitySubs& subs,
                int32_t y)
        : f_(f), read_(read), map_(map), subs_(subs), row_(WarpTargetRow(f, y)), py_(float(y)),
          lanes_(TakesLanes(read, map)), rowLanes_{&map, &read, subs.x, subs.y, py_, f.threshold}
    {
        if (lanes_ && warp_lanes::PrepareHandQualityRow(rowLanes_, handStore_))
            hand_ = &handStore_;
    }

    // Pixels [x, min(x + kQualityPixels, end)); the block's pixels beyond `end` are mapped and read,
    // not written.
    void Block(int32_t x, int32_t end)
    {
        if (lanes_ && BlockInLanes(x, end))
            return;
        using dib_sampler::TInt4;
        TMappedGroups<kFirstGroups> first;
        MapBlockSamples<kFirstSamples>(x, 0, first);
        TInt4 b[kFirstGroups], g[kFirstGroups], r[kFirstGroups];
        ReadGroups(read_, first, b, g, r);
        TBlockSums sums;
        AddBlockSamples<kFirstSamples>(b, g, r, sums);
        const int32_t count = std::min(kQualityPixels, end - x);
        uint32_t apart = 0;
        for (int q = 0; q < kQualityQuads; ++q)
            apart |= LaneBits(FiveApartLanes(b + q, g + q, r + q, kQualityQuads, f_.threshold)) << (4 * q);
        apart &= (1u << count) - 1u;
        const float recip = f_.recip[kFirstSamples];
        TInt4 avg[3][kQualityQuads];
        for (int q = 0; q < kQualityQuads; ++q) {
            avg[0][q] = AverageLanes(sums.b[q], recip);
            avg[1][q] = AverageLanes(sums.g[q], recip);
            avg[2][q] = AverageLanes(sums.r[q], recip);
        }
        if (apart == 0 && !first.banded) {
            WriteRun(x, count, avg);
            return;
        }
        if (!map_.fade) {
            // A waiting pixel's average of five is written too: its nine overwrite it later, and
            // where nothing fades no sample reads a pixel's own colour before.
            WriteRun(x, count, avg);
            for (uint32_t waiting = apart; waiting != 0; waiting &= waiting - 1u) {
                const int p = std::countr_zero(waiting), q = p / 4, lane = p % 4;
                Wait(x + p, sums.b[q][lane], sums.g[q][lane], sums.r[q][lane]);
            }
            return;
        }
        constexpr int kLastGroup = (kFirstSamples - 1) * kQualityQuads;
        for (int p = 0; p < count; ++p) {
            const int q = p / 4, lane = p % 4;
            if ((apart >> p) & 1u)
                Wait(x + p, sums.b[q][lane], sums.g[q][lane], sums.r[q][lane]);
            else
                WritePixel(x + p, avg, p, first, (kLastGroup + q) * 4 + lane);
        }
    }

    // Finishes the pixels still waiting.
    void Finish()
    {
        if (pending_ > 0)
            LastFour();
    }

private:
    // The sums of the block's channels over some of their samples, a pixel a lane.
    struct TBlockSums {
        dib_sampler::TInt4 b[kQualityQuads] = {}, g[kQualityQuads] = {}, r[kQualityQuads] = {};
    };

    // Samples [from, from + Samples) of the block's pixels, sample k of quad q in group
    // (k - from) * kQualityQuads + q: a group's lanes are four neighbouring pixels.
    template <int Samples>
    void MapBlockSamples(int32_t x, int from, TMappedGroups<Samples * kQualityQuads>& m) const
    {
        using dib_sampler::TFloat4;
        constexpr int kGroups = Samples * kQualityQuads;
        TFloat4 sx[kGroups], sy[kGroups];
        for (int k = 0; k < Samples; ++k)
            for (int q = 0; q < kQualityQuads; ++q) {
                const int32_t x0 = x + 4 * q;
                sx[k * kQualityQuads + q] =
                    TFloat4{float(x0), float(x0 + 1), float(x0 + 2), float(x0 + 3)} + subs_.x[from + k];
                sy[k * kQualityQuads + q] = TFloat4{0.0f, 0.0f, 0.0f, 0.0f} + (py_ + subs_.y[from + k]);
            }
        MapGroups(map_, sx, sy, m);
    }

    template <int Samples>
    static void AddBlockSamples(const dib_sampler::TInt4 (&b)[Samples * kQualityQuads],
                                const dib_sampler::TInt4 (&g)[Samples * kQualityQuads],
                                const dib_sampler::TInt4 (&r)[Samples * kQualityQuads], TBlockSums& sums)
    {
        for (int k = 0; k < Samples; ++k)
            for (int q = 0; q < kQualityQuads; ++q) {
                sums.b[q] += b[k * kQualityQuads + q];
                sums.g[q] += g[k * kQualityQuads + q];
                sums.r[q] += r[k * kQualityQuads + q];
            }
    }

    // Bit p for lane p that is set.
    static uint32_t LaneBits(const dib_sampler::TInt4& lanes)
    {
        return uint32_t(lanes[0] != 0) | uint32_t(lanes[1] != 0) << 1 | uint32_t(lanes[2] != 0) << 2 |
               uint32_t(lanes[3] != 0) << 3;
    }

    // Writes pixel p of the block at column x from its lane of avg, blended as WriteAverage does.
    template <int Groups>
    void WritePixel(int32_t x, const dib_sampler::TInt4 (&avg)[3][kQualityQuads], int p,
                    const TMappedGroups<Groups>& m, int last) const
    {
        const int q = p / 4, lane = p % 4;
        const dib_sampler::TInt4 own[3] = {avg[0][q], avg[1][q], avg[2][q]};
        WriteAverage(row_ + int64_t(x) * 3, own, lane, m, last);
    }

    // Writes `count` pixels of averages none of which fade, from column x on: each pixel as four
    // bytes whose last one the next pixel overwrites, so that no pixel takes three byte stores.
    void WriteRun(int32_t x, int32_t count, const dib_sampler::TInt4 (&avg)[3][kQualityQuads]) const
    {
        if constexpr (std::endian::native == std::endian::little) {
            uint32_t packed[kQualityPixels];
            for (int q = 0; q < kQualityQuads; ++q) {
                const dib_sampler::TInt4 bgr = avg[0][q] | avg[1][q] << 8 | avg[2][q] << 16;
                std::memcpy(packed + 4 * q, &bgr, sizeof bgr);
            }
            WritePackedRun(x, count, packed);
        } else {
            uint8_t* px = row_ + int64_t(x) * 3;
            for (int p = 0; p < count; ++p, px += 3)
                WriteOneSample(px, avg[0][p / 4][p % 4], avg[1][p / 4][p % 4], avg[2][p / 4][p % 4], false, 1.0f);
        }
    }

    // WriteRun of averages packed as B, G, R, 0 bytes of a little-endian word a pixel.
    void WritePackedRun(int32_t x, int32_t count, const uint32_t* packed) const
    {
        uint8_t* px = row_ + int64_t(x) * 3;
        for (int p = 0; p + 1 < count; ++p)
            std::memcpy(px + 3 * p, packed + p, 4);
        std::memcpy(px + 3 * (count - 1), packed + count - 1, 3);
    }

    // A pixel's average packed as WritePackedRun takes it, written alone.
    void WritePackedPixel(int32_t x, uint32_t bgr) const
    {
        uint8_t* px = row_ + int64_t(x) * 3;
        px[0] = uint8_t(bgr);
        px[1] = uint8_t(bgr >> 8);
        px[2] = uint8_t(bgr >> 16);
    }

    void Wait(int32_t x, int32_t b, int32_t g, int32_t r)
    {
        waitX_[pending_] = x;
        waitB_[pending_] = b;
        waitG_[pending_] = g;
        waitR_[pending_] = r;
        if (++pending_ == kPendingPixels)
            LastFour();
    }

    // Samples 5..8 of the waiting pixels, sample k of waiting pixels 4 q .. 4 q + 3 in group
    // k * kPendingQuads + q (a place no pixel waits in repeats the first); every waiting pixel then
    // has nine.
    void LastFour()
    {
        if (lanes_ && LastFourInLanes()) {
            pending_ = 0;
            return;
        }
        using dib_sampler::TFloat4;
        using dib_sampler::TInt4;
        constexpr int kGroups = kLastSamples * kPendingQuads;
        for (int p = pending_; p < kPendingPixels; ++p)
            waitX_[p] = waitX_[0];
        TFloat4 columns[kPendingQuads];
        for (int q = 0; q < kPendingQuads; ++q)
            columns[q] = TFloat4{float(waitX_[4 * q]), float(waitX_[4 * q + 1]), float(waitX_[4 * q + 2]),
                                 float(waitX_[4 * q + 3])};
        TFloat4 sx[kGroups], sy[kGroups];
        for (int k = 0; k < kLastSamples; ++k)
            for (int q = 0; q < kPendingQuads; ++q) {
                sx[k * kPendingQuads + q] = columns[q] + subs_.x[kFirstSamples + k];
                sy[k * kPendingQuads + q] = TFloat4{0.0f, 0.0f, 0.0f, 0.0f} + (py_ + subs_.y[kFirstSamples + k]);
            }
        TMappedGroups<kGroups> m;
        MapGroups(map_, sx, sy, m);
        TInt4 b[kGroups], g[kGroups], r[kGroups];
        ReadGroups(read_, m, b, g, r);
        const float recip = f_.recip[kFirstSamples + kLastSamples];
        TInt4 avg[3][kPendingQuads];
        for (int q = 0; q < kPendingQuads; ++q) {
            TInt4 total[3];
            std::memcpy(&total[0], waitB_ + 4 * q, sizeof total[0]);
            std::memcpy(&total[1], waitG_ + 4 * q, sizeof total[1]);
            std::memcpy(&total[2], waitR_ + 4 * q, sizeof total[2]);
            for (int k = 0; k < kLastSamples; ++k) {
                total[0] += b[k * kPendingQuads + q];
                total[1] += g[k * kPendingQuads + q];
                total[2] += r[k * kPendingQuads + q];
            }
            for (int c = 0; c < 3; ++c)
                avg[c][q] = AverageLanes(total[c], recip);
        }
        constexpr int kNinthGroup = (kLastSamples - 1) * kPendingQuads;
        for (int p = 0; p < pending_; ++p)
            WritePixel(waitX_[p], avg, p, m, (kNinthGroup + p / 4) * 4 + p % 4);
        pending_ = 0;
    }

    // Block a pixel a lane, each sample mapped and read in lanes: false, with nothing written,
    // where a sample lies in the fade band (the block then takes the groups of four, which fade
    // sample by sample).
    bool BlockInLanes(int32_t x, int32_t end)
    {
        int32_t columns[kQualityPixels];
        for (int p = 0; p < kQualityPixels; ++p)
            columns[p] = x + p;
        int32_t sums[3][kQualityPixels] = {};
        uint32_t apart = 0;
        if (!warp_lanes::AddQualitySamples(rowLanes_, hand_, columns, 0, kFirstSamples, sums, &apart))
            return false;
        const int32_t count = std::min(kQualityPixels, end - x);
        apart &= (1u << count) - 1u;
        uint32_t averages[kQualityPixels];
        PackAverages(sums, f_.recip[kFirstSamples], averages);
        if (apart == 0 || !map_.fade) {
            // A waiting pixel's average of five is written too: its nine overwrite it later, and
            // where nothing fades no sample reads a pixel's own colour before.
            WritePackedRun(x, count, averages);
            if (apart == 0)
                return true;
        }
        if (!map_.fade) {
            for (uint32_t waiting = apart; waiting != 0; waiting &= waiting - 1u) {
                const int p = std::countr_zero(waiting);
                Wait(x + p, sums[0][p], sums[1][p], sums[2][p]);
            }
            return true;
        }
        for (int p = 0; p < count; ++p) {
            if ((apart >> p) & 1u)
                Wait(x + p, sums[0][p], sums[1][p], sums[2][p]);
            else
                WritePackedPixel(x + p, averages[p]);
        }
        return true;
    }

    // LastFour a waiting pixel a lane: false, with nothing written, where a sample lies in the fade
    // band.
    bool LastFourInLanes()
    {
        for (int p = pending_; p < kPendingPixels; ++p)
            waitX_[p] = waitX_[0];
        int32_t totals[3][kPendingPixels];
        std::memcpy(totals[0], waitB_, sizeof totals[0]);
        std::memcpy(totals[1], waitG_, sizeof totals[1]);
        std::memcpy(totals[2], waitR_, sizeof totals[2]);
        if (!warp_lanes::AddQualitySamples(rowLanes_, hand_, waitX_, kFirstSamples, kLastSamples, totals, nullptr))
            return false;
        uint32_t averages[kPendingPixels];
        PackAverages(totals, f_.recip[kFirstSamples + kLastSamples], averages);
        for (int p = 0; p < pending_; ++p)
            WritePackedPixel(waitX_[p], averages[p]);
        return true;
    }

    const TWarpFrame& f_;
    const TSourceReader& read_;
    const TWarpNoiseMap& map_;
    const TQualitySubs& subs_;
    uint8_t* row_;
    float py_;
    bool lanes_;
    warp_lanes::TQualityRowLanes rowLanes_;
    // The row on the vector layer's hand-written lanes, where they take it.
    warp_lanes::THandQualityRow handStore_;
    const warp_lanes::THandQualityRow* hand_ = nullptr;
    // The waiting pixels' columns and the sums of their first five samples.
    int32_t waitX_[kPendingPixels] = {};
    int32_t waitB_[kPendingPixels] = {}, waitG_[kPendingPixels] = {}, waitR_[kPendingPixels] = {};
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
    // Quality rows cost more where their pixels disagree and near the picture's top and bottom
    // (mirrored reads), so equal bands end unevenly and the last ones left cores idle: the bands
    // shrink towards the end instead.
    platform::ParallelRowsTapered(fp.top, fp.endY, [&](int32_t y0, int32_t y1) {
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
