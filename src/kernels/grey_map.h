// The blurred grey copy of a picture and its edge strength, shared by the cell tools (Mosaic and
// Lift): each is computed once per stroke and then read by every drag step.
#pragma once

#include <cstdint>
#include <vector>

class TDib;

// Grey level (B + G + R) / 3 of every pixel of `picture`, rows from the top, blurred by a
// separable tent of radius min(3, W - 1, H - 1) (weights r + 1 - |k|, the picture mirrored
// without repeating its edge pixel, each sum divided by (r + 1)^2). `grey` receives W x H bytes;
// `lowest` and `highest` the smallest and largest blurred level. False when the temporary rows
// cannot be had (`grey` is then left as it was).
bool BlurredGreyOf(const TDib& picture, std::vector<uint8_t>& grey, int32_t& lowest, int32_t& highest);

// Sobel edge strength of a W x H grey map (rows from the top, neighbours clamped to the map):
// min(255, trunc(sqrt(gx^2 + gy^2) + 0.5)). False when `edges` cannot be sized.
bool SobelEdgesOf(const std::vector<uint8_t>& grey, int32_t width, int32_t height, std::vector<uint8_t>& edges);
