// The geometry of a row's samples around an ellipse's centre, a vector of samples at a time on
// whatever lanes the processor has, with the bits of the one-sample formulas: Plop's and Burst's
// rows take it for every sample they hold.
#pragma once

#include <cmath>
#include <cstdint>

namespace ellipse_rows {

// The arrays a row's ellipse geometry fills, one entry per sample.
struct TEllipseGeometry {
    float* rho2;
    float* rho;
    float* c;
    float* sn;
    float* stretch;
};

// displaced::EllipseGeometryOne of (dx[i], dy[i]) for i in [0, n) into `out`.
void FillGeometry(const float* dx, const float* dy, int32_t n, float U, bool wide, const TEllipseGeometry& out);

// sqrt(stretch[i] rho2[i]) / sqrt(U) for i in [0, n), the float root the double one narrowed.
void FillEllipticRadii(const float* stretch, const float* rho2, int32_t n, float invRootU, float* radii);

// What a burst's grid takes of a sample: its radius and the grid row and column it falls in.
struct TBurstGrid {
    float invRootOneMinusE2;
    float rows;     // the grid's rows, R
    float columns;  // its columns, C
    float Rb;       // the burst's radius
};

// The burst's radius rho[i] sqrt(stretch[i]) / sqrt(1 - e^2) of each sample, and its grid row
// floor(r R / Rb + 1/2) and column floor(angle C / 2pi + 1/2) before they are clamped to the
// grid. The indices hold for the samples inside the burst (0 <= r < Rb), where they are small
// and the floor is the truncation; the others' are not to be read.
void FillBurstGrid(const TBurstGrid& grid, const float* rho, const float* stretch, const float* angle, int32_t n,
                   float* r, int32_t* gridRow, int32_t* gridColumn);

// The one-sample forms of the above, the lanes' reference and tail.
inline float EllipticRadius(float stretch, float rho2, float invRootU) { return std::sqrt(stretch * rho2) * invRootU; }

inline float BurstRadius(const TBurstGrid& grid, float rho, float stretch)
{
    return rho * std::sqrt(stretch) * grid.invRootOneMinusE2;
}

int32_t BurstGridRow(const TBurstGrid& grid, float r);
int32_t BurstGridColumn(const TBurstGrid& grid, float angle);

}  // namespace ellipse_rows
