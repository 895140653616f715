// Where a picture lies in the frame when it is fitted into the window.
#pragma once

#include <cstdint>

struct TPicturePlace {
    int32_t left = 0;
    int32_t top = 0;
    int32_t width = 0;
    int32_t height = 0;
};

// A picture larger than the frame in either direction is scaled down to fit, keeping its
// aspect, and centred across the other direction; a smaller one keeps its size and is centred.
// The result never reaches past the frame's right or bottom edge.
TPicturePlace PlacePicture(int32_t srcWidth, int32_t srcHeight, int32_t frameWidth, int32_t frameHeight);
