// Converting rows of the frame (three bytes a pixel: B, G, R) into the screen's 32-bit pixels.
#pragma once

#include <cstdint>

namespace saver {

// The row's `w` pixels from `bgr` into `out` as 0xFFRRGGBB words.
void CopyRowToRgb32(const uint8_t* bgr, uint32_t* out, int32_t w);

// As CopyRowToRgb32, but the stores bypass the cache: for conversions too large for the cache to
// keep, which would only push out what the next frame's work keeps there. A band that streams
// ends with FinishStreamedStores.
void CopyRowToRgb32Streamed(const uint8_t* bgr, uint32_t* out, int32_t w);

// Streamed stores are not ordered with what other threads do next; this makes them so.
void FinishStreamedStores();

// One pixel at a time: the reference of the lanes, and what they leave at a row's end.
void CopyRowToRgb32OneByOne(const uint8_t* bgr, uint32_t* out, int32_t w);

}  // namespace saver
