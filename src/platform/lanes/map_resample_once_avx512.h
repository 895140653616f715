// The complex map's one-sample resample, sixteen pixels at a time, written by hand for AVX-512.
//
// The portable loop over lanes (saver/complex_map_resample_once.cpp) gives the same bytes on every
// target, but on AVX-512 it takes 20-40 % longer for the same work (BM_MapResample at one sample,
// BM_MapResampleOnceCodes). This path is taken only where Highway's chosen target is AVX3, so that
// forcing another target switches it off, and it exists only in builds with vector lanes on x86-64.
#pragma once

#include <cstdint>

#if defined(__x86_64__) && defined(__GNUC__) && !defined(HWY_COMPILE_ONLY_EMU128)
#define QUORIL_LANES_MAP_ONCE_AVX512 1
#endif

namespace platform::lanes {

// How a kept record of eight bytes codes sample 0 of its pixel: the x code in the low bits, the y
// code from shiftY on, the state from shiftState (at least 32) on. A coordinate code is a sign bit
// and a magnitude code: noPosition (no position), zero, or a float's bits less firstFloatBits - 2.
struct TOnceRecordCodes {
    uint32_t coordinateMask;
    uint32_t magnitudeMask;
    uint32_t signBit;
    uint32_t firstFloatBits;
    uint32_t noPosition;
    uint32_t zero;
    int shiftY;
    int shiftState;
    uint32_t centreComputedState;  // the state of a record whose sample 0 is computed instead
};

// The frame as the one-sample blend reads it, and what the loop asks its caller for the pixels it
// does not take itself.
struct TOnceSource {
    const uint8_t* bits;  // the first byte of the frame's first row; rows are kept bottom-up
    int32_t stride;
    int32_t height;
    float innerEndX;  // a position in [0, innerEndX) x [0, innerEndY) is blended here from its cell
    float innerEndY;
    TOnceRecordCodes codes;
    const void* context;  // handed to the two functions below
    // Sample 0 of pixel (x, y) whose record keeps no position.
    void (*mapCentre)(const void* context, int32_t x, int32_t y, float& X, float& Y);
    // The sample at (X, Y) off the short way, per channel (blue, green, red), not yet clamped.
    void (*sampleSlowly)(const void* context, float X, float Y, int32_t bgr[3]);
};

#if defined(QUORIL_LANES_MAP_ONCE_AVX512)
// Whether the loop below may run: the dispatch's chosen target is AVX3.
bool MapResampleOnceBySixteenRuns();

// The one sample of the pixels of row y from x on, sixteen at a time while sixteen are left before
// xEnd, each record at `record` on (one a pixel), three bytes a pixel written at `out` on and none
// beyond; answers the first pixel not drawn, with `out` and `record` moved to it. Every cell of the
// frame must lie within 32-bit offsets of its first byte.
int32_t MapResampleOnceBySixteen(const TOnceSource& source, int32_t y, int32_t x, int32_t xEnd, uint8_t*& out,
                                 const uint8_t*& record);
#else
// Builds without the loop: it never runs.
inline bool MapResampleOnceBySixteenRuns() { return false; }
inline int32_t MapResampleOnceBySixteen(const TOnceSource&, int32_t, int32_t x, int32_t, uint8_t*&, const uint8_t*&)
{
    return x;
}
#endif

}  // namespace platform::lanes
