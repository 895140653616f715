// Record replay and quality re-render.
//
// ReplayRecord draws a whole recorded stroke again inside one call, appending a fresh record to
// the history on the way; SetQuality stores a quality and, for the tools that draw one figure or
// one radial warp at a time, draws the last step again in place.
#include <algorithm>
#include <vector>

#include "engine/canvas.h"
#include "tools/record_replay.h"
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

using namespace replay;

// ---------------------------------------------------------------------------------------------
// ReplayRecord

void BloomTool::ReplayRecord(TStrokeRec* r) { ReplayPlain(*this, r, &NoClamp, &NoAux<BloomTool>); }
void CloneTool::ReplayRecord(TStrokeRec* r) { ReplayPlain(*this, r, &NoClamp, &NoAux<CloneTool>); }
void SprayTool::ReplayRecord(TStrokeRec* r) { ReplayPlain(*this, r, &NoClamp, &NoAux<SprayTool>); }

void EruptTool::ReplayRecord(TStrokeRec* r)
{
    ReplayPlain(*this, r, &NoClamp, [](EruptTool& t, const TStrokePt& p) { t.mode = LowHalf(p.aux); });
}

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
