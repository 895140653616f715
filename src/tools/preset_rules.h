// The rules of the classes' ChoosePreset: sizes of a scaled replay and the extent filters.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tools/quo_tool.h"

namespace preset_rules {

constexpr int16_t kStartOnly = 999;
constexpr int16_t kAllPoints = 99;

// v x s, halves away from zero.
inline int32_t RoundScaled(int32_t v, float s)
{
    const float p = float(v) * s;
    return int32_t(v >= 0 ? p + 0.5f : p - 0.5f);
}

// The replay starts at the tool's last point: the recorded start moves there, and the origin
// the stored points are measured from moves with it (at the recorded size).
inline void StartReplayAtLastPoint(TQuoTool& tool, int32_t tileLeft, int32_t tileTop)
{
    int32_t dx = tool.lastX - tileLeft, dy = tool.lastY - tileTop;
    if (tool.scaled != 0) {
        dx = RoundScaled(dx, 1.0f / tool.scaleX);
        dy = RoundScaled(dy, 1.0f / tool.scaleY);
    }
    tool.replayOriginX = tool.prms.x - dx;
    tool.replayOriginY = tool.prms.y - dy;
    tool.prms.x = int16_t(tool.lastX);
    tool.prms.y = int16_t(tool.lastY);
}

inline int16_t ScaledSize(int16_t v, float s) { return int16_t(int32_t(float(v) * s + 0.5f)); }

inline void ScaleI16(TToolPrms& p, size_t offset, float s) { p.SetAt<int16_t>(offset, ScaledSize(p.At<int16_t>(offset), s)); }

inline void ScaleU8(TToolPrms& p, size_t offset, float s)
{
    p.SetAt<uint8_t>(offset, uint8_t(int32_t(float(p.At<uint8_t>(offset)) * s + 0.5f)));
}

constexpr size_t kSize = 6, kSize2 = 8, kSize3 = 10, kStrength = 12, kValueH = 36, kValueK = 42, kValueL = 44,
                 kValueM = 46;

template <size_t... Offsets>
void ScaleSizes(TQuoTool& t)
{
    (ScaleI16(t.prms, Offsets, t.sizeScale), ...);
}

inline int16_t MarginSize(const TQuoTool& t) { return t.prms.size; }
inline int16_t FilterAll(const TQuoTool&) { return kAllPoints; }
inline int16_t FilterStart(const TQuoTool&) { return kStartOnly; }
// The drag tools measure their extent only by the points that moved the figure's centre.
inline int16_t FilterCentreDrag(const TQuoTool& t) { return t.prms.flagA != 0 ? kStartOnly : 0; }

inline TQuoTool::TPresetRules Rules(int16_t (*filter)(const TQuoTool&), void (*scale)(TQuoTool&))
{
    TQuoTool::TPresetRules r;
    r.margin = &MarginSize;
    r.filter = filter;
    r.scaleFields = scale;
    return r;
}

inline TQuoTool::TPresetRules DragRules(void (*scale)(TQuoTool&))
{
    TQuoTool::TPresetRules r = Rules(&FilterCentreDrag, scale);
    r.keepsFlagA = true;
    return r;
}

}  // namespace preset_rules
