// The row conversion over lanes. Sixteen bytes of the row hold four whole pixels from every
// twelfth byte on, so each 16-byte block of a vector is first filled from there (a permute of
// 32-bit lanes), then its bytes are spread to one pixel a lane (a byte shuffle within the block)
// and made opaque: two shuffles a vector, on every processor family.
#include "saver/present_rows.h"

#include <algorithm>
#include <array>

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "saver/present_rows.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>
#include <hwy/cache_control.h>

HWY_BEFORE_NAMESPACE();
namespace saver::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

constexpr uint32_t kOpaque = 0xFF000000u;
constexpr int32_t kPixelBytes = 3;
constexpr int32_t kBlockLanes = 4;  // 32-bit lanes, and pixels, in a 16-byte block
// The row's bytes are asked for this far ahead of the loads: the processor's own prefetch starts
// late on every row, and a row of a large frame is its own stream. A prefetch past the picture
// never faults.
constexpr int32_t kReadAhead = 4096;

// For each 32-bit lane, the lane of the row it takes: block j of a vector starts at lane 3j,
// byte 12j. The same for any vector width, so made once for the widest.
constexpr std::array<int32_t, HWY_MAX_BYTES / sizeof(uint32_t)> kBlockStarts = [] {
    std::array<int32_t, HWY_MAX_BYTES / sizeof(uint32_t)> starts{};
    for (size_t k = 0; k < starts.size(); ++k)
        starts[k] = int32_t(3 * (k / kBlockLanes) + k % kBlockLanes);
    return starts;
}();

// For each byte of a block, the byte of the block's four pixels it takes; the alpha byte takes any,
// since the opaque mask overwrites it.
constexpr std::array<uint8_t, HWY_MAX_BYTES> kSpread = [] {
    std::array<uint8_t, HWY_MAX_BYTES> spread{};
    for (size_t b = 0; b < spread.size(); ++b) {
        const int32_t inBlock = int32_t(b % 16);
        spread[b] = uint8_t(kPixelBytes * (inBlock / 4) + std::min(inBlock % 4, kPixelBytes - 1));
    }
    return spread;
}();

#if HWY_TARGET != HWY_SCALAR  // one lane has no bytes to shuffle
// Converts the pixels of [x, w) that whole vectors cover, each load staying inside the row, and
// returns where it stopped. `store` writes a converted vector of pixels to its place.
template <class Store>
HWY_INLINE int32_t CopyVectors(const uint8_t* HWY_RESTRICT bgr, int32_t x, int32_t w, const Store& store)
{
    const hn::ScalableTag<uint32_t> d32;
    const hn::Repartition<uint8_t, decltype(d32)> d8;
    const int32_t lanes = int32_t(hn::Lanes(d32));
    const auto blocks = hn::SetTableIndices(d32, kBlockStarts.data());
    const auto spreadBytes = hn::LoadU(d8, kSpread.data());
    const auto opaque = hn::Set(d32, kOpaque);
    // A load reads lanes x 4 bytes from the vector's first pixel: a third more than it uses.
    for (; int64_t(x) * kPixelBytes + lanes * 4 <= int64_t(w) * kPixelBytes; x += lanes) {
        const uint8_t* from = bgr + int64_t(x) * kPixelBytes;
        hwy::Prefetch(from + kReadAhead);
        const auto row = hn::BitCast(d32, hn::LoadU(d8, from));
        const auto inBlocks = hn::BitCast(d8, hn::TableLookupLanes(row, blocks));
        store(x, hn::Or(hn::BitCast(d32, hn::TableLookupBytes(inBlocks, spreadBytes)), opaque));
    }
    return x;
}
#endif

void CopyRow(const uint8_t* HWY_RESTRICT bgr, uint32_t* HWY_RESTRICT out, int32_t w)
{
    int32_t x = 0;
#if HWY_TARGET != HWY_SCALAR
    const hn::ScalableTag<uint32_t> d32;
    x = CopyVectors(bgr, 0, w, [&](int32_t at, auto pixels) { hn::StoreU(pixels, d32, out + at); });
#endif
    CopyRowToRgb32OneByOne(bgr + int64_t(x) * kPixelBytes, out + x, w - x);
}

void CopyRowStreamed(const uint8_t* HWY_RESTRICT bgr, uint32_t* HWY_RESTRICT out, int32_t w)
{
    int32_t x = 0;
#if HWY_TARGET != HWY_SCALAR
    const hn::ScalableTag<uint32_t> d32;
    // Streamed stores must be aligned to a vector: the row's start goes the cached way up to there.
    const size_t vectorBytes = hn::Lanes(d32) * sizeof(uint32_t);
    const size_t misaligned = reinterpret_cast<uintptr_t>(out) % vectorBytes;
    if (misaligned % sizeof(uint32_t) != 0) {  // no pixel would start a vector
        CopyRow(bgr, out, w);
        return;
    }
    const int32_t head = std::min<int32_t>(w, int32_t(((vectorBytes - misaligned) % vectorBytes) / sizeof(uint32_t)));
    CopyRow(bgr, out, head);
    x = CopyVectors(bgr, head, w, [&](int32_t at, auto pixels) { hn::Stream(pixels, d32, out + at); });
#endif
    CopyRowToRgb32OneByOne(bgr + int64_t(x) * kPixelBytes, out + x, w - x);
}

}  // namespace saver::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace saver {

HWY_EXPORT(CopyRow);
HWY_EXPORT(CopyRowStreamed);

void CopyRowToRgb32(const uint8_t* bgr, uint32_t* out, int32_t w) { HWY_DYNAMIC_DISPATCH(CopyRow)(bgr, out, w); }

void CopyRowToRgb32Streamed(const uint8_t* bgr, uint32_t* out, int32_t w)
{
    HWY_DYNAMIC_DISPATCH(CopyRowStreamed)(bgr, out, w);
}

void FinishStreamedStores() { hwy::FlushStream(); }

void CopyRowToRgb32OneByOne(const uint8_t* bgr, uint32_t* out, int32_t w)
{
    constexpr uint32_t kOpaque = 0xFF000000u;
    for (int32_t x = 0; x < w; ++x, bgr += 3)
        out[x] = kOpaque | (uint32_t(bgr[2]) << 16) | (uint32_t(bgr[1]) << 8) | uint32_t(bgr[0]);
}

}  // namespace saver
#endif  // HWY_ONCE
