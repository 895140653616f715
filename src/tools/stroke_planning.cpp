// Automatic stroke planning: every class fixes its parameters, chooses a path kind and a start,
// sets up the motion that StepStroke advances, prepares the stroke and draws the first step.
//
// The random draws happen one call per draw in the order written; reordering two of them changes
// every stroke that a seed gives.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "engine/canvas.h"
#include "engine/history.h"
#include "platform/math_consts.h"
#include "tools/line_path.h"
#include "tools/stroke_paths.h"

using namespace strokes;

namespace {

// Gives an automatic stroke its start point and its opening motion. PlanStart takes the pen's own
// point or has PickAutoStart search for one away from this tool's recent starts. SetUpBounce,
// SetUpRows and SetUpArc leave steps, angles and arc centres in the tool and its autoPath, where
// the stepping functions pick them up. SetUpRows may move the start, so PlanPrepare, which stores
// the start in prms and begins the stroke, has to come after it.
constexpr int32_t kCandidates = 22;
constexpr int32_t kNoDistance = 999999;

}  // namespace

namespace strokes {

// Without a geometry the caller gets the all-zero default box, not an error.
TTileBox TileBoxOf(const TQuoTool& tool)
{
    TTileBox b;
    const TCanvasGeom* g = tool.Geom();
    if (!g)
        return b;
    b.left = g->tileLeft;
    b.top = g->tileTop;
    b.right = g->tileLastX;
    b.bottom = g->tileLastY;
    b.width = g->tileWidth;
    b.height = g->tileHeight;
    b.centreX = b.left + b.width / 2;
    b.centreY = b.top + b.height / 2;
    b.frameWidth = g->spaceWidth;
    b.frameHeight = g->spaceHeight;
    return b;
}

// Splits t between the axes, so the two step sizes add up to t before the signs are drawn: with t
// = 20 and a draw of 7 they are 7 and 13.
void SetUpBounce(TQuoTool& tool, int32_t budget, int32_t t)
{
    tool.stepBudget = budget;
    tool.stepX = tool.Random(t);
    tool.stepY = t - tool.stepX;
    tool.RandomSign(tool.stepX);
    tool.RandomSign(tool.stepY);
}

// The signs of stepX and stepY tell RowsStep which way the passes run and which way the rows
// advance, so each start side is paired with a step pointing into the box. pitch is a divisor and
// must not be zero.
void SetUpRows(TQuoTool& tool, const TTileBox& box, int32_t spacing, int32_t pitch, int32_t margin, int32_t marker,
               int32_t& startX, int32_t& startY)
{
    TAutoPath& path = tool.autoPath;
    path.rowSpacing = spacing;
    tool.stepX = marker;
    tool.stepY = marker;
    // A given start stays where it is; the steps are just pointed from it towards the centre.
    if (tool.startAtPoint) {
        if (startX > box.centreX)
            tool.stepX = -marker;
        if (startY > box.centreY)
            tool.stepY = -marker;
        return;
    }
    // The passes are placed so that the outer ones overlap both edges by the same amount.
    const auto overhang = [pitch](int32_t extent) {
        // Rounds the extent up to whole pitches and halves the excess: extent 1000 and pitch 300
        // give q = 900, m = 1200 and an overhang of 100 on either side.
        const int32_t q = (extent / pitch) * pitch;
        const int32_t m = q >= extent ? q : q + pitch;
        return (m - extent) / 2;
    };
    if (path.rowsVertical == 0) {
        const int32_t d = overhang(box.width);
        if (tool.Random(2) != 0) {
            startX = box.right + d;
            tool.stepX = -tool.stepX;
        } else {
            startX = box.left - d;
        }
        if (tool.Random(2) != 0) {
            // Along the pass the start lies margin pixels beyond the tile, but is held at the
            // frame's edge.
            startY = std::min(box.bottom + margin, box.frameHeight);
            tool.stepY = -tool.stepY;
        } else {
            startY = std::max(box.top - margin, 0);
        }
    } else {
        const int32_t d = overhang(box.height);
        if (tool.Random(2) != 0) {
            startY = box.bottom + d;
            tool.stepY = -tool.stepY;
        } else {
            startY = box.top - d;
        }
        if (tool.Random(2) != 0) {
            startX = std::min(box.right + margin, box.frameWidth);
            tool.stepX = -tool.stepX;
        } else {
            startX = std::max(box.left - margin, 0);
        }
    }
}

// Screen y grows downward, so the y difference is negated to make angles run counterclockwise from
// the right. atan covers just the right half; the left half gets pi added, and the lower right a
// full turn to stay non-negative. From centre (100, 100) the point (200, 200) gives -pi/4 and then
// 7 pi/4. The centre itself gives pi/2.
float DirectionFromCentre(int32_t centreX, int32_t centreY, int32_t x, int32_t y)
{
    if (x == centreX)
        return y > centreY ? kThreeHalfPi : kHalfPi;
    float a = float(std::atan(double(float(centreY - y) / float(x - centreX))));
    if (x < centreX)
        a += kPi;
    else if (y > centreY)
        a += kTwoPi;
    return a;
}

void SetUpArc(TQuoTool& tool, int32_t budget, float angleStep, const TArcRadii& radii, int32_t centreX,
              int32_t centreY, int32_t startX, int32_t startY)
{
    TAutoPath& path = tool.autoPath;
    tool.stepBudget = budget;
    path.angleStep = angleStep;
    tool.RandomSign(path.angleStep);
    if (radii.fixed) {
        path.arcLength = 18;
        path.arcRadius = float(tool.Random(radii.l1Random) + radii.l1Base);
    } else if (tool.Random(2) != 0) {
        path.arcLength = 18;
        path.arcRadius = float(tool.Random(radii.l1Random) + radii.l1Base);
    } else {
        path.arcLength = tool.Random(8) + 5;
        path.arcRadius = float(tool.Random(radii.l2Random) + radii.l2Base);
    }
    path.arcAngle = DirectionFromCentre(centreX, centreY, startX, startY);
    // The arc centre lies one radius back from the start towards the given centre, which puts the
    // start on the circle at arcAngle. With centre (500, 400), start (700, 400) and radius 100,
    // the angle is 0 and the arc centre (600, 400).
    const double back = double(path.arcAngle) + kPiD;
    path.arcCentreX = startX + int32_t(std::cos(back) * double(path.arcRadius));
    path.arcCentreY = startY - int32_t(std::sin(back) * double(path.arcRadius));
    path.arcSteps = 0;
}

}  // namespace strokes

// ---------------------------------------------------------------------------------------------
// Shared steps

void TQuoTool::PickAutoStart(int32_t marginX, int32_t marginY, bool withinImage, int32_t& x, int32_t& y)
{
    const TCanvasGeom* g = Geom();
    if (!g) {
        x = y = 0;
        return;
    }
    int32_t left, top, width, height;
    if (withinImage && g->wholeFrameTiling == 0) {
        left = g->picLeft;
        top = g->picTop;
        width = g->picWidth;
        height = g->picHeight;
    } else {
        left = g->tileLeft;
        top = g->tileTop;
        width = g->tileWidth;
        height = g->tileHeight;
    }
    // Margins wider than the area would make the range zero or negative; Random gets at least 2.
    const int32_t rangeX = std::max(2, width - 2 * marginX);
    const int32_t rangeY = std::max(2, height - 2 * marginY);
    const int32_t baseX = left + marginX;
    const int32_t baseY = top + marginY;
    const int16_t code = int16_t(prms.typeCode);

    // The trailing run of this tool's strokes; picture, mask, map and display records do not
    // interrupt it.
    int32_t runStart = -1;
    for (int32_t i = g->HistoryCount() - 1; i >= 0; --i) {
        const THistRec* rec = g->HistoryAt(i);
        if (!rec)
            continue;
        if (rec->kind == kHistStroke) {
            if (rec->code != code)
                break;
            runStart = i;
        } else if (rec->kind == kHistEffRun) {
            break;
        }
    }
    if (runStart < 0) {
        x = baseX + Random(rangeX);
        y = baseY + Random(rangeY);
        return;
    }

    int32_t best = 0;
    bool found = false;
    int32_t cx = 0, cy = 0;
    for (int32_t n = 0; n < kCandidates; ++n) {
        cx = baseX + Random(rangeX);
        cy = baseY + Random(rangeY);
        int32_t d = kNoDistance;
        // A candidate's score is its distance to the nearest start in the run, measured as |dx| +
        // |dy|. Against starts (100, 100) and (400, 100), candidate (200, 150) has 150 and 250, so
        // it scores 150.
        for (int32_t i = runStart; i < g->HistoryCount(); ++i) {
            const THistRec* rec = g->HistoryAt(i);
            if (!rec || rec->kind != kHistStroke || rec->code != code)
                continue;
            const TToolPrms& p = static_cast<const TStrokeRec*>(rec)->prms;
            d = std::min(d, std::abs(cx - p.x) + std::abs(cy - p.y));
        }
        // The highest score wins and the earlier candidate keeps a tie. One that falls exactly on
        // an old start scores 0 and is passed over; if that happens to all of them, the last
        // candidate is used.
        if (d > best && d < kNoDistance) {
            best = d;
            x = cx;
            y = cy;
            found = true;
        }
    }
    if (!found) {
        x = cx;
        y = cy;
    }
}

void TQuoTool::PlanStart(int32_t marginX, int32_t marginY, int32_t& x, int32_t& y)
{
    if (startAtPoint) {
        x = lastX;
        y = lastY;
    } else {
        PickAutoStart(marginX, marginY, true, x, y);
    }
}

// The start must be in prms before PrepareStroke runs, because the tools read their anchors from
// it. Coordinates are narrowed to 16 bits here. Clearing stepCalls restarts the count that
// StepCapReached limits.
void TQuoTool::PlanPrepare(int32_t x, int32_t y)
{
    prms.x = int16_t(x);
    prms.y = int16_t(y);
    pathCounter = 0;
    autoPath.stepCalls = 0;
    autoPath.heldBack = 0;
    PrepareStroke();
}
