// The rules of the classes' ScriptStep: sizes of a mapped stroke, recorded aux values and the
// point rule.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "tools/quo_tool.h"
#include "tools/stroke_paths.h"

namespace script_rules {

using TPoint = TQuoTool::TScriptPoint;

// Byte offsets into the stroke's parameter block, not indices; an offset must be used with the
// type stored there.
constexpr size_t kSize = 6, kSize2 = 8, kSize3 = 10, kStrength = 12, kVariant = 14, kByte19 = 19, kWord24 = 24,
                 kCloneRelative = 26, kByteF = 34, kValueH = 36, kValueK = 42, kValueL = 44, kValueM = 46;
constexpr int16_t kMinSize = 2;

// Converting a float outside the integer's range is undefined in C++, hence the clamp before the
// cast and the 0 for NaN and infinity.
inline int16_t ClampI16(float v)
{
    if (!std::isfinite(v))
        return 0;
    return int16_t(std::clamp(v, -32768.0f, 32767.0f));
}

// d x s with halves away from zero, kept to what an int32 holds.
inline int32_t RoundScaled(int32_t d, float s)
{
    const float v = float(d) * s;
    if (!std::isfinite(v))
        return 0;
    // The bound of 2.0e9 lies inside the int32 range and leaves room for float rounding. With d =
    // -3 and s = 0.5, -1.5 becomes -2, and d = 3 gives 2.
    return int32_t(std::clamp(v < 0.0f ? v - 0.5f : v + 0.5f, -2.0e9f, 2.0e9f));
}

inline void AtLeast(TQuoTool& t, size_t offset, int16_t least)
{
    t.prms.SetAt<int16_t>(offset, std::max(t.prms.At<int16_t>(offset), least));
}

// A size scaled half up when the stroke is scaled.
inline void ScaleSize(TQuoTool& t, size_t offset)
{
    // A size of 5 at scale 0.5 gives 2.5 + 0.5 = 3.
    if (t.scaled != 0)
        t.prms.SetAt<int16_t>(offset, ClampI16(std::trunc(float(t.prms.At<int16_t>(offset)) * t.sizeScale + 0.5f)));
}

inline void ScaleByte(TQuoTool& t, size_t offset)
{
    if (t.scaled != 0) {
        const float v = float(t.prms.At<uint8_t>(offset)) * t.sizeScale + 0.5f;
        // Keeps the low eight bits instead of stopping at 255: 200 at scale 1.5 gives 300, stored
        // as 44.
        t.prms.SetAt<uint8_t>(offset, uint8_t(std::isfinite(v) ? int32_t(std::clamp(v, 0.0f, 1.0e6f)) & 0xFF : 0));
    }
}

template <size_t... Offsets>
void ScaleSizes(TQuoTool& t)
{
    (ScaleSize(t, Offsets), ...);
}

// The minimum applies before scaling, so the result can be smaller: size 1 is raised to 2 and at
// scale 0.5 ends as 1.
template <size_t... Offsets>
void RaiseThenScale(TQuoTool& t)
{
    (AtLeast(t, Offsets, kMinSize), ...);
    (ScaleSize(t, Offsets), ...);
}

// A scale of 0 gives 1, which avoids the division.
inline float InverseSizeScale(const TQuoTool& t) { return t.sizeScale != 0.0f ? 1.0f / t.sizeScale : 1.0f; }

using strokes::LowHalf;
using strokes::HighHalf;

// The cast is unchecked, so Tool must be the actual class of t or a base of it that has dragMode.
template <class Tool>
void TakeDragMode(TQuoTool& t, const TStrokePt& p)
{
    static_cast<Tool&>(t).dragMode = LowHalf(p.aux);
}

template <class Tool>
TQuoTool::TScriptRules DragRules(void (*sizes)(TQuoTool&), int16_t stepAux = 0)
{
    TQuoTool::TScriptRules r;
    r.sizes = sizes;
    r.keepsStart = true;
    r.point = [](const TQuoTool&) { return TPoint::Step; };
    r.takeAux = &TakeDragMode<Tool>;
    r.stepAux = stepAux;
    return r;
}

// Sets the size rule alone and leaves the other rules at their defaults.
inline TQuoTool::TScriptRules AreaRules(void (*sizes)(TQuoTool&))
{
    TQuoTool::TScriptRules r;
    r.sizes = sizes;
    return r;
}

inline TQuoTool::TScriptRules StartRules(void (*sizes)(TQuoTool&), TPoint point)
{
    TQuoTool::TScriptRules r;
    r.sizes = sizes;
    r.keepsStart = true;
    // The lambdas capture nothing, so each returns a fixed value; a point other than Start gives
    // StartUnscaled.
    if (point == TPoint::Start)
        r.point = [](const TQuoTool&) { return TPoint::Start; };
    else
        r.point = [](const TQuoTool&) { return TPoint::StartUnscaled; };
    return r;
}

}  // namespace script_rules
