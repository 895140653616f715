// The forms of the classes' ReplayRecord (a whole recorded stroke drawn again in one call) and
// the quality re-render.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "engine/canvas.h"
#include "engine/shared_ctx.h"
#include "tools/quo_tool.h"
#include "tools/stroke_paths.h"

namespace replay {

using strokes::LowHalf;
using strokes::HighHalf;

// The replayed record may sit in the same history that the replay appends to; a full history
// drops its oldest record, so the replay works from its own copy of the points.
inline std::vector<TStrokePt> PointsOf(const TStrokeRec& record)
{
    if (!record.points || record.count <= 0)
        return {};
    return std::vector<TStrokePt>(record.points, record.points + record.count);
}

// The plain form: first block, class clamps, every point in order, with the class's copies from
// each point's aux.
template <class Tool, class Clamp, class TakeAux>
void ReplayPlain(Tool& tool, const TStrokeRec* record, Clamp clamp, TakeAux takeAux)
{
    if (!record)
        return;
    const std::vector<TStrokePt> points = PointsOf(*record);
    tool.prms = record->prms;
    clamp(tool.prms);
    tool.PrepareStroke();
    tool.quality = tool.replayQuality;
    for (const TStrokePt& p : points) {
        takeAux(tool, p);
        tool.StrokeTo(p.x, p.y);
    }
    tool.quality = tool.strokeQuality;
    tool.ReleaseBuffers();
}

inline void NoClamp(TToolPrms&) {}
template <class Tool>
void NoAux(Tool&, const TStrokePt&)
{}

// The deferred form of the radial warps: every point is recorded, only the last one is drawn.
template <class Tool>
void ReplayDeferred(Tool& tool, const TStrokeRec* record, bool qualityAtLastPoint)
{
    if (!record)
        return;
    const std::vector<TStrokePt> points = PointsOf(*record);
    tool.prms = record->prms;
    tool.PrepareStroke();
    if (!qualityAtLastPoint)
        tool.quality = tool.replayQuality;
    tool.replayDefer = 1;
    for (size_t i = 0; i < points.size(); ++i) {
        if (i + 1 == points.size()) {
            tool.replayDefer = 0;
            if (qualityAtLastPoint)
                tool.quality = tool.replayQuality;
        }
        tool.StrokeTo(points[i].x, points[i].y);
    }
    tool.replayDefer = 0;
    tool.quality = tool.strokeQuality;
    tool.ReleaseBuffers();
}

// The end-state form of the drag tools: the figure is drawn once in its final state and the
// recorded points are copied without being drawn.
template <class Tool>
void ReplayEndState(Tool& tool, const TStrokeRec* record, bool alwaysThirdCopy)
{
    if (!record)
        return;
    const std::vector<TStrokePt> points = PointsOf(*record);
    const TToolPrms first = record->prms;
    const TToolPrms second = record->prms2;
    const TToolPrms third = record->prms3;
    const uint8_t finalBlock = record->finalBlock;
    const bool fromThird = alwaysThirdCopy || finalBlock != 0;
    if (fromThird) {
        tool.prms = third;
        tool.prms.x = first.x;
        tool.prms.y = first.y;
    } else {
        tool.prms = first;
    }
    tool.PrepareStroke();
    if (!tool.record)
        return;
    tool.record->prms2 = second;
    tool.record->prms3 = third;
    tool.record->finalBlock = finalBlock;
    tool.quality = tool.replayQuality;
    tool.lastX = tool.record->prms3.x;
    tool.lastY = tool.record->prms3.y;
    if (!points.empty()) {
        for (size_t i = 0; i + 1 < points.size(); ++i)
            AddStrokePoint(tool.record, points[i], TicksOf(tool.ctx));
        const TStrokePt& last = points.back();
        tool.dragMode = LowHalf(last.aux);
        const TToolPrms kept = tool.prms;
        if (!fromThird)
            tool.prms = third;
        tool.StrokeTo(last.x, last.y);
        if (!fromThird)
            tool.prms = kept;
    }
    tool.quality = tool.strokeQuality;
    tool.ReleaseBuffers();
}

// The re-rendering classes draw their last step again with the given quality.
template <class Render>
bool ReRender(TQuoTool& tool, uint8_t quality, uint8_t mode, Render render)
{
    if (mode == 0 || !tool.record)
        return false;
    if (mode >= 9)
        return true;
    tool.quality = quality;
    render();
    if (tool.canvas) {
        tool.canvas->dirty = 1;
        if (const TCanvasGeom* geom = tool.Geom(); geom && geom->mirrorMarginsActive)
            RefreshMirroredMargins(*tool.canvas);
    }
    tool.quality = tool.strokeQuality;
    return true;
}

inline void StoreQuality(TQuoTool& tool, bool store, uint8_t quality)
{
    if (store) {
        tool.strokeQuality = quality;
        tool.quality = quality;
    }
}

}  // namespace replay
