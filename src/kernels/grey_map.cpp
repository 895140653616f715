/*
 * Turns a picture into a blurred grey map and a grey map into edge strengths. BlurredGreyOf works
 * in two passes over the rows: the first makes grey levels and blurs them across, the second blurs
 * that result downwards and notes each row's extremes. The second pass reads rows above and below
 * its own, so it starts only after the first has covered the whole picture. SobelEdgesOf takes any
 * grey map of sufficient size.
 */
#include "kernels/grey_map.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "engine/dib.h"
#include "platform/parallel_rows.h"

namespace {

constexpr int32_t kMaxBlurRadius = 3;

// Index of position i + k on an axis of n positions, mirrored without repeating the edge.
inline int32_t Mirror(int32_t i, int32_t n)
{
    // One reflection is enough as long as the radius is at most n - 1: with n = 5, position -2
    // maps to 2 and position 6 maps to 2.
    if (i < 0)
        return -i;
    if (i >= n)
        return 2 * (n - 1) - i;
    return i;
}

}  // namespace

bool BlurredGreyOf(const TDib& picture, std::vector<uint8_t>& grey, int32_t& lowest, int32_t& highest)
{
    const int32_t w = picture.width, h = picture.height;
    if (!picture.HasPixels() || w < 1 || h < 1)
        return false;
    const size_t count = size_t(int64_t(w) * h);
    std::vector<uint8_t> plain, across;
    std::vector<int32_t> rowLow, rowHigh;
    try {
        plain.resize(count);
        across.resize(count);
        rowLow.resize(size_t(h));
        rowHigh.resize(size_t(h));
        // Sized last, so a failure of the temporary buffers leaves the caller's map alone.
        grey.resize(count);
    } catch (const std::bad_alloc&) {
        return false;
    }
    // Limiting the radius by both sides keeps Mirror inside the picture; a picture one pixel wide
    // or high gets radius 0 and divisor 1.
    const int32_t r = std::min({kMaxBlurRadius, w - 1, h - 1});
    // The sum of the weights: at radius 3 they are 1 2 3 4 3 2 1, which is 16.
    const int32_t divisor = (r + 1) * (r + 1);

    platform::ParallelRows(0, h, [&](int32_t y0, int32_t y1) {
        for (int32_t y = y0; y < y1; ++y) {
            const uint8_t* src = picture.Row(y);
            uint8_t* dst = plain.data() + int64_t(y) * w;
            for (int32_t x = 0; x < w; ++x)
                dst[x] = uint8_t((src[3 * x] + src[3 * x + 1] + src[3 * x + 2]) / 3);
            uint8_t* out = across.data() + int64_t(y) * w;
            for (int32_t x = 0; x < w; ++x) {
                int32_t sum = 0;
                for (int32_t k = -r; k <= r; ++k)
                    sum += (r + 1 - std::abs(k)) * dst[Mirror(x + k, w)];
                out[x] = uint8_t(sum / divisor);
            }
        }
    });
    platform::ParallelRows(0, h, [&](int32_t y0, int32_t y1) {
        for (int32_t y = y0; y < y1; ++y) {
            uint8_t* out = grey.data() + int64_t(y) * w;
            // Start values outside 0..255, replaced by the first pixel. Extremes are kept per row
            // so that parallel blocks do not write to a shared value.
            int32_t lo = 999, hi = -1;
            for (int32_t x = 0; x < w; ++x) {
                int32_t sum = 0;
                for (int32_t k = -r; k <= r; ++k)
                    sum += (r + 1 - std::abs(k)) * across[size_t(int64_t(Mirror(y + k, h)) * w + x)];
                const int32_t v = sum / divisor;
                out[x] = uint8_t(v);
                lo = std::min(lo, v);
                hi = std::max(hi, v);
            }
            rowLow[size_t(y)] = lo;
            rowHigh[size_t(y)] = hi;
        }
    });
    lowest = *std::min_element(rowLow.begin(), rowLow.end());
    highest = *std::max_element(rowHigh.begin(), rowHigh.end());
    return true;
}

bool SobelEdgesOf(const std::vector<uint8_t>& grey, int32_t width, int32_t height, std::vector<uint8_t>& edges)
{
    if (width < 1 || height < 1 || grey.size() < size_t(int64_t(width) * height))
        return false;
    try {
        edges.resize(size_t(int64_t(width) * height));
    } catch (const std::bad_alloc&) {
        return false;
    }
    platform::ParallelRows(0, height, [&](int32_t y0, int32_t y1) {
        for (int32_t y = y0; y < y1; ++y) {
            const uint8_t* up = grey.data() + int64_t(std::max(y - 1, 0)) * width;
            const uint8_t* mid = grey.data() + int64_t(y) * width;
            const uint8_t* down = grey.data() + int64_t(std::min(y + 1, height - 1)) * width;
            uint8_t* out = edges.data() + int64_t(y) * width;
            for (int32_t x = 0; x < width; ++x) {
                const int32_t l = std::max(x - 1, 0), r = std::min(x + 1, width - 1);
                const int32_t gx = 2 * (mid[r] - mid[l]) + down[r] + up[r] - down[l] - up[l];
                const int32_t gy = down[r] + down[l] + 2 * down[x] - up[r] - up[l] - 2 * up[x];
                // Each gradient is at most 4 x 255 = 1020 in size, so the sum of squares fits
                // easily in 32 bits; the root can exceed 255 and is capped below.
                const int32_t e = int32_t(std::sqrt(double(gx * gx + gy * gy)) + 0.5);
                out[x] = uint8_t(std::min(255, e));
            }
        }
    });
    return true;
}
