// Record replay and quality re-render.
//
// ReplayRecord draws a whole recorded stroke again inside one call, appending a fresh record to
// the history on the way; SetQuality stores a quality and, for the tools that draw one figure or
// one radial warp at a time, draws the last step again in place.
#include <algorithm>
#include <vector>

#include "engine/canvas.h"
#include "tools/record_replay.h"

using namespace replay;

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
