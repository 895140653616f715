// The small draws and byte helpers of the classes' SetParams and RandomizeParams.
#pragma once

#include <algorithm>
#include <cstdint>

#include "engine/canvas.h"
#include "engine/random.h"
#include "engine/tool_prms.h"

namespace param_draws {

// lo..hi inclusive.
inline int16_t Draw(int lo, int hi) { return int16_t(lo + Random(hi - lo + 1)); }
// 1 in n.
inline bool OneIn(int n) { return Random(n) == 0; }
inline uint8_t OneInByte(int n) { return OneIn(n) ? 1 : 0; }

inline uint32_t Rgb(int r, int g, int b) { return uint32_t(r & 0xFF) | uint32_t(g & 0xFF) << 8 | uint32_t(b & 0xFF) << 16; }
inline uint32_t RandomColour()
{
    const int r = Random(256);
    const int g = Random(256);
    const int b = Random(256);
    return Rgb(r, g, b);
}

// Byte n of a 32-bit block field.
inline uint8_t ByteOf(uint32_t v, int n) { return uint8_t(v >> (8 * n)); }

// Centres a Twist stroke on the tile rectangle with a quarter of its smaller side as the size.
inline void CentreOnTile(TToolPrms& p, const TCanvasGeom* geom)
{
    if (!geom)
        return;
    p.size = int16_t(std::min(geom->tileWidth, geom->tileHeight) / 4);
    p.x = int16_t(geom->tileLeft + geom->tileWidth / 2);
    p.y = int16_t(geom->tileTop + geom->tileHeight / 2);
}

template <class T>
void AtLeast(T& v, T minimum)
{
    if (v < minimum)
        v = minimum;
}

inline int32_t MakeEven(int32_t v) { return (v % 2 != 0) ? v + 1 : v; }

inline int16_t StampVariant()  // Bloom and Erupt
{
    const int r = Random(8);
    return int16_t(r <= 2 ? 0 : (r == 3 ? 1 : (r <= 6 ? 2 : 3)));
}

inline int16_t SprayVariant()  // Spray and Clone
{
    const int r = Random(6);
    return int16_t(r < 3 ? 0 : r - 2);
}

}  // namespace param_draws
