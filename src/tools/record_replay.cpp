// Record replay and quality re-render.
//
// ReplayRecord draws a whole recorded stroke again inside one call, appending a fresh record to
// the history on the way; SetQuality stores a quality and, for the tools that draw one figure or
// one radial warp at a time, draws the last step again in place.
#include <algorithm>
#include <vector>

#include "engine/canvas.h"
#include "tools/bloom_tool.h"
#include "tools/clone_tool.h"
#include "tools/comb_tool.h"
#include "tools/contort_tool.h"
#include "tools/droste_tool.h"
#include "tools/erupt_tool.h"
#include "tools/lift_tool.h"
#include "tools/mesh_tool.h"
#include "tools/mosaic_tool.h"
#include "tools/mutate_tool.h"
#include "tools/relief_tool.h"
#include "tools/rumple_tool.h"
#include "tools/scale_warp_tool.h"
#include "tools/shine_tool.h"
#include "tools/slash_tool.h"
#include "tools/smear_tool.h"
#include "tools/spray_tool.h"
#include "tools/stretch_tool.h"
#include "tools/stylus_tool.h"
#include "tools/tint_tool.h"
#include "tools/twist_tool.h"
#include "tools/warp_tool.h"
#include "tools/whisk_tool.h"
#include "tools/wipe_tool.h"

namespace {

int16_t LowHalf(int32_t aux) { return int16_t(uint16_t(uint32_t(aux) & 0xFFFF)); }
int16_t HighHalf(int32_t aux) { return int16_t(uint16_t(uint32_t(aux) >> 16)); }

// The replayed record may sit in the same history that the replay appends to; a full history
// drops its oldest record, so the replay works from its own copy of the points.
std::vector<TStrokePt> PointsOf(const TStrokeRec& record)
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

void NoClamp(TToolPrms&) {}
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
            AddStrokePoint(tool.record, points[i]);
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

void StoreQuality(TQuoTool& tool, bool store, uint8_t quality)
{
    if (store) {
        tool.strokeQuality = quality;
        tool.quality = quality;
    }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// ReplayRecord

void BloomTool::ReplayRecord(TStrokeRec* r) { ReplayPlain(*this, r, &NoClamp, &NoAux<BloomTool>); }
void CloneTool::ReplayRecord(TStrokeRec* r) { ReplayPlain(*this, r, &NoClamp, &NoAux<CloneTool>); }
void ContortTool::ReplayRecord(TStrokeRec* r) { ReplayPlain(*this, r, &NoClamp, &NoAux<ContortTool>); }
void ReliefTool::ReplayRecord(TStrokeRec* r) { ReplayPlain(*this, r, &NoClamp, &NoAux<ReliefTool>); }
void SprayTool::ReplayRecord(TStrokeRec* r) { ReplayPlain(*this, r, &NoClamp, &NoAux<SprayTool>); }
void WipeTool::ReplayRecord(TStrokeRec* r) { ReplayPlain(*this, r, &NoClamp, &NoAux<WipeTool>); }

void CombTool::ReplayRecord(TStrokeRec* r)
{
    ReplayPlain(
        *this, r,
        [](TToolPrms& p) {
            p.size = std::max<int16_t>(p.size, 2);
            p.size2 = std::max<int16_t>(p.size2, 2);
            p.size3 = std::max<int16_t>(p.size3, 2);
            p.strength = std::max<int16_t>(p.strength, 2);
        },
        &NoAux<CombTool>);
}

void SlashTool::ReplayRecord(TStrokeRec* r)
{
    ReplayPlain(
        *this, r, [](TToolPrms& p) { p.size = std::max<int16_t>(p.size, 2); },
        [](SlashTool& t, const TStrokePt& p) { t.penState = HighHalf(p.aux); });
}

void StylusTool::ReplayRecord(TStrokeRec* r)
{
    ReplayPlain(
        *this, r, [](TToolPrms& p) { p.size2 = std::max<int16_t>(p.size2, 2); }, &NoAux<StylusTool>);
}

void EruptTool::ReplayRecord(TStrokeRec* r)
{
    ReplayPlain(*this, r, &NoClamp, [](EruptTool& t, const TStrokePt& p) { t.mode = LowHalf(p.aux); });
}

void WhiskTool::ReplayRecord(TStrokeRec* r)
{
    ReplayPlain(*this, r, &NoClamp, [](WhiskTool& t, const TStrokePt& p) { t.mode = LowHalf(p.aux); });
}

void MeshTool::ReplayRecord(TStrokeRec* r)
{
    ReplayPlain(*this, r, &NoClamp, [](MeshTool& t, const TStrokePt& p) {
        t.curPt.aux = int32_t(uint32_t(uint16_t(LowHalf(p.aux))));
        t.penState = HighHalf(p.aux);
    });
}

void TScaleWarpTool::ReplayRecord(TStrokeRec* r) { ReplayDeferred(*this, r, false); }
void TwistTool::ReplayRecord(TStrokeRec* r) { ReplayDeferred(*this, r, false); }
void StretchTool::ReplayRecord(TStrokeRec* r) { ReplayDeferred(*this, r, true); }

void SmearTool::ReplayRecord(TStrokeRec* r)
{
    if (!r)
        return;
    const std::vector<TStrokePt> points = PointsOf(*r);
    prms = r->prms;
    prms.size = std::max<int16_t>(prms.size, 2);
    prms.size2 = std::max<int16_t>(prms.size2, 1);
    PrepareStroke();
    for (const TStrokePt& p : points)
        StrokeTo(p.x, p.y);
    ReleaseBuffers();
}

void RumpleTool::ReplayRecord(TStrokeRec* r)
{
    if (!r)
        return;
    const std::vector<TStrokePt> points = PointsOf(*r);
    prms = r->prms;
    PrepareStroke();
    if (!WorkFitsFrame() || !SnapshotFitsFrame())
        return;
    quality = replayQuality;
    for (size_t i = 0; i < points.size(); ++i) {
        const TStrokePt& p = points[i];
        if (prms.size3 != 0 || i + 1 == points.size()) {
            StrokeTo(p.x, p.y);
        } else {
            lastX = p.x;
            lastY = p.y;
            curPt.x = p.x;
            curPt.y = p.y;
            if (record)
                AddStrokePoint(record, curPt);
        }
    }
    quality = strokeQuality;
    ReleaseBuffers();
}

void DrosteTool::ReplayRecord(TStrokeRec* r)
{
    fitToHole = 0;
    ReplayEndState(*this, r, false);
}
void MutateTool::ReplayRecord(TStrokeRec* r) { ReplayEndState(*this, r, false); }
void ShineTool::ReplayRecord(TStrokeRec* r) { ReplayEndState(*this, r, false); }
void TintTool::ReplayRecord(TStrokeRec* r) { ReplayEndState(*this, r, false); }
void WarpTool::ReplayRecord(TStrokeRec* r) { ReplayEndState(*this, r, false); }
void LiftTool::ReplayRecord(TStrokeRec* r) { ReplayEndState(*this, r, true); }
void MosaicTool::ReplayRecord(TStrokeRec* r) { ReplayEndState(*this, r, true); }

// ---------------------------------------------------------------------------------------------
// SetQuality

bool TQuoTool::SetQuality(bool store, uint8_t q, uint8_t mode)
{
    StoreQuality(*this, store, q);
    if (!info_)
        return true;
    switch (info_->qualityMode) {
    case TQualityMode::Stored: return true;
    case TQualityMode::NoInPlace: return false;
    case TQualityMode::ReRender: return ReRender(*this, q, mode, [this] { RenderLastStep(); });
    }
    return true;
}
