// The row conversion over lanes: a vector of pixels is loaded as three planes (B, G and R) and
// stored as four (with an opaque alpha), which every processor family does in a few shuffles.
#include "saver/present_rows.h"

#include <algorithm>

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "saver/present_rows.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>
#include <hwy/cache_control.h>

HWY_BEFORE_NAMESPACE();
namespace saver::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

constexpr uint8_t kOpaqueByte = 0xFF;
// The row's bytes are asked for this far ahead of the loads: the processor's own prefetch starts
// late on every row, and a row of a large frame is its own stream. A prefetch past the picture
// never faults.
constexpr int32_t kReadAhead = 4096;

void CopyRow(const uint8_t* HWY_RESTRICT bgr, uint32_t* HWY_RESTRICT out, int32_t w)
{
    const hn::ScalableTag<uint8_t> d;
    const int32_t step = int32_t(hn::Lanes(d));
    const auto alpha = hn::Set(d, kOpaqueByte);
    int32_t x = 0;
    for (; x + step <= w; x += step) {
        hwy::Prefetch(bgr + int64_t(x) * 3 + kReadAhead);
        hn::Vec<decltype(d)> b, g, r;
        hn::LoadInterleaved3(d, bgr + int64_t(x) * 3, b, g, r);
        hn::StoreInterleaved4(b, g, r, alpha, d, reinterpret_cast<uint8_t*>(out + x));
    }
    CopyRowToRgb32OneByOne(bgr + int64_t(x) * 3, out + x, w - x);
}

void CopyRowStreamed(const uint8_t* HWY_RESTRICT bgr, uint32_t* HWY_RESTRICT out, int32_t w)
{
    const hn::ScalableTag<uint8_t> d;
    const int32_t step = int32_t(hn::Lanes(d));
    const size_t lineBytes = hn::Lanes(d);
    // Streamed stores must be aligned to a vector: the row's start goes the cached way up to there.
    const size_t misaligned = reinterpret_cast<uintptr_t>(out) % lineBytes;
    if (misaligned % sizeof(uint32_t) != 0) {  // no pixel would start a vector
        CopyRow(bgr, out, w);
        return;
    }
    const int32_t head = std::min<int32_t>(w, int32_t(((lineBytes - misaligned) % lineBytes) / sizeof(uint32_t)));
    CopyRow(bgr, out, head);
    const auto alpha = hn::Set(d, kOpaqueByte);
    HWY_ALIGN uint8_t four[4 * HWY_MAX_BYTES];
    int32_t x = head;
    for (; x + step <= w; x += step) {
        hwy::Prefetch(bgr + int64_t(x) * 3 + kReadAhead);
        hn::Vec<decltype(d)> b, g, r;
        hn::LoadInterleaved3(d, bgr + int64_t(x) * 3, b, g, r);
        // Interleaved through the first level of the cache, then streamed out a vector at a time.
        hn::StoreInterleaved4(b, g, r, alpha, d, four);
        uint8_t* to = reinterpret_cast<uint8_t*>(out + x);
        for (int32_t k = 0; k < 4; ++k)
            hn::Stream(hn::Load(d, four + k * step), d, to + k * step);
    }
    CopyRow(bgr + int64_t(x) * 3, out + x, w - x);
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
