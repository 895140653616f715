// The steps that the classes' StepStroke share: the head every step runs first, the replay
// rules of stored Sequons and the walk, rows and arc step of the line tools.
#pragma once

#include <cstdint>

#include "tools/quo_tool.h"
#include "tools/stroke_paths.h"

namespace strokes {

// The shared head of every StepStroke: a stroke that cannot draw ends, a stored Sequon replays,
// and a stroke that ran past the cap ends. Answers true with `done` set when the step is over.
inline bool StepHead(TQuoTool& tool, const TQuoTool::TReplayRule& rule, bool& done)
{
    if (!tool.StepCanDraw()) {
        done = tool.EndStroke();
        return true;
    }
    if (tool.ReplayActive()) {
        done = tool.ReplayStoredStep(rule);
        return true;
    }
    if (tool.StepCapReached()) {
        done = tool.EndStroke();
        return true;
    }
    return false;
}

// Replay rules by class.
inline bool Always(const TQuoTool&) { return true; }
inline bool Never(const TQuoTool&) { return false; }

inline TQuoTool::TReplayRule AbsoluteScaled()
{
    return {TQuoTool::TReplayMapping::Absolute, &Always, nullptr, false, false};
}
inline TQuoTool::TReplayRule FromStart(bool scaled)
{
    return {TQuoTool::TReplayMapping::FromStart, scaled ? &Always : &Never, nullptr, false, false};
}

// Ends a counted stroke: releases and answers true when the end test holds.
inline bool EndWhen(TQuoTool& tool, bool ends) { return ends ? tool.EndStroke() : false; }

// The kinds that Comb, Relief, Smear, Spray, Stylus and Wipe share: 1 walk, 2-5 rows, 6 arcs.
template <class DrawT>
bool LineToolStep(TQuoTool& tool, DrawT drawT, float turnRadius, int32_t overshoot, const TArcRadii& radii)
{
    const TTileBox box = TileBoxOf(tool);
    if (tool.pathKind >= 2 && tool.pathKind <= 5) {
        const bool cutKind = tool.pathKind == 3 || tool.pathKind == 5;
        return RowsStep(tool, box, turnRadius, overshoot, cutKind) ? tool.EndStroke() : false;
    }
    if (tool.pathKind == 1) {
        int32_t nx, ny;
        BounceTarget(tool, box, nx, ny);
        tool.StrokeTo(nx, ny);
        ++tool.pathCounter;
        if (tool.pathCounter > tool.stepBudget)
            return tool.EndStroke();
        BounceTurn(tool, drawT);
        return false;
    }
    ArcStep(tool, box, radii);
    return EndWhen(tool, tool.pathCounter > tool.stepBudget);
}


template <class Tool>
void TakeDragMode(TQuoTool& tool, const TStrokePt& p)
{
    static_cast<Tool&>(tool).dragMode = int16_t(int16_t(uint16_t(uint32_t(p.aux) & 0xFFFF)));
}

// Drag tools scale the recorded motion only while it moves the figure's centre.
inline bool CentreDragScaled(const TQuoTool& tool, int16_t centreMode, int16_t mode)
{
    return mode == centreMode && tool.prms.flagA == 0;
}

template <class Tool>
TQuoTool::TReplayRule DragRule(int16_t centreMode)
{
    TQuoTool::TReplayRule rule;
    rule.mapping = TQuoTool::TReplayMapping::Incremental;
    rule.takeAux = &TakeDragMode<Tool>;
    if (centreMode == 1)
        rule.scaledNow = [](const TQuoTool& t) { return CentreDragScaled(t, 1, static_cast<const Tool&>(t).dragMode); };
    else
        rule.scaledNow = [](const TQuoTool& t) { return CentreDragScaled(t, 0, static_cast<const Tool&>(t).dragMode); };
    rule.doublePrecision = Tool::kTraits.drag.preciseReplay;
    return rule;
}

template <class Tool>
bool DragStep(Tool& tool, bool moreThanBudget)
{
    TAutoPath& path = tool.autoPath;
    const TDragTraits& drag = Tool::kTraits.drag;
    if (tool.pathCounter >= path.phaseEnd) {
        const bool whole = tool.prms.flagA != 0;
        int32_t kind = tool.DrawDragKind(whole, tool.prms.variant);
        path.phaseEnd += tool.DrawOf(drag.phase, whole);
        kind = Tool::DragKindFor(kind, tool.prms.variant, false);
        tool.pathKind = kind;
        const TDragSteps steps = tool.DragStepsOf(kind, tool.prms.variant);
        tool.dragMode = steps.mode;
        tool.stepX = steps.x;
        tool.stepY = steps.y;
        if (drag.resignSteps) {
            tool.RandomSign(tool.stepX);
            tool.RandomSign(tool.stepY);
        }
    }
    tool.BoundDragSteps();
    const bool yStays = tool.dragMode == drag.xOnlyMode;
    tool.StrokeTo(tool.lastX + tool.stepX, yStays ? tool.lastY : tool.lastY + tool.stepY);
    ++tool.pathCounter;
    return EndWhen(tool, moreThanBudget ? tool.pathCounter > tool.stepBudget : tool.pathCounter >= tool.stepBudget);
}

// The step of every drag tool: the shared head, then one automatic drag step.
template <class Tool>
bool DragStroke(Tool& tool, int16_t centreMode, bool moreThanBudget)
{
    bool done = false;
    if (StepHead(tool, DragRule<Tool>(centreMode), done))
        return done;
    return DragStep(tool, moreThanBudget);
}

}  // namespace strokes
