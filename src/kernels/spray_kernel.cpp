// Spray: small lens-like drops scattered over the picture. Each drop bends the picture under it
// by the slope of a height profile and shades one flank lighter and the other darker (or paints a
// fixed colour with the same shading). The first step fills a disc of rings around the start;
// every step sprays fans across the half circle ahead of the path.
#include <algorithm>
#include <cmath>
#include <new>

#include "engine/canvas.h"
#include "engine/engine.h"
#include "engine/random.h"
#include "kernels/radial_maps.h"
#include "kernels/stamp_kernels.h"
#include "kernels/tool_warp_frame.h"
#include "platform/math_consts.h"
#include "tools/spray_tool.h"

namespace {

constexpr int32_t kCellsPerPixel = 6;
constexpr int64_t kMaxTableCells = int64_t(4096) * 4096;  // drops wider than 682 pixels make no sense
constexpr int32_t kColourRows = 24;
constexpr float kSlopeScale = 0.125f;
constexpr float kFlatHeight = 11.0f;
constexpr float kFanHalf = 1.4922565f;   // 85.5 degrees either side of the path
constexpr float kFanSweep = 2.984513f;   // 171 degrees
constexpr float kAngleTick = 0.05f;      // ring start angles in twentieths of a turn

enum TProfile : int16_t { kDome = 0, kRipple = 1, kRing = 2, kCone = 3 };

}  // namespace

// The colouring of the drops during one ApplyWarp call. NextColourRow changes the multipliers
// between rings or fans; with cycle 0 they stay at 1 and the shade is the same in all channels.
struct SprayTool::TDropColour {
    bool paint = false;
    TColour base;                      // the paint colour
    int32_t mb = 1, mg = 1, mr = 1;    // multipliers of the shade per channel
    int32_t cycle = 0;
};

// Fills dropTable, the slope and shade of a single drop at kCellsPerPixel cells a pixel, which
// SprayDrop then reads for every drop. It returns false when the drop is too wide or memory runs
// out; ApplyWarp draws nothing while the table is empty.
bool SprayTool::BuildSprayTables()
{
    FreeTables();
    TToolPrms& p = prms;
    if (p.size3 < 1)
        p.size3 = 1;
    const int32_t a = p.size3;
    // 64 bits wide so that the square in the limit test cannot overflow: a size of 100000 gives
    // 600000 cells a side, whose square is far beyond 32 bits.
    const int64_t n = int64_t(kCellsPerPixel) * a;
    if (n * n > kMaxTableCells)
        return false;
    const int16_t profile = p.variant;
    const float c = profile == kDome ? secondSizeF : secondSizeF * 6.0f;
    const float shade = shadeScale;
    const bool paint = p.option != 0;
    const int32_t side = int32_t(n);
    std::vector<float> height;
    try {
        // One row and one column more than dropTable. Row 0 and column 0 stay at zero height, so
        // the differences below have a neighbour at the border as well.
        height.assign(size_t(side + 1) * size_t(side + 1), 0.0f);
        dropTable.assign(size_t(side) * size_t(side), TDropCell{});
    } catch (const std::bad_alloc&) {
        FreeTables();
        return false;
    }
    const float R = std::max(1.0f, float(side) * 0.5f);
    const float R2 = R * R;
    const auto g = [&](int32_t i, int32_t j) -> float& { return height[size_t(i) * size_t(side + 1) + size_t(j)]; };
    for (int32_t i = 1; i <= side; ++i)
        for (int32_t j = 1; j <= side; ++j) {
            // The squared distance from the centre. Cells outside the circle keep height 0 and,
            // away from the rim, end up with no slope and no shade.
            const float A = (float(j) - R) * (float(j) - R) + (float(i) - R) * (float(i) - R);
            if (A > R2)
                continue;
            float h;
            switch (profile) {
            case kDome: h = float(std::sqrt(double(R2 - A))) * c; break;
            case kRipple: {
                // q falls from 1 at the centre to 0 at the rim. The height is zero at both, peaks
                // at 2c where q is 0.5, and dips below zero closer to the centre.
                const float q = (R2 - A) / R2;
                h = 2.0f * c * float(std::sin(double(kTwoPi * (q * q))));
                break;
            }
            case kRing: {
                const double q = double(A / R2);
                // The cosine is zero at the centre and at the rim, so the profile is a round
                // trough, deepest at -4c about 0.84 of the way out.
                const double k = std::cos(kPiD * (q * q) + kHalfPiD);
                h = float(-4.0 * double(c) * k * k);
                break;
            }
            // A straight slope from 10c at the centre to 0 at the rim.
            case kCone: h = (R - float(std::sqrt(double(A)))) / R * (c * 10.0f); break;
            default: h = kFlatHeight; break;
            }
            g(i, j) = h;
        }
    for (int32_t i = 1; i <= side; ++i)
        for (int32_t j = 1; j <= side; ++j) {
            // Positive where the surface falls to the right; gy is positive where it falls
            // downwards.
            const float gx = g(i - 1, j - 1) - g(i - 1, j);
            const float gy = g(i - 1, j - 1) - g(i, j - 1);
            TDropCell& cell = dropTable[size_t(i - 1) * size_t(side) + size_t(j - 1)];
            if (paint) {
                // When painting, the shifts serve only as a mark that the cell is covered.
                // SprayDrop does not displace anything then, but without the mark it would skip
                // covered cells whose shade is 0.
                const float on = g(i, j) != 0.0f ? 1.0f : 0.0f;
                cell.shiftX = on;
                cell.shiftY = on;
            } else {
                // A fall of 8 in height from one cell to the next moves the lookup by one pixel.
                cell.shiftX = gx * kSlopeScale;
                cell.shiftY = gy * kSlopeScale;
            }
            // With a positive shadeScale a dome is brightest at its upper right, where gx is
            // positive and gy negative, and darkest at its lower left.
            cell.shade = (gx - gy) * shade;
        }
    tableSide = side;
    return true;
}

void SprayTool::NextColourRow(TDropColour& colour)
{
    if (colour.cycle == 0)
        return;
    // After the last row the count starts again at 0. The index lives in the tool, not in
    // TDropColour, so the next step goes on where this one stopped.
    if (++colourIndex >= kColourRows)
        colourIndex = 0;
    const auto& row = engine->colourTriples[size_t(colourIndex)];
    colour.mb = row[0];
    colour.mg = row[1];
    colour.mr = row[2];
}

void SprayTool::ApplyWarp()
{
    if (!record || dropTable.empty() || tableSide < 1)
        return;
    TWarpFrame frame;
    if (!WarpFrameOf(*this, frame))
        return;
    const TToolPrms& p = prms;
    TDropColour colour;
    colour.paint = p.option != 0;
    // The parameter keeps red in its lowest byte, while TColour takes blue first.
    colour.base = TColour{int32_t((p.colour >> 16) & 0xFF), int32_t((p.colour >> 8) & 0xFF), int32_t(p.colour & 0xFF)};
    colour.cycle = p.colourMode;
    if (colour.cycle != 0) {
        const auto& row = engine->colourTriples[size_t(colourIndex % kColourRows)];
        colour.mb = row[0];
        colour.mg = row[1];
        colour.mr = row[2];
    }
    const float ox = anchorXF, oy = anchorYF;
    const float size = brushSizeF;
    const int32_t sp = spacing;
    const int32_t jr = jitter;
    const float dir = carryX;

    // Only the first step fills the disc; later ones go straight to the fans.
    if (brushBuilt == 0) {
        if (colour.cycle != 0) {
            // The starting row comes from the mode itself. The second remainder makes negative
            // modes valid: 30 gives row 6 and -1 gives row 23.
            colourIndex = int16_t(((colour.cycle % kColourRows) + kColourRows) % kColourRows);
            const auto& row = engine->colourTriples[size_t(colourIndex)];
            colour.mb = row[0];
            colour.mg = row[1];
            colour.mr = row[2];
        }
        SprayDrop(frame, colour, RoundHalfAway(ox), RoundHalfAway(oy));
        // The rings lie one spacing apart out to the brush size. The spacing must be above zero,
        // or rr would never grow.
        for (float rr = float(sp); rr <= size; rr += float(sp)) {
            // An angle that puts the drops of every ring about one spacing apart: with a spacing
            // of 5 the ring at 20 steps by 0.25 and gets 26 drops.
            const float step = float(sp) / rr;
            const float start = float(Random(21)) * kAngleTick * kTwoPi;
            NextColourRow(colour);
            for (float sweep = 0.0f; sweep < kTwoPi; sweep += step) {
                float t = start + sweep;
                if (t >= kTwoPi)
                    t -= kTwoPi;
                const float r = rr - float(Random(jr));
                SprayDrop(frame, colour, RoundHalfAway(ox + float(std::cos(double(t))) * r),
                          RoundHalfAway(oy - float(std::sin(double(t))) * r));
            }
        }
    }

    // The same spacing along the fan's rim: 5 on a size of 40 steps by 0.125 and gives 24 drops a
    // fan. A size of 0 gives a whole turn, which is more than the sweep, so the loop runs once.
    const float step = size > 0.0f ? float(sp) / size : kTwoPi;
    const float cs = float(std::cos(double(dir))), sn = float(std::sin(double(dir)));
    // One fan for each full spacing travelled; a distance shorter than the spacing sprays none.
    // The anchor is left at the centre of the last fan.
    for (float along = float(sp); along <= distance; along += float(sp)) {
        const float fx = ox + cs * along, fy = oy - sn * along;
        anchorX = RoundHalfAway(fx);
        anchorY = RoundHalfAway(fy);
        // The random part is pixels divided by the size, an angle like step, and shifts each fan
        // so that its drops do not line up with those of the fan before.
        float start = dir - kFanHalf + float(Random(sp)) / size;
        if (start < 0.0f)
            start += kTwoPi;
        NextColourRow(colour);
        for (float sweep = 0.0f; sweep < kFanSweep; sweep += step) {
            const float t = start + sweep;
            const float r = size - float(Random(jr));
            SprayDrop(frame, colour, RoundHalfAway(fx + float(std::cos(double(t))) * r),
                      RoundHalfAway(fy - float(std::sin(double(t))) * r));
        }
    }
    renderedQuality = quality;
}

// One drop centred on (x, y): every sample looks up its cell of the drop table, reads the picture
// shifted by the cell's slope and adds the cell's shade.
void SprayTool::SprayDrop(const TWarpFrame& frame, const TDropColour& colour, int32_t x, int32_t y)
{
    // At least 1, because the size is a divisor in cellScale.
    const int32_t a = std::max<int32_t>(prms.size3, 1);
    const int32_t h = a / 2;
    // Worked out in 64 bits and clamped below, so a drop far outside the picture cannot overflow
    // before it is clipped.
    const int64_t left = int64_t(x) - h, top = int64_t(y) - h;
    const TFootprint fp = ClipFootprint(
        {int32_t(std::clamp<int64_t>(left, INT32_MIN, INT32_MAX)), int32_t(std::clamp<int64_t>(left + a + 1, INT32_MIN, INT32_MAX)),
         int32_t(std::clamp<int64_t>(top, INT32_MIN, INT32_MAX)), int32_t(std::clamp<int64_t>(top + a + 1, INT32_MIN, INT32_MAX))},
        frame.clipLeft, frame.clipEnd, frame.clipTop, frame.clipEndY);
    TWarpFrame plain = frame;  // clamping and reflection happen here; the lookup only reads
    plain.wrapX = plain.wrapY = false;
    const int32_t n = tableSide;
    const float cellScale = 1.0f / float(a) * float(n);
    const float leftF = float(left), topF = float(top);
    const auto map = [&](float sx, float sy) {
        TSample s;
        s.kind = TSampleKind::Own;
        // Turns the sample position into table cells. For a drop of 10 pixels and 60 cells, a
        // sample 2.5 pixels from the left edge gives 15.5, which is cell 15.
        const float fx = (sx - leftF) * cellScale + 0.5f, fy = (sy - topF) * cellScale + 0.5f;
        if (!FitsInt(fx) || !FitsInt(fy))
            return s;
        const int32_t tx = int32_t(fx), ty = int32_t(fy);
        if (tx < 0 || ty < 0 || tx >= n || ty >= n)
            return s;
        const TDropCell& cell = dropTable[size_t(ty) * size_t(n) + size_t(tx)];
        constexpr float kShadeLimit = 100000.0f;  // far beyond any byte; keeps the sums in range
        const int32_t shade = FitsInt(cell.shade) ? int32_t(std::clamp(cell.shade, -kShadeLimit, kShadeLimit)) : 0;
        // A cell without slope or shade leaves the pixel as it is, which is how the corners of the
        // square box stay untouched round the drop.
        if (cell.shiftX == 0.0f && cell.shiftY == 0.0f && shade == 0)
            return s;
        TColour base = colour.base;
        if (!colour.paint) {
            float px = sx + cell.shiftX, py = sy + cell.shiftY;
            if (!FitsInt(px) || !FitsInt(py))
                return s;
            if (frame.wrapX && frame.spanWidth > 0)
                px = ReflectOnSpan(px, frame.spanLeft, frame.spanLastX, frame.spanWidth);
            else if (!(px >= float(frame.clipLeft)) || int32_t(px) < frame.clipLeft)
                px = float(frame.clipLeft);
            else if (int32_t(px) > frame.clipLastX)
                px = float(frame.clipLastX);
            if (frame.wrapY && frame.spanHeight > 0)
                py = ReflectOnSpan(py, frame.spanTop, frame.spanLastY, frame.spanHeight);
            else if (!(py >= float(frame.clipTop)) || int32_t(py) < frame.clipTop)
                py = float(frame.clipTop);
            else if (int32_t(py) > frame.clipLastY)
                py = float(frame.clipLastY);
            base = LookupSource(plain, px, py);
        }
        s.kind = TSampleKind::Colour;
        // The multipliers scale only the shade, not the base colour. A shade of 20 with a
        // multiplier of 2 on a base of 250 makes 290, which is held at 255.
        s.colour.b = ClampByte(shade * colour.mb + base.b);
        s.colour.g = ClampByte(shade * colour.mg + base.g);
        s.colour.r = ClampByte(shade * colour.mr + base.r);
        return s;
    };
    RunStampKernel(frame, fp, quality != 0, map);
}
