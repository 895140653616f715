/*
 * Reduces a picture to one level per pixel and uses the levels to choose which pixels of another
 * picture are copied. FromDib fills the plane and its mean; FromBytes rescales a plane by painting
 * it as grey pixels and handing them to FromDib. MaskedCopy works from a cached gate, rebuilt when
 * it is empty or when threshold or contrast has changed, so whatever rewrites the levels must drop
 * it.
 */
#include "engine/img_mask.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "engine/dib.h"
#include "platform/gdi.h"
#include "platform/parallel_rows.h"

namespace {

constexpr uint8_t kFullContrast = 100;
constexpr uint8_t kGateOpen = 255;
// The plane stays addressable with 32-bit offsets, like the pictures.
constexpr int64_t kMaxLevelBytes = INT32_MAX;

enum Channel { kAverage = 0, kRed = 1, kGreen = 2, kBlue = 3 };

// Offsets of the channels in a B, G, R pixel.
constexpr int kBlueByte = 0;
constexpr int kGreenByte = 1;
constexpr int kRedByte = 2;

// The levels of one row of pixels into `out`, with the channel and the contrast stretch chosen
// once for the row (a full contrast stretches nothing); answers the row's sum of levels.
template <int channel, bool stretched>
int64_t RowLevels(const uint8_t* pixel, uint8_t* out, int32_t width, const uint8_t* stretch, uint8_t flip)
{
    // The stretch is applied to each channel before averaging, and the division by 3 drops the
    // fraction: unstretched 10, 20 and 32 give 62 / 3 = 20.
    const auto at = [&](int byte) -> int32_t { return stretched ? stretch[pixel[byte]] : pixel[byte]; };
    int64_t sum = 0;
    for (int32_t x = 0; x < width; ++x, pixel += 3) {
        uint8_t level;
        if constexpr (channel == kRed)
            level = uint8_t(at(kRedByte));
        else if constexpr (channel == kGreen)
            level = uint8_t(at(kGreenByte));
        else if constexpr (channel == kBlue)
            level = uint8_t(at(kBlueByte));
        else
            level = uint8_t((at(kBlueByte) + at(kGreenByte) + at(kRedByte)) / 3);
        // XOR with 0xFF equals 255 - level, so 200 becomes 55; the sum, and with it the mean, is
        // taken after this.
        out[x] = level ^ flip;
        sum += out[x];
    }
    return sum;
}

using TRowLevels = int64_t (*)(const uint8_t*, uint8_t*, int32_t, const uint8_t*, uint8_t);

template <bool stretched>
TRowLevels RowLevelsFor(int channel)
{
    switch (channel) {
    case kRed: return &RowLevels<kRed, stretched>;
    case kGreen: return &RowLevels<kGreen, stretched>;
    case kBlue: return &RowLevels<kBlue, stretched>;
    default: return &RowLevels<kAverage, stretched>;
    }
}

}  // namespace

TImgMask::TImgMask() { levels = static_cast<uint8_t*>(std::calloc(1, 1)); }

TImgMask::~TImgMask() { std::free(levels); }

void TImgMask::Clear() { DropBitmap(true); }

void TImgMask::DropBitmap(bool freeLevels)
{
    // Swapping with an empty vector gives the memory back, which clear() would not.
    std::vector<uint8_t>().swap(gate_);
    if (freeLevels) {
        std::free(levels);
        levels = nullptr;
    }
}

bool TImgMask::Resize(int32_t w, int32_t h)
{
    DropBitmap(true);
    // The size is stored before the checks, so a failed call leaves the new size without a plane;
    // that is why EnsureLevels tests the pointer too.
    width = w;
    height = h;
    // Multiplied in 64 bits: in 32 bits 65536 x 65536 would wrap to 0 and pass.
    if (w < 1 || h < 1 || int64_t(w) * h > kMaxLevelBytes)
        return false;
    levels = static_cast<uint8_t*>(std::malloc(size_t(w) * size_t(h)));
    return levels != nullptr;
}

bool TImgMask::EnsureLevels(int32_t w, int32_t h)
{
    if (levels && width == w && height == h)
        return true;
    return Resize(w, h);
}

bool TImgMask::FromDib(const TDib* dib, bool invert, uint8_t contrastPercent, int channel)
{
    if (!dib || !EnsureLevels(dib->width, dib->height) || !dib->HasPixels())
        return false;
    // EnsureLevels leaves a plane of the right size alone, gate included, and the new levels make
    // that gate stale.
    DropBitmap(false);
    uint8_t stretch[256];
    for (int32_t v = 0; v < 256; ++v)
        stretch[v] = contrastPercent == kFullContrast ? uint8_t(v) : StretchContrast(v, contrastPercent);
    const uint8_t flip = invert ? 0xFF : 0x00;
    const TRowLevels rowLevels =
        contrastPercent == kFullContrast ? RowLevelsFor<false>(channel) : RowLevelsFor<true>(channel);

    std::vector<int64_t> rowSums;
    try {
        rowSums.resize(size_t(height));
    } catch (const std::bad_alloc&) {
        return false;
    }
    platform::ParallelRows(0, height, [&](int32_t y0, int32_t y1) {
        for (int32_t k = y0; k < y1; ++k)
            rowSums[size_t(k)] = rowLevels(dib->MemRow(k), LevelRow(k), width, stretch, flip);
    });
    // The mean adds the rows' shares in row order, whatever thread took them.
    float meanSum = 0.0f;
    for (int32_t k = 0; k < height; ++k)
        meanSum += float(rowSums[size_t(k)]) / float(width);
    // Adding 0.5 rounds to nearest: row sums 10 and 21 at width 4 give 2.5 + 5.25 = 7.75, over 2
    // rows 3.875, stored as 4.
    meanLevel = int32_t(meanSum / float(height) + 0.5f);
    return true;
}

bool TImgMask::FromBytes(int32_t targetW, int32_t targetH, const uint8_t* source, int32_t w,
                         int32_t h)
{
    if (!source || w < 1 || h < 1) {
        source = levels;
        w = width;
        h = height;
        if (!source)
            return false;
    }
    TDib target;
    {
        TDib plane;
        if (!plane.Create(w, h, 0, 0))
            return false;
        // Equal B, G and R average back to the same level in FromDib, and row k stays memory row
        // k.
        for (int32_t k = 0; k < h; ++k) {
            const uint8_t* in = source + int64_t(k) * w;
            uint8_t* out = plane.MemRow(k);
            for (int32_t x = 0; x < w; ++x, out += 3)
                out[0] = out[1] = out[2] = in[x];
        }
        if (!target.Create(targetW, targetH, 0, 0))
            return false;
        platform::GdiStretchBlt(SurfaceOf(target), 0, 0, targetW, targetH, SurfaceOf(plane), 0,
                                0, w, h);
    }
    // The source may be this mask's own plane, which a resize frees, so this waits until the
    // levels have been drawn into the target.
    if (!EnsureLevels(targetW, targetH))
        return false;
    return FromDib(&target, false, kFullContrast, kAverage);
}

bool TImgMask::CopyFrom(const TImgMask& other)
{
    if (&other == this)
        return levels != nullptr;
    meanLevel = other.meanLevel;
    if (!other.levels || !EnsureLevels(other.width, other.height))
        return false;
    DropBitmap(false);
    std::memcpy(levels, other.levels, size_t(width) * size_t(height));
    return true;
}

void TImgMask::BuildGate()
{
    gate_.assign(size_t(width) * size_t(height), 0);
    for (size_t i = 0; i < gate_.size(); ++i) {
        const int32_t level = contrast == kFullContrast ? levels[i] : StretchContrast(levels[i], contrast);
        // A level equal to the threshold passes: at threshold 128 and full contrast, 127 gives 0
        // and 128 gives 255.
        gate_[i] = level >= threshold ? kGateOpen : 0;
    }
    gateThreshold_ = threshold;
    gateContrast_ = contrast;
}

void TImgMask::MaskedCopy(const TDib& source, TDib& dest, int32_t x, int32_t y)
{
    if (!levels || !source.HasPixels() || !dest.HasPixels())
        return;
    // The smallest extent wins: a mask 100 wide, a source 80 wide and a destination 90 wide at x =
    // 20 copy 70 columns.
    const int32_t w = std::min({width, source.width, dest.width - x});
    const int32_t h = std::min({height, source.height, dest.height - y});
    if (w < 1 || h < 1)
        return;
    if (gate_.empty() || gateThreshold_ != threshold || gateContrast_ != contrast) {
        try {
            BuildGate();
        } catch (const std::bad_alloc&) {
            // An empty gate makes the next call try again; this one leaves the destination
            // untouched.
            std::vector<uint8_t>().swap(gate_);
            return;
        }
    }
    const platform::GdiPlane plane{gate_.data(), width, height, width};
    platform::GdiMaskBlt(SurfaceOf(dest), x, y, w, h, SurfaceOf(source), 0, 0, plane, 0, 0);
}
