// Warp's wide reads of interior samples and its quality samples, written by hand for AVX-512 with
// byte permutes (VBMI).
//
// The portable lanes (kernels/warp_lanes.cpp) give the same bytes on every target, but on AVX-512
// they lay a cell's bytes out by shuffles and compare colours by 32-bit lanes, where these take one
// byte permute (vpermt2b) a corner and one sum of absolute byte differences (psadbw) per pair of
// samples: eight interior samples at once took some 25 % longer and a Warp frame of quality 1
// some 20 % longer on the portable lanes (radial_kernels_bench, SourceRead and Warp). These run
// only where Highway's chosen target is AVX3 and the processor has the byte permutes, so that
// forcing another target switches them off; they exist only in builds with vector lanes on x86-64.
#pragma once

#include <cstdint>

#if defined(__x86_64__) && defined(__GNUC__) && !defined(HWY_COMPILE_ONLY_EMU128)
#define QUORIL_LANES_WARP_AVX512 1
#endif

namespace platform::lanes {

// A picture of three bytes a pixel, rows bottom-up, and the window of positions whose cells lie
// wholly inside it: a position in [loX, hiX) x [loY, hiY) is blended from its cell alone.
struct TWarpCells {
    const uint8_t* pixels;  // the first byte of the first row
    int64_t stride;
    int32_t lastRow;
    float loX, hiX, loY, hiY;
};

// Two-dimensional simplex noise as its field evaluates it: the offsets into the permutation, the
// field's turned gradients, its constants and the lookup of a triangle's corners.
struct TWarpSimplex {
    int32_t permX, permY;
    const float (*gradients)[2];
    float skew, unskew, unskew2, valueScale;
    void (*cornerGradients)(int32_t permX, int32_t permY, int32_t ci, int32_t cj, uint32_t li1, int* k);
};

// How a sample of Warp's quality pixels is mapped: moved along the field's slopes, unless it lies in
// the fade band around the centre.
struct TWarpSampleMap {
    bool fade;
    float centreX, centreY, fadeWidth, fadeRadius;
    float originX, originY;
    float shiftX, shiftY;  // the field's offsets times the half sizes
    float scaleX, scaleY, amplitude;
    TWarpSimplex field;
};

inline constexpr int kWarpQualityPixels = 16;

// One row of quality pixels: its map, its picture, the pixel's sample offsets, and the read of
// samples off the interior window (sixteen at a time, into bgr[c][k]).
struct TWarpQualityRow {
    const TWarpSampleMap* map;
    TWarpCells cells;
    const float* subX;
    const float* subY;
    float row;
    int32_t threshold;  // largest channel-difference sum of agreeing samples
    const void* context;  // handed to readOutside
    void (*readOutside)(const void* context, const float* x, const float* y, int32_t (&bgr)[3][kWarpQualityPixels]);
};

#if defined(QUORIL_LANES_WARP_AVX512)
// Whether the functions below may run: Highway's chosen target is AVX3 and the processor has the
// byte permutes (asked of it once).
bool WarpReadsBySixteenRun();

// The n samples (x[k], y[k]), n eight or sixteen, blended as the reader blends interior ones, into
// b[k], g[k], r[k]: false, with nothing written, unless all lie in the interior window. The cells'
// byte offsets are taken in 32 bits: the picture must hold fewer than 2^31 bytes.
bool ReadWarpInteriorBySixteen(const TWarpCells& cells, const float* x, const float* y, int32_t n, int32_t* b,
                               int32_t* g, int32_t* r);

// Samples first .. first + count - 1 of the sixteen pixels at `columns`, mapped and read, their
// channels added into sums[c][p]; where `apart` is given, bit p is set for each pixel two of whose
// samples differ by more than the threshold. Takes five samples with `apart` or four without:
// false, with nothing added, for any other, or where a sample lies in the fade band.
bool AddWarpQualityBySixteen(const TWarpQualityRow& row, const int32_t* columns, int first, int count,
                             int32_t (&sums)[3][kWarpQualityPixels], uint32_t* apart);
#else
// Builds without them: they never run.
inline bool WarpReadsBySixteenRun() { return false; }
inline bool ReadWarpInteriorBySixteen(const TWarpCells&, const float*, const float*, int32_t, int32_t*, int32_t*,
                                      int32_t*)
{
    return false;
}
inline bool AddWarpQualityBySixteen(const TWarpQualityRow&, const int32_t*, int, int,
                                    int32_t (&)[3][kWarpQualityPixels], uint32_t*)
{
    return false;
}
#endif

}  // namespace platform::lanes
