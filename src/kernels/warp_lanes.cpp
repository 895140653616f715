// Warp's samples many at once over lanes (see warp_lanes.h), dispatched once for a read or for a
// row's block of quality pixels.
#include "kernels/warp_lanes.h"

#include <cstring>

#include "kernels/radial_maps.h"

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "kernels/warp_lanes.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include "engine/dib_sampler-inl.h"
#include "engine/noise-inl.h"
#include "platform/lanes/mask_bits-inl.h"

HWY_BEFORE_NAMESPACE();
namespace warp_lanes::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;
using platform::lanes::HWY_NAMESPACE::MaskBits;

// True when every sample (x, y) lies in the interior window: AllInterior's test, ordered, so that
// a NaN is never inside.
template <class DF>
HWY_INLINE bool AllInside(DF df, const TInteriorCells& cells, hn::Vec<DF> x, hn::Vec<DF> y)
{
    return hn::AllTrue(df, hn::And(hn::And(hn::Ge(x, hn::Set(df, cells.loX)), hn::Lt(x, hn::Set(df, cells.hiX))),
                                   hn::And(hn::Ge(y, hn::Set(df, cells.loY)), hn::Lt(y, hn::Set(df, cells.hiY)))));
}

// The samples (x, y), a sample a lane, all in the interior window, blended as
// TSourceReader::FourChannels blends interior ones.
template <class DF>
HWY_INLINE void BlendInterior(DF df, const TInteriorCells& cells, hn::Vec<DF> x, hn::Vec<DF> y,
                              hn::Vec<hn::RebindToSigned<DF>> (&bgr)[3])
{
    const hn::RebindToSigned<DF> di;
    // Inside the window every position is at least 0 and far below 2^31: the conversion truncates.
    const auto i = hn::ConvertTo(di, x);
    const auto j = hn::ConvertTo(di, y);
    const auto offset = hn::Add(hn::Mul(hn::Sub(hn::Set(di, cells.lastRow), j), hn::Set(di, int32_t(cells.stride))),
                                hn::Add(i, hn::Add(i, i)));
    HWY_ALIGN int32_t at[HWY_MAX_BYTES / sizeof(int32_t)];
    hn::Store(offset, di, at);
    dib_sampler::HWY_NAMESPACE::BlendCellVectors(df, cells.pixels, cells.stride, at, hn::Sub(x, hn::ConvertTo(df, i)),
                                                 hn::Sub(y, hn::ConvertTo(df, j)), bgr[0], bgr[1], bgr[2]);
}

// The floats at p, loaded a group of four at a time: their writers stored them a group at a time,
// and a load that spans two stores waits for both to reach the cache.
template <class DF>
HWY_INLINE hn::Vec<DF> LoadGroups(DF df, const float* p)
{
#if HWY_TARGET != HWY_SCALAR
    if constexpr (hn::MaxLanes(DF()) > 4) {
        const hn::Half<DF> half;
        return hn::Combine(df, LoadGroups(half, p + hn::MaxLanes(half)), LoadGroups(half, p));
    }
#endif
    return hn::LoadU(df, p);
}

// ReadInteriorSamples by vectors of df's lanes (n a multiple of them).
template <class DF>
HWY_INLINE bool InteriorVectors(DF df, const TInteriorCells& cells, const float* x, const float* y, int32_t n,
                                int32_t* b, int32_t* g, int32_t* r)
{
    const hn::RebindToSigned<DF> di;
    const int32_t lanes = int32_t(hn::Lanes(df));
    for (int32_t k = 0; k < n; k += lanes)
        if (!AllInside(df, cells, LoadGroups(df, x + k), LoadGroups(df, y + k)))
            return false;
    for (int32_t k = 0; k < n; k += lanes) {
        hn::Vec<decltype(di)> bgr[3];
        BlendInterior(df, cells, LoadGroups(df, x + k), LoadGroups(df, y + k), bgr);
        hn::StoreU(bgr[0], di, b + k);
        hn::StoreU(bgr[1], di, g + k);
        hn::StoreU(bgr[2], di, r + k);
    }
    return true;
}

bool ReadInterior(const TInteriorCells& cells, const float* x, const float* y, int32_t n, int32_t* b, int32_t* g,
                  int32_t* r)
{
    const hn::ScalableTag<float> widest;
    const hn::CappedTag<float, 8> eight;
    if (n % int32_t(hn::Lanes(widest)) == 0)
        return InteriorVectors(widest, cells, x, y, n, b, g, r);
    if (n % int32_t(hn::Lanes(eight)) == 0)
        return InteriorVectors(eight, cells, x, y, n, b, g, r);
    return InteriorVectors(hn::CappedTag<float, 4>(), cells, x, y, n, b, g, r);
}

size_t Lanes() { return hn::Lanes(hn::ScalableTag<float>()); }

// Samples (sx, sy) mapped as TWarpNoiseMap::MapFours maps each: false where one lies in the fade
// band (then nothing is answered).
template <class DF>
HWY_INLINE bool MapLanes(DF df, const TWarpNoiseMap& map, hn::Vec<DF> sx, hn::Vec<DF> sy, hn::Vec<DF>& ox,
                         hn::Vec<DF>& oy)
{
    if (map.fade) {
        const auto ey = hn::Abs(hn::Sub(hn::Set(df, float(map.centreY)), sy));
        const auto ex = hn::Abs(hn::Sub(sx, hn::Set(df, float(map.centreX))));
        const auto width = hn::Set(df, map.fadeWidth), radius = hn::Set(df, map.fadeRadius);
        if (!hn::AllFalse(df, hn::Or(hn::Gt(width, hn::Sub(radius, ey)), hn::Gt(width, hn::Sub(radius, ex)))))
            return false;
    }
    const auto nx = hn::Mul(hn::Sub(hn::Sub(sx, hn::Set(df, map.originX)), hn::Set(df, map.offsetX * map.halfW)),
                            hn::Set(df, map.scaleX));
    const auto ny = hn::Mul(hn::Add(hn::Sub(sy, hn::Set(df, map.originY)), hn::Set(df, map.offsetY * map.halfH)),
                            hn::Set(df, map.scaleY));
    // A far position keeps its sample where it is; the field takes 0 there instead.
    const auto farthest = hn::Set(df, 1.0e8f);
    const auto near = hn::And(hn::Le(hn::Abs(nx), farthest), hn::Le(hn::Abs(ny), farthest));
    const noise_detail::TFieldOptions field{map.field.PermX(), map.field.PermY(), map.field.Gradients()};
    hn::Vec<DF> value, moveX, moveY;
    noise_detail::HWY_NAMESPACE::EvalLanes<false, true>(df, field, hn::IfThenElseZero(near, nx),
                                                         hn::IfThenElseZero(near, ny), value, moveX, moveY);
    const auto strength = hn::Set(df, map.amplitude);
    ox = hn::IfThenElse(near, hn::Add(sx, hn::Mul(moveX, strength)), sx);
    oy = hn::IfThenElse(near, hn::Add(sy, hn::Mul(moveY, strength)), sy);
    return true;
}

// The colours at mapped positions, a sample a lane: off the interior window, as the groups of four
// read them (one by one where the lanes are fewer).
template <class DF>
HWY_INLINE void ReadLanes(DF df, const TSourceReader& read, const TInteriorCells& cells, hn::Vec<DF> x, hn::Vec<DF> y,
                          hn::Vec<hn::RebindToSigned<DF>> (&bgr)[3])
{
    if (AllInside(df, cells, x, y)) [[likely]] {
        BlendInterior(df, cells, x, y, bgr);
        return;
    }
    const hn::RebindToSigned<DF> di;
    constexpr size_t kMaxLanes = HWY_MAX_BYTES / sizeof(float);
    HWY_ALIGN float lanesX[kMaxLanes], lanesY[kMaxLanes];
    HWY_ALIGN int32_t channels[3][kMaxLanes];
    hn::Store(x, df, lanesX);
    hn::Store(y, df, lanesY);
    const size_t lanes = hn::Lanes(df);
    if (lanes % 4 == 0) {
        for (size_t k = 0; k < lanes; k += 4) {
            dib_sampler::TFloat4 gx, gy;
            std::memcpy(&gx, lanesX + k, sizeof gx);
            std::memcpy(&gy, lanesY + k, sizeof gy);
            dib_sampler::TInt4 four[3];
            read.FourChannels(gx, gy, four[0], four[1], four[2]);
            for (int c = 0; c < 3; ++c)
                std::memcpy(channels[c] + k, &four[c], sizeof four[c]);
        }
    } else {
        for (size_t k = 0; k < lanes; ++k) {
            const dib_sampler::TInt4 one = read.Lanes(lanesX[k], lanesY[k]);
            for (int c = 0; c < 3; ++c)
                channels[c][k] = one[c];
        }
    }
    for (int c = 0; c < 3; ++c)
        bgr[c] = hn::Load(di, channels[c]);
}

constexpr int kMaxSamples = 5;

// Lanes where two of the samples' colours differ by more than the threshold, the sum of their
// channels' absolute differences, as FiveApartLanes finds them.
template <class DI>
HWY_INLINE hn::Mask<DI> ApartLanes(DI di, const hn::Vec<DI> (&colours)[kMaxSamples][3], int count, int32_t threshold)
{
    const auto limit = hn::Set(di, threshold);
    auto apart = hn::FirstN(di, 0);
    for (int i = 0; i < count; ++i)
        for (int j = i + 1; j < count; ++j) {
            auto spread = hn::Abs(hn::Sub(colours[i][0], colours[j][0]));
            spread = hn::Add(spread, hn::Abs(hn::Sub(colours[i][1], colours[j][1])));
            spread = hn::Add(spread, hn::Abs(hn::Sub(colours[i][2], colours[j][2])));
            apart = hn::Or(apart, hn::Gt(spread, limit));
        }
    return apart;
}

bool AddQuality(const TQualityRowLanes& row, const int32_t* columns, int first, int count,
                int32_t (&sums)[3][kQualityPixels], uint32_t* apart)
{
    const hn::CappedTag<float, kQualityPixels> df;
    const hn::RebindToSigned<decltype(df)> di;
    using VF = hn::Vec<decltype(df)>;
    using VI = hn::Vec<decltype(di)>;
    const int lanes = int(hn::Lanes(df));
    const TInteriorCells cells = row.read->Cells();
    HWY_ALIGN int32_t added[3][kQualityPixels];
    uint32_t apartBits = 0;
    for (int p = 0; p < kQualityPixels; p += lanes) {
        const VF at = hn::ConvertTo(df, hn::LoadU(di, columns + p));
        // Every sample is mapped before any is read: the mappings' lookups and the reads' loads
        // each overlap their own kind.
        VF ox[kMaxSamples], oy[kMaxSamples];
        for (int k = 0; k < count; ++k)
            if (!MapLanes(df, *row.map, hn::Add(at, hn::Set(df, row.subX[first + k])),
                          hn::Set(df, 0.0f + (row.row + row.subY[first + k])), ox[k], oy[k]))
                return false;
        VI colours[kMaxSamples][3];
        VI total[3] = {hn::LoadU(di, sums[0] + p), hn::LoadU(di, sums[1] + p), hn::LoadU(di, sums[2] + p)};
        for (int k = 0; k < count; ++k) {
            ReadLanes(df, *row.read, cells, ox[k], oy[k], colours[k]);
            for (int c = 0; c < 3; ++c)
                total[c] = hn::Add(total[c], colours[k][c]);
        }
        for (int c = 0; c < 3; ++c)
            hn::Store(total[c], di, added[c] + p);
        if (apart)
            apartBits |= uint32_t(MaskBits(di, ApartLanes(di, colours, count, row.threshold))) << p;
    }
    std::memcpy(sums, added, sizeof added);
    if (apart)
        *apart = apartBits;
    return true;
}

}  // namespace warp_lanes::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace warp_lanes {

HWY_EXPORT(ReadInterior);
HWY_EXPORT(Lanes);
HWY_EXPORT(AddQuality);

size_t FloatLanes() { return HWY_DYNAMIC_DISPATCH(Lanes)(); }

bool ReadInteriorSamples(const TInteriorCells& cells, const float* x, const float* y, int32_t n, int32_t* b, int32_t* g,
                         int32_t* r)
{
    return HWY_DYNAMIC_DISPATCH(ReadInterior)(cells, x, y, n, b, g, r);
}

bool AddQualitySamples(const TQualityRowLanes& row, const int32_t* columns, int first, int count,
                       int32_t (&sums)[3][kQualityPixels], uint32_t* apart)
{
    return HWY_DYNAMIC_DISPATCH(AddQuality)(row, columns, first, count, sums, apart);
}

namespace {

// Sixteen samples not all in the interior window, read as the reader reads four groups of four.
void ReadOutsideSixteen(const void* context, const float* x, const float* y,
                        int32_t (&bgr)[3][platform::lanes::kWarpQualityPixels])
{
    const TSourceReader& read = *static_cast<const TSourceReader*>(context);
    dib_sampler::TFloat4 gx[4], gy[4];
    std::memcpy(gx, x, sizeof gx);
    std::memcpy(gy, y, sizeof gy);
    dib_sampler::TInt4 channels[3][4];
    read.SixteenChannels(gx, gy, channels[0], channels[1], channels[2]);
    for (int c = 0; c < 3; ++c)
        std::memcpy(bgr[c], channels[c], sizeof bgr[c]);
}

}  // namespace

bool PrepareHandQualityRow(const TQualityRowLanes& row, THandQualityRow& hand)
{
    if (!row.read->HandLanes())
        return false;
    const TWarpNoiseMap& map = *row.map;
    const platform::lanes::TWarpSimplex field{map.field.PermX(),        map.field.PermY(),     map.field.Gradients(),
                                              noise_detail::kSkew,      noise_detail::kUnskew, noise_detail::kUnskew2,
                                              noise_detail::kValueScale2D, noise_detail::CornerGradients};
    hand.map = {map.fade,    float(map.centreX),       float(map.centreY),       map.fadeWidth, map.fadeRadius,
                map.originX, map.originY,              map.offsetX * map.halfW, map.offsetY * map.halfH,
                map.scaleX,  map.scaleY,               map.amplitude,            field};
    hand.row = {&hand.map, row.read->Cells(), row.subX, row.subY, row.row, row.threshold, row.read, ReadOutsideSixteen};
    return true;
}

}  // namespace warp_lanes
#endif  // HWY_ONCE
