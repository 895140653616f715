// Script steps: a script replays a recorded stroke point by point. The stroke's block is mapped
// from the picture it was recorded on onto the current effect area, its sizes scaled by the
// size scale; each recorded point then becomes a target point by the class's rule.
#include <algorithm>
#include <cmath>

#include "engine/canvas.h"
#include "engine/shared_ctx.h"
#include "sequons/script_player.h"
#include "tools/script_rules.h"

using namespace script_rules;

void TQuoTool::PlayScriptCode(int32_t code, const TScriptRules& rules)
{
    if (!player)
        return;
    TScriptPlayer& p = *player;
    if (code == int32_t(prms.typeCode) && code != script::kNextPoint) {
        prms = p.toolBlock;
        const TCanvasGeom* g = Geom();
        p.MapScriptCoords(g ? g->tileWidth : 0, g ? g->tileHeight : 0, g ? g->tileLeft : 0, g ? g->tileTop : 0);
        replayOriginX = p.recLeft;
        replayOriginY = p.recTop;
        scaleX = p.scaleX;
        scaleY = p.scaleY;
        sizeScale = p.scaleSize;
        scaled = (scaleX != 1.0f || scaleY != 1.0f || sizeScale != 1.0f) ? 1 : 0;
        if (rules.sizes)
            rules.sizes(*this);
        // The recorded start stays the reference the recorded points are measured from.
        recStartX = prms.x;
        recStartY = prms.y;
        int32_t dx = prms.x - p.recLeft, dy = prms.y - p.recTop;
        if (scaled != 0) {
            dx = RoundScaled(dx, scaleX);
            dy = RoundScaled(dy, scaleY);
        }
        prms.x = ClampI16(float(p.areaLeft) + float(dx));
        prms.y = ClampI16(float(p.areaTop) + float(dy));
        PrepareStroke();
        if (rules.afterPrepare)
            rules.afterPrepare(*this);
        return;
    }
    if (code != script::kNextPoint)
        return;

    const TStrokePt pt = p.point;
    if (rules.takeAux)
        rules.takeAux(*this, pt);
    const TPoint rule = rules.point ? rules.point(*this) : TPoint::Area;
    const bool scaleIt = scaled != 0;
    int32_t x = 0, y = 0;
    switch (rule) {
    case TPoint::Area: {
        int32_t dx = pt.x - p.recLeft, dy = pt.y - p.recTop;
        if (scaleIt) {
            const float sx = rules.doubleScaleX && rules.doubleScaleX(*this) ? scaleX * scaleX : scaleX;
            dx = RoundScaled(dx, sx);
            dy = RoundScaled(dy, scaleY);
        }
        x = p.areaLeft + dx;
        y = p.areaTop + dy;
        break;
    }
    case TPoint::Start:
    case TPoint::StartUnscaled: {
        int32_t dx = pt.x - recStartX, dy = pt.y - recStartY;
        if (scaleIt && rule == TPoint::Start) {
            dx = RoundScaled(dx, scaleX);
            dy = RoundScaled(dy, scaleY);
        }
        x = prms.x + dx;
        y = prms.y + dy;
        break;
    }
    case TPoint::Offset:
        x = pt.x - recStartX;
        y = pt.y - recStartY;
        break;
    case TPoint::Step: {
        int32_t dx = pt.x - recStartX, dy = pt.y - recStartY;
        if (scaleIt && LowHalf(pt.aux) == rules.stepAux && prms.flagA == 0) {
            dx = RoundScaled(dx, scaleX);
            dy = RoundScaled(dy, scaleY);
        }
        recStartX = pt.x;
        recStartY = pt.y;
        x = lastX + dx;
        y = lastY + dy;
        break;
    }
    }
    StrokeTo(x, y);
    if (p.runDone && p.runActive)
        ReleaseBuffers();
}
