// The kept records' sample 0 decoded over lanes, for the Highway code of each target (included
// inside a translation unit's per-target code, after hwy/highway.h): each lane gives the floats
// Unpack gives its record.

// Highway's per-target include guard: the header is read once for every target.
#if defined(SAVER_COMPLEX_MAP_RECORDS_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef SAVER_COMPLEX_MAP_RECORDS_INL_H_
#undef SAVER_COMPLEX_MAP_RECORDS_INL_H_
#else
#define SAVER_COMPLEX_MAP_RECORDS_INL_H_
#endif

#include <hwy/highway.h>

#include "saver/complex_map_records.h"

HWY_BEFORE_NAMESPACE();
namespace complex_map::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

#if HWY_TARGET != HWY_SCALAR  // one lane cannot hold a record
// DecodeCoordinate of the codes' lanes, as float bits.
template <class DU>
HWY_INLINE hn::Vec<DU> DecodedCoordinateBits(DU du, hn::Vec<DU> code)
{
    using namespace kept_map;
    const auto magnitude = hn::And(code, hn::Set(du, kMagnitudeMask));
    const auto sign = hn::ShiftLeft<4>(hn::And(code, hn::Set(du, kSignBit)));
    const auto number = hn::Or(sign, hn::Add(magnitude, hn::Set(du, kFirstFloatBits - 2)));
    const auto bits = hn::IfThenElse(hn::Eq(magnitude, hn::Set(du, kZero)), sign, number);
    return hn::IfThenElse(hn::Eq(magnitude, hn::Set(du, kNoPosition)), hn::Set(du, 0x7FC00000u), bits);
}

// The kept positions of sample 0 of the records side by side at `records`, one per lane of df, as
// Unpack gives each; answers the lanes whose sample 0 is computed instead.
template <class DF>
HWY_INLINE hn::Mask<hn::RebindToUnsigned<DF>> KeptCentreLanes(DF df, const uint8_t* records, hn::Vec<DF>& X,
                                                              hn::Vec<DF>& Y)
{
    using namespace kept_map;
    const hn::RebindToUnsigned<DF> du;
    const hn::Repartition<uint64_t, DF> d64;
    const size_t half = hn::Lanes(df) / 2;
    const auto first = hn::LoadU(d64, reinterpret_cast<const uint64_t*>(records));
    const auto second = hn::LoadU(d64, reinterpret_cast<const uint64_t*>(records + half * complex_map::kRecordBytes));
    // The records' low and high halves in order, and the y codes from bit 28 on.
    const auto lows = hn::ConcatEven(du, hn::BitCast(du, second), hn::BitCast(du, first));
    const auto highs = hn::ConcatOdd(du, hn::BitCast(du, second), hn::BitCast(du, first));
    const auto yCodes = hn::ConcatEven(du, hn::BitCast(du, hn::ShiftRight<kShiftY>(second)),
                                       hn::BitCast(du, hn::ShiftRight<kShiftY>(first)));
    const auto coordinate = hn::Set(du, kCoordinateMask);
    X = hn::BitCast(df, DecodedCoordinateBits(du, hn::And(lows, coordinate)));
    Y = hn::BitCast(df, DecodedCoordinateBits(du, hn::And(yCodes, coordinate)));
    return hn::Eq(hn::ShiftRight<kShiftState - 32>(highs), hn::Set(du, kCentreComputedState));
}
#endif

}  // namespace complex_map::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#endif  // SAVER_COMPLEX_MAP_RECORDS_INL_H_
