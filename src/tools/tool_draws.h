// TToolDraws: the random draws of the tool classes, all from the generator of the tool's engine.
// The classes inherit them, so their parameter and stroke rules draw by name as they read.
#pragma once

#include <cstdint>

#include "engine/random.h"
#include "tools/param_draws.h"
#include "tools/tool_traits.h"

namespace strokes {
// The drag mode and the steps of a drag tool's kind (each class's DragStepsOf).
struct TDragSteps {
    int16_t mode = 0;
    int32_t x = 0, y = 0;
};
}  // namespace strokes

class TToolDraws : public TRandomDraws {
public:
    using TRandomDraws::TRandomDraws;

    // lo..hi inclusive.
    int16_t Draw(int lo, int hi) const { return int16_t(lo + Random(hi - lo + 1)); }
    // 1 in n.
    bool OneIn(int n) const { return Random(n) == 0; }
    uint8_t OneInByte(int n) const { return OneIn(n) ? 1 : 0; }
    // 0x00BBGGRR, red drawn first.
    uint32_t RandomColour() const
    {
        const int r = Random(256);
        const int g = Random(256);
        const int b = Random(256);
        return param_draws::Rgb(r, g, b);
    }
    int16_t StampVariant() const  // Bloom and Erupt
    {
        const int r = Random(8);
        return int16_t(r <= 2 ? 0 : (r == 3 ? 1 : (r <= 6 ? 2 : 3)));
    }
    int16_t SprayVariant() const  // Spray and Clone
    {
        const int r = Random(6);
        return int16_t(r < 3 ? 0 : r - 2);
    }

    // v := -v when a draw of R(2) is non-zero.
    void RandomSign(int32_t& v) const
    {
        if (Random(2) != 0)
            v = -v;
    }
    void RandomSign(float& v) const
    {
        if (Random(2) != 0)
            v = -v;
    }
    // One draw of a class's traits, for the whole-picture mode or a figure in the picture.
    int32_t DrawOf(const TDrawPair& pair, bool whole) const
    {
        const TDrawRange& r = whole ? pair.whole : pair.part;
        return Random(r.range) + r.base;
    }
    int32_t Draw44Plus44() const { return Random(44) + 44; }
    int32_t Draw44Plus55() const { return Random(44) + 55; }
    // The kinds of Comb, Relief, Smear, Spray, Stylus and Wipe without a preset.
    int32_t DrawLineToolKind(bool comb) const
    {
        const int r = Random(3);
        if (r == 0)
            return 1;
        if (r == 2) {
            if (comb)
                return Random(3) != 0 ? 6 : 7;
            return 6;
        }
        return Random(4) + 2;
    }
    // Both steps of a drag kind drawn as Random(range) + base, x first.
    strokes::TDragSteps DrawnDrag(int16_t mode, int32_t range, int32_t base) const
    {
        const int32_t x = Random(range) + base;
        const int32_t y = Random(range) + base;
        return strokes::TDragSteps{mode, x, y};
    }
};
