// The byte helpers of the classes' SetParams and RandomizeParams.
#pragma once

#include <algorithm>
#include <cstdint>

#include "engine/canvas.h"
#include "engine/tool_prms.h"

namespace param_draws {

inline uint32_t Rgb(int r, int g, int b) { return uint32_t(r & 0xFF) | uint32_t(g & 0xFF) << 8 | uint32_t(b & 0xFF) << 16; }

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

}  // namespace param_draws
