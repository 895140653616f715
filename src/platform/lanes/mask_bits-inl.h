// A mask's lanes as the bits of a word, for the Highway code of each target (included inside a
// translation unit's per-target code, after hwy/highway.h): the loops that take the lanes a
// vector cannot decide one at a time find them so.

// Highway's per-target include guard: the header is read once for every target.
#if defined(PLATFORM_LANES_MASK_BITS_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef PLATFORM_LANES_MASK_BITS_INL_H_
#undef PLATFORM_LANES_MASK_BITS_INL_H_
#else
#define PLATFORM_LANES_MASK_BITS_INL_H_
#endif

#include <hwy/highway.h>

#include <cstdint>
#include <cstring>

HWY_BEFORE_NAMESPACE();
namespace platform::lanes::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// The bits of a mask of up to 64 lanes, lane k in bit k.
template <class D>
HWY_INLINE uint64_t MaskBits(D d, hn::Mask<D> mask)
{
    uint8_t bytes[8] = {};
    hn::StoreMaskBits(d, mask, bytes);
    uint64_t bits = 0;
    std::memcpy(&bits, bytes, sizeof bits);
    return bits;
}

}  // namespace platform::lanes::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#endif  // PLATFORM_LANES_MASK_BITS_INL_H_
