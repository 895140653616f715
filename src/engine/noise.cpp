/*
 * Computes gradient noise in one and two dimensions from a shared permutation table. The caller
 * puts the point and options into a TNoiseState and reads the answer from the same state. Noise1D
 * does its sum here, while SimplexNoise2D builds a TSimplexField from the options and lets its
 * Eval do the work.
 */
#include "engine/noise.h"

#include <algorithm>

#include "engine/engine.h"

namespace {

constexpr uint8_t kPerm[256] = {
    151, 160, 137, 91,  90,  15,  131, 13,  201, 95,  96,  53,  194, 233, 7,   225, 140, 36,  103, 30,  69,  142,
    8,   99,  37,  240, 21,  10,  23,  190, 6,   148, 247, 120, 234, 75,  0,   26,  197, 62,  94,  252, 219, 203,
    117, 35,  11,  32,  57,  177, 33,  88,  237, 149, 56,  87,  174, 20,  125, 136, 171, 168, 68,  175, 74,  165,
    71,  134, 139, 48,  27,  166, 77,  146, 158, 231, 83,  111, 229, 122, 60,  211, 133, 230, 220, 105, 92,  41,
    55,  46,  245, 40,  244, 102, 143, 54,  65,  25,  63,  161, 1,   216, 80,  73,  209, 76,  132, 187, 208, 89,
    18,  169, 200, 196, 135, 130, 116, 188, 159, 86,  164, 100, 109, 198, 173, 186, 3,   64,  52,  217, 226, 250,
    124, 123, 5,   202, 38,  147, 118, 126, 255, 82,  85,  212, 207, 206, 59,  227, 47,  16,  58,  17,  182, 189,
    28,  42,  223, 183, 170, 213, 119, 248, 152, 2,   44,  154, 163, 70,  221, 153, 101, 155, 167, 43,  172, 9,
    129, 22,  39,  253, 19,  98,  108, 110, 79,  113, 224, 232, 178, 185, 112, 104, 218, 246, 97,  228, 251, 34,
    242, 193, 238, 210, 144, 12,  191, 179, 162, 241, 81,  51,  145, 235, 249, 14,  239, 107, 49,  192, 214, 31,
    181, 199, 106, 157, 184, 84,  204, 176, 115, 121, 50,  45,  127, 4,   150, 254, 138, 236, 205, 93,  222, 114,
    67,  29,  24,  72,  243, 141, 128, 195, 78,  66,  215, 61,  156, 180};

constexpr noise_detail::TDoubledPerm MakeDoubledPerm()
{
    noise_detail::TDoubledPerm d{};
    // The second half repeats the first (entry 300 is entry 44), so a sum of two bytes, at most
    // 510, needs no wrap.
    for (int i = 0; i < 512; ++i)
        d.values[i] = kPerm[i & 255];
    return d;
}

float Grad1D(int hash, float d)
{
    // The low three bits give a slope of 1 to 8 and the next bit its sign: hash 13 gives -6 * d.
    const float g = float(1 + (hash & 7)) * d;
    return (hash & 8) ? -g : g;
}

float Pow4(float v)
{
    const float sq = v * v;
    return sq * sq;
}

}  // namespace

constinit const noise_detail::TDoubledPerm noise_detail::kDoubledPerm = MakeDoubledPerm();

void Noise1D(TNoiseState& s)
{
    const float x = s.x;
    // Steps down for negatives, as the cast cuts toward zero: -0.25 gives cell -1 and f = 0.75. A
    // negative whole number gets f = 1, where the noise is 0 as at other whole numbers.
    const int32_t i = x >= 0.0f ? int32_t(x) : int32_t(x) - 1;
    const float f = x - float(i);
    const int h0 = noise_detail::kDoubledPerm.values[uint32_t(i + s.permX) & 255];
    const int h1 = noise_detail::kDoubledPerm.values[uint32_t(i + s.permX + 1) & 255];
    const float f1 = f - 1.0f;
    s.value = 0.25f * (Pow4(1.0f - f * f) * Grad1D(h0, f) + Pow4(1.0f - f1 * f1) * Grad1D(h1, f1));
}

TSimplexField::TSimplexField(const TNoiseState& options)
    : permX_(options.permX), permY_(options.permY), derivatives_(options.derivatives != 0)
{
    for (int n = 0; n < 8; ++n) {
        float gx = noise_detail::kGrad2[n][0];
        float gy = noise_detail::kGrad2[n][1];
        if (options.turned) {
            const float c = options.gradCos, sn = options.gradSin;
            // Kept apart because the next line still needs the unturned gx; cosine 0 and sine 1
            // turn (1, 0) into (0, 1).
            const float tx = c * gx - sn * gy;
            gy = c * gy + sn * gx;
            gx = tx;
        }
        grad_[n][0] = gx;
        grad_[n][1] = gy;
    }
}

void SimplexNoise2D(TNoiseState& s)
{
    // The noise is mirrored at both axes, and the folded coordinates stay in the state after the
    // call.
    if (s.x < 0.0f)
        s.x = -s.x;
    if (s.y < 0.0f)
        s.y = -s.y;
    TSimplexField(s).Eval(s.x, s.y, s.value, s.dx, s.dy);
}

void Noise1D(TQuoEngine& engine) { Noise1D(engine.noise); }
void SimplexNoise2D(TQuoEngine& engine) { SimplexNoise2D(engine.noise); }
