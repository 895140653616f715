// Mosaic: lays a tiling of squares, hexagons, octagons with squares or triangles over a rectangle
// of the picture (or the whole picture), pulls its corners towards the strongest edges nearby,
// fills every tile with its average colour, bevels it by a light direction and separates the
// tiles with grout. Every run starts again from the snapshot.
#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "engine/canvas.h"
#include "engine/dib.h"
#include "engine/random.h"
#include "engine/shared_ctx.h"
#include "kernels/grey_map.h"
#include "kernels/radial_maps.h"
#include "kernels/stamp_kernels.h"
#include "platform/math_consts.h"
#include "platform/parallel_rows.h"
#include "tools/mosaic_tool.h"

namespace {

constexpr float kSqrt2 = 1.4142135f;
constexpr float kSqrt3 = 1.7320508f;
constexpr int32_t kMaxCorners = 8;
// This limit and kShortEdge are compared with squared edge lengths. Corners are whole numbers, so
// a squared length is either 0 or at least 1, and both limits separate collapsed edges from real
// ones.
constexpr float kPointEdge = 0.00001f;
constexpr float kShortEdge = 0.001f;
constexpr float kShadeGain = 0.66f;
constexpr float kGroutAtQuality = 0.44f;
constexpr float kGroutPlain = 0.5f;
constexpr float kJitterStep = 0.007f;
// A tile whose painted rows are at least this many runs them in parallel bands, when its samples
// are worth waking workers for (a step paints hundreds of small tiles).
constexpr int32_t kTileMinRows = 16;
constexpr int64_t kTileSamplesPerBand = 8192;

enum TCellKind { kSquares = 4, kHexagons = 6, kOctagons = 8, kTriangles = 3 };

// Any variant other than 4, 6 or 8 falls back to triangles, so every input gives a usable tiling.
TCellKind KindOf(int32_t variant)
{
    switch (variant) {
    case 4: return kSquares;
    case 6: return kHexagons;
    case 8: return kOctagons;
    default: return kTriangles;
    }
}

// A group stores only the points that no neighbouring group supplies. DrawMosaicCells takes a
// tile's remaining corners from the groups to the right, below and diagonally below, so a square
// needs just one point of its own.
int32_t PointsPerGroup(TCellKind kind)
{
    switch (kind) {
    case kSquares: return 1;
    case kHexagons: return 4;
    case kOctagons: return 8;
    default: return 2;
    }
}

// The search window of a snapped point: how far it may move in each direction.
struct TReach {
    int32_t left, right, up, down;
};

// A float truncated toward zero, held inside the int32 range.
int32_t Trunc(float v) { return FitsInt(v) ? int32_t(v) : (v > 0.0f ? 2000000000 : -2000000000); }

// The layout of one run: groups of points on a (rows + 2) x (columns + 2) grid.
struct TLayout {
    TCellKind kind = kSquares;
    int32_t per = 1;
    int32_t rows = 0, cols = 0;
    int32_t d = 1;
    // LayOut fills only the lengths of the current kind: l and r for hexagons, l and a for
    // octagons, s and t for triangles. The others stay 0.
    int32_t l = 0, a = 0, r = 0, s = 0, t = 0;
    std::vector<int32_t> xy;

    // A grid row is cols + 2 groups long, and each point takes two ints, x then y. With cols = 3
    // and per = 4, point 3 of group (1, 2) starts at ((1 * 5 + 2) * 4 + 3) * 2 = 62.
    int32_t* At(int32_t i, int32_t j, int32_t p) { return &xy[(size_t(int64_t(i) * (cols + 2) + j) * per + p) * 2]; }
};

void LayOut(TLayout& lay, int32_t x0, int32_t y0, int32_t w, int32_t h)
{
    const int32_t d = lay.d;
    switch (lay.kind) {
    case kSquares:
        // Rounds up, so a partly covered cell still gets a row: h = 100 and d = 30 give 129 / 30 =
        // 4 rows.
        lay.rows = (h - 1 + d) / d;
        lay.cols = (w - 1 + d) / d;
        break;
    case kHexagons:
        lay.r = int32_t(float(d) / 2.0f + 0.5f);
        // r is half the hexagon's height and l half its side. For d = 20, r = 10 and l = int(5.77
        // + 0.5) = 6, so the tile is 4 * l = 24 wide and a group, which holds two staggered
        // hexagons, repeats every 6 * l = 36. The lower bound of 1 protects the division below.
        lay.l = std::max(1, int32_t(float(lay.r) / kSqrt3 + 0.5f));
        lay.rows = (h - 1 + d) / d;
        lay.cols = (w - 1 + 12 * lay.l) / (6 * lay.l);
        break;
    case kOctagons: {
        // l is the octagon's side and a the width of its cut corner. For d = 24, l = 10 and a = 7,
        // so 2 * a + l gives back 24. The period adds one more side, which leaves room for the
        // square between two octagons.
        lay.l = int32_t(float(d) / (1.0f + kSqrt2) + 0.5f);
        lay.a = int32_t(float(lay.l) * kSqrt2 * 0.5f + 0.5f);
        const int32_t period = d + lay.l;
        lay.rows = int32_t(float(h + period - 1) / float(period) + 0.5f);
        lay.cols = int32_t(float(w + 2 * period - 1) / float(period) + 0.5f);
        break;
    }
    default:
        lay.s = int32_t(float(d) / 2.0f + 0.5f);
        // t is the height of a triangle with side d: d = 20 gives s = 10 and t = 17. One group
        // covers two rows of triangles, hence the vertical period of 2 * t.
        lay.t = std::max(1, int32_t(kSqrt3 * float(lay.s) + 0.5f));
        lay.rows = (h - 1 + 2 * lay.t) / (2 * lay.t);
        lay.cols = (w - 1 + d) / d;
        break;
    }
    lay.rows = std::max(lay.rows, 0);
    lay.cols = std::max(lay.cols, 0);
    // Tiles read the groups at i + 1 and j + 1, so the grid has to extend past rows and cols. The
    // allocation may throw bad_alloc, which DrawMosaicCells catches.
    lay.xy.resize(size_t(int64_t(lay.rows + 2) * (lay.cols + 2) * lay.per * 2));
    for (int32_t i = 0; i < lay.rows + 2; ++i)
        for (int32_t j = 0; j < lay.cols + 2; ++j) {
            int32_t* p = lay.At(i, j, 0);
            const auto put = [&](int32_t k, int32_t x, int32_t y) {
                p[2 * k] = x;
                p[2 * k + 1] = y;
            };
            switch (lay.kind) {
            case kSquares: put(0, x0 + j * d, y0 + i * d); break;
            case kHexagons: {
                const int32_t l = lay.l, X = x0 + 6 * l * j, Y = y0 + i * d;
                put(0, X + l, Y);
                put(1, X + 3 * l, Y);
                put(2, X + 4 * l, Y + lay.r);
                put(3, X, Y + lay.r);
                break;
            }
            case kOctagons: {
                const int32_t l = lay.l, a = lay.a, period = d + l;
                const int32_t X = x0 + period * j, Y = y0 + period * i;
                put(0, X + a, Y);
                put(1, X + a + l, Y);
                put(2, X + 2 * a + l, Y + a);
                put(3, X + 2 * a + l, Y + a + l);
                put(4, X + a + l, Y + 2 * a + l);
                put(5, X + a, Y + 2 * a + l);
                put(6, X, Y + a + l);
                put(7, X, Y + a);
                break;
            }
            default:
                put(0, x0 + j * d, y0 + 2 * lay.t * i);
                put(1, x0 + j * d + lay.s, y0 + 2 * lay.t * i + lay.t);
                break;
            }
        }
}

// How far point p of a group may move, with w the full reach and g the share of a cell.
TReach ReachOf(const TLayout& lay, int32_t p, int32_t w, float g)
{
    TReach reach{w, w, w, w};
    switch (lay.kind) {
    case kSquares: break;
    case kHexagons: {
        // Points 0 and 2 have a horizontal side to their right, points 1 and 3 one to their left.
        // Movement along that side is limited by its length 2 * l instead of the cell size, so
        // that its two ends do not pass each other. With l = 6 and g = 0.25, v = 3 for ends that
        // are 12 apart.
        const int32_t v = int32_t(float(2 * lay.l) * g + 0.5f);
        if (p == 0 || p == 2)
            reach.right = v;
        else
            reach.left = v;
        break;
    }
    case kOctagons: {
        const int32_t v = int32_t(float(lay.l) * g + 0.5f);
        // Per point: the horizontal side (left or right) and the vertical side (up or down).
        constexpr bool kRight[kMaxCorners] = {true, false, true, true, false, true, false, false};
        // Each true or false points towards the nearest neighbour at distance l. Point 0, for
        // example, has point 1 on its right and, above it, point 5 of the previous row across a
        // small square, so its right and up reach are shortened. The order must match the
        // numbering in LayOut.
        constexpr bool kUp[kMaxCorners] = {true, true, false, true, false, false, true, false};
        (kRight[p] ? reach.right : reach.left) = v;
        (kUp[p] ? reach.up : reach.down) = v;
        break;
    }
    default: {
        // Rows of triangle points lie t apart, which is less than d, so the vertical reach is
        // taken from t while the horizontal one stays at w.
        const int32_t v = int32_t(float(lay.t) * g + 0.5f);
        reach.up = reach.down = v;
        break;
    }
    }
    return reach;
}

// The shading constants of a tile edge from S to E.
struct TTileEdge {
    float sx, sy, ex, ey;
    float dx, dy;      // S - E
    float invLength2;  // 0 for an edge too short to have a direction
    float light;
    bool point;
};

// The sum of squares is formed in float; only the root is taken in double.
float DistanceTo(float px, float py, float qx, float qy)
{
    const float dx = px - qx, dy = py - qy;
    return float(std::sqrt(double(dx * dx + dy * dy)));
}

// The most columns any painted row of a tile spans.
int64_t WidestRow(const std::vector<float>& lefts, const std::vector<float>& rights, int32_t rows)
{
    int64_t widest = 0;
    for (int32_t R = 0; R < rows; ++R)
        widest = std::max<int64_t>(widest, int64_t(Trunc(rights[size_t(R)] + 0.5f)) - Trunc(lefts[size_t(R)]));
    return widest;
}

}  // namespace

void MosaicTool::ApplyWarp()
{
    if (!canvas || !canvas->work || !canvas->snapshot || brushBuilt == 0 || !record)
        return;
    TDib& work = *canvas->work;
    const TDib& snap = *canvas->snapshot;
    const TCanvasGeom* geom = Geom();
    // A snapshot of an earlier frame size must not replace the frame.
    if (!geom || snap.width != geom->spaceWidth || snap.height != geom->spaceHeight || !snap.HasPixels())
        return;
    // The fresh copy comes before any drawing, because tiles overwrite only the pixels they cover.
    // Each later exit therefore leaves the plain snapshot in the work picture.
    work.CopyFrom(snap);
    if (!work.HasPixels())
        return;
    // The tiling divides by the cell size; a stored block may carry 0.
    cellSize = std::clamp(cellSize, 1, 16383);
    TMosaicPrms& p = prms.As<TMosaicPrms>();
    // The rectangle is at least two cells wide and high. The upper limit of 16383 on the cell size
    // makes 2 * cellSize at most 32766, which still fits int16_t.
    p.width = std::max<int16_t>(p.width, int16_t(2 * cellSize));
    p.height = std::max<int16_t>(p.height, int16_t(2 * cellSize));
    int32_t left, top, width, height;
    if (p.wholePicture != 0) {
        left = geom->tileLeft;
        top = geom->tileTop;
        width = geom->tileWidth;
        height = geom->tileHeight;
        // Whole-picture mode also moves the stored centre, so switching back to a rectangle starts
        // from the middle of the picture.
        centreX = left + width / 2;
        centreY = top + height / 2;
    } else {
        width = p.width;
        height = p.height;
        left = centreX - p.width / 2;
        top = centreY - p.height / 2;
    }
    // Without its maps the step shows the plain snapshot: that is no render of the quality.
    if (PrepareMosaicCells(left, top, width, height)) {
        DrawMosaicCells();
        renderedQuality = quality;
    }
}

// Stores the footprint for this run and makes sure the grey and edge maps match the snapshot's
// size. It has to run before each DrawMosaicCells, which reads the footprint and maps and may
// shift the footprint.
bool MosaicTool::PrepareMosaicCells(int32_t left, int32_t top, int32_t width, int32_t height)
{
    if (!canvas || !canvas->snapshot || !canvas->snapshot->HasPixels())
        return false;
    const TDib& snap = *canvas->snapshot;
    footLeft = left;
    footTop = top;
    footWidth = width;
    footHeight = height;
    const size_t count = size_t(int64_t(snap.width) * snap.height);
    // Width and height are checked besides the count, because 40 x 30 and 30 x 40 have equally
    // many pixels. New pixel values at an unchanged size are not noticed here; they need a
    // non-zero rebuild on entry.
    if (greyMap.size() != count || edgeMap.size() != count || mapWidth != snap.width || mapHeight != snap.height) {
        greyMap.clear();
        edgeMap.clear();
        mapWidth = snap.width;
        mapHeight = snap.height;
        rebuild = 1;
    }
    if (rebuild == 0)
        return true;
    int32_t lowest = 0, highest = 0;
    if (!BlurredGreyOf(snap, greyMap, lowest, highest) || !SobelEdgesOf(greyMap, mapWidth, mapHeight, edgeMap)) {
        // A failed build drops both maps and keeps rebuild set, so a half-filled pair is never
        // reused and the next run tries again.
        greyMap.clear();
        edgeMap.clear();
        rebuild = 1;
        return false;
    }
    rebuild = 0;
    return true;
}

void MosaicTool::DrawMosaicCells()
{
    TLayout lay;
    lay.kind = KindOf(cellKind);
    lay.per = PointsPerGroup(lay.kind);
    lay.d = std::max(cellSize, 1);
    const int32_t d = lay.d;
    // The search limits are taken from the footprint before it is shifted below. They run one cell
    // past its right and bottom ends, for the corners of tiles that straddle those ends, but stay
    // inside the edge map.
    const int32_t limitLeft = std::max(0, footLeft);
    const int32_t limitEnd = std::min(mapWidth, footLeft + footWidth + d);
    const int32_t limitTop = std::max(0, footTop);
    const int32_t limitEndY = std::min(mapHeight, footTop + footHeight + d);
    if (prms.As<TMosaicPrms>().wholePicture != 0) {
        // Starts the tiling one cell further left and up so that snapped tiles still cover the
        // picture's margin. Width and height grow by the same amount, which leaves the right and
        // bottom ends where they were.
        footLeft -= d;
        footTop -= d;
        footWidth += d;
        footHeight += d;
    }
    const double phi = double(float(lightAngle) * float(kPiD) / 180.0f);
    // With the clockwise corner order used below, an angle of 0 gives (-1, 0): a tile's left edge
    // gets light +1 and its right edge -1. At 90 degrees the bottom edge gets +1 and the top edge
    // -1.
    lightX = -float(std::cos(phi));
    lightY = float(std::sin(phi));
    // A higher snapLevel means less movement: at 1 the reach is 0 and the grid stays regular. With
    // snapLevel 0.4 and d = 30, g = 0.3 and the reach is int(9.5) = 9.
    const float g = (1.0f - snapLevel) * 0.5f;
    const int32_t reachAll = Trunc(float(d) * g + 0.5f);
    try {
        LayOut(lay, footLeft, footTop, footWidth, footHeight);
    } catch (const std::bad_alloc&) {
        return;
    }

    if (reachAll > 0 && !edgeMap.empty()) {
        // Every point moves on its own to the strongest edge of its window.
        platform::ParallelRows(0, lay.rows + 2, [&](int32_t i0, int32_t i1) {
            for (int32_t i = i0; i < i1; ++i)
                for (int32_t j = 0; j < lay.cols + 2; ++j)
                    for (int32_t p = 0; p < lay.per; ++p) {
                        int32_t* pt = lay.At(i, j, p);
                        const TReach reach = ReachOf(lay, p, reachAll, g);
                        // Clipping can leave the window empty for a point outside the limits. The
                        // loops then do nothing and the point keeps its grid position.
                        const int32_t xa = std::max(pt[0] - reach.left, limitLeft);
                        const int32_t xb = std::min(pt[0] + reach.right, limitEnd);
                        const int32_t ya = std::max(pt[1] - reach.up, limitTop);
                        const int32_t yb = std::min(pt[1] + reach.down, limitEndY);
                        // Starting at 0 with a strict comparison leaves a point in place where no
                        // edge is found. Among equal edges the first in scan order wins, the
                        // topmost and then the leftmost.
                        int32_t best = 0, bx = pt[0], by = pt[1];
                        for (int32_t y = ya; y < yb; ++y) {
                            const uint8_t* row = edgeMap.data() + int64_t(y) * mapWidth;
                            for (int32_t x = xa; x < xb; ++x)
                                if (row[x] > best) {
                                    best = row[x];
                                    bx = x;
                                    by = y;
                                }
                        }
                        // Each point writes only its own two ints and reads only the edge map, so
                        // the result does not depend on how rows are split among workers.
                        pt[0] = bx;
                        pt[1] = by;
                    }
        });
    }

    int32_t c[2 * kMaxCorners];
    // Copies one grid point into slot k. Corners must be given clockwise for every tile, since the
    // sign of an edge's light follows from its direction; the reverse order would swap lit and
    // shaded sides.
    const auto corner = [&](int32_t k, int32_t i, int32_t j, int32_t p) {
        const int32_t* pt = lay.At(i, j, p);
        c[2 * k] = pt[0];
        c[2 * k + 1] = pt[1];
    };
    // Tiles are drawn one after another: neighbours may write the same border pixels, where the
    // later tile wins, and each drawn tile takes a random number. Averages come from the snapshot,
    // so tiles already painted do not influence them.
    for (int32_t i = 0; i < lay.rows; ++i)
        for (int32_t j = 0; j < lay.cols; ++j)
            switch (lay.kind) {
            case kSquares:
                corner(0, i, j, 0);
                corner(1, i, j + 1, 0);
                corner(2, i + 1, j + 1, 0);
                corner(3, i + 1, j, 0);
                DrawMosaicCell(c, 4);
                break;
            case kHexagons:
                corner(0, i, j, 0);
                corner(1, i, j, 1);
                corner(2, i, j, 2);
                corner(3, i + 1, j, 1);
                corner(4, i + 1, j, 0);
                corner(5, i, j, 3);
                DrawMosaicCell(c, 6);
                // The second hexagon of the group sits half a cell lower, between this column and
                // the next, and shares the side from point 2 to point 1 of the row below with the
                // first.
                corner(0, i, j, 2);
                corner(1, i, j + 1, 3);
                corner(2, i + 1, j + 1, 0);
                corner(3, i + 1, j + 1, 3);
                corner(4, i + 1, j, 2);
                corner(5, i + 1, j, 1);
                DrawMosaicCell(c, 6);
                break;
            case kOctagons:
                for (int32_t p = 0; p < 8; ++p)
                    corner(p, i, j, p);
                DrawMosaicCell(c, 8);
                // The second octagon fills the gap between four neighbouring groups and takes two
                // corners from each of them.
                corner(0, i, j, 3);
                corner(1, i, j + 1, 6);
                corner(2, i, j + 1, 5);
                corner(3, i + 1, j + 1, 0);
                corner(4, i + 1, j + 1, 7);
                corner(5, i + 1, j, 2);
                corner(6, i + 1, j, 1);
                corner(7, i, j, 4);
                DrawMosaicCell(c, 8);
                // The two squares close what remains: this one lies to the right of the first
                // octagon, the next one below it.
                corner(0, i, j, 2);
                corner(1, i, j + 1, 7);
                corner(2, i, j + 1, 6);
                corner(3, i, j, 3);
                DrawMosaicCell(c, 4);
                corner(0, i, j, 5);
                corner(1, i, j, 4);
                corner(2, i + 1, j, 1);
                corner(3, i + 1, j, 0);
                DrawMosaicCell(c, 4);
                break;
            default:
                // The four triangles of a group are two in the upper strip, pointing down and up,
                // and two in the lower strip, pointing up and down. All of them use point 1 of the
                // group.
                corner(0, i, j, 0);
                corner(1, i, j + 1, 0);
                corner(2, i, j, 1);
                DrawMosaicCell(c, 3);
                corner(0, i, j, 1);
                corner(1, i, j + 1, 0);
                corner(2, i, j + 1, 1);
                DrawMosaicCell(c, 3);
                corner(0, i, j, 1);
                corner(1, i + 1, j + 1, 0);
                corner(2, i + 1, j, 0);
                DrawMosaicCell(c, 3);
                corner(0, i, j, 1);
                corner(1, i, j + 1, 1);
                corner(2, i + 1, j + 1, 0);
                DrawMosaicCell(c, 3);
                break;
            }
}

void MosaicTool::DrawMosaicCell(const int32_t* corners, int32_t count)
{
    if (!canvas || !canvas->snapshot || !canvas->work || !ctx || count < 3 || count > kMaxCorners)
        return;
    const TDib& snap = *canvas->snapshot;
    TDib& work = *canvas->work;
    const int32_t W = snap.width, H = snap.height;
    const int32_t limX = std::min(W, footLeft + footWidth);
    const int32_t limY = std::min(H, footTop + footHeight);
    bool outside = true;
    // A tile is skipped only if every corner lies past the right or bottom limit; the first corner
    // within both ends the loop. A tile that straddles a limit is painted whole, clipped only by
    // the picture.
    for (int32_t k = 0; k < count && outside; ++k)
        outside = corners[2 * k] > limX || corners[2 * k + 1] > limY;
    if (outside)
        return;
    // Adds 0 or 1 to all three channels of the average, so tiles with equal averages can differ by
    // one level.
    const int32_t offset = Random(2) == 0 ? 1 : 0;

    float xmin = float(corners[0]), xmax = xmin, ymin = float(corners[1]), ymax = ymin;
    for (int32_t k = 1; k < count; ++k) {
        xmin = std::min(xmin, float(corners[2 * k]));
        xmax = std::max(xmax, float(corners[2 * k]));
        ymin = std::min(ymin, float(corners[2 * k + 1]));
        ymax = std::max(ymax, float(corners[2 * k + 1]));
    }
    const int32_t rows = int32_t(ymax + 0.5f) - int32_t(ymin);
    if (rows < 1 || int32_t(ymax - ymin) < 1)
        return;
    std::vector<float> lefts, rights;
    std::vector<int32_t> rowY;
    try {
        // The bounds start reversed, so the first edge crossing a row replaces both. A row that no
        // edge reaches keeps its right end at or before its left.
        lefts.assign(size_t(rows), xmax);
        rights.assign(size_t(rows), xmin);
        rowY.resize(size_t(rows));
    } catch (const std::bad_alloc&) {
        return;
    }
    const int32_t firstRow = int32_t(ymin);
    for (int32_t k = 0; k < count; ++k) {
        const int32_t pk = (k + count - 1) % count;
        float x0 = float(corners[2 * pk]), y0 = float(corners[2 * pk + 1]);
        float x1 = float(corners[2 * k]), y1 = float(corners[2 * k + 1]);
        if (y0 == y1)
            continue;
        if (y0 > y1) {
            std::swap(x0, x1);
            std::swap(y0, y1);
        }
        // The ends are ordered by y, so rows run downwards and each takes x at its middle. From
        // (10, 0) to (20, 5) the step is 2 and the rows get 11, 13, 15, 17 and 19. Horizontal
        // edges are skipped, as their neighbours already mark both ends.
        const int32_t rs = int32_t(y0), re = int32_t(y1 + 0.5f);
        if (re <= rs)
            continue;
        const float step = (x1 - x0) / float(re - rs);
        float x = x0 + step * 0.5f;
        for (int32_t row = rs; row < re; ++row, x += step) {
            const int32_t idx = row - firstRow;
            if (idx < 0 || idx >= rows)
                continue;
            // Only the outermost crossings are kept, so a tile that snapping has made concave is
            // filled across its dent.
            lefts[size_t(idx)] = std::min(lefts[size_t(idx)], x);
            rights[size_t(idx)] = std::max(rights[size_t(idx)], x);
        }
    }
    bool rising = true;
    for (int32_t R = 0; R < rows; ++R) {
        // Truncation goes toward zero, so a tile crossing the top of the picture can map two rows
        // to row 0. With ymin = -3 and ymax = 5, R = 2 gives -0.5 and R = 3 gives 0.5, both
        // truncated to 0; rising then turns false.
        rowY[size_t(R)] = int32_t(float(R) * (ymax - ymin) / float(rows) + ymin + 0.5f);
        rising = rising && (R == 0 || rowY[size_t(R)] > rowY[size_t(R - 1)]);
    }

    // The tile's average colour.
    int64_t sum[3] = {0, 0, 0}, pixels = 0;
    for (int32_t R = 0; R < rows; ++R) {
        const int32_t y = rowY[size_t(R)];
        if (y < 0 || y >= H)
            continue;
        const int32_t xa = std::max(0, Trunc(lefts[size_t(R)]));
        const int32_t xb = std::min(W, Trunc(rights[size_t(R)]));
        const uint8_t* row = snap.Row(y);
        for (int32_t x = xa; x < xb; ++x) {
            sum[0] += row[3 * x];
            sum[1] += row[3 * x + 1];
            sum[2] += row[3 * x + 2];
            ++pixels;
        }
    }
    // This fixed colour stays when no pixel of the tile was sampled, which also avoids a division
    // by zero.
    TColour tile{222, 22, 111};
    if (pixels > 0)
        tile = TColour{int32_t(std::min<int64_t>(255, sum[0] / pixels + offset)),
                       int32_t(std::min<int64_t>(255, sum[1] / pixels + offset)),
                       int32_t(std::min<int64_t>(255, sum[2] / pixels + offset))};

    TTileEdge edges[kMaxCorners];
    for (int32_t k = 0; k < count; ++k) {
        // Edge k runs from the previous corner to corner k, and edge 0 starts at the last corner,
        // which closes the outline.
        const int32_t pk = (k + count - 1) % count;
        TTileEdge& e = edges[k];
        e.sx = float(corners[2 * pk]);
        e.sy = float(corners[2 * pk + 1]);
        e.ex = float(corners[2 * k]);
        e.ey = float(corners[2 * k + 1]);
        e.dx = e.sx - e.ex;
        e.dy = e.sy - e.ey;
        const float l2 = e.dx * e.dx + e.dy * e.dy;
        e.point = l2 < kPointEdge;
        e.invLength2 = 0.0f;
        e.light = 0.0f;
        if (l2 > kShortEdge) {
            e.invLength2 = 1.0f / l2;
            // This is the cross product of the edge's unit direction with the light, so it stays
            // between -1 and 1: positive brightens, negative darkens.
            e.light = (e.dx * lightY - e.dy * lightX) / float(std::sqrt(double(l2)));
        }
    }

    if (work.width != W || work.height != H)
        return;
    // The grout width is measured from the edge into each tile, so about half goes to either side:
    // a groutWidth of 4 gives 2.0, or 1.76 at quality. The bevel is measured from the same edge
    // and therefore includes the grout.
    const float grout = float(groutWidth) * (quality != 0 ? kGroutAtQuality : kGroutPlain);
    const float bevel = float(bevelWidth) + grout;
    const bool shading = bevel > 0.0f;
    const TColour high{highlightRgb[2], highlightRgb[1], highlightRgb[0]};
    const TColour low{shadowRgb[2], shadowRgb[1], shadowRgb[0]};
    const bool jitterEdges = edgeJitter != 0;
    const int sampleCount = quality != 0 ? 9 : 1;
    const float* subX = ctx->subX.data();
    const float* subY = ctx->subY.data();
    const float* recip = ctx->recip.data();
    const int32_t threshold = ctx->colourThreshold;

    const auto shade = [&](const TColour& base, float px, float py) {
        // The direction of the jitter is drawn once per sample and holds for all its edges; only
        // the amount is drawn per edge.
        const bool sign = jitterEdges && Random(2) != 0;
        float s = 0.0f;
        for (int32_t k = 0; k < count; ++k) {
            const TTileEdge& e = edges[k];
            float d;
            // tau is the position of the nearest point along the edge, 0 at E and 1 at S; outside
            // that range the nearer end counts. With E = (0, 0), S = (10, 0) and the sample at (4,
            // 3), tau = 0.4 and the distance is 3.
            const float tau = (e.dx * (px - e.ex) + e.dy * (py - e.ey)) * e.invLength2;
            if (tau < 0.0f || e.point)
                d = DistanceTo(px, py, e.ex, e.ey);
            else if (tau > 1.0f)
                d = DistanceTo(px, py, e.sx, e.sy);
            else
                d = DistanceTo(px, py, e.ex + tau * e.dx, e.ey + tau * e.dy);
            // Grout takes the shadow colour and is tested before the jitter, so jitter roughens
            // the bevel but not the grout line.
            if (d < grout)
                return low;
            if (jitterEdges) {
                // The range of the change grows with the distance: d = 3 gives q = 300, and 300 *
                // 0.007 = 2.1. A q of 0 is skipped, so Random is not asked for an empty range.
                const int32_t q = Trunc(d * 100.0f);
                if (q > 0) {
                    const float change = float(Random(q)) * kJitterStep;
                    d = sign ? d + change : d - change;
                }
            }
            // An edge's influence falls linearly to 0 at the bevel width: with a bevel of 8, a
            // distance of 2 weighs 0.75. Edges add up, so opposite lights cancel near a corner.
            if (d < bevel)
                s += (1.0f - d / bevel) * e.light;
        }
        s *= kShadeGain;
        const auto mix = [&](int32_t b, int32_t toward) {
            // Both branches move the channel towards the target by the size of s: b = 100 with
            // target 20 and s = -0.5 gives 100 - 40 = 60. Several edges together can push s past
            // 1, hence the clamp.
            return ClampByte(s < 0.0f ? b + int32_t(float(b - toward) * s) : b + int32_t(float(toward - b) * s));
        };
        return s < 0.0f ? TColour{mix(base.b, low.b), mix(base.g, low.g), mix(base.r, low.r)}
                        : TColour{mix(base.b, high.b), mix(base.g, high.g), mix(base.r, high.r)};
    };

    const auto paintRows = [&](int32_t r0, int32_t r1) {
        for (int32_t R = r0; R < r1; ++R) {
            const int32_t y = rowY[size_t(R)];
            const float left = lefts[size_t(R)], right = rights[size_t(R)];
            const int32_t n = Trunc(right + 0.5f) - Trunc(left);
            if (y < 0 || y >= H || n <= 0)
                continue;
            uint8_t* out = work.Row(y);
            const uint8_t* src = snap.Row(y);
            const uint8_t* grey = greyMap.empty() ? nullptr : greyMap.data() + int64_t(y) * mapWidth;
            for (int32_t k = 0; k < n; ++k) {
                // Spreads n columns evenly over the span. From 10.4 to 13.6, n = 14 - 10 = 4 and
                // the columns are 10, 11, 12 and 13.
                const int32_t x = Trunc(float(k) * (right - left) / float(n) + left + 0.5f);
                if (x < 0 || x >= W)
                    continue;
                TColour base = tile;
                const int32_t level = grey ? grey[x] : 0;
                if (colourStyle == 1) {
                    // Style 1 lets the picture's blurred grey show through the flat tile: a
                    // channel of 200 over a grey of 100 becomes 160.
                    base = TColour{int32_t(float(tile.b) * 0.6f + float(level) * 0.4f),
                                   int32_t(float(tile.g) * 0.6f + float(level) * 0.4f),
                                   int32_t(float(tile.r) * 0.6f + float(level) * 0.4f)};
                } else if (colourStyle == 2) {
                    // Style 2 uses the pixel's own colour instead of the tile average, so only
                    // bevel and grout show the tiles.
                    base = TColour{int32_t(float(src[3 * x]) * 0.4f + float(level) * 0.6f),
                                   int32_t(float(src[3 * x + 1]) * 0.4f + float(level) * 0.6f),
                                   int32_t(float(src[3 * x + 2]) * 0.4f + float(level) * 0.6f)};
                }
                TAdaptiveSum acc(quality != 0, threshold);
                for (int s = 0; s < sampleCount; ++s) {
                    // Each sample is shaded at its own offset within the pixel, which smooths
                    // grout and bevel borders. The loop ends early once the accumulator reports
                    // that it has enough.
                    const TColour c = shading ? shade(base, float(x) + subX[s], float(y) + subY[s]) : base;
                    if (acc.Add(c, s))
                        break;
                }
                int32_t b = acc.sumB, gg = acc.sumG, r = acc.sumR;
                // A single sample is already the final colour; only a sum of several has to be
                // scaled back by the count.
                if (acc.count > 1) {
                    const float w = recip[acc.count];
                    b = int32_t(float(b) * w);
                    gg = int32_t(float(gg) * w);
                    r = int32_t(float(r) * w);
                }
                out[3 * x] = uint8_t(b);
                out[3 * x + 1] = uint8_t(gg);
                out[3 * x + 2] = uint8_t(r);
            }
        }
    };
    // Edge jitter draws random numbers per sample, and rows that meet on one picture row would
    // write it twice: such tiles are painted row after row.
    if (jitterEdges || !rising)
        paintRows(0, rows);
    else
        platform::ParallelRows(0, rows, paintRows, platform::RowsPerBandFor(WidestRow(lefts, rights, rows) * sampleCount,
                                                                             kTileSamplesPerBand, kTileMinRows));
}
