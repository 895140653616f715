// The row geometry over lanes: each lane takes the one-sample form's float operations in their
// order (square roots and quotients correctly rounded on every target), so every target writes
// the same bits.
#include "effects/ellipse_rows.h"

#include <cmath>

#include "effects/displaced_sampler.h"
#include "effects/spectrum_colour.h"
#include "platform/math_consts.h"

#undef HWY_TARGET_INCLUDE
// foreach_target.h includes this path again for each further target, so it must name this very
// source or those targets get no code.
#define HWY_TARGET_INCLUDE "effects/ellipse_rows.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace ellipse_rows::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// Fills the five arrays for n samples, whole vectors first and the remainder one by one. The lanes
// must keep the operation order of EllipseGeometryOne, because float results depend on grouping
// and both paths write into the same row.
void GeometryOfRow(const float* dx, const float* dy, int32_t n, float U, bool wide, const TEllipseGeometry& out)
{
    const hn::ScalableTag<float> d;
    const int32_t step = int32_t(hn::Lanes(d));
    const auto zero = hn::Zero(d);
    const auto one = hn::Set(d, 1.0f);
    const auto u = hn::Set(d, U);
    int32_t i = 0;
    for (; i + step <= n; i += step) {
        const auto x = hn::LoadU(d, dx + i);
        const auto y = hn::LoadU(d, dy + i);
        const auto d2 = hn::Add(hn::Mul(x, x), hn::Mul(y, y));
        const auto rho = hn::Sqrt(d2);
        // At the centre the quotients would be 0 / 0, so the mask replaces them with the fixed
        // direction c = 0, sn = 1.
        const auto positive = hn::Gt(rho, zero);
        const auto c = hn::IfThenElseZero(positive, hn::Div(x, rho));
        const auto sn = hn::IfThenElse(positive, hn::Div(y, rho), one);
        const auto along = wide ? c : sn;
        const auto across = wide ? sn : c;
        hn::StoreU(d2, d, out.rho2 + i);
        hn::StoreU(rho, d, out.rho + i);
        hn::StoreU(c, d, out.c + i);
        hn::StoreU(sn, d, out.sn + i);
        // U weights the squared component along the chosen axis. For (3, 4), wide and U = 0.25: c
        // = 0.6, sn = 0.8, and the stretch is 0.25 x 0.36 + 0.64 = 0.73.
        hn::StoreU(hn::Add(hn::Mul(hn::Mul(u, along), along), hn::Mul(across, across)), d, out.stretch + i);
    }
    // Takes what does not fill a vector: with 4 lanes and n = 10, samples 8 and 9.
    for (; i < n; ++i)
        displaced::EllipseGeometryOne(dx[i], dy[i], U, wide, out.rho2[i], out.rho[i], out.c[i], out.sn[i], out.stretch[i]);
}

void EllipticRadiiOfRow(const float* stretch, const float* rho2, int32_t n, float invRootU, float* radii)
{
    const hn::ScalableTag<float> d;
    const int32_t step = int32_t(hn::Lanes(d));
    const auto scale = hn::Set(d, invRootU);
    int32_t i = 0;
    // The product is rooted before scaling, as in EllipticRadius, so a sample's bits do not depend
    // on whether a lane or the tail computes it.
    for (; i + step <= n; i += step)
        hn::StoreU(hn::Mul(hn::Sqrt(hn::Mul(hn::LoadU(d, stretch + i), hn::LoadU(d, rho2 + i))), scale), d, radii + i);
    for (; i < n; ++i)
        radii[i] = EllipticRadius(stretch[i], rho2[i], invRootU);
}

void BurstGridOfRow(const TBurstGrid& grid, const float* rho, const float* stretch, const float* angle, int32_t n,
                    float* r, int32_t* gridRow, int32_t* gridColumn)
{
    const hn::ScalableTag<float> d;
    const hn::RebindToSigned<decltype(d)> di;
    const int32_t step = int32_t(hn::Lanes(d));
    const auto invRoot = hn::Set(d, grid.invRootOneMinusE2);
    const auto rows = hn::Set(d, grid.rows);
    const auto columns = hn::Set(d, grid.columns);
    const auto Rb = hn::Set(d, grid.Rb);
    const auto turn = hn::Set(d, kTwoPi);
    const auto half = hn::Set(d, 0.5f);
    int32_t i = 0;
    for (; i + step <= n; i += step) {
        const auto radius = hn::Mul(hn::Mul(hn::LoadU(d, rho + i), hn::Sqrt(hn::LoadU(d, stretch + i))), invRoot);
        const auto theta = hn::LoadU(d, angle + i);
        hn::StoreU(radius, d, r + i);
        // ConvertTo truncates, which equals the floor only while the sum is not negative. Radius 3
        // with 8 rows and Rb 10 gives 2.4 + 0.5 = 2.9, so row 2.
        hn::StoreU(hn::ConvertTo(di, hn::Add(hn::Div(hn::Mul(radius, rows), Rb), half)), di, gridRow + i);
        // A full turn of 2 pi gives the column count itself, one past the last column, which is
        // why the caller has to clamp.
        hn::StoreU(hn::ConvertTo(di, hn::Add(hn::Div(hn::Mul(theta, columns), turn), half)), di, gridColumn + i);
    }
    for (; i < n; ++i) {
        r[i] = BurstRadius(grid, rho[i], stretch[i]);
        gridRow[i] = BurstGridRow(grid, r[i]);
        gridColumn[i] = BurstGridColumn(grid, angle[i]);
    }
}

}  // namespace ellipse_rows::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace ellipse_rows {

// Each export builds a table of the per-target versions. It stands in the HWY_ONCE part because
// the tables may be defined only once, after every target is compiled.
HWY_EXPORT(GeometryOfRow);
HWY_EXPORT(EllipticRadiiOfRow);
HWY_EXPORT(BurstGridOfRow);

void FillGeometry(const float* dx, const float* dy, int32_t n, float U, bool wide, const TEllipseGeometry& out)
{
    // Picks the version for the processor at run time; callers see only this plain function.
    HWY_DYNAMIC_DISPATCH(GeometryOfRow)(dx, dy, n, U, wide, out);
}

void FillEllipticRadii(const float* stretch, const float* rho2, int32_t n, float invRootU, float* radii)
{
    HWY_DYNAMIC_DISPATCH(EllipticRadiiOfRow)(stretch, rho2, n, invRootU, radii);
}

void FillBurstGrid(const TBurstGrid& grid, const float* rho, const float* stretch, const float* angle, int32_t n,
                   float* r, int32_t* gridRow, int32_t* gridColumn)
{
    HWY_DYNAMIC_DISPATCH(BurstGridOfRow)(grid, rho, stretch, angle, n, r, gridRow, gridColumn);
}

int32_t BurstGridRow(const TBurstGrid& grid, float r)
{
    // Floor and truncation part ways below zero: a sum of -0.2 gives -1 here but 0 in the lanes,
    // so the two forms agree only for samples with r >= 0.
    return spectrum_colour::Trunc(std::floor(r * grid.rows / grid.Rb + 0.5f));
}

int32_t BurstGridColumn(const TBurstGrid& grid, float angle)
{
    return spectrum_colour::Trunc(std::floor(angle * grid.columns / kTwoPi + 0.5f));
}

}  // namespace ellipse_rows
#endif  // HWY_ONCE
