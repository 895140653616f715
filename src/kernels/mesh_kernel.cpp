// Mesh: coloured line patterns over the picture. Two modes draw a web round a fixed centre that
// the drag turns and enlarges (regular, or with its nodes moved by noise); three draw a band along
// the stroke path (marbled by simplex noise, a line with tendrils, a grid along and across the
// path). Lines mix the tool's two colours by the distance from the centre or the path and carry a
// rounded highlight.
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <new>
#include <cstring>
#include <vector>

#include "engine/canvas.h"
#include "engine/dib.h"
#include "engine/noise.h"
#include "kernels/parallel_warp.h"
#include "kernels/path_sampling.h"
#include "kernels/radial_maps.h"
#include "kernels/spoke_finder.h"
#include "kernels/tool_warp_frame.h"
#include "platform/math_consts.h"
#include "platform/narrowed_math.h"
#include "platform/lanes/four_lanes.h"
#include "platform/lanes/upper_halves.h"
#include "tools/mesh_tool.h"

namespace {

constexpr float kHighlight = 55.5f;
constexpr float kRegularSpacing = 1.6f;
constexpr float kIrregularSpacing = 2.2f;
constexpr float kNodeShift = 0.44f;
constexpr float kColourReach = 1.21f;
constexpr float kBothStrands = 0.17f;
constexpr float kBandLimit = 0.3f;
constexpr float kBandSolid = 0.22f;
constexpr float kBandFall = 12.499998f;
constexpr float kBandGain = 1.41f;
constexpr int32_t kModeNoiseBand = 2;
constexpr int32_t kModeTendrils = 3;
constexpr int32_t kModeGrid = 4;

int32_t WrapCounter(int32_t c) { return c >= 255 ? 0 : c + 1; }

float IntoTurn(float a)
{
    while (a < 0.0f)
        a += kTwoPi;
    while (a >= kTwoPi)
        a -= kTwoPi;
    return a;
}

TColour Colour1(const MeshTool& t) { return TColour{t.colours[2], t.colours[1], t.colours[0]}; }
TColour Colour2(const MeshTool& t) { return TColour{t.colours[5], t.colours[4], t.colours[3]}; }

TColour Mixed(const TColour& a, const TColour& b, float k)
{
    const float j = 1.0f - k;
    return TColour{int32_t(float(a.b) * j + float(b.b) * k), int32_t(float(a.g) * j + float(b.g) * k),
                   int32_t(float(a.r) * j + float(b.r) * k)};
}

TColour Lit(const TColour& c, int32_t h)
{
    return TColour{ClampByte(c.b + h), ClampByte(c.g + h), ClampByte(c.r + h)};
}

// The rounded highlight of a line: 55.5 sin^3 of the margin's share of a quarter turn.
int32_t RoundHighlight(float share)
{
    const float s = float(platform::UpperHalvesCleared(std::sin(double(share * kHalfPi))));
    return int32_t(s * s * s * kHighlight);
}

TSample ColourSample(const TColour& c)
{
    TSample s = OwnSample();
    s.kind = TSampleKind::Colour;
    s.colour = c;
    return s;
}

// The nearest multiple of `step` to v within `reach`: its index (-1 for the one at 0) and margin.
bool NearestLine(float v, float step, float reach, int32_t& index, float& margin)
{
    if (!(step > 0.0f) || !(std::fabs(v / step) < 1.0e8f))
        return false;
    const int32_t k = int32_t(std::floor(v / step));
    const float below = v - float(k) * step, above = float(k + 1) * step - v;
    const int32_t n = below <= above ? k : k + 1;
    const float d = std::min(below, above);
    if (d > reach)
        return false;
    index = n == 0 ? -1 : n;
    margin = reach - d;
    return true;
}

// The ring spacing, radius and spoke count of a web.
struct TWebShape {
    float spacing, radius;
    int32_t spokes;
};

TWebShape WebShapeOf(const MeshTool& t, float widening, float spokeShare)
{
    TWebShape w;
    const float width = float(t.meshSize3), density = t.meshStrengthF;
    w.spacing = std::max(0.01f, width * 0.5f * 2.0f * (1.0f / density + widening));
    w.radius = std::max(t.floats[1], 3.0f * w.spacing);
    const float rings = float(int32_t(std::min(w.radius / w.spacing / 3.0f, 1.0e6f)));
    w.spokes = std::max(4, int32_t(std::min(rings * density * spokeShare, 1.0e6f)));
    return w;
}

// Half thickness of a web line at radius r: thickest halfway out.
float WebHalfWidth(float r, float radius, float width)
{
    return std::max(1.0f, (1.0f - std::fabs(r - radius * 0.5f) * 2.0f / radius) * width * 0.5f);
}

TFootprint WebFootprint(const MeshTool& t, float radius)
{
    const int32_t reach = int32_t(std::min(radius + 0.5f, 1.0e6f)) + 1;
    const int32_t cx = int32_t(t.brushCx), cy = int32_t(t.brushCy);
    return {cx - reach, cx + reach + 1, cy - reach, cy + reach + 1};
}

TFootprint BandFootprint(const TPathSeg& s, float reach)
{
    const float grow = reach + 1.0f;
    return {TruncOr(std::min(s.startX, s.endX) - grow, 0), TruncOr(std::max(s.startX, s.endX) + grow, 0) + 1,
            TruncOr(std::min(s.startY, s.endY) - grow, 0), TruncOr(std::max(s.startY, s.endY) + grow, 0) + 1};
}

// Squared distance from p to the strand a-b when the foot of the perpendicular lies on it.
bool StrandDistance(float px, float py, float ax, float ay, float bx, float by, float& d2)
{
    const float ex = bx - ax, ey = by - ay;
    const float l2 = ex * ex + ey * ey;
    if (!(l2 > 0.0f))
        return false;
    const float t = ((px - ax) * ex + (py - ay) * ey) / l2;
    if (t < 0.0f || t > 1.0f)
        return false;
    const float dx = px - (ax + t * ex), dy = py - (ay + t * ey);
    d2 = dx * dx + dy * dy;
    return true;
}

// A strand of the irregular web, from node a to node b, with the terms every distance to it takes
// and its ends' box as (least x, least y, -greatest x, -greatest y), all NaN where an end is no
// number.
struct TStrand {
    float box[4];
    float ax, ay;
    float ex, ey, l2;
};

TStrand StrandOf(float ax, float ay, float bx, float by)
{
    const float ex = bx - ax, ey = by - ay;
    TStrand s{{}, ax, ay, ex, ey, ex * ex + ey * ey};
    const bool number = !std::isnan(ax) && !std::isnan(ay) && !std::isnan(bx) && !std::isnan(by);
    const float none = std::numeric_limits<float>::quiet_NaN();
    s.box[0] = number ? std::min(ax, bx) : none;
    s.box[1] = number ? std::min(ay, by) : none;
    s.box[2] = number ? -std::max(ax, bx) : none;
    s.box[3] = number ? -std::max(ay, by) : none;
    return s;
}

// StrandDistance with the strand's terms taken once: the same operations in the same order.
bool StrandDistance(float px, float py, const TStrand& s, float& d2)
{
    if (!(s.l2 > 0.0f))
        return false;
    const float t = ((px - s.ax) * s.ex + (py - s.ay) * s.ey) / s.l2;
    if (t < 0.0f || t > 1.0f)
        return false;
    const float dx = px - (s.ax + t * s.ex), dy = py - (s.ay + t * s.ey);
    d2 = dx * dx + dy * dy;
    return true;
}

// Spoke j of a web of n spokes, counted round the turn: a sample's spoke lies in 0..n, so its
// neighbours need one turn at most, without a division.
size_t WrapSpoke(int32_t j, int32_t n)
{
    if (j >= 0 && j < n)
        return size_t(j);
    if (j < 0 && j >= -n)
        return size_t(j + n);
    if (j >= n && j - n < n)
        return size_t(j - n);
    return size_t(((j % n) + n) % n);
}

// True when the point lies more than a reach beyond the box of the strand's ends on one axis. The
// foot StrandDistance finds lies in that box within a few float steps, so such a point is farther
// from it than a half-width a little below the reach (a NaN never counts as beyond). The point and
// reach come as (px + reach, py + reach, -(px - reach), -(py - reach)), to be compared with the
// box in one go: a side's "beyond both ends" is "beyond the nearer one", and a NaN end makes every
// side false.
using TReachedBox = platform::lanes::TFourFloats;
inline TReachedBox ReachedBoxOf(float px, float py, float reach)
{
    return TReachedBox{px + reach, py + reach, -(px - reach), -(py - reach)};
}
inline bool BeyondStrandBox(TReachedBox reached, const TStrand& s)
{
    TReachedBox box;
    std::memcpy(&box, s.box, sizeof box);
    return platform::lanes::MaskBits(box > reached) != 0;
}

// The columns of a footprint that strands may reach, per band of rows: every other pixel lies
// farther from every strand than a line's widest half-width, so all its samples keep the pixel's
// own colour and the kernel need not look at it.
class TStrandReach {
public:
    static constexpr int32_t kBandRows = 1;
    // Columns closer together than this are joined into one run.
    static constexpr int32_t kJoinGap = 2;

    struct TSpan {
        int32_t band, left, end;
    };

    // `reach`: the widest half-width a line can have, at least 1; `f`'s sub-sample offsets give
    // where a pixel's samples lie.
    TStrandReach(const TFootprint& fp, const TWarpFrame& f, float reach) : fp_(fp)
    {
        for (int k = 0; k < 9; ++k) {
            subLoX_ = std::min(subLoX_, double(f.subX[k]));
            subHiX_ = std::max(subHiX_, double(f.subX[k]));
            subLoY_ = std::min(subLoY_, double(f.subY[k]));
            subHiY_ = std::max(subHiY_, double(f.subY[k]));
        }
        // A pixel counts from a margin of half a pixel beyond the reach: the float foot's and the
        // float samples' few steps and the rounding of these double bounds stay far inside it.
        reach_ = double(reach) + 0.5;
        bands_ = fp.endY > fp.top ? (fp.endY - fp.top + kBandRows - 1) / kBandRows : 0;
    }

    // Adds the columns the strand from a to b may reach; a strand with an end that is no number
    // makes every pixel count.
    void Add(float ax, float ay, float bx, float by)
    {
        if (everything_ || fp_.left >= fp_.end || bands_ == 0)
            return;
        if (!std::isfinite(ax) || !std::isfinite(ay) || !std::isfinite(bx) || !std::isfinite(by)) {
            everything_ = true;
            return;
        }
        const double D = reach_;
        const double lowY = std::min(ay, by), highY = std::max(ay, by);
        // Rows whose samples can come within D of the strand's rows.
        const double firstRow = std::floor(lowY - D - subHiY_), lastRow = std::ceil(highY + D - subLoY_);
        if (lastRow < double(fp_.top) || firstRow >= double(fp_.endY))
            return;
        const int32_t b0 = (std::max(int32_t(firstRow), fp_.top) - fp_.top) / kBandRows;
        const int32_t b1 = (std::min(int32_t(lastRow), fp_.endY - 1) - fp_.top) / kBandRows;
        for (int32_t b = b0; b <= b1; ++b) {
            const int32_t top = fp_.top + b * kBandRows, endY = std::min(fp_.endY, top + kBandRows);
            // The part of the strand within D of the band's samples' rows.
            const double lo = double(top) + subLoY_ - D, hi = double(endY - 1) + subHiY_ + D;
            double t0 = 0.0, t1 = 1.0;
            if (ay != by) {
                const double u = (lo - double(ay)) / (double(by) - double(ay));
                const double v = (hi - double(ay)) / (double(by) - double(ay));
                t0 = std::max(0.0, std::min(u, v));
                t1 = std::min(1.0, std::max(u, v));
                if (t0 > t1)
                    continue;
            } else if (double(ay) < lo || double(ay) > hi) {
                continue;
            }
            const double x0 = double(ax) + t0 * (double(bx) - double(ax));
            const double x1 = double(ax) + t1 * (double(bx) - double(ax));
            const double left = std::floor(std::min(x0, x1) - D - subHiX_);
            const double right = std::ceil(std::max(x0, x1) + D - subLoX_);
            if (right < double(fp_.left) || left >= double(fp_.end))
                continue;
            spans_.push_back(TSpan{b, std::max(int32_t(left), fp_.left), std::min(int32_t(right), fp_.end - 1) + 1});
        }
    }

    // The runs to draw, by band and column, joined where they touch or nearly do; the whole
    // footprint when a strand was no number.
    const std::vector<TSpan>& Runs()
    {
        if (everything_) {
            spans_.clear();
            for (int32_t b = 0; b < bands_; ++b)
                spans_.push_back(TSpan{b, fp_.left, fp_.end});
            return spans_;
        }
        // By band first (a count per band places them), then each band's few runs by column.
        std::vector<size_t> at(size_t(bands_) + 1, 0);
        for (const TSpan& s : spans_)
            ++at[size_t(s.band) + 1];
        for (size_t b = 1; b < at.size(); ++b)
            at[b] += at[b - 1];
        std::vector<TSpan> byBand(spans_.size());
        for (const TSpan& s : spans_)
            byBand[at[size_t(s.band)]++] = s;
        spans_.swap(byBand);
        for (size_t b = 0, first = 0; b < size_t(bands_); first = at[b++])
            std::sort(spans_.begin() + ptrdiff_t(first), spans_.begin() + ptrdiff_t(at[b]),
                      [](const TSpan& p, const TSpan& q) { return p.left < q.left; });
        size_t kept = 0;
        for (const TSpan& s : spans_) {
            if (kept > 0 && spans_[kept - 1].band == s.band && s.left <= spans_[kept - 1].end + kJoinGap)
                spans_[kept - 1].end = std::max(spans_[kept - 1].end, s.end);
            else
                spans_[kept++] = s;
        }
        spans_.resize(kept);
        return spans_;
    }

    int32_t Bands() const { return bands_; }
    int32_t BandTop(int32_t b) const { return fp_.top + b * kBandRows; }
    int32_t BandEnd(int32_t b) const { return std::min(fp_.endY, fp_.top + (b + 1) * kBandRows); }

private:
    TFootprint fp_;
    double subLoX_ = 0.0, subHiX_ = 0.0, subLoY_ = 0.0, subHiY_ = 0.0;
    double reach_ = 0.0;
    int32_t bands_ = 0;
    bool everything_ = false;
    std::vector<TSpan> spans_;
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// Stroke state

bool MeshTool::AdvanceMeshStroke(int32_t x, int32_t y)
{
    const float dx = float(x - lastX), dy = float(lastY - y);
    TPathSeg& s = curSeg;
    const float length = float(std::sqrt(double(dx * dx + dy * dy)));
    if (length < 1.0f)
        return false;
    s.startX = float(lastX);
    s.startY = float(lastY);
    s.endX = float(x);
    s.endY = float(y);
    s.runBefore = RunLength();
    if (meshSize2 == 1 || meshSize2 == kModeTendrils) {
        meshI = WrapCounter(meshI);
        meshJ = WrapCounter(meshJ);
    }
    if (meshSize2 < kModeNoiseBand) {
        s.arcLength = WebAngle();
        s.turn = dx * 0.5f * kDegToRad;
        WebAngle() = std::clamp(WebAngle() + s.turn, -kTwoPi, kTwoPi);
        s.length = float(y - lastY);
        RunLength() = std::max(0.0f, RunLength() + s.length);
        return true;
    }
    s.length = length;
    s.direction = TravelDirection(s.startX, s.startY, s.endX, s.endY);
    s.SetLine(lastX, lastY, x, y, 99999.0f, 0.0001f);
    s.leftStartOffset = s.rightStartOffset = 0.0f;
    s.kind = 0;
    bool newRun = true;
    if (RunLength() > 0.0f) {
        float turn = s.direction - WebAngle();
        if (turn < 0.0f)
            turn += kTwoPi;
        if (turn > kPi) {
            turn = kTwoPi - turn;
            s.turnSide = 1;
            s.turnSign = -1.0f;
        } else {
            s.turnSide = 0;
            s.turnSign = 1.0f;
        }
        s.turn = turn;
        s.bisector = float(kHalfPiD - double(turn) / 2.0);
        if (penState < 2 && turn < kHalfPi) {
            newRun = false;
            s.kind = 1;
            s.arcLength = brushSizeF * turn;
            const float t = float(std::tan(double(turn / 2.0f))) * brushSizeF;
            float& edge = s.turnSide != 0 ? rightEdgeLength : leftEdgeLength;
            (s.turnSide != 0 ? s.rightStartOffset : s.leftStartOffset) = -t;
            edge = std::max(0.0f, edge - t + s.arcLength);
        }
    }
    if (newRun) {
        if (penState > 1)
            penState = 1;
        s.arcLength = 0.0f;
        RunLength() = 0.0f;
        leftEdgeLength = rightEdgeLength = 0.0f;
        s.runBefore = 0.0f;
        phases[0] = phases[1] = phases[2] = 0.0f;
        NewRun() = 1;
        s.turnSign = 1.0f;
        s.turn = 0.0f;
    }
    WebAngle() = s.direction;
    RunLength() += length;
    leftEdgeLength += length + s.leftStartOffset;
    rightEdgeLength += length + s.rightStartOffset;
    return true;
}

// ---------------------------------------------------------------------------------------------
// Renderers

void MeshTool::ApplyWarp()
{
    if (!record || !canvas || !canvas->work || !canvas->snapshot)
        return;
    switch (meshSize2) {
    case 0: break;
    case kModeNoiseBand: DrawMesh2(); return;
    case kModeTendrils: DrawMesh3(); return;
    case kModeGrid: DrawMeshGrid(); return;
    default: DrawMeshIrregularWeb(); return;
    }
    TWarpFrame f;
    if (!WarpFrameOf(*this, f))
        return;
    // Only what the previous step drew goes back where that is known.
    if (!RestoreWorkForRender())
        return;
    const TWebShape web = WebShapeOf(*this, kRegularSpacing, 0.5f);
    const float U = web.spacing, R = web.radius, sigma = kTwoPi / float(web.spokes);
    const float cx = brushCx, cy = brushCy, angle = WebAngle(), width = float(meshSize3);
    const TColour c1 = Colour1(*this), c2 = Colour2(*this);
    const TFootprint fp = ClipFootprint(WebFootprint(*this, R), f.clipLeft, f.clipEnd, f.clipTop, f.clipEndY);
    NoteRenderArea(fp.left, fp.end, fp.top, fp.endY);
    RunWarpRows(f, fp, quality != 0, [&](float sx, float sy) {
        const float dx = sx - cx, dy = cy - sy;
        const float r2 = dx * dx + dy * dy;
        if (r2 > R * R)
            return OwnSample();
        const float r = float(std::sqrt(double(r2)));
        const float beta = IntoTurn(r / R * angle + platform::UpperHalvesCleared(PolarAngle(dx, dy)));
        const float g = WebHalfWidth(r, R, width);
        int32_t ring = 0;
        float ringMargin = 0.0f;
        bool onRing = false;
        const int32_t k = int32_t(r / U);
        if (r - float(k) * U <= g) {
            onRing = true;
            ring = k == 0 ? -1 : k;
            ringMargin = g - (r - float(k) * U);
        } else if (float(k + 1) * U - r <= g) {
            onRing = true;
            ring = k + 1;
            ringMargin = g - (float(k + 1) * U - r);
        } else if (k >= 1 && r - float(k - 1) * U <= g) {
            onRing = true;
            ring = k - 1 < 1 ? -1 : k - 1;
            ringMargin = g - (r - float(k - 1) * U);
        }
        const int32_t j = int32_t(beta / sigma);
        bool onSpoke = false;
        int32_t spoke = 0;
        float spokeMargin = 0.0f, best = g;
        for (int32_t n : {j, j + 1, j - 1}) {
            const float d = std::fabs(beta - float(n) * sigma) * r;
            if (d <= best && (!onSpoke || d < g - spokeMargin)) {
                onSpoke = true;
                spoke = n == 0 ? -1 : n;
                spokeMargin = g - d;
                best = d;
            }
        }
        if (!onRing && !onSpoke)
            return OwnSample();
        const auto oddPositive = [](int32_t i) { return i > 0 && i % 2 == 1; };
        bool second;
        float margin;
        if (onRing && onSpoke) {
            second = oddPositive(ring) != oddPositive(spoke);
            margin = second ? ringMargin : spokeMargin;
        } else {
            second = onRing;
            margin = onRing ? ringMargin : spokeMargin;
        }
        return ColourSample(Lit(second ? c2 : c1, RoundHighlight(margin / g)));
    });
    renderedQuality = quality;
}

void MeshTool::DrawMeshIrregularWeb()
{
    TWarpFrame f;
    if (!WarpFrameOf(*this, f))
        return;
    // Only what the previous step drew goes back where that is known.
    if (!RestoreWorkForRender())
        return;
    const TWebShape web = WebShapeOf(*this, kIrregularSpacing, 0.625f);
    const float U = web.spacing, R = web.radius;
    const int32_t rings = int32_t(std::min(R / U + 0.5f, 1.0e5f)), spokes = web.spokes;
    const float sigma = kTwoPi / float(spokes);
    const float cx = brushCx, cy = brushCy, angle = WebAngle(), width = float(meshSize3);
    const TFootprint fp = ClipFootprint(WebFootprint(*this, R), f.clipLeft, f.clipEnd, f.clipTop, f.clipEndY);
    NoteRenderArea(fp.left, fp.end, fp.top, fp.endY);
    if (rings < 1 || int64_t(rings) * spokes > 4000000)
        return;
    // Nodes of ring i (1..rings) and spoke j, as frame positions; ring 0 is the centre.
    std::vector<float> nodes;
    // The strands from node (i, j) outwards (i = 0..rings - 1) and to node (i + 1, j + 1)'s ring
    // neighbour (i = 1..rings, kept at i - 1), spoke by spoke.
    std::vector<TStrand> radials, arcs;
    try {
        nodes.resize(size_t(rings) * size_t(spokes) * 2);
        radials.resize(size_t(rings) * size_t(spokes));
        arcs.resize(size_t(rings) * size_t(spokes));
    } catch (const std::bad_alloc&) {
        return;
    }
    TNoiseState noise;
    noise.turned = 1;
    noise.gradSin = float(std::sin(double(angle)));
    noise.gradCos = float(std::cos(double(angle)));
    noise.derivatives = 0;
    noise.permX = meshI;
    noise.permY = meshJ;
    for (int32_t i = 1; i <= rings; ++i) {
        const float rho = std::min(R, float(i) * U);
        for (int32_t j = 0; j < spokes; ++j) {
            float a = float(j) * sigma;
            if (a > kTwoPi)
                a -= kTwoPi;
            noise.permX = WrapCounter(noise.permX);
            noise.permY = WrapCounter(noise.permY);
            noise.x = rho / R + 3.777f;
            noise.y = a * (1.0f / kTwoPi) + 4.333f;
            SimplexNoise2D(noise);
            const float v = noise.value;
            const double na = double(a + v * kNodeShift * sigma);
            const float nr = rho + v * kNodeShift * U;
            float* node = &nodes[(size_t(i - 1) * size_t(spokes) + size_t(j)) * 2];
            node[0] = cx + float(std::cos(na)) * nr;
            node[1] = cy - float(std::sin(na)) * nr;
        }
    }
    const bool centreJoined = (int32_t(angle * 180.0f / kPi / 10.0f) & 1) != 0;
    const auto nodeAt = [&](int32_t i, int32_t j, float& x, float& y) {
        if (i == 0) {
            x = cx;
            y = cy;
            return;
        }
        const float* node = &nodes[(size_t(i - 1) * size_t(spokes) + size_t(j)) * 2];
        x = node[0];
        y = node[1];
    };
    // No node lies farther from the origin than this, so a foot's float steps stay below
    // 2^-20 of it: a point beyond a line's half-width plus this slack is off the line.
    const float extent = std::fabs(cx) + std::fabs(cy) + R + U;
    const float slack = 0.25f + extent * 1.0e-5f;
    const float widest = std::max(1.0f, width * 0.5f);
    TStrandReach reach(fp, f, widest + slack);
    for (int32_t i = 0; i <= rings; ++i)
        for (int32_t j = 0; j < spokes; ++j) {
            float ax, ay, bx, by;
            nodeAt(i, j, ax, ay);
            if (i < rings) {
                nodeAt(i + 1, j, bx, by);
                radials[size_t(i) * size_t(spokes) + size_t(j)] = StrandOf(ax, ay, bx, by);
                if (i > 0 || centreJoined)
                    reach.Add(ax, ay, bx, by);
            }
            if (i >= 1) {
                nodeAt(i, j + 1 < spokes ? j + 1 : 0, bx, by);
                arcs[size_t(i - 1) * size_t(spokes) + size_t(j)] = StrandOf(ax, ay, bx, by);
                reach.Add(ax, ay, bx, by);
            }
        }
    const TColour c1 = Colour1(*this), c2 = Colour2(*this);
    const TSpokeFinder spokeFinder(spokes);
    const auto map = [&](float sx, float sy) {
        const float dx = sx - cx, dy = cy - sy;
        const float r2 = dx * dx + dy * dy;
        if (r2 > R * R)
            return OwnSample();
        const float r = float(std::sqrt(double(r2)));
        const float g = WebHalfWidth(r, R, width);
        const float g2 = g * g, near = g + slack;
        const int32_t ring = int32_t(r / U), spoke = spokeFinder.SpokeOf(dx, dy);
        const size_t around[3] = {WrapSpoke(spoke - 1, spokes), WrapSpoke(spoke, spokes), WrapSpoke(spoke + 1, spokes)};
        float radial = g2 + 1.0f, across = g2 + 1.0f;
        const TReachedBox reached = ReachedBoxOf(sx, sy, near);
        for (int32_t i = ring - 1; i <= ring + 1; ++i) {
            const bool outwards = i >= 0 && i < rings && (i > 0 || centreJoined), along = i >= 1 && i <= rings;
            for (const size_t j : around) {
                float d2;
                if (outwards) {
                    const TStrand& s = radials[size_t(i) * size_t(spokes) + j];
                    if (!BeyondStrandBox(reached, s) && StrandDistance(sx, sy, s, d2) && d2 <= g2)
                        radial = std::min(radial, d2);
                }
                if (along) {
                    const TStrand& s = arcs[size_t(i - 1) * size_t(spokes) + j];
                    if (!BeyondStrandBox(reached, s) && StrandDistance(sx, sy, s, d2) && d2 <= g2)
                        across = std::min(across, d2);
                }
            }
        }
        const bool onRadial = radial <= g2, onRing = across <= g2;
        if (!onRadial && !onRing)
            return OwnSample();
        const float margin = onRadial && onRing ? kBothStrands * g2 : g2 - (onRadial ? radial : across);
        const TColour line = Mixed(c1, c2, std::min(1.0f, r / R * kColourReach));
        const float highlight = narrowed_math::SinNarrowed(margin / g2 * kPi);  // the library's bits
        return ColourSample(Lit(line, int32_t(highlight * kHighlight)));
    };
    const std::vector<TStrandReach::TSpan>& runs = reach.Runs();
    // The runs of each band, as offsets into `runs`.
    std::vector<size_t> bandStart(size_t(reach.Bands()) + 1, runs.size());
    for (size_t k = runs.size(); k-- > 0;)
        bandStart[size_t(runs[k].band)] = k;
    for (size_t b = bandStart.size() - 1; b-- > 0;)
        bandStart[b] = std::min(bandStart[b], bandStart[b + 1]);
    platform::ParallelRows(0, reach.Bands(), [&](int32_t b0, int32_t b1) {
        for (size_t k = bandStart[size_t(b0)]; k < bandStart[size_t(b1)]; ++k) {
            const TStrandReach::TSpan& s = runs[k];
            RunWarpKernel(f, TFootprint{s.left, s.end, reach.BandTop(s.band), reach.BandEnd(s.band)}, quality != 0,
                          map);
        }
    }, 1);
    renderedQuality = quality;
}

void MeshTool::DrawMesh2()
{
    TWarpFrame f;
    if (!WarpFrameOf(*this, f))
        return;
    const float brush = brushSizeF;
    float inner = brush * 0.88f;
    if (inner < 3.0f && brush > 3.0f)
        inner = 3.0f;
    const float scale = sizeScale < 0.01f ? 1.0f : sizeScale;
    const float alongGain = meshStrengthF / (scale * 32.0f) * 0.1323f;
    const float acrossGain = meshStrengthF * 0.125f * 3.3333f;
    const float before = curSeg.runBefore;
    const TColour c1 = Colour1(*this), c2 = Colour2(*this);
    TNoiseState base;
    base.permX = base.permY = meshI;
    const TPathProbe probe = TPathProbe::Around(curSeg, brush, 0.01f);
    const TFootprint fp = ClipFootprint(BandFootprint(curSeg, brush), f.clipLeft, f.clipEnd, f.clipTop, f.clipEndY);
    // The band blends with the pixel's own colour, so the mapping reads it from the work image.
    const TDib& work = *f.target;
    RunWarpRows(f, fp, quality != 0, [&](float sx, float sy) {
        TPathHit hit;
        if (!probe.Classify(sx, sy, hit))
            return OwnSample();
        const float d = hit.dist, c = d / brush;
        TNoiseState n = base;
        n.x = alongGain * (before + hit.along);
        n.y = (hit.side != 0 ? brush - d : brush + d) / brush * acrossGain;
        SimplexNoise2D(n);
        const float q = std::fabs(n.value);
        const float p = (c * 0.77f + 1.0f) * q;
        if (p > kBandLimit)
            return OwnSample();
        float a = p <= kBandSolid ? 1.0f : std::min(1.0f, (1.0f - (p - kBandSolid) * kBandFall) * kBandGain);
        if (d > inner && brush > inner)
            a *= float(platform::UpperHalvesCleared(std::cos(double((d - inner) / (brush - inner) * kHalfPi))));
        const int32_t px = std::clamp(int32_t(sx + 0.5f), 0, work.width - 1);
        const int32_t py = std::clamp(int32_t(sy + 0.5f), 0, work.height - 1);
        const uint8_t* own = work.Row(py) + int64_t(px) * 3;
        const TColour line = Mixed(c1, c2, std::min(1.0f, c * kColourReach));
        const double wave = platform::UpperHalvesCleared(std::sin(double((q - kBandSolid) * kBandFall * kHalfPi)));
        const int32_t h = int32_t(float(wave) * kHighlight);
        const float keep = 1.0f - a;
        return ColourSample(TColour{ClampByte(int32_t(float(line.b) * a + float(own[0]) * keep) + h),
                                    ClampByte(int32_t(float(line.g) * a + float(own[1]) * keep) + h),
                                    ClampByte(int32_t(float(line.r) * a + float(own[2]) * keep) + h)});
    });
    renderedQuality = quality;
}

void MeshTool::DrawMesh3()
{
    TWarpFrame f;
    if (!WarpFrameOf(*this, f))
        return;
    const float w = std::max(0.5f, float(meshSize3) * 0.5f);
    const TColour c1 = Colour1(*this), c2 = Colour2(*this);
    const TPathProbe line = TPathProbe::Around(curSeg, w, 0.01f);
    RunWarpRows(f, ClipFootprint(BandFootprint(curSeg, w), f.clipLeft, f.clipEnd, f.clipTop, f.clipEndY), quality != 0,
                [&](float sx, float sy) {
                    TPathHit hit;
                    if (!line.Classify(sx, sy, hit))
                        return OwnSample();
                    const float k = float(platform::UpperHalvesCleared(std::cos(double(hit.dist / w * kHalfPi))));
                    return ColourSample(Lit(c1, int32_t(k * k * k * kHighlight)));
                });

    // Tendrils sprout at every multiple of the spacing along the run that this step reaches.
    const float spacing = meshStrengthF == 0.0f ? 1.0f : brushSizeF / meshStrengthF * 3.0f;
    const TPathSeg& s = curSeg;
    if (!(spacing > 0.0f) || !(s.length > 0.0f))
        return;
    const float before = s.runBefore, after = s.runBefore + s.length;
    for (float at = std::ceil(before / spacing) * spacing; at <= after && at >= before; at += spacing) {
        if (at == before && before > 0.0f)
            continue;  // the previous step drew it
        meshI = WrapCounter(meshI);
        meshJ = WrapCounter(meshJ);
        TNoiseState n;
        n.x = float(meshI) * 0.238791f + WebAngle() * (1.0f / kTwoPi) - 0.02735f;
        if (n.x - std::floor(n.x) < 0.0001f)
            n.x = 2.2897234f;
        Noise1D(n);
        float v = n.value * 0.25f;
        if (std::fabs(v) < 0.01f)
            v = -0.123456f;
        const float share = (at - before) / s.length;
        const float ox = s.startX + (s.endX - s.startX) * share, oy = s.startY + (s.endY - s.startY) * share;
        const double turn = double(s.direction) + kHalfPiD + double((v + 0.22f * (v < 0.0f ? -1.0f : 1.0f)) * kHalfPi);
        const float len = std::fabs(v) * brushSizeF * 0.33f;
        TPathSeg t;
        t.startX = ox;
        t.startY = oy;
        t.endX = ox + float(std::cos(turn)) * len;
        t.endY = oy - float(std::sin(turn)) * len;
        // A tendril is a capsule round its segment, shaded like the band's lines.
        const TFootprint fp = ClipFootprint(BandFootprint(t, w), f.clipLeft, f.clipEnd, f.clipTop, f.clipEndY);
        for (int32_t y = fp.top; y < fp.endY; ++y) {
            uint8_t* row = WarpTargetRow(f, y);
            for (int32_t x = fp.left; x < fp.end; ++x) {
                float d2;
                const float px = float(x), py = float(y);
                if (!StrandDistance(px, py, t.startX, t.startY, t.endX, t.endY, d2)) {
                    const float ax = px - t.startX, ay = py - t.startY, bx = px - t.endX, by = py - t.endY;
                    d2 = std::min(ax * ax + ay * ay, bx * bx + by * by);
                }
                const float d = float(std::sqrt(double(d2))) / w;
                if (d >= 1.0f)
                    continue;
                const float a = d <= kBandSolid ? 1.0f : std::min(1.0f, (1.0f - (d - kBandSolid) / (1.0f - kBandSolid)) * kBandGain);
                const float k = float(platform::UpperHalvesCleared(std::cos(double(d * kHalfPi))));
                const int32_t h = int32_t(k * k * k * kHighlight);
                uint8_t* p = row + int64_t(x) * 3;
                const int32_t line[3] = {c2.b, c2.g, c2.r};
                for (int c = 0; c < 3; ++c)
                    p[c] = uint8_t(ClampByte(int32_t(float(line[c]) * a + float(p[c]) * (1.0f - a)) + h));
            }
        }
    }
    renderedQuality = quality;
}

void MeshTool::DrawMeshGrid()
{
    TWarpFrame f;
    if (!WarpFrameOf(*this, f))
        return;
    const float brush = brushSizeF, width = float(meshSize3);
    const float V = (2.0f / meshStrengthF + 1.6f) * width;
    const TPathSeg& s = curSeg;
    const float phase = phases[0], parity = float(GridParity());
    const TColour c1 = Colour1(*this), c2 = Colour2(*this);
    const TPathProbe probe = TPathProbe::Around(s, brush, 0.01f);
    const TFootprint fp = ClipFootprint(BandFootprint(s, brush), f.clipLeft, f.clipEnd, f.clipTop, f.clipEndY);
    // The largest cross line reached, kept per row so that any split of the rows agrees.
    std::vector<int32_t> reached;
    try {
        reached.assign(size_t(std::max(0, fp.endY - fp.top)), 0);
    } catch (const std::bad_alloc&) {
        return;
    }
    const TDib& work = *f.target;
    RunWarpRows(f, fp, quality != 0, [&](float sx, float sy) {
        TPathHit hit;
        if (!probe.Classify(sx, sy, hit))
            return OwnSample();
        const float d = hit.dist;
        const float m = (1.0f - 0.7f * d / brush) * width * 0.5f;
        const float run = hit.corner ? brush * 0.5f * (hit.dist > 0.0f ? hit.along / hit.dist : 0.0f) + s.runBefore
                                     : s.runBefore + s.turn * brush * 0.5f + hit.along;
        const float u = run - phase;
        int32_t cross = 0, parallel = 0;
        float crossMargin = 0.0f, parallelMargin = 0.0f;
        const bool onCross = NearestLine(u, V, m, cross, crossMargin);
        const bool onParallel = NearestLine(d, (1.0f - 0.6f * d / brush) * V, m, parallel, parallelMargin);
        if (onCross) {
            const int32_t row = std::clamp(int32_t(sy + 0.5f), fp.top, fp.endY - 1) - fp.top;
            reached[size_t(row)] = std::max(reached[size_t(row)], cross);
        }
        const int32_t px = std::clamp(int32_t(sx + 0.5f), 0, work.width - 1);
        const int32_t py = std::clamp(int32_t(sy + 0.5f), 0, work.height - 1);
        const uint8_t* ownPx = work.Row(py) + int64_t(px) * 3;
        TColour colour{ownPx[0], ownPx[1], ownPx[2]};
        float margin = m;
        if (onCross && onParallel) {
            const bool second = ((cross + parallel + int32_t(parity)) & 1) != 0;
            colour = second ? c2 : c1;
            margin = second ? crossMargin : parallelMargin;
        } else if (onCross) {
            colour = c2;
            margin = crossMargin;
        } else if (onParallel) {
            colour = c1;
            margin = parallelMargin;
        }
        return ColourSample(Lit(colour, m > 0.0f ? RoundHighlight(margin / m) : 0));
    });
    const int32_t index = reached.empty() ? 0 : *std::max_element(reached.begin(), reached.end());
    if (index > 0) {
        phases[0] = float(index) * V + phases[0] - s.turn * brush * 0.5f;
        GridParity() = uint8_t((index + GridParity()) & 1);
    }
    renderedQuality = quality;
}
