// Mutate: redraws a square figure (or the whole tile rectangle) through one of six global maps:
// folded rings (0), the polar angle unrolled across the picture (1), two quincuncial views of the
// picture on a sphere built on the Jacobi functions of parameter 1/2 (2 and 5), a power-and-
// tangent map (3) and a turned sphere seen as an equirectangular map (4). Three optional stages
// come before the variant's own map: an elliptic pre-map, a Moebius-and-square map and a
// logarithmic spiral. Arithmetic is in double precision; every step starts from the snapshot.
#include <algorithm>
#include <bit>
#include <initializer_list>
#include <cmath>
#include <new>
#include <vector>

#include "engine/canvas.h"
#include "engine/dib.h"
#include "kernels/figure_maps.h"
#include "kernels/mutate_kernel.h"
#include "kernels/sample_average.h"
#include "kernels/tool_warp_frame.h"
#include "platform/math_consts.h"
#include "platform/parallel_rows.h"
#include "platform/lanes/upper_halves.h"
#include "tools/mutate_tool.h"

namespace {

// The library's calls leave the vector registers' upper halves in use (platform/lanes/upper_halves.h):
// without clearing them, a step of the sphere ran six times slower.
thread_local bool tUpperHalvesKept = false;

double Cleared(double v)
{
    if (!tUpperHalvesKept)
        platform::ClearUpperHalves();
    return v;
}

double LibSin(double v) { return Cleared(std::sin(v)); }
double LibCos(double v) { return Cleared(std::cos(v)); }
double LibAtan(double v) { return Cleared(std::atan(v)); }
double LibAsin(double v) { return Cleared(std::asin(v)); }
double LibExp(double v) { return Cleared(std::exp(v)); }
double LibLog(double v) { return Cleared(std::log(v)); }
double LibPow(double v, double e) { return Cleared(std::pow(v, e)); }
double LibSinh(double v) { return Cleared(std::sinh(v)); }
double LibCosh(double v) { return Cleared(std::cosh(v)); }

constexpr double kDegree = double(kDegToRad);
constexpr double kTwoPiF = double(kTwoPi);
constexpr double kThreePiF = 9.42477813561494;
constexpr double kInvTwoPi = 0.15915493667125702;
constexpr double kInvPi = 0.3183098861837907;
constexpr double kTwoOverPi = 0.6366197723675814;
constexpr double kHalfPiF = double(kHalfPi);
constexpr double kThreeHalfPiF = double(kThreeHalfPi);
constexpr double kMinGain = 0.0010000000474974513;
constexpr double kSpiralBeta = -1.909859317102744;
constexpr double kFourSevenths = 0.5714285969734192;
constexpr double kSpiralPull = 2.200000047683716;
constexpr double kPowerPreMap = 0.30000001192092896;
constexpr double kNoPower = 9999999.0;
constexpr int kSpiralPositions = 22;
constexpr int32_t kLastVariant = 5;

double Arg(double x, double y)
{
    if (x == 0.0)
        return y < 0.0 ? kThreeHalfPiF : kHalfPiF;
    double t = LibAtan(y / x);
    if (x < 0.0)
        t += kPiD;
    else if (y < 0.0)
        t += kTwoPiF;
    return t;
}

// trunc(v) when v is a safe integer.
bool Whole(double v, int64_t& out)
{
    if (!(std::fabs(v) < 1.0e15))
        return false;
    out = int64_t(v);
    return true;
}

struct TPair {
    double x = 0.0, y = 0.0;
};

// A sample's map up to where the drags' values come in: false `ok` when it has no source.
struct TEarly {
    double v[3] = {0.0, 0.0, 0.0};
    bool ok = true;
    bool odd = false;
};

// Everything one run needs, fixed before the pixel loop.
struct TMutateRun {
    const MutateTool* tool = nullptr;
    int32_t variant = 0;
    double cx = 0.0, cy = 0.0, rx = 1.0, ry = 1.0, rm = 1.0, xe = 0.0;
    double s = 1.0, sigma = 1.0, a = 1.0;
    double theta = 0.0, thetaE = 0.0, zoom = 1.0;
    double q1 = 0.0, q2 = 0.0;
    bool spiral = false, postMap = false, elliptic = false, plain = false, byteE = false;
    double alpha = 0.0, beta = 0.0, shrink = 1.0, gamma = 1.0;
    double k = 0.0, m = 0.5;
    double s4 = 0.0, c4 = 0.0;
    double cosT = 1.0, sinT = 0.0, cosTE = 1.0, sinTE = 0.0;
    // variant constants
    double ringWidth = 1.0, gain = 1.0, squash = 1.0;
    double edgeRow = 0.0, sectorWidth = 1.0, sectorScale = 1.0;
    double c1 = 1.0, s1 = 0.0, c2 = 1.0, s2 = 0.0, widthFactor = 1.0;
    double e3 = 1.0, hq = 1.0, kS = 1.0, limit3 = 1.0;
    int32_t centreX = 0, centreY = 0;  // the centre pixel
    double rm2 = 1.0;

    // The turn-and-cn map C(u1, u2; f).
    TPair TurnCn(double u1, double u2, double f) const
    {
        MutateTool::TJacobi j1, j2;
        tool->MutateCoefficients(u1, u2, j1, j2);
        const double d = j2.cn * j2.cn + m * j1.sn * j1.sn * j2.sn * j2.sn;
        return {f * j1.cn * j2.cn / d, f * j1.sn * j1.dn * j2.sn * j2.dn / d};
    }

    // The elliptic pre-map E(scale, factor) of (p, q).
    void PreMap(double scale, double f, double& p, double& q) const
    {
        const double bp = scale * p, bq = scale * q;
        const TPair r = TurnCn(s4 * bp + c4 * bq, c4 * bp - s4 * bq, f);
        p = r.x;
        q = r.y;
    }

    // M with the turned pair (A, B); the square of the result.
    static TPair MoebiusSquare(double ta, double tb, bool plus)
    {
        double pp, qq;
        MutateMoebius(ta, tb, plus, pp, qq);
        return {pp * pp - qq * qq, 2.0 * pp * qq};
    }

    // The spiral coordinates (u1, u2) of the pair scaled by `scale`.
    TPair SpiralArgs(double scale, double p, double q) const
    {
        const double u = scale * p, v = scale * q;
        const double n = u * u + v * v;
        const double rho = n > 0.0 ? 0.5 * LibLog(n) : 0.0;
        const double phi = Arg(u, v);
        return {rho * alpha - phi * beta, phi * alpha + rho * beta};
    }

    // The log spiral L: the last position (Xo, Yo) and its (xi, eta).
    void Spiral(double scale, double lim, double start, double p, double q, TPair& pos, TPair& unit) const
    {
        const TPair args = SpiralArgs(scale, p, q);
        const double e = LibExp(args.x) * start;
        double xi = e * LibCos(args.y), eta = -e * LibSin(args.y);
        for (int n = 0; n < kSpiralPositions; ++n) {
            pos = {xi * rx, eta * ry};
            unit = {xi, eta};
            if (pos.x * pos.x + pos.y * pos.y < lim || n + 1 == kSpiralPositions)
                break;
            xi *= shrink;
            eta *= shrink;
        }
    }

    // Variants 0, 1 and 4 share the first stages: E, M and L on (p, q); (x, y) and r follow
    // them as these variants take them. Variant 4 runs its own spiral.
    void RingStages(double& x, double& y, double& p, double& q, double& r) const
    {
        if (elliptic) {
            PreMap(3.0 * k / zoom, -sigma, p, q);
            if (!spiral && !postMap) {
                x = rx * p;
                y = ry * q;
            }
        }
        if (postMap) {
            const double f = 2.0 * sigma / zoom;
            const TPair sq = MoebiusSquare(f * (p * cosTE - q * sinTE), f * (p * sinTE + q * cosTE), true);
            p = sq.x;
            q = sq.y;
            if (!spiral) {
                x = sigma * rx * p;
                y = -sigma * ry * q;
            }
        }
        if (spiral && variant != 4) {
            TPair pos, unit;
            Spiral(k / zoom, rm * rm, gamma, p, q, pos, unit);
            x = pos.x;
            y = pos.y;
            r = std::sqrt(x * x + y * y);
        }
    }

    // Each variant's map comes in two parts: the early part takes a sample's offsets to a few
    // values that the drags' angle and shifts leave alone (the angle too, unless a stage before
    // the variant's own map turns by it); the late part brings in those and the centre.
    TEarly RingsEarly(double x, double y, double r) const
    {
        TEarly e;
        double p = x / rx, q = y / ry;
        RingStages(x, y, p, q, r);
        const double phi = Arg(x, y);
        int64_t nr;
        if (!Whole(r * a / rm, nr)) {
            e.ok = false;
            return e;
        }
        const double rr = r - double(nr) * ringWidth;
        const double t = rr * a / rm;
        const double sn = LibSin(t * kHalfPiF);
        e.v[0] = phi;
        e.v[1] = (1.0 - sn) * rr * gain + sn * t;
        e.odd = nr % 2 != 0;
        return e;
    }

    // The source position's offsets from the centre terms, as the placing below adds them.
    TPair RingsFromCentre(const TEarly& e) const
    {
        const double phi = e.v[0], rho2 = e.v[1];
        const double radius = e.odd ? rm * rho2 + 1.0 : rm * (1.0 - rho2);
        double psi = phi + theta + kPiD * q2 * rho2;
        if (psi > kTwoPiF)
            psi -= kTwoPiF;
        else if (psi < 0.0)
            psi += kTwoPiF;
        return {radius * LibCos(psi), radius * LibSin(psi) * squash};
    }

    bool RingsLate(const TEarly& e, double& sx, double& sy) const
    {
        PlaceFromCentre(RingsFromCentre(e), sx, sy);
        return true;
    }

    TEarly UnrolledEarly(double x, double y, double r) const
    {
        TEarly e;
        double p = x / rx, q = y / ry;
        RingStages(x, y, p, q, r);
        e.v[0] = Arg(x, y);
        e.v[1] = r / (zoom * ry);
        return e;
    }

    bool UnrolledLate(const TEarly& e, double& sx, double& sy) const
    {
        const double phi = e.v[0], rho1 = e.v[1];
        double psi = 2.0 * kPiD * q2 * rho1 + phi + theta + kPiD;
        int64_t turns;
        if (!Whole(psi * kInvTwoPi, turns))
            return false;
        psi -= kTwoPiF * double(turns);
        if (psi < 0.0)
            psi += kTwoPiF;
        int64_t ns;
        if (!Whole(psi * (1.0 / sectorWidth), ns))
            return false;
        double t = (psi - double(ns) * sectorWidth) * sectorScale;
        const bool odd = ns % 2 != 0;
        if (odd)
            t = -t;
        sx = (cx - rx) + 2.0 * rx * t * kInvTwoPi + (odd ? 2.0 * rx : 0.0);
        sy = edgeRow + sigma * 2.0 * ry * (rho1 + q1 * LibCos(rho1));
        return true;
    }

    // Without stages, the sphere's longitude comes from the column alone and its latitude from
    // the row alone.
    bool SphereBySides() const { return variant == 4 && !spiral && !postMap && !elliptic; }
    double SphereLongitude(double x) const { return x * kPiD / (zoom * rx); }
    double SphereLatitude(double y) const { return y * kHalfPiF / (zoom * ry); }

    TEarly SphereEarly(double x, double y) const
    {
        double p = x / rx, q = y / ry, r = 0.0;
        double xo = x, yo = y;
        RingStages(xo, yo, p, q, r);
        double lambda, mu;
        if (spiral) {
            TPair pos, unit;
            Spiral(k / zoom, rm * rm, gamma, p, q, pos, unit);
            lambda = 2.0 * pos.x * kPiD / rx;
            mu = 2.0 * pos.y * kHalfPiF / (zoom * ry);
        } else {
            lambda = SphereLongitude(xo);
            mu = SphereLatitude(yo);
        }
        TEarly e;
        e.v[0] = LibCos(mu) * LibCos(lambda);
        e.v[1] = LibCos(mu) * LibSin(lambda);
        e.v[2] = LibSin(mu);
        return e;
    }

    TPair SphereFromCentre(const TEarly& e) const
    {
        const double x0 = e.v[0], y0 = e.v[1], z0 = e.v[2];
        const double x1 = c2 * x0 + s2 * z0, z1 = c2 * z0 - s2 * x0;
        const double y2 = cosT * y0 - sinT * z1, z2 = cosT * z1 + sinT * y0;
        const double x3 = c1 * x1 + s1 * y2, y3 = c1 * y2 - s1 * x1;
        const double lambda3 = Arg(x3, y3);
        const double mu3 = LibAsin(z2);
        const double across = byteE ? (lambda3 * kInvPi - 1.0) * widthFactor
                                    : std::fabs((1.0 - lambda3 * kInvPi) * widthFactor);
        return {across, a * ry * mu3 * kTwoOverPi};
    }

    bool SphereLate(const TEarly& e, double& sx, double& sy) const
    {
        PlaceFromCentre(SphereFromCentre(e), sx, sy);
        return true;
    }

    TEarly QuincuncialEarly(double x, double y) const
    {
        const bool corner = variant == 5;
        double p = x / rx, q = y / ry;
        if (elliptic)
            PreMap(2.0 * k / zoom, -sigma, p, q);
        double x5, y5;
        if (spiral) {
            const TPair args = SpiralArgs(2.0 * k / zoom, p, q);
            x5 = k * sigma * args.y;
            y5 = k * sigma * args.x;
        } else if (corner && !elliptic) {
            x5 = k * s * (x / (zoom * rx) - 1.0);
            y5 = k * s * (y / (zoom * ry) + 1.0);
        } else {
            x5 = 2.0 * k * s / zoom * p;
            y5 = 2.0 * k * s / zoom * q;
        }
        TPair c = TurnCn(sigma * (c4 * x5 - s4 * y5), sigma * (s4 * x5 + c4 * y5), -sigma);
        if (postMap)
            c = MoebiusSquare(c4 * c.x - s4 * c.y, s4 * c.x + c4 * c.y, false);
        const double rs = c.x * c.x + c.y * c.y;
        TEarly e;
        e.v[0] = Arg(c.x, c.y);
        e.v[1] = LibAsin((rs - 1.0) / (rs + 1.0));
        return e;
    }

    bool QuincuncialLate(const TEarly& e, double& sx, double& sy) const
    {
        const bool corner = variant == 5;
        const double lambda = e.v[0] + kThreePiF - theta - kPiD * q2;
        const double mu = e.v[1] + kPiD * q1;
        int64_t turns, folds;
        if (!Whole(lambda * kInvTwoPi, turns))
            return false;
        const double span = 4.0 * rx;
        const double cc = (kTwoPiF - (lambda - kTwoPiF * double(turns))) * span / kTwoPiF + (corner ? 0.0 : 2.0 * rx);
        if (!Whole(cc / span, folds))
            return false;
        const double d = (sigma / 2.0) * (cc - span * double(folds) - 2.0 * rx);
        sx = byteE ? cx - d : (cx - rx) + std::fabs(2.0 * (d + 1.0));
        if (corner) {
            const double f = 2.0 * sigma * (1.0 - 2.0 * ry * kInvPi * mu);
            sy = s < 0.0 ? (cy + ry) - std::fabs(f) : (cy - ry) + std::fabs(f);
        } else {
            sy = cy + sigma * 2.0 * ry * kInvPi * mu;
        }
        return true;
    }

    TEarly PowerTangentEarly(double x, double y) const
    {
        double p = x / rx, q = y / ry;
        if (elliptic) {
            p *= zoom;
            q *= zoom;
            const TPair r = TurnCn(s4 * p + c4 * q, c4 * p - s4 * q, -kPowerPreMap * sigma);
            p = r.x;
            q = r.y;
        }
        double xa = x, ya = y;
        if (postMap) {
            double ta = p * cosT - q * sinT, tb = p * sinT + q * cosT;
            if (!spiral) {
                ta = std::fabs(ta);
                tb = std::fabs(tb);
            }
            double pp, qq;
            MutateMoebius(kS * ta, kS * tb, !spiral, pp, qq);
            if (spiral)
                qq = -qq;
            p = sigma * (pp * pp - qq * qq) / 2.0;
            q = -sigma * pp * qq;
        }
        if (spiral) {
            TPair pos, unit;
            Spiral(zoom / 2.0, limit3, sigma, p, q, pos, unit);
            p = kFourSevenths * unit.x;
            q = kFourSevenths * unit.y;
            xa = pos.x;
            ya = pos.y;
        }
        const double u = zoom * p, v = zoom * q;
        const double rho3 = LibPow(std::sqrt(u * u + v * v), e3 / 2.0);
        const double psi = Arg(xa, ya) * e3;
        const double c3 = rho3 * LibCos(psi), t3 = -rho3 * LibSin(psi);
        const double sc = LibSin(c3), cc = LibCos(c3), sh = LibSinh(t3), ch = LibCosh(t3);
        const double n3 = cc * cc * ch * ch + sc * sc * sh * sh;
        const double w3 = n3 > 0.0 ? 1.0 / n3 : kNoPower;
        TEarly e;
        e.v[0] = sc * cc * (ch * ch + sh * sh) * w3;
        e.v[1] = sh * ch * (cc * cc - sc * sc) * w3;
        return e;
    }

    bool PowerTangentLate(const TEarly& e, double& sx, double& sy) const
    {
        const double u1 = (e.v[0] + kPiD * q2) * hq;
        const double u2 = (e.v[1] + kPiD * q2) * hq;
        sx = cx + rx * (u1 * cosT + u2 * sinT);
        sy = cy + ry * (u2 * cosT - u1 * sinT);
        return true;
    }

    // The offsets from the centre (y upward) of the sample at sub-sample offsets (ox, oy) of
    // pixel (x, y).
    void Offsets(int32_t x, int32_t y, float ox, float oy, double& dx, double& dy) const
    {
        if (variant == kLastVariant) {
            dx = double(float(x) + ox) - cx;
            dy = cy - double(float(y) + oy);
        } else {
            dx = double(float(x - centreX) + ox);
            dy = double(float(centreY - y) + oy);
        }
    }

    // The early part of the map of the sample at offsets (x, y) from the centre (y upward), r
    // from the centre.
    TEarly Early(double x, double y, double r) const
    {
        switch (variant) {
        case 1: return UnrolledEarly(x, y, r);
        case 2:
        case 5: return QuincuncialEarly(x, y);
        case 3: return PowerTangentEarly(x, y);
        case 4: return SphereEarly(x, y);
        default: return RingsEarly(x, y, r);
        }
    }

    // Rings and the sphere end in offsets that a move of the centre leaves alone, and these
    // come at a cost (a sine and cosine, an arc tangent and arc sine) worth keeping.
    bool EndsFromCentre() const { return variant == 0 || variant == 4; }

    TPair FromCentre(const TEarly& e) const { return variant == 4 ? SphereFromCentre(e) : RingsFromCentre(e); }

    void PlaceFromCentre(const TPair& f, double& sx, double& sy) const
    {
        if (variant == 4) {
            if (byteE)
                sx = f.x < 0.0 ? xe + f.x : (cx - rx) + f.x;
            else
                sx = (cx - rx) + f.x;
        } else {
            sx = cx + f.x;
        }
        sy = cy - f.y;
    }

    // How many of the early values the variant uses.
    int32_t EarlyValues() const { return variant == 4 ? 3 : 2; }

    // The source position of a sample from its early values.
    bool Late(const TEarly& e, double& sx, double& sy) const
    {
        if (!e.ok)
            return false;
        switch (variant) {
        case 1: return UnrolledLate(e, sx, sy);
        case 2:
        case 5: return QuincuncialLate(e, sx, sy);
        case 3: return PowerTangentLate(e, sx, sy);
        case 4: return SphereLate(e, sx, sy);
        default: return RingsLate(e, sx, sy);
        }
    }

    // Source position of the sample at offsets (x, y) from the centre (y upward).
    bool Map(double x, double y, double r, double& sx, double& sy) const { return Late(Early(x, y, r), sx, sy); }
};

// Bilinear colour of the snapshot at (sx, sy) in double precision, neighbours cut at the clip's
// last column and row; the position is inside the picture.
TColour BilinearWide(const TWarpFrame& f, double sx, double sy)
{
    const TDib& src = *f.source;
    const int32_t i = int32_t(sx), j = int32_t(sy);
    if (i < 0 || j < 0 || i >= src.width || j >= src.height)
        return TColour{f.bgBlue, f.bgGreen, f.bgRed};
    const bool right = i != f.clipLastX && i + 1 < src.width;
    const bool below = j != f.clipLastY && j + 1 < src.height;
    const double fx = right ? sx - double(i) : 0.0, fy = below ? sy - double(j) : 0.0;
    const uint8_t* p00 = src.Row(j) + int64_t(i) * 3;
    const uint8_t* p10 = right ? p00 + 3 : p00;
    const uint8_t* p01 = below ? src.Row(j + 1) + int64_t(i) * 3 : p00;
    const uint8_t* p11 = right ? p01 + 3 : p01;
    int32_t c[3];
    for (int n = 0; n < 3; ++n) {
        const double v = double(p00[n]) * (1.0 - fx) * (1.0 - fy) + double(p10[n]) * fx * (1.0 - fy) +
                         double(p01[n]) * (1.0 - fx) * fy + double(p11[n]) * fx * fy;
        c[n] = ClampByte(int32_t(v));
    }
    return TColour{c[0], c[1], c[2]};
}

// Pixels whose first samples are mapped ahead of their reads.
constexpr int32_t kFirstSamplesAhead = 8;

// The first sample of a pixel: skipped (outside a plain disc), or its distance from the centre
// and, when found, its source position.
struct TFirstSample {
    bool skipped = true, found = false;
    double r = 0.0, sx = 0.0, sy = 0.0;
};

// The states of a kept first sample.
enum : uint8_t { kNotKept = 0, kKeptNoSource = 1, kKeptEven = 2, kKeptOdd = 3 };

// The kept early values are given up beyond this size (a whole 3840 x 2160 picture of two values
// a pixel fits).
constexpr int64_t kMaxKeptBytes = int64_t(150) << 20;

}  // namespace

struct TMutateMapCache {
    // What the early values depend on, bit for bit, and the offsets from the centre they cover.
    std::vector<uint64_t> key;
    int32_t left = 0, top = 0, width = 0, height = 0, values = 0;
    std::vector<double> early;
    std::vector<uint8_t> state;
    // The ends of a square figure's samples, kept while only its centre moves: what they depend
    // on beyond the early values, and whether each is kept.
    std::vector<uint64_t> endKey;
    std::vector<double> ends;
    std::vector<uint8_t> endKept;
};

namespace {

std::vector<uint64_t> KeyOf(std::initializer_list<double> values)
{
    std::vector<uint64_t> key;
    for (const double v : values)
        key.push_back(std::bit_cast<uint64_t>(v));
    return key;
}

std::vector<uint64_t> EarlyKey(const TMutateRun& run, const TFootprint& grid)
{
    // The quincuncial maps turn by the angle only after the early part.
    const bool turnsEarly = run.postMap && run.variant != 2 && run.variant != kLastVariant;
    return KeyOf({double(run.variant), run.rx, run.ry, run.rm, run.s, run.zoom, run.k, run.m, double(run.spiral),
                  double(run.postMap), double(run.elliptic), run.alpha, run.beta, run.shrink, run.gamma, run.ringWidth,
                  run.gain, run.e3, run.kS, run.limit3, turnsEarly ? run.cosT : 0.0, turnsEarly ? run.sinT : 0.0,
                  turnsEarly ? run.cosTE : 0.0, turnsEarly ? run.sinTE : 0.0, double(grid.left), double(grid.end),
                  double(grid.top), double(grid.endY)});
}

std::vector<uint64_t> EndKey(const TMutateRun& run)
{
    return KeyOf({run.theta, run.q1, run.q2, run.squash, run.cosT, run.sinT, run.c1, run.s1, run.c2, run.s2,
                  run.widthFactor, double(run.byteE)});
}

// The tool's kept first samples for this run, emptied when what they depend on changed; null
// when the first sample is not at the pixel's corner or the figure is too large to keep. The
// ends are kept too when `keepEnds` (a square figure whose variant ends from the centre).
TMutateMapCache* KeptSamples(std::shared_ptr<TMutateMapCache>& kept, const TMutateRun& run, const TWarpFrame& frame,
                             const TFootprint& figure, bool keepEnds)
{
    if (frame.subX[0] != 0.0f || frame.subY[0] != 0.0f) {
        kept.reset();
        return nullptr;
    }
    const TFootprint grid{figure.left - run.centreX, figure.end - run.centreX, figure.top - run.centreY,
                          figure.endY - run.centreY};
    const int64_t count = int64_t(grid.end - grid.left) * int64_t(grid.endY - grid.top);
    const int32_t values = run.EarlyValues();
    const int64_t bytesEach = int64_t(values) * 8 + 1 + (keepEnds ? 17 : 0);
    if (count <= 0 || count * bytesEach > kMaxKeptBytes) {
        kept.reset();
        return nullptr;
    }
    std::vector<uint64_t> key = EarlyKey(run, grid);
    std::vector<uint64_t> endKey = keepEnds ? EndKey(run) : std::vector<uint64_t>{};
    try {
        if (!kept)
            kept = std::make_shared<TMutateMapCache>();
        TMutateMapCache& c = *kept;
        const bool earlyChanged = c.key != key || c.values != values;
        if (earlyChanged) {
            // A much smaller figure gives back the memory of a large one.
            if (c.early.size() > size_t(count * values) * 2)
                std::vector<double>().swap(c.early);
            c.state.assign(size_t(count), kNotKept);
            if (c.early.size() < size_t(count * values))
                c.early.resize(size_t(count * values));
            c.key = std::move(key);
            c.left = grid.left;
            c.top = grid.top;
            c.width = grid.end - grid.left;
            c.height = grid.endY - grid.top;
            c.values = values;
        }
        if (!keepEnds) {
            std::vector<uint64_t>().swap(c.endKey);
            std::vector<double>().swap(c.ends);
            std::vector<uint8_t>().swap(c.endKept);
        } else if (earlyChanged || c.endKey != endKey) {
            c.endKept.assign(size_t(count), 0);
            c.ends.resize(size_t(count) * 2);
            c.endKey = std::move(endKey);
        }
    } catch (const std::bad_alloc&) {
        kept.reset();
        return nullptr;
    }
    return kept.get();
}

// The cosine and sine of the sphere's longitude for every column of the footprint and of its
// latitude for one row, at the first sample, where they are the sides of the sphere's point.
struct TSphereSides {
    const double* columnCos = nullptr;
    const double* columnSin = nullptr;
    int32_t left = 0;
    double rowCos = 1.0, rowSin = 0.0;
};

// The early values of the first sample of pixel (x, y) at offsets (dx, dy), r from the centre.
TEarly FirstEarlyOf(const TMutateRun& run, const TSphereSides* sides, int32_t x, double dx, double dy, double r)
{
    if (sides) {
        const size_t c = size_t(x - sides->left);
        TEarly e;
        e.v[0] = sides->rowCos * sides->columnCos[c];
        e.v[1] = sides->rowCos * sides->columnSin[c];
        e.v[2] = sides->rowSin;
        return e;
    }
    return run.Early(dx, dy, r);
}

// The source position of the first sample at offsets (dx, dy) of pixel (x, y), r from the
// centre, from what is kept where it can be; false when it has none.
bool FirstSource(const TMutateRun& run, TMutateMapCache* kept, const TSphereSides* sides, int32_t x, int32_t y,
                 double dx, double dy, double r, double& sx, double& sy)
{
    if (kept) {
        const int64_t gx = int64_t(x) - run.centreX - kept->left, gy = int64_t(y) - run.centreY - kept->top;
        if (gx >= 0 && gy >= 0 && gx < kept->width && gy < kept->height) {
            const size_t at = size_t(gy * kept->width + gx);
            uint8_t& state = kept->state[at];
            if (state == kKeptNoSource)
                return false;
            const bool keepsEnds = !kept->endKept.empty();
            double* end = keepsEnds ? kept->ends.data() + at * 2 : nullptr;
            if (keepsEnds && kept->endKept[at] != 0) {
                run.PlaceFromCentre(TPair{end[0], end[1]}, sx, sy);
                return true;
            }
            double* v = kept->early.data() + at * size_t(kept->values);
            // Two or three values: written out, a copy of a run-time length is a library call.
            const bool third = kept->values > 2;
            TEarly e;
            if (state == kNotKept) {
                e = FirstEarlyOf(run, sides, x, dx, dy, r);
                v[0] = e.v[0];
                v[1] = e.v[1];
                if (third)
                    v[2] = e.v[2];
                state = !e.ok ? kKeptNoSource : (e.odd ? kKeptOdd : kKeptEven);
                if (!e.ok)
                    return false;
            } else {
                e.odd = state == kKeptOdd;
                e.v[0] = v[0];
                e.v[1] = v[1];
                if (third)
                    e.v[2] = v[2];
            }
            if (keepsEnds) {
                const TPair f = run.FromCentre(e);
                end[0] = f.x;
                end[1] = f.y;
                kept->endKept[at] = 1;
                run.PlaceFromCentre(f, sx, sy);
                return true;
            }
            return run.Late(e, sx, sy);
        }
    }
    return run.Late(FirstEarlyOf(run, sides, x, dx, dy, r), sx, sy);
}

TFirstSample MapFirstSample(const TMutateRun& run, TMutateMapCache* kept, const TSphereSides* sides,
                            const TWarpFrame& frame, bool wrap, int32_t x, int32_t y)
{
    TFirstSample s;
    double dx, dy;
    run.Offsets(x, y, frame.subX[0], frame.subY[0], dx, dy);
    const double d2 = dx * dx + dy * dy;
    if (run.plain && d2 >= run.rm2)
        return s;
    s.skipped = false;
    s.r = std::sqrt(d2);
    s.found = FirstSource(run, kept, sides, x, y, dx, dy, s.r, s.sx, s.sy) && ResolveSpanSource(frame, wrap, s.sx, s.sy);
    if (s.found) {
        const TDib& src = *frame.source;
        const int32_t i = int32_t(s.sx), j = int32_t(s.sy);
        if (i >= 0 && j >= 0 && i < src.width && j < src.height) {
            __builtin_prefetch(src.Row(j) + int64_t(i) * 3);
            if (j + 1 < src.height)
                __builtin_prefetch(src.Row(j + 1) + int64_t(i) * 3);
        }
    }
    return s;
}

}  // namespace

mutate_kernel::TUpperHalvesKept::TUpperHalvesKept() : previous_(tUpperHalvesKept) { tUpperHalvesKept = true; }

mutate_kernel::TUpperHalvesKept::~TUpperHalvesKept() { tUpperHalvesKept = previous_; }

MutateTool::TJacobi MutateTool::Jacobi(double u) const
{
    const int32_t n = std::clamp(agmSteps, 0, 15);
    const double phi = u * agmA[n];
    const double sp = LibSin(phi), cp = LibCos(phi);
    const bool bySine = std::fabs(cp) <= std::fabs(sp);
    double t = bySine ? agmA[n] * cp / sp : agmA[n] * sp / cp;
    double d = 1.0;
    for (int32_t j = n; j >= 1; --j) {
        const double h = t * t * agmC[j];
        t = d * t;
        d = (agmG[j - 1] + h) / (agmA[j - 1] + h);
    }
    const double l = std::fabs(t) >= 1.0 ? std::fabs(t) * std::sqrt(1.0 / (t * t) + 1.0) : std::sqrt(t * t + 1.0);
    TJacobi r;
    if (bySine) {
        r.dn = d;
        r.sn = sp < 0.0 ? -1.0 / l : 1.0 / l;
        r.cn = r.sn * t;
    } else {
        r.dn = ellK / d;
        r.cn = cp < 0.0 ? -ellK / d / l : ellK / d / l;
        r.sn = r.cn * t * ellInvK;
    }
    return r;
}

void MutateTool::MutateCoefficients(double u1, double u2, TJacobi& first, TJacobi& second) const
{
    first = Jacobi(u1);
    second = Jacobi(u2);
}

void MutateTool::ApplyWarp()
{
    if (!canvas || !canvas->work || !canvas->snapshot || brushBuilt == 0 || !record)
        return;
    TDib& work = *canvas->work;
    const TDib& snap = *canvas->snapshot;
    const TCanvasGeom* geom = Geom();
    // A snapshot of an earlier frame size must not replace the frame.
    if (!geom || snap.width != geom->spaceWidth || snap.height != geom->spaceHeight || !snap.HasPixels())
        return;
    // Only what the previous step drew goes back where that is known: a figure on a large frame
    // would otherwise copy the whole frame at every step.
    if (!RestoreWorkForRender() || !work.HasPixels())
        return;
    TWarpFrame frame;
    if (!WarpFrameOf(*this, frame))
        return;

    TMutateRun run;
    run.tool = this;
    TFootprint fp;
    TFootprint figure;
    int32_t rx, ry, rm;
    if (prms.As<TMutatePrms>().wholePicture != 0) {
        rx = geom->tileWidth / 2;
        ry = geom->tileHeight / 2;
        rm = std::min(rx, ry);
        centreX = geom->tileLeft + rx;
        centreY = geom->tileTop + ry;
        centreXD = double(centreX);
        centreYD = double(centreY);
        fp = {geom->tileLeft, std::min(geom->tileEndX, geom->tileLeft + geom->tileWidth), geom->tileTop,
              std::min(geom->tileEndY, geom->tileTop + geom->tileHeight)};
        figure = fp;
    } else {
        rx = ry = rm = prms.size;
        figure = {centreX - prms.size, centreX + prms.size, centreY - prms.size, centreY + prms.size};
        fp = ClipFootprint({centreX - prms.size, centreX + prms.size, centreY - prms.size, centreY + prms.size},
                           geom->clipLeft, geom->clipEndX, geom->clipTop, geom->clipEndY);
    }
    run.xe = double(fp.end);
    fp = ClipFootprint(fp, 0, work.width, 0, work.height);
    renderedQuality = quality;
    if (fp.left >= fp.end || fp.top >= fp.endY || rx < 1 || ry < 1 || rm < 1)
        return;
    NoteRenderArea(fp.left, fp.end, fp.top, fp.endY);

    run.variant = prms.variant < 0 || prms.variant > kLastVariant ? 0 : prms.variant;
    run.cx = double(centreX);
    run.cy = double(centreY);
    run.rx = double(rx);
    run.ry = double(ry);
    run.rm = double(rm);
    run.s = strengthD == 0.0 ? 1.0 : strengthD;
    run.sigma = run.s < 0.0 ? -1.0 : 1.0;
    run.a = std::fabs(run.s);
    run.spiral = kernelFlags[0] != 0;
    run.postMap = kernelFlags[1] != 0;
    run.elliptic = kernelFlags[2] != 0;
    run.plain = kernelFlags[3] != 0 && run.variant <= 1;
    run.byteE = prms.As<TMutatePrms>().oneSector != 0;
    run.q1 = q1;
    run.q2 = q2;
    run.k = quarterPeriod;
    run.m = ellM;
    run.s4 = std::sin(kPiD / 4.0);
    run.c4 = std::cos(kPiD / 4.0);
    run.theta = double(angle) * kDegree;
    if (run.s < 0.0)
        run.theta = -run.theta;
    run.thetaE = run.elliptic ? run.theta + kDegree : run.theta;
    run.cosT = std::cos(run.theta);
    run.sinT = std::sin(run.theta);
    run.cosTE = std::cos(run.thetaE);
    run.sinTE = std::sin(run.thetaE);
    const float size2 = secondSizeF;
    run.zoom = run.variant == 3 ? double((200.0f - size2 - 88.0f) / 40.0f)
                                : double(std::max(1.0f, (size2 - 1.0f) / 100.0f * 2.0f + 1.0f));
    if (run.zoom == 0.0)
        run.zoom = 1.0;  // a zoom of nothing would divide by zero everywhere

    const double kk = run.k * run.k;
    if (run.spiral) {
        const TMutateBands bands = TMutateBands::ForStrength(run.a);
        if (run.variant == 2 || run.variant == 5) {
            run.alpha = 2.0 * run.s / kPiD;
            run.beta = kSpiralBeta;
        } else {
            const double e0 = MutateWinding(run.variant, run.a);
            run.alpha = run.sigma * bands.b1 * e0 * kk / -kPiD;
            run.beta = bands.b1 * run.k / -kPiD;
        }
        run.shrink = bands.b2 / kk;
        const double r4 = run.shrink * run.shrink * run.shrink * run.shrink;
        run.gamma = (run.s < 0.0 || run.postMap) && r4 != 0.0 ? 1.0 / r4 : 1.0;
    }

    switch (run.variant) {
    case 0:
    case 1: {
        run.ringWidth = run.rm / run.a;
        run.gain = 1.0 / std::max(kMinGain, ((run.zoom - 1.0) * 8.0 + 1.0) * run.zoom * run.ringWidth);
        run.squash = std::cos(kPiD * q1) - std::sin(kPiD * q1);
        run.edgeRow = run.s < 0.0 ? run.cy + run.ry : run.cy - run.ry;
        const double full = kTwoPiF * (1.0 / run.a);
        run.sectorWidth = run.byteE ? full : full / 2.0;
        run.sectorScale = run.byteE ? run.a : 2.0 * run.a;
        break;
    }
    case 3:
        run.e3 = run.a + 1.0;
        run.hq = kPiD * q1 != 0.0 ? 1.0 / (kPiD * q1) : 1.0;
        run.kS = run.sigma * kFourSevenths * (run.spiral ? kSpiralPull : 1.0);
        run.limit3 = run.rx * run.rx + run.ry * run.ry;
        break;
    case 4:
        run.c1 = std::cos(kPiD * q1);
        run.s1 = std::sin(kPiD * q1);
        run.c2 = std::cos(kPiD * q2);
        run.s2 = std::sin(kPiD * q2);
        run.widthFactor = run.byteE ? run.a * run.rx : run.a * 2.0 * run.rx;
        break;
    default: break;
    }

    const bool fade = kernelFlags[4] != 0;
    const double fadeStep = fadeWidth != 0 ? (kPiD / 2.0) / double(fadeWidth) : kPiD / 2.0;
    const double fadeLimit = double(fadeWidth);
    const bool wrap = prms.useCanvasWrap != 0;
    const int sampleCount = quality != 0 ? 9 : 1;
    const double rm2 = run.rm * run.rm;
    run.rm2 = rm2;
    run.centreX = centreX;
    run.centreY = centreY;
    const bool square = prms.As<TMutatePrms>().wholePicture == 0;
    TMutateMapCache* kept = KeptSamples(mapCache, run, frame, figure, square && run.EndsFromCentre());

    // The sphere's longitude terms of the first samples, once per column.
    std::vector<double> sphereCos, sphereSin;
    if (run.SphereBySides()) {
        try {
            sphereCos.resize(size_t(fp.end - fp.left));
            sphereSin.resize(size_t(fp.end - fp.left));
        } catch (const std::bad_alloc&) {
            return;
        }
        for (int32_t x = fp.left; x < fp.end; ++x) {
            double dx, dy;
            run.Offsets(x, fp.top, frame.subX[0], frame.subY[0], dx, dy);
            const double lambda = run.SphereLongitude(dx);
            sphereCos[size_t(x - fp.left)] = std::cos(lambda);
            sphereSin[size_t(x - fp.left)] = std::sin(lambda);
        }
    }

    // The fade of a column is the same on every row: its sine is taken once per column.
    std::vector<double> columnShare;
    if (fade && !run.plain) {
        try {
            columnShare.resize(size_t(fp.end - fp.left));
        } catch (const std::bad_alloc&) {
            return;
        }
        for (int32_t x = fp.left; x < fp.end; ++x) {
            const double dc = run.rm - std::fabs(double(x) - run.cx);
            columnShare[size_t(x - fp.left)] = dc < fadeLimit ? std::sin(dc * fadeStep) : 1.0;
        }
    }

    platform::ParallelRows(fp.top, fp.endY, [&](int32_t first, int32_t end) {
        for (int32_t y = first; y < end; ++y) {
            double rowShare = 1.0;
            bool rowFades = false;
            if (fade && !run.plain) {
                const double dr = run.rm - std::fabs(double(y) - run.cy);
                if (dr < fadeLimit) {
                    rowShare = std::sin(dr * fadeStep);
                    rowFades = true;
                }
            }
            TSphereSides sides;
            if (!sphereCos.empty()) {
                double dx, dy;
                run.Offsets(fp.left, y, frame.subX[0], frame.subY[0], dx, dy);
                const double mu = run.SphereLatitude(dy);
                sides = {sphereCos.data(), sphereSin.data(), fp.left, std::cos(mu), std::sin(mu)};
            }
            const TSphereSides* rowSides = sphereCos.empty() ? nullptr : &sides;
            uint8_t* row = work.Row(y);
            TFirstSample ahead[kFirstSamplesAhead];
            for (int32_t x = fp.left; x < fp.end; ++x) {
                // The first samples of the next pixels are mapped together, their source cells
                // fetched meanwhile: the map's work hides the scattered reads.
                const int32_t slot = (x - fp.left) % kFirstSamplesAhead;
                if (slot == 0)
                    for (int32_t n = 0; n < kFirstSamplesAhead && x + n < fp.end; ++n)
                        ahead[n] = MapFirstSample(run, kept, rowSides, frame, wrap, x + n, y);
                const TFirstSample& first = ahead[slot];
                TSampleAverage average(quality != 0, frame.threshold);
                double lastR = 0.0;
                for (int k = 0; k < sampleCount; ++k) {
                    if (k == 0) {
                        if (first.skipped)
                            continue;
                        lastR = first.r;
                        const TColour c = first.found ? BilinearWide(frame, first.sx, first.sy)
                                                      : TColour{frame.bgBlue, frame.bgGreen, frame.bgRed};
                        if (average.Add(c, k))
                            break;
                        continue;
                    }
                    double dx, dy;
                    run.Offsets(x, y, frame.subX[k], frame.subY[k], dx, dy);
                    const double d2 = dx * dx + dy * dy;
                    if (run.plain && d2 >= rm2)
                        continue;
                    const double r = std::sqrt(d2);
                    lastR = r;
                    double sx = 0.0, sy = 0.0;
                    TColour c{frame.bgBlue, frame.bgGreen, frame.bgRed};
                    if (run.Map(dx, dy, r, sx, sy) && ResolveSpanSource(frame, wrap, sx, sy))
                        c = BilinearWide(frame, sx, sy);
                    if (average.Add(c, k))
                        break;
                }
                if (average.Count() == 0)
                    continue;
                TColour out = average.MeanWide(frame.recip);
                double share = 1.0;
                bool fades = false;
                if (fade) {
                    if (run.plain) {
                        const double ri = double(int64_t(lastR + 0.5));
                        if (run.rm - ri < fadeLimit) {
                            share = std::sin((run.rm - ri) * fadeStep);
                            fades = true;
                        }
                    } else {
                        const double dc = run.rm - std::fabs(double(x) - run.cx);
                        if (dc < fadeLimit) {
                            share = rowShare * columnShare[size_t(x - fp.left)];
                            fades = true;
                        } else if (rowFades) {
                            share = rowShare;
                            fades = true;
                        }
                    }
                }
                uint8_t* p = row + int64_t(x) * 3;
                if (fades) {
                    const double keep = 1.0 - share;
                    out.b = ClampByte(int32_t(share * double(out.b) + keep * double(p[0])));
                    out.g = ClampByte(int32_t(share * double(out.g) + keep * double(p[1])));
                    out.r = ClampByte(int32_t(share * double(out.r) + keep * double(p[2])));
                }
                p[0] = uint8_t(ClampByte(out.b));
                p[1] = uint8_t(ClampByte(out.g));
                p[2] = uint8_t(ClampByte(out.r));
            }
        }
    });
}
