/*
 * Measures samples against one path segment and turns the result into positions and colour sources
 * along the run. Classify fills a TPathHit; RunPosition, DragSource and PointBeside then work from
 * that hit, so they need one for which Classify answered true. The first two read tool.curSeg,
 * which must be the segment the probe was made from. Angles run with y upward while picture rows
 * grow downward, hence the subtracted sines. Separately, pixels flagged by the kernels are
 * replayed as trail points in a fixed order.
 */
#include "kernels/path_sampling.h"

#include <algorithm>
#include <cmath>

#include "engine/dib.h"
#include "kernels/parallel_warp.h"
#include "kernels/radial_maps.h"
#include "platform/math_consts.h"

// Keeps only a pointer to the segment, which must outlive the probe. The radius must not be zero,
// because Classify divides by it.
TPathProbe TPathProbe::Around(const TPathSeg& seg, float radius, float tolerance)
{
    TPathProbe p;
    p.seg = &seg;
    p.radius = radius;
    p.winLeft = std::min(seg.startX, seg.endX) - tolerance;
    p.winRight = std::max(seg.startX, seg.endX) + tolerance;
    p.winTop = std::min(seg.startY, seg.endY) - tolerance;
    p.winBottom = std::max(seg.startY, seg.endY) + tolerance;
    return p;
}

bool TPathProbe::Classify(float sx, float sy, TPathHit& hit) const
{
    const TPathSeg& s = *seg;
    const float r2 = radius * radius;
    const float dx = sx - s.startX;
    const float dy = s.startY - sy;
    hit.alpha = PolarAngle(dx, dy);
    float phi = hit.alpha - s.direction;
    if (phi < 0.0f)
        phi += kTwoPi;
    if (foldAboveTwoPi && phi > kTwoPi)
        phi -= kTwoPi;
    // Folding makes both sides share one set of tests: 3 pi/2 from the direction becomes pi/2 on
    // the right.
    if (phi > kPi) {
        hit.side = 1;
        hit.arcSign = -1.0f;
        phi = kTwoPi - phi;
        hit.startOffset = s.rightStartOffset;
    } else {
        hit.side = 0;
        hit.arcSign = 1.0f;
        hit.startOffset = s.leftStartOffset;
    }
    hit.phi = phi;

    if (phi > kHalfPi) {
        // Behind the start only the outer side of a round corner owns samples.
        if (s.kind != 1 || hit.side == s.turnSide || phi - kHalfPi > s.turn)
            return false;
        // The start itself is refused, since it has no direction to place it on the arc.
        const float d2 = dx * dx + dy * dy;
        if (d2 > r2 || (skipOnRadius && d2 == r2) || d2 == 0.0f)
            return false;
        hit.corner = true;
        hit.dist = float(std::sqrt(double(d2)));
        // The arc is measured from its far end, where the segment before stops: with a turn of 1,
        // phi at pi/2 + 0.25 and dist 8, along is 6.
        hit.along = (s.turn - (phi - kHalfPi)) * hit.dist;
    } else {
        float fx, fy;
        if (s.vertical) {
            fx = s.endX;
            fy = sy;
        } else if (s.horizontal) {
            fx = sx;
            fy = s.endY;
        } else {
            fx = (sx * s.invSlope - sy - s.intercept) * s.invSlopeSum;
            fy = -(s.slope * fx + s.intercept);
        }
        // Written as a negated test so that a foot that is not a number is refused too.
        if (!(fx >= winLeft && fx <= winRight && fy >= winTop && fy <= winBottom))
            return false;
        const float ex = sx - fx, ey = sy - fy;
        const float d2 = ex * ex + ey * ey;
        if (d2 > r2 || (skipOnRadius && d2 == r2))
            return false;
        hit.corner = false;
        hit.footX = fx;
        hit.footY = fy;
        hit.dist = float(std::sqrt(double(d2)));
        const float ax = fx - s.startX, ay = fy - s.startY;
        hit.along = float(std::sqrt(double(ax * ax + ay * ay)));
        if (s.kind == 1 && hit.side == s.turnSide) {
            // The inner side of a corner: the part beyond the bisector belongs to the segment before.
            if (phi > s.bisector)
                return false;
            // The sum is held at zero: with offsetPerRadius, an offset of -6 at dist 5 and radius
            // 10 gives -3, so an along of 2 becomes 0.
            const float cut = offsetPerRadius ? hit.startOffset * hit.dist / radius : hit.dist * hit.startOffset;
            hit.along = std::max(0.0f, hit.along + cut);
        }
    }
    hit.cornerScale = hit.dist / radius;
    return true;
}

float RunPosition(const TQuoTool& tool, const TPathHit& hit)
{
    const TPathSeg& s = tool.curSeg;
    const float edge = hit.side != 0 ? tool.rightEdgeLength : tool.leftEdgeLength;
    // Blends from the path's own length to the edge's by distance: runBefore 100 and edge 120 give
    // 110 at half the radius.
    float u = std::max(0.0f, s.runBefore + hit.cornerScale * (edge - s.runBefore)) + hit.along;
    // Straight samples on the outer side lie past the whole arc; a corner sample's along already
    // holds its part of it.
    if (!hit.corner && s.kind == 1 && hit.side != s.turnSide)
        u += s.turn * hit.dist;
    return u;
}

namespace {

void OnArc(const TPathSeg& s, double angle, float radius, float& outX, float& outY)
{
    outX = s.startX + float(std::cos(angle)) * radius;
    outY = s.startY - float(std::sin(angle)) * radius;
}

}  // namespace

void DragSource(const TQuoTool& tool, const TPathHit& hit, float sx, float sy, float drag, bool fromEarlier,
                float& outX, float& outY)
{
    const TPathSeg& s = tool.curSeg;
    if (!fromEarlier || (drag <= hit.along && !hit.corner)) {
        outX = sx - s.cosDir * drag;
        outY = sy + s.sinDir * drag;
        return;
    }
    const float v = hit.dist;
    float rest = drag - hit.along;
    if (hit.corner) {
        // Still on the arc: going back widens the angle from the travel direction by drag / v, so
        // a drag of 5 at distance 10 turns 0.5 radians.
        if (drag <= hit.along && v != 0.0f) {
            OnArc(s, (double(drag / v) + double(hit.phi)) * double(hit.arcSign) + double(s.direction), v, outX, outY);
            return;
        }
    } else if (s.kind == 1 && v > 0.0f) {
        if (hit.side == s.turnSide) {
            // The inner side has no arc to cross, so the remainder is shortened instead: a quarter
            // turn at full radius halves it.
            rest = rest * (1.0f - hit.cornerScale * s.turn * kInvPi);
        } else if (rest <= s.turn * v) {
            // The arc is entered at pi/2 from the direction, where the straight part begins; a
            // longer drag first pays for the whole arc, then goes on along the path.
            OnArc(s, (double(rest / v) + kHalfPiD) * double(hit.arcSign) + double(s.direction), v, outX, outY);
            return;
        } else {
            rest -= s.turn * v;
        }
    }
    const float ns = hit.side != 0 ? s.rightNormalSin : s.leftNormalSin;
    const float nc = hit.side != 0 ? s.rightNormalCos : s.leftNormalCos;
    outX = sx;
    outY = sy;
    tool.PointOnPath(&outX, v, rest, s.startX + nc * v, s.startY - ns * v, &outY, hit.side, hit.arcSign,
                     hit.cornerScale);
}

void PointBeside(const TPathSeg& seg, const TPathHit& hit, float d, float& outX, float& outY)
{
    if (hit.corner) {
        outX = seg.startX + float(std::cos(double(hit.alpha))) * d;
        outY = seg.startY - float(std::sin(double(hit.alpha))) * d;
        return;
    }
    // The normal on the sample's side: for direction 0 on the right, -pi/2 wraps to 3 pi/2, and
    // the point lands d rows below the foot.
    float a = seg.direction + hit.arcSign * kHalfPi;
    if (a >= kTwoPi)
        a -= kTwoPi;
    if (a < 0.0f)
        a += kTwoPi;
    outX = hit.footX + float(std::cos(double(a))) * d;
    outY = hit.footY - float(std::sin(double(a))) * d;
}

int32_t TruncOr(float v, int32_t far)
{
    // The negated comparison also sends NaN to `far`; converting such values to int would be
    // undefined.
    if (!(std::fabs(v) < kFarCoordinate))
        return far;
    return int32_t(v);
}

int32_t RoundOr(float v, int32_t far)
{
    if (!(std::fabs(v) < kFarCoordinate))
        return far;
    // The cast drops the fraction, so the half is added away from zero: 2.5 gives 3 and -2.5 gives
    // -3.
    return v < 0.0f ? int32_t(v - 0.5f) : int32_t(v + 0.5f);
}

// ---------------------------------------------------------------------------------------------

TWrittenPixels::TWrittenPixels(TFootprint fp) : fp_(fp)
{
    // An inverted footprint becomes empty; a negative width would otherwise turn into a huge size
    // for the flags.
    if (fp_.end < fp_.left)
        fp_.end = fp_.left;
    if (fp_.endY < fp_.top)
        fp_.endY = fp_.top;
    width_ = int64_t(fp_.end) - fp_.left;
    flags_.assign(size_t(width_ * (int64_t(fp_.endY) - fp_.top)), 0);
}

// Runs after the marking threads are done, and its fixed scan makes the trail's order independent
// of theirs. Colours are those `work` holds at the call, and the footprint must lie inside `work`,
// as no bounds are checked here.
void TWrittenPixels::LayTrail(TQuoTool& tool, const TDib& work) const
{
    for (int32_t y = fp_.top; y < fp_.endY; ++y) {
        const uint8_t* flags = flags_.data() + int64_t(y - fp_.top) * width_;
        const uint8_t* row = work.Row(y);
        for (int32_t x = fp_.left; x < fp_.end; ++x) {
            if (!flags[x - fp_.left])
                continue;
            const uint8_t* px = row + int64_t(x) * 3;
            tool.curTrail.x = x;
            tool.curTrail.y = y;
            tool.curTrail.b = px[0];
            tool.curTrail.g = px[1];
            tool.curTrail.r = px[2];
            tool.AddTrailPoint();
            ++tool.curSeg.trailCount;
        }
    }
}

TFootprint ClipToPicture(TFootprint fp, const TDib& picture)
{
    // A picture without pixels counts as 0 by 0, whatever size it states.
    fp = ClipFootprint(fp, 0, picture.HasPixels() ? picture.width : 0, 0, picture.HasPixels() ? picture.height : 0);
    if (fp.end < fp.left)
        fp.end = fp.left;
    if (fp.endY < fp.top)
        fp.endY = fp.top;
    return fp;
}
