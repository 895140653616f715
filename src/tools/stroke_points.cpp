// Stroke points, path segments and the trail of the path tools.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "engine/canvas.h"
#include "engine/dib.h"
#include "platform/fatal.h"
#include "platform/math_consts.h"
#include "tools/quo_tool.h"
#include "tools/stroke_paths.h"

namespace {

// Turns pen moves into path segments with corner data, keeps the coloured trail points and paints
// them into a picture with a delay. InitPathBuffers comes first; then BuildPathSegment fills
// curSeg and AddPathSegment appends it, while AddTrailPoint appends curTrail. Building a segment
// also corrects the stored one before it, so segments have to be added in the order they are
// built. PointOnPath walks the stored segments backwards, and PaintTrail works forwards from
// paintedSeg.
constexpr float kMinStep = 6.0f;
constexpr int32_t kFirstTrailCapacity = 131072;
constexpr float kTrailGrowth = 65536.0f;
constexpr int32_t kSegmentGrowth = 16;

// realloc keeps the old elements, leaves the new ones uninitialised and may move the block, so
// pointers into the array are stale after a call. Elements are moved as raw bytes, which T must
// allow. A null array makes a fresh allocation.
template <class T>
T* GrowArray(T* array, int64_t count)
{
    void* grown = std::realloc(array, size_t(count) * sizeof(T));
    if (!grown)
        platform::ExitOutOfMemory();
    return static_cast<T*>(grown);
}

}  // namespace

// Angles run counterclockwise from the right although y grows downward: a move from (0, 0) to (10,
// 10) gives -pi/4, then 7 pi/4 after the full turn is added. Two equal points take the vertical
// branch and give pi/2.
float TravelDirection(float ax, float ay, float bx, float by)
{
    if (bx == ax)
        return by > ay ? kThreeHalfPi : kHalfPi;
    double t = std::atan(double((ay - by) / (bx - ax)));
    if (ax > bx)
        t += kPiD;
    else if (by > ay)
        t += double(kTwoPi);
    return float(t);
}

// Frees the old buffers before allocating, so it can be called again for a new stroke. The brush
// centre is read from prms, which must already hold the start.
void TQuoTool::InitPathBuffers()
{
    FreePathBuffers();
    paintedSeg = 0;
    pathLength = 0.0f;
    PaintedLength() = 0.0f;
    leftEdgeLength = rightEdgeLength = 0.0f;
    trailCount = 0.0f;
    trailCapacity = float(kFirstTrailCapacity);
    brushCx = float(prms.x);
    brushCy = float(prms.y);
    trail = GrowArray<TTrailPt>(nullptr, kFirstTrailCapacity);
    segs = GrowArray<TPathSeg>(nullptr, kSegmentGrowth);
    segCapacity = kSegmentGrowth;
    segCount = 0;
}

void TQuoTool::AddTrailPoint()
{
    const int32_t n = int32_t(trailCount + 1.0f);
    // Grows one slot early: with a capacity of 131072 the array is enlarged when point 131072 is
    // added, though index 131071 would still fit.
    if (float(n) >= trailCapacity || !trail) {
        trailCapacity += kTrailGrowth;
        trail = GrowArray(trail, int64_t(trailCapacity));
    }
    trailCount = float(n);
    trail[n - 1] = curTrail;
}

// Each edge of the stroke has its own length. The start offset, zero or negative, shortens the
// inner edge of a turn, and the outer edge gains the arc around the corner. With turnSide 1, a
// right turn, the outer edge is the left one.
void TQuoTool::AddPathSegment()
{
    if (segCount >= segCapacity || !segs) {
        segCapacity += kSegmentGrowth;
        segs = GrowArray(segs, segCapacity);
    }
    segs[segCount] = curSeg;
    pathLength += curSeg.length;
    leftEdgeLength += curSeg.length + curSeg.leftStartOffset;
    rightEdgeLength += curSeg.length + curSeg.rightStartOffset;
    if (curSeg.kind == 1) {
        if (curSeg.turnSide == 1)
            leftEdgeLength += curSeg.arcLength;
        else
            rightEdgeLength += curSeg.arcLength;
    }
    ++segCount;
}

bool TQuoTool::BuildPathSegment(int32_t x, int32_t y, float halfWidth, TPathStyle style, int16_t* penState)
{
    TPathSeg& s = curSeg;
    const float fx = float(x), fy = float(y);
    const float lx = float(lastX), ly = float(lastY);
    const float dx = fx - lx, dy = fy - ly;
    const float length = float(std::sqrt(double(dx * dx + dy * dy)));
    s.length = length;
    // A move of (3, 4) has length 5 and is refused; one of (6, 0) is accepted. On refusal just
    // curSeg.length has changed and the rest still describes the earlier segment, so it must not
    // be added.
    if (length < kMinStep)
        return false;

    s.startX = lx;
    s.startY = ly;
    s.endX = fx;
    s.endY = fy;
    s.runBefore = pathLength;
    s.leftStartOffset = s.leftEndOffset = s.rightStartOffset = s.rightEndOffset = 0.0f;
    s.firstTrail = int32_t(trailCount);
    s.trailCount = 0;

    s.direction = TravelDirection(lx, ly, fx, fy);
    s.SetLine(lastX, lastY, x, y, 99999.0f, style == TPathStyle::Smear ? 0.001f : 0.0001f);

    float& prev = PrevDirection();
    s.overlap = 0;
    s.turnSide = 0;
    // With no brush built there is no earlier direction to turn from, so the segment starts a run
    // without a corner.
    if (brushBuilt == 0) {
        s.kind = 0;
        s.turn = 0.0f;
        s.arcLength = 0.0f;
        s.turnSign = 1.0f;
        prev = s.direction;
        if (style == TPathStyle::Slash && penState)
            *penState = 1;
    } else {
        // The difference is brought into one turn and then folded to at most pi, with turnSide
        // keeping the side. From 350 to 10 degrees gives -340, then 20 to the left; from 10 to 350
        // gives 340, which folds to 20 on the right.
        float turn = s.direction - prev;
        if (turn < 0.0f)
            turn += kTwoPi;
        if (style == TPathStyle::Comb && turn > kTwoPi)
            turn -= kTwoPi;
        if (turn > kPi) {
            turn = kTwoPi - turn;
            s.turnSide = 1;
            s.turnSign = -1.0f;
        } else {
            s.turnSide = 0;
            s.turnSign = 1.0f;
        }
        s.turn = turn;
        s.bisector = float(double(kHalfPi) - double(turn) / 2.0);
        // Gentle turns are joined by an arc (kind 1), sharper ones break the path (kind 2). The
        // limit is 90 degrees, but 60 for Slash, which also breaks the path when the pen state is
        // 2 or more.
        const bool arcJoin = style == TPathStyle::Slash ? (turn < kPi / 3.0f && (!penState || *penState < 2))
                                                        : turn < kHalfPi;
        if (arcJoin) {
            s.kind = 1;
            s.arcLength = turn * halfWidth;
            // The inner edges of the two segments meet t short of the corner. Half width 10 and a
            // turn of 60 degrees give t = 5.77 and an arc of 10.47.
            const float t = float(std::tan(double(turn / 2.0f))) * halfWidth;
            // The preceding segment was already copied into the array, so its end offset has to be
            // changed there; the edge total then loses the same t.
            TPathSeg* stored = segCount > 0 && segs ? &segs[segCount - 1] : nullptr;
            if (s.turnSide == 1) {
                s.rightStartOffset = -t;
                if (stored)
                    stored->rightEndOffset = -t;
                rightEdgeLength -= t;
            } else {
                s.leftStartOffset = -t;
                if (stored)
                    stored->leftEndOffset = -t;
                leftEdgeLength -= t;
            }
            if (style == TPathStyle::Stylus || style == TPathStyle::Slash) {
                s.overlap = s.arcLength > length ? 1 : 0;
            } else if (stored) {
                const float kept = s.turnSide == 1
                                       ? stored->rightStartOffset + stored->length + stored->rightEndOffset
                                       : stored->leftStartOffset + stored->length + stored->leftEndOffset;
                // The earlier segment's inner edge is used up when both cuts exceed its length: 8
                // - 5 - 5.77 = -2.77 sets overlap.
                s.overlap = kept < 0.0f ? 1 : 0;
            }
        } else {
            s.kind = 2;
            if (style == TPathStyle::Slash) {
                if (penState && *penState > 1)
                    *penState = 1;
                if (canvas && canvas->work && canvas->snapshot) {
                    canvas->snapshot->CopyFrom(*canvas->work);
                    canvas->SnapshotChanged();
                }
            } else {
                brushBuilt = 0;
                // Whatever is still waiting must be painted before paintedSeg and the lengths are
                // reset below; moving paintedSeg first would skip those segments for good.
                PaintTrail(canvas ? canvas->snapshot.get() : nullptr, true);
            }
            paintedSeg = segCount;
            pathLength = 0.0f;
            leftEdgeLength = rightEdgeLength = 0.0f;
            PaintedLength() = 0.0f;
            s.runBefore = 0.0f;
            prev = s.direction;
            s.turnSign = 1.0f;
            s.turn = 0.0f;
            s.arcLength = 0.0f;
        }
    }

    // The normals come from prev, not from this segment's direction. On an arc join prev still
    // holds the earlier value, and PointOnPath relies on that to find where the preceding edge
    // ends; on a first segment or a sharp corner it equals the new direction.
    float left = prev + kHalfPi;
    if (left > kTwoPi)
        left -= kTwoPi;
    float right = prev - kHalfPi;
    if (right < 0.0f)
        right += kTwoPi;
    s.leftNormalSin = float(std::sin(double(left)));
    s.leftNormalCos = float(std::cos(double(left)));
    s.rightNormalSin = float(std::sin(double(right)));
    s.rightNormalCos = float(std::cos(double(right)));
    return true;
}

void TQuoTool::PointOnPath(float* outX, float offset, float distance, float x, float y, float* outY) const
{
    PointOnPath(outX, offset, distance, x, y, outY, pathFlag, stepA, stepB);
}

// Finds the point lying the given distance back along one edge, starting from (x, y) on the newest
// segment and keeping offset from the centre line. On two straight segments of 10, a distance of
// 15 uses up the newer one and ends 5 back on the older. With no segments the outputs stay
// untouched.
void TQuoTool::PointOnPath(float* outX, float offset, float distance, float x, float y, float* outY, uint8_t side,
                           float arcSign, float cornerScale) const
{
    if (segCount <= 0 || !segs)
        return;
    const bool right = side != 0;
    const float k = cornerScale;
    float d = distance;
    float rx = x, ry = y;
    for (int32_t i = segCount - 1; i >= 0; --i) {
        const TPathSeg& s = segs[i];
        // The oldest segment, or one that begins at a break, ends the walk; a longer distance is
        // extended straight past its start.
        const bool last = i == 0 || s.kind != 1;
        float extent = s.length;
        float cut = 0.0f;
        if (s.kind == 1) {
            const float startOff = right ? s.rightStartOffset : s.leftStartOffset;
            const float endOff = right ? s.rightEndOffset : s.leftEndOffset;
            extent = std::max(0.0f, s.length + k * (startOff + endOff));
            cut = k * endOff;
        }
        if (extent >= d || last) {
            *outX = rx - s.cosDir * (d - cut);
            *outY = ry + s.sinDir * (d - cut);
            return;
        }
        d -= extent;
        // On the inner side there is no arc to walk, so the remaining distance is shrunk instead:
        // a turn of 60 degrees at scale 1 leaves two thirds.
        if (int(right) == s.turnSide) {
            d = float(double(d) * (1.0 - double(s.turn) / kPiD * double(k)));
        } else {
            const float arc = s.turn * offset;
            // The zero test also protects the division by offset below.
            if (d > arc || offset == 0.0f) {
                d -= arc;
            } else {
                const float a = (d / offset + kHalfPi) * arcSign + s.direction;
                *outX = float(std::cos(double(a))) * offset + s.startX;
                *outY = s.startY - float(std::sin(double(a))) * offset;
                return;
            }
        }
        const float ns = right ? s.rightNormalSin : s.leftNormalSin;
        const float nc = right ? s.rightNormalCos : s.leftNormalCos;
        rx = s.startX + nc * offset;
        ry = s.startY - ns * offset;
    }
}

// Without all, painting trails the pen by PaintDelay. For three segments of 10 and a delay of 15,
// the first passes (10 + 0 + 15 < 30) and the second waits (10 + 10 + 15 >= 30). A missing or
// wrongly sized picture returns before any progress is recorded.
void TQuoTool::PaintTrail(TDib* image, bool all)
{
    if (!all && PaintDelay() > pathLength - PaintedLength())
        return;
    const TCanvasGeom* geom = Geom();
    if (!image || !image->HasPixels() || !geom || image->width != geom->spaceWidth ||
        image->height != geom->spaceHeight || !segs || !trail)
        return;
    if (canvas && image == canvas->snapshot.get())
        canvas->SnapshotChanged();
    for (int32_t i = paintedSeg; i < segCount; ++i) {
        const TPathSeg& s = segs[i];
        if (!all && s.length + PaintedLength() + PaintDelay() >= pathLength)
            break;
        // Progress counts even for a segment without points, so that paintedSeg and the painted
        // length stay in step.
        ++paintedSeg;
        PaintedLength() += s.length;
        int32_t first = s.firstTrail;
        const int32_t count = s.trailCount;
        if (count <= 0)
            continue;
        if (float(first + count) > trailCount)
            first = int32_t(trailCount - float(count));
        if (first < 0)
            continue;
        for (int32_t n = first; n < first + count; ++n) {
            // curTrail serves as the working copy, so a point not yet stored by AddTrailPoint is
            // overwritten here.
            curTrail = trail[n];
            const int32_t px = curTrail.x, py = curTrail.y;
            if (px < geom->tileLeft || px >= geom->tileEndX || py < geom->tileTop || py >= geom->tileEndY)
                continue;
            if (px < 0 || py < 0 || px >= image->width || py >= image->height)
                continue;
            uint8_t* at = image->Row(py) + int64_t(px) * 3;
            at[0] = curTrail.b;
            at[1] = curTrail.g;
            at[2] = curTrail.r;
        }
    }
}
