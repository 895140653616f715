// A colour as the resamplers carry it between reading a picture and writing a pixel: int
// channels in pixel order, wide enough for sums of samples and for terms that leave 0..255
// before the final clamp.
#pragma once

#include <cstdint>

struct TColour {
    int32_t b = 0, g = 0, r = 0;

    // Channel i in pixel order (0 blue, 1 green, 2 red), for loops over the channels.
    constexpr int32_t& operator[](int i) { return i == 0 ? b : i == 1 ? g : r; }
    constexpr int32_t operator[](int i) const { return i == 0 ? b : i == 1 ? g : r; }
};
