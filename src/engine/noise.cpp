#include "engine/noise.h"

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

struct DoubledPerm {
    uint8_t values[512];
    constexpr DoubledPerm() : values()
    {
        for (int i = 0; i < 512; ++i)
            values[i] = kPerm[i & 255];
    }
};
constexpr DoubledPerm kDoubled;

constexpr float kGrad2[8][2] = {{-1, -1}, {1, 0}, {-1, 0}, {1, 1}, {-1, 1}, {0, -1}, {0, 1}, {1, -1}};

constexpr float kSkew = 0.36602542f;      // (sqrt(3) - 1) / 2
constexpr float kUnskew = 0.21132487f;    // (3 - sqrt(3)) / 6
constexpr float kUnskew2 = 0.42264974f;   // 2 x kUnskew
constexpr float kValueScale2D = 40.0f;

float Grad1D(int hash, float d)
{
    const float g = float(1 + (hash & 7)) * d;
    return (hash & 8) ? -g : g;
}

float Pow4(float v)
{
    const float sq = v * v;
    return sq * sq;
}

}  // namespace

void Noise1D(TNoiseState& s)
{
    const float x = s.x;
    const int32_t i = x >= 0.0f ? int32_t(x) : int32_t(x) - 1;
    const float f = x - float(i);
    const int h0 = kDoubled.values[uint32_t(i + s.permX) & 255];
    const int h1 = kDoubled.values[uint32_t(i + s.permX + 1) & 255];
    const float f1 = f - 1.0f;
    s.value = 0.25f * (Pow4(1.0f - f * f) * Grad1D(h0, f) + Pow4(1.0f - f1 * f1) * Grad1D(h1, f1));
}

void SimplexNoise2D(TNoiseState& s)
{
    if (s.x < 0.0f)
        s.x = -s.x;
    if (s.y < 0.0f)
        s.y = -s.y;
    const float x = s.x, y = s.y;
    const float skew = (x + y) * kSkew;
    const int32_t i = int32_t(x + skew);
    const int32_t j = int32_t(y + skew);
    const float t = float(i + j) * kUnskew;
    const float x0 = x - float(i) + t;
    const float y0 = y - float(j) + t;
    const int i1 = x0 > y0 ? 1 : 0;
    const int j1 = x0 > y0 ? 0 : 1;
    const float xs[3] = {x0, x0 - float(i1) + kUnskew, x0 - 1.0f + kUnskew2};
    const float ys[3] = {y0, y0 - float(j1) + kUnskew, y0 - 1.0f + kUnskew2};

    const uint8_t* P = kDoubled.values;
    const int ii = (i + s.permX) & 255;
    const int jj = (j + s.permY) & 255;
    const int k[3] = {P[ii + P[jj]] & 7, P[ii + i1 + P[jj + j1]] & 7, P[ii + 1 + P[jj + 1]] & 7};

    float sum = 0.0f;
    float bendX = 0.0f, bendY = 0.0f;    // sums of t^3 x d x position
    float slopeX = 0.0f, slopeY = 0.0f;  // sums of t^4 x gradient
    for (int n = 0; n < 3; ++n) {
        const float tn = 0.5f - xs[n] * xs[n] - ys[n] * ys[n];
        if (tn < 0.0f)
            continue;
        float gx = kGrad2[k[n]][0];
        float gy = kGrad2[k[n]][1];
        if (s.turned) {
            const float c = s.gradCos, sn = s.gradSin;
            const float tx = c * gx - sn * gy;
            gy = c * gy + sn * gx;
            gx = tx;
        }
        const float dn = gx * xs[n] + gy * ys[n];
        const float t2 = tn * tn;
        const float t3 = t2 * tn;
        const float t4 = t2 * t2;
        sum += t4 * dn;
        bendX += t3 * dn * xs[n];
        bendY += t3 * dn * ys[n];
        slopeX += t4 * gx;
        slopeY += t4 * gy;
    }
    s.value = kValueScale2D * sum;
    if (s.derivatives) {
        s.dx = kValueScale2D * (-8.0f * bendX + slopeX);
        s.dy = kValueScale2D * (-8.0f * bendY + slopeY);
    }
}

void Noise1D(TQuoEngine& engine) { Noise1D(engine.noise); }
void SimplexNoise2D(TQuoEngine& engine) { SimplexNoise2D(engine.noise); }
