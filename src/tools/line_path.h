// Line-path planning: the automatic strokes of the brush tools that walk a bounce, lay rows or
// sweep an arc, read from the class's traits.
#pragma once

#include <algorithm>
#include <cstdint>

#include "tools/quo_tool.h"
#include "tools/stroke_paths.h"

namespace strokes {

inline constexpr int32_t kRowMarker = 141;
inline constexpr int32_t kRandomDragKind = -1;

// The standard arc radii of Clone, Relief, Smear, Spray and Wipe.
inline TArcRadii StandardArc(int32_t brushSize) { return TArcRadii{100, brushSize, 150, 150, false}; }

inline void SetRowsFlag(TQuoTool& tool) { tool.autoPath.rowsVertical = tool.pathKind >= 4 ? 1 : 0; }

template <class Tool>
void PlanLinePath(Tool& tool, int32_t (*bounceExtra)(Tool&) = nullptr)
{
    const TLinePlan& plan = Tool::kTraits.linePlan;
    const TTileBox box = TileBoxOf(tool);
    tool.SetParams(tool.PlanRandomParams());
    tool.pathKind = tool.presetMode ? tool.curPreset : tool.DrawLineToolKind(false);
    SetRowsFlag(tool);
    int32_t x = 0, y = 0;
    tool.PlanStart(plan.startMargin, plan.startMargin, x, y);
    if (tool.pathKind == 1) {
        const int32_t extra = bounceExtra ? bounceExtra(tool) : 0;
        const int32_t b = tool.Random(44) + 44;
        SetUpBounce(tool, b, tool.Random(plan.bounceRange) + extra + plan.bounceBase);
    } else if (tool.pathKind >= 2 && tool.pathKind <= 5) {
        // A brush below 2 pixels would give rows no spacing at all.
        const int32_t s = std::max(1, tool.brushSize + plan.rowSpacingDelta);
        SetUpRows(tool, box, s, 2 * s, 2 * s, kRowMarker, x, y);
        if (plan.rowsClearStrength)
            tool.prms.strength = 0;
    } else {
        const int32_t b = tool.Random(plan.arcRange) + 66;
        SetUpArc(tool, b, kDeg20, StandardArc(tool.brushSize), box.centreX, box.centreY, x, y);
    }
    tool.PlanPrepare(x, y);
    tool.StepStroke();
}


// Droste, Lift, Mosaic, Mutate, Shine, Tint and Warp: start first, then the parameters and the
// kind, the drag set-up, and the first step draws the figure at the start.
template <class Tool>
void PlanDragStroke(Tool& tool, bool prepareBeforeDrag)
{
    const TTileBox box = TileBoxOf(tool);
    int32_t x = 0, y = 0;
    tool.PlanStart(box.width / 4, box.height / 4, x, y);
    tool.SetParams(tool.PlanRandomParams());
    const bool whole = tool.prms.flagA != 0;
    const TDragTraits& drag = Tool::kTraits.drag;
    int32_t kind = tool.presetMode ? tool.curPreset : kRandomDragKind;
    if (tool.presetMode && whole && kind == 1)
        kind = kRandomDragKind;
    if (kind == kRandomDragKind) {
        kind = tool.DrawDragKind(whole, tool.prms.variant);
        tool.stepBudget = tool.DrawOf(drag.budget, whole);
        tool.autoPath.phaseEnd = tool.DrawOf(drag.phase, whole);
    } else {
        tool.stepBudget = tool.DrawOf(drag.presetBudget, whole);
        tool.autoPath.phaseEnd = 99 * tool.stepBudget;
    }
    kind = Tool::DragKindFor(kind, tool.prms.variant, true);
    tool.pathKind = kind;
    if (prepareBeforeDrag)
        tool.PlanPrepare(x, y);
    const TDragSteps steps = tool.DragStepsOf(kind, tool.prms.variant);
    tool.dragMode = steps.mode;
    tool.stepX = steps.x;
    tool.stepY = steps.y;
    tool.RandomSign(tool.stepX);
    tool.RandomSign(tool.stepY);
    if (!prepareBeforeDrag)
        tool.PlanPrepare(x, y);
    tool.StrokeTo(tool.lastX, tool.lastY);
}

}  // namespace strokes
