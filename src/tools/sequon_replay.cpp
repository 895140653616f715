// Stored Sequon point replay: while a stored Sequon plays, each StepStroke hands the recorded
// points to StrokeTo until one of them is drawn, so that a frame shows one drawn point.
//
// A recorded point is mapped onto the current picture in one of three ways: absolutely (relative
// to the tile rectangle's corner), from the replay's start point, or incrementally (the recorded
// motion added to the last point). Offsets are scaled with halves away from zero when the Sequon
// was recorded on a picture of another size.
#include <cmath>

#include "tools/quo_tool.h"
#include "tools/stroke_paths.h"

namespace {

int32_t ScaleOffset(int32_t d, float s, bool doublePrecision)
{
    if (doublePrecision) {
        const double v = double(d) * double(s);
        return int32_t(d >= 0 ? v + 0.5 : v - 0.5);
    }
    const float v = float(d) * s;
    return int32_t(d >= 0 ? v + 0.5f : v - 0.5f);
}

}  // namespace

bool TQuoTool::ReplayStoredStep(const TReplayRule& rule)
{
    const auto* stored = static_cast<const TStrokeRec*>(storedRecord.get());
    const strokes::TTileBox box = strokes::TileBoxOf(*this);
    while (true) {
        if (!stored || replayIndex >= replayCount || replayIndex >= stored->count || replayIndex < 0)
            return EndStroke();
        const TStrokePt p = stored->points[replayIndex];
        curPt = p;
        ++replayIndex;
        if (rule.takeAux)
            rule.takeAux(*this, p);
        const bool scaleIt = scaled != 0 && rule.scaledNow && rule.scaledNow(*this);
        const auto S = [&](int32_t d, float s) { return scaleIt ? ScaleOffset(d, s, rule.doublePrecision) : d; };

        int32_t x, y;
        switch (rule.mapping) {
        case TReplayMapping::Absolute:
            x = box.left + S(p.x - replayOriginX, scaleX);
            y = box.top + S(p.y - replayOriginY, scaleY);
            break;
        case TReplayMapping::FromStart:
            x = prms.x + S(p.x - recStartX, scaleX);
            y = prms.y + S(p.y - recStartY, scaleY);
            break;
        default:
            // the recorded start doubles as the previous recorded point
            x = lastX + S(p.x - recStartX, scaleX);
            y = lastY + S(p.y - recStartY, scaleY);
            recStartX = p.x;
            recStartY = p.y;
            break;
        }
        const bool rendered = StrokeTo(x, y);
        if (rendered || rule.onePointPerCall)
            return replayIndex < replayCount ? false : EndStroke();
    }
}
