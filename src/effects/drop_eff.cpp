#include "effects/drop_eff.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "effects/drop_rows.h"
#include "effects/eff_presets.h"
#include "engine/canvas.h"
#include "engine/class_blocks.h"
#include "engine/dib.h"
#include "engine/engine.h"
#include "engine/random.h"
#include "engine/shared_ctx.h"
#include "platform/fatal.h"
#include "platform/math_consts.h"
#include "platform/parallel_rows.h"

namespace {

constexpr int32_t kBlockQualityWords = int32_t(offsetof(TDropBlock, quality));

// The library row: preset byte 5 below this value means an older row.
constexpr uint8_t kRowPresetMark = 10;
constexpr std::array<uint8_t, 6> kRowDefaults{0, 10, 10, 10, 10, 11};
constexpr size_t kRowColourByte = 0;

constexpr int16_t kSpeedBase = 12;
constexpr float kSlopeScale = 0.125f;  // the float twin of the slope's shift by 3
constexpr int kSlopeShift = 3;
constexpr float kTintScale = 0.5f;
// A highlight this strong already saturates every channel; keeps the float-to-int conversion
// defined for any height.
constexpr int32_t kMaxTint = 1024;
constexpr int kDomeDivisor = 12;
constexpr float kRingPeriods[] = {2.0f * kPi, 4.0f * kPi, 8.0f * kPi};
constexpr uint8_t kFineQuality = 2;

// Preset patterns.
constexpr int kCornerFraction = 5;
constexpr int16_t kConvergeDelay = 11;
constexpr int16_t kConvergeStep = 3;
constexpr int16_t kScatterStep = 2;

int32_t Saturate(int64_t value)
{
    return int32_t(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

// Float heights back to integers, rounded half away from zero; a height that is no number
// becomes flat.
int32_t HeightToInt(float height)
{
    if (height != height)
        return 0;
    return Saturate(int64_t(std::clamp(std::round(double(height)), double(INT32_MIN), double(INT32_MAX))));
}

int32_t TintOf(float slopeDiff, float sizeComp)
{
    return displaced::TintTerm(kTintScale * sizeComp * slopeDiff, kMaxTint);
}

void StorePixel(TDib& picture, int32_t x, int32_t y, const TColour& colour)
{
    uint8_t* p = picture.Row(y) + int64_t(x) * 3;
    for (int c = 0; c < 3; ++c)
        p[c] = uint8_t(std::clamp(colour[c], 0, 255));
}

// ---- the height step --------------------------------------------------------------------------

// Heights add with two's-complement wrap-around: defined for any stored field, identical to plain
// integer arithmetic for every field a run can make, and cheap enough to vectorise.
inline int32_t WrapAdd(int32_t a, int32_t b) { return int32_t(uint32_t(a) + uint32_t(b)); }
inline int32_t WrapSub(int32_t a, int32_t b) { return int32_t(uint32_t(a) - uint32_t(b)); }

// Calls cell(x, left neighbour, right neighbour) for columns x0..x1 of a row; neighbours beyond
// the buffer repeat the edge, and the inner columns run without edge tests.
template <class Cell>
void ForEachCell(int32_t width, int32_t x0, int32_t x1, Cell cell)
{
    int32_t x = x0;
    if (x == 0 && x <= x1) {
        cell(0, 0, std::min(1, width - 1));
        ++x;
    }
    const int32_t inner = std::min(x1, width - 2);
    for (; x <= inner; ++x)
        cell(x, x - 1, x + 1);
    for (; x <= x1; ++x)
        cell(x, x - 1, std::min(x + 1, width - 1));
}

// One row of the integer step over columns x0..x1; neighbours beyond the buffer repeat the edge.
// With `lanes` the inner columns are taken a vector at a time, else one by one.
void StepRowInt(int32_t* cur, const int32_t* up, const int32_t* mid, const int32_t* down,
                int32_t width, int32_t x0, int32_t x1, int shift, bool lanes)
{
    auto cell = [&](int32_t x, int32_t xm, int32_t xp) {
        const uint32_t sum = uint32_t(up[xm]) + uint32_t(up[x]) + uint32_t(up[xp]) + uint32_t(mid[xm]) +
                             uint32_t(mid[xp]) + uint32_t(down[xm]) + uint32_t(down[x]) + uint32_t(down[xp]);
        const int32_t n = WrapSub(int32_t(sum) >> 2, cur[x]);
        cur[x] = WrapSub(n, n >> shift);
    };
    if (lanes) {
        if (x0 == 0 && x0 <= x1) {
            cell(0, 0, std::min(1, width - 1));
            ++x0;
        }
        x0 = drop_rows::StepInnerColumns(cur, up, mid, down, x0, std::min(x1, width - 2), shift);
    }
    ForEachCell(width, x0, x1, cell);
}

void StepRowFloat(float* cur, const float* up, const float* mid, const float* down, int32_t width,
                  int32_t x0, int32_t x1, float invDivisor)
{
    auto cell = [&](int32_t x, int32_t xm, int32_t xp) {
        const float sum = up[xm] + up[x] + up[xp] + mid[xm] + mid[xp] + down[xm] + down[x] + down[xp];
        const float n = float(double(sum) * 0.25 - double(cur[x]));
        cur[x] = n - n * invDivisor;
    };
    ForEachCell(width, x0, x1, cell);
}

// Still water is +0; a -0 or anything else counts as moving.
inline bool Still(int32_t height) { return height == 0; }
inline bool Still(float height)
{
    uint32_t bits = 0;
    std::memcpy(&bits, &height, sizeof bits);
    return bits == 0;
}

// The first and last columns of x0..x1 whose height is not still; last < first when there are none.
template <class Height>
void UnstillColumns(const Height* row, int32_t x0, int32_t x1, int32_t& first, int32_t& last)
{
    first = x0;
    while (first <= x1 && Still(row[first]))
        ++first;
    last = x1;
    while (last >= first && Still(row[last]))
        --last;
}

// ---- the refraction ---------------------------------------------------------------------------

struct TRefraction {
    const TDib* snapshot;
    TDib* work;
    TSampleArea area;
    bool colourOn;
    int16_t colour[3];
    float sizeComp;
    bool lanes;  // the integer rows take a vector of columns at a time
};

// The columns a row wrote, for the restore of the next frame.
struct TRowSpan {
    int32_t first = INT32_MAX;
    int32_t last = INT32_MIN;
    void Add(int32_t x)
    {
        first = std::min(first, x);
        last = std::max(last, x);
    }
};

// The integer positions of one axis that the placement keeps as they are: inside the mirror range
// when it folds, else inside the clip rectangle, and inside the picture.
struct TKeptRange {
    int32_t low = 0;
    int32_t high = -1;

    TKeptRange(bool mirror, const TMirrorAxis& axis, int32_t first, int32_t last, int32_t size)
    {
        const bool folds = mirror && axis.period >= 1;
        low = std::max(folds ? axis.lo : first, 0);
        high = std::min(folds ? axis.hi : last, size - 1);
    }
};

// One row of the integer refraction: the slope at each cell's upper-left corner moves the
// sample by an eighth of it.
bool RefractRowInt(const TRefraction& r, const int32_t* heights, int32_t width, int32_t y, int32_t x0,
                   int32_t x1, TRowSpan& span)
{
    const int32_t* up = heights + int64_t(std::max(y - 1, 0)) * width;
    const int32_t* mid = heights + int64_t(y) * width;
    const TSampleArea& a = r.area;
    bool moved = false;
    auto drawOne = [&](int32_t x) {
        const int32_t xm = std::max(x - 1, 0);
        const int64_t gx = int64_t(up[xm]) - up[x];
        const int64_t gy = int64_t(up[xm]) - mid[xm];
        if (gx == 0 && gy == 0)
            return;
        int64_t sx = x;
        int64_t sy = y;
        if (gx != 0)
            sx = displaced::PlaceCoordInt(x - (gx >> kSlopeShift), a.edgeX, a.mirrorX, a.firstCol, a.lastCol);
        if (gy != 0)
            sy = displaced::PlaceCoordInt(y - (gy >> kSlopeShift), a.edgeY, a.mirrorY, a.firstRow, a.lastRow);
        // A mirror range reaching past the frame must still never read outside it.
        sx = std::clamp<int64_t>(sx, 0, r.snapshot->width - 1);
        sy = std::clamp<int64_t>(sy, 0, r.snapshot->height - 1);
        const bool shifted = sx != x || sy != y;
        if (!shifted && !r.colourOn)
            return;
        TColour value = shifted ? displaced::PixelAt(*r.snapshot, int32_t(sx), int32_t(sy))
                                : displaced::PixelAt(*r.work, x, y);
        if (r.colourOn)
            displaced::AddTint(value, r.colour, TintOf(float(gx - gy), r.sizeComp));
        StorePixel(*r.work, x, y, value);
        span.Add(x);
        moved = moved || shifted;
    };

    int32_t x = x0;
    if (x == 0 && x <= x1)
        drawOne(x++);
    // A vector of columns at a time. Where the heights are moderate and the sample lands where the
    // placement keeps it, the pixel is read straight from its place; other pixels go one by one.
    if (r.lanes && r.snapshot->ByteSize() <= INT32_MAX) {
        const TKeptRange keptX(a.edgeX, a.mirrorX, a.firstCol, a.lastCol, r.snapshot->width);
        const TKeptRange keptY(a.edgeY, a.mirrorY, a.firstRow, a.lastRow, r.snapshot->height);
        const uint8_t* snapTop = r.snapshot->Row(0);
        const drop_rows::TRefractRow row{snapTop,
                                         int32_t(r.snapshot->stride),
                                         int32_t(r.snapshot->ByteSize() - 4 - (snapTop - r.snapshot->pixels)),
                                         r.work->Row(y),
                                         y,
                                         keptX.low,
                                         keptX.high,
                                         keptY.low,
                                         keptY.high,
                                         r.colourOn,
                                         {r.colour[0], r.colour[1], r.colour[2]},
                                         kTintScale * r.sizeComp,
                                         kMaxTint};
        drop_rows::TRefractDone done;
        for (int32_t next = x;; x = next) {
            done.left = 0;
            next = drop_rows::RefractColumns(row, up, mid, x, x1, done);
            for (int32_t i = 0; i < done.left; ++i)
                drawOne(done.leftColumns[size_t(i)]);
            if (next == x)
                break;
        }
        if (done.first <= done.last) {
            span.Add(done.first);
            span.Add(done.last);
        }
        moved = moved || done.moved;
    }
    for (; x <= x1; ++x)
        drawOne(x);
    return moved;
}

// The positions of one axis that the bilinear read takes as they are: no fold or clamp moves
// them, their cell lies in the picture and has its next neighbour. Any other position (also one
// that is no number) goes the general way.
struct TPlainRange {
    float low = 0.0f;   // at least
    float below = 0.0f;  // less than
    float most = 0.0f;   // at most

    TPlainRange(bool mirror, const TMirrorAxis& axis, int32_t first, int32_t last, int32_t size)
    {
        const bool folds = mirror && axis.period >= 1;
        low = float(std::max(first, 0));
        if (folds)
            low = std::max(low, axis.loF);
        // The cell left of `last` (and of the picture's last pixel) is the last with a neighbour.
        below = float(std::min(last, size - 1));
        most = folds ? axis.hiF : below;
    }
    bool Holds(float s) const { return s >= low && s < below && s <= most; }
};

// The bilinear blend of the cell at p00 with both its neighbours present, as the shared blend
// gives it (the same products summed in the same order), with each pair of neighbouring pixels
// read at once: eight bytes from p00 and from the row below. The caller makes sure that eight
// bytes from p00 lie in the picture's memory (rows are bottom-up, so the row below lies before).
dib_sampler::TInt4 BlendInnerCell(const uint8_t* p00, int64_t stride, float fx, float fy)
{
    using dib_sampler::TFloat4;
    auto pair = [](const uint8_t* p, TFloat4& left, TFloat4& right) {
        // Lane 3 of each holds a byte of the neighbour; it is blended and never stored.
        left = platform::lanes::FourBytesAsFloats(p);
        right = platform::lanes::FourBytesAsFloats(p + 3);
    };
    TFloat4 c00, c10, c01, c11;
    pair(p00, c00, c10);
    pair(p00 - stride, c01, c11);
    const float gx = 1.0f - fx;
    const float gy = 1.0f - fy;
    const TFloat4 v = c00 * gx * gy + c10 * fx * gy + c01 * gx * fy + c11 * fx * fy;
    return __builtin_convertvector(v, dib_sampler::TInt4);
}

// One row of the float refraction, read bilinearly; `fine` also moves the column origin one
// cell left, as the quality re-render does.
bool RefractRowFloat(const TRefraction& r, const float* heights, int32_t width, int32_t y, int32_t x0,
                     int32_t x1, bool fine, TRowSpan& span)
{
    const int32_t ym = std::max(y - 1, 0);
    const float* up = heights + int64_t(ym) * width;
    const float* mid = heights + int64_t(y) * width;
    const TSampleArea& a = r.area;
    const TDib& snapshot = *r.snapshot;
    const TPlainRange plainX(a.edgeX, a.mirrorX, a.firstCol, a.lastCol, snapshot.width);
    const TPlainRange plainY(a.edgeY, a.mirrorY, a.firstRow, a.lastRow, snapshot.height);
    // Eight bytes read from a cell end inside the picture's memory unless the cell lies in the
    // last memory row (the top row) near its end.
    const uint8_t* readEnd = snapshot.pixels + snapshot.ByteSize() - 8;
    const dib_sampler::TInt4 colour = {r.colour[0], r.colour[1], r.colour[2], 0};
    const float rowOrigin = float(ym);
    uint8_t* out = r.work->Row(y);
    bool moved = false;

    // Pixel x, whose slope is not flat, displaced to (sx, sy).
    auto draw = [&](int32_t x, float gx, float gy, float sx, float sy) {
        dib_sampler::TInt4 value;
        const uint8_t* cell = nullptr;
        if (plainX.Holds(sx) && plainY.Holds(sy))
            cell = snapshot.Row(int32_t(sy)) + int64_t(int32_t(sx)) * 3;
        if (cell && cell <= readEnd) {
            const int32_t ix = int32_t(sx);
            const int32_t iy = int32_t(sy);
            value = BlendInnerCell(cell, snapshot.stride, sx - float(ix), sy - float(iy));
        } else {
            const TColour c = displaced::SampleDisplaced(snapshot, sx, sy, a);
            value = dib_sampler::TInt4{c[0], c[1], c[2], 0};
        }
        if (r.colourOn)
            value += colour * TintOf(gx - gy, r.sizeComp);
        platform::lanes::StoreClampedPixel(out + int64_t(x) * 3, value);
        span.Add(x);
        moved = true;
    };
    auto drawOne = [&](int32_t x) {
        const int32_t xm = std::max(x - 1, 0);
        const float gx = up[xm] - up[x];
        const float gy = up[xm] - mid[xm];
        if (gx == 0.0f && gy == 0.0f)
            return;
        const float originX = float(fine ? xm : x);
        draw(x, gx, gy, originX - gx * kSlopeScale, rowOrigin - gy * kSlopeScale);
    };

    int32_t x = x0;
    if (x == 0 && x <= x1)
        drawOne(x++);
    // Four columns at a time up to the slopes and positions, each computed as for one column.
    using dib_sampler::TFloat4;
    using dib_sampler::TInt4;
    const int32_t originShift = fine ? -1 : 0;
    const auto four = [](const float* p) {
        TFloat4 v;
        std::memcpy(&v, p, sizeof v);
        return v;
    };
    for (; x + 3 <= x1; x += 4) {
        const TFloat4 left = four(up + x - 1);
        const TFloat4 gx = left - four(up + x);
        const TFloat4 gy = left - four(mid + x - 1);
        const TInt4 flat = (gx == 0.0f) & (gy == 0.0f);
        if ((flat[0] & flat[1] & flat[2] & flat[3]) != 0)
            continue;
        const TInt4 columns = TInt4{0, 1, 2, 3} + (x + originShift);
        const TFloat4 sxs = __builtin_convertvector(columns, TFloat4) - gx * kSlopeScale;
        const TFloat4 sys = rowOrigin - gy * kSlopeScale;
        for (int i = 0; i < 4; ++i)
            if (!flat[i])
                draw(x + i, gx[i], gy[i], sxs[i], sys[i]);
    }
    for (; x <= x1; ++x)
        drawOne(x);
    return moved;
}

// Refracts row y of the current heights, visiting only the columns beside the reach of rows
// y - 1 and y: a pixel is flat unless the cell left of it or its own in the row above, or the
// cell left of it in its row, is not still. True when a pixel moved; `drawn` gets the columns the
// row wrote.
bool RefractRow(const TRefraction& r, const float* curFloat, const int32_t* curInt, const DropEff::TReach& reach,
                int32_t width, bool useFloat, bool fine, int32_t y, TDrawnRows& drawn)
{
    int32_t lo = INT32_MAX, hi = INT32_MIN, first = 0, last = 0;
    for (const int32_t row : {std::max(y - 1, 0), y})
        if (reach.Columns(row, first, last)) {
            lo = std::min(lo, first);
            hi = std::max(hi, last + 1);
        }
    const int32_t x0 = std::max(lo, r.area.firstCol);
    const int32_t x1 = std::min(hi, r.area.lastCol);
    if (x0 > x1)
        return false;
    TRowSpan span;
    const bool moved = useFloat ? RefractRowFloat(r, curFloat, width, y, x0, x1, fine, span)
                                : RefractRowInt(r, curInt, width, y, x0, x1, span);
    drawn.Mark(y, span.first, span.last);
    return moved;
}

// The slope of row y reads the heights of rows y - 1 and y alone, and each row writes only its
// own pixels: once every row is stepped, rows refract independently. True when a pixel moved.
bool RefractRows(const TRefraction& r, const float* curFloat, const int32_t* curInt, const DropEff::TReach& reach,
                 int32_t width, bool useFloat, bool fine, TDrawnRows& drawn)
{
    drawn.Reset(r.work->height);
    std::atomic<bool> moved{false};
    platform::ParallelRows(r.area.firstRow, r.area.lastRow + 1, [&](int32_t y0, int32_t y1) {
        bool bandMoved = false;
        for (int32_t y = y0; y < y1; ++y)
            bandMoved = RefractRow(r, curFloat, curInt, reach, width, useFloat, fine, y, drawn) || bandMoved;
        if (bandMoved)
            moved.store(true, std::memory_order_relaxed);
    }, 8);
    return moved.load();
}

}  // namespace

// ---- construction and options -----------------------------------------------------------------

DropEff::DropEff(TQuoEngine* engine, TCanvas* canvas, TScriptPlayer* player, int32_t typeCode)
    : TQuoEff(engine, canvas, player, typeCode)
{
    CanRefine = true;
    PresetCount = kPresetCount;
    TakeQualityWords(kBlockQualityWords);
    FloatMode = Quality[0] != 0;
    BufFloat = Quality[0] != 0;

    if (TSeqLibRow* row = LibraryRow()) {
        std::array<uint8_t, 6> seed = kRowDefaults;
        seed[kRowColourByte] = Block().colourOn;
        SeedLibraryRow(*row, row->presetBytes[5] < kRowPresetMark, seed);
    }
}

DropEff::~DropEff() = default;

TDropBlock DropEff::Block() const
{
    return BlockAs<TDropBlock>(class_block_defaults::kDropPrms);
}

bool DropEff::LanesOn() const { return Lanes > 1; }

int DropEff::ShiftCount() const
{
    return std::clamp<int>(Prms.Speed, 0, kMaxShift);
}

// ---- the run ----------------------------------------------------------------------------------

void DropEff::BeginRun(bool fromOptions)
{
    if (fromOptions) {
        const TDropBlock b = Block();
        TakeRunOptions(int16_t(kSpeedBase - b.speed), b.edgeOpt);
        Prms.ColourOn = b.colourOn;
        Prms.ColourMode = b.colourMode;
        SetRunColour(RandomColours, true, b.randomPreset);
    }
    BeginRunCommon();
    Divisor = float(std::pow(2.0, double(float(ShiftCount()))));
    StepCount = 0;
    BurstDone = 0;
    OpenRunRecord();
}

void DropEff::SetParams(char kind, bool random)
{
    if (!(kind == 'p' && Event.Kind == 'p')) {
        StepCount = 0;
        BurstDone = 0;
    }
    Event.Kind = kind;
    const TDropBlock b = Block();
    int16_t shape = 0;
    int16_t size = 0;
    int16_t amp = 0;

    if (!random) {
        if (kind == 'd') {
            shape = b.dropShape;
            size = b.dropRadius;
            amp = b.dropAmp;
            StepCount = 0;
            BurstDone = 0;
        } else {
            shape = b.otherShape;
            size = b.otherRadius;
            amp = b.otherAmp;
            SavedShape = shape;
            SavedSize = size;
            SavedAmp = amp;
        }
    } else if (kind == 'd') {
        shape = int16_t(Random(4));
        size = int16_t(Random(66) + 66);
        amp = int16_t(Random(333) + 333);
        if (Random(2) == 1)
            amp = int16_t(-amp);
    } else {
        if (BurstDone != 0) {
            shape = SavedShape;
            size = SavedSize;
            amp = SavedAmp;
        } else {
            shape = int16_t(Random(4));
            size = int16_t(Random(12) + 8);
            amp = int16_t(Random(212) + 212);
            if (Random(2) == 1)
                amp = int16_t(-amp);
        }
        ++BurstDone;
        SavedShape = shape;
        SavedSize = size;
        SavedAmp = amp;
    }
    SetShape(Event, shape);
    Event.Size = size;
    SetAmplitude(Event, amp);
}

void DropEff::UseSavedParams()
{
    Event.Kind = 'p';
    SetShape(Event, SavedShape);
    Event.Size = SavedSize;
    SetAmplitude(Event, SavedAmp);
}

void DropEff::RandomizeParams()
{
    if (PresetRun && RandomEvents)
        SetShape(Event, int16_t(Random(4)));
}

void DropEff::ChoosePreset(int32_t preset, bool random, int32_t, int32_t, int32_t)
{
    const TDropBlock b = Block();
    ChoosePresetNumber(preset, random, b.randomPrms != 0);
    RandomColours = b.randomColours ? RandomPrms : false;
    StartChosenPreset();
}

void DropEff::PrepareSequonReplay()
{
    if (Rescale) {
        ReplayEnd = int32_t(float(ReplayEnd) * ScaleS + 0.5f);
        for (int32_t i = 0; i < Seq->count; ++i) {
            TEffEvent& stored = Seq->events[i];
            stored.StartFrame = int16_t(int32_t(float(stored.StartFrame) * ScaleS + 0.5f));
        }
    }
    SizeComp = 1.0f / float(std::sqrt(double(ScaleS)));
}

void DropEff::ScaleReplayedEvent()
{
    if (ShapeOf(Event) != kDome)
        SetAmplitude(Event, int16_t(eff_presets::RoundHalfAway(float(AmplitudeOf(Event)) * ScaleS)));
}

bool DropEff::StepRun()
{
    if (ReplayReady())
        return StepSequonReplay(false);

    if (PresetRun) {
        if (!Run) {
            BeginRun(true);
            EndFrame = int16_t(Preset == 1 ? Random(161) + 181 : Random(121) + 161);
            NextFrame = 0;
        }
        if (Prms.Frame >= NextFrame)
            PlacePresetGroup();
    } else {
        if (!Run) {
            RandomColours = Block().randomColours != 0;
            BeginRun(true);
            EndFrame = int16_t(Random(161) + 161);
            StepCount = 0;
            BurstDone = 0;
            // A reused object must not wait for the last run's next group.
            NextFrame = 0;
        }
        if (Prms.Frame >= NextFrame)
            PlaceRandomGroup();
    }
    AnimateStep();
    return CannotDraw || Prms.Frame >= EndFrame;
}

void DropEff::PlaceAt(int32_t x, int32_t y)
{
    Event.X = int16_t(x);
    Event.Y = int16_t(y);
    PlaceStep();
}

void DropEff::PlacePresetGroup()
{
    const TEffGeometry g = Geometry();
    if (Preset == 1) {
        if (NextFrame == 0) {
            Event.Kind = 'd';
            SetParams('d', RandomPrms);
            const int32_t ox = g.areaWidth / kCornerFraction;
            const int32_t oy = g.areaHeight / kCornerFraction;
            PlaceAt(g.areaLeft + ox, g.areaTop + oy);
            PlaceAt(g.areaEndX - ox, g.areaEndY - oy);
            PlaceAt(g.areaLeft + ox, g.areaEndY - oy);
            PlaceAt(g.areaEndX - ox, g.areaTop + oy);

            Event.Kind = 'p';
            SetParams('p', RandomPrms);
            const int32_t d = Random(8) + 16;
            StepX = int16_t(int32_t(float(g.areaWidth / 2) / float(d) + 0.5f));
            StepY = int16_t(int32_t(float(g.areaHeight / 2) / float(d) + 0.5f));
            NextFrame = int16_t(Prms.Frame + kConvergeDelay);
            return;
        }
        ++StepCount;
        const int32_t k = StepCount;
        UseSavedParams();
        const int32_t cx = g.areaLeft + g.areaWidth / 2;
        const int32_t cy = g.areaTop + g.areaHeight / 2;
        bool placed = false;
        if (g.areaLeft + k * StepX < cx) {
            PlaceAt(g.areaLeft + k * StepX, cy);
            PlaceAt(g.areaEndX - k * StepX, cy);
            placed = true;
        }
        if (g.areaTop + k * StepY < cy) {
            PlaceAt(cx, g.areaTop + k * StepY);
            PlaceAt(cx, g.areaEndY - k * StepY);
            placed = true;
        }
        if (placed) {
            NextFrame = int16_t(NextFrame + kConvergeStep);
        } else {
            Event.Kind = 'd';
            SetParams('d', RandomPrms);
            PlaceAt(cx, cy);
            NextFrame = 0;
        }
        return;
    }

    char kind = 'd';
    if (Preset != 3) {
        BurstDone = 0;
        kind = 'p';
    }
    Event.Kind = kind;
    NextFrame = int16_t(NextFrame + kScatterStep);
    SetParams(kind, RandomPrms);
    PickPosition(Event.Size, Event.Size, true, false);
    PlaceStep();
}

void DropEff::PlaceRandomGroup()
{
    const TEffGeometry g = Geometry();
    if (BurstDone < StepCount) {
        UseSavedParams();
        int16_t addX = int16_t(Random(4));
        if (Random(2) == 1)
            addX = int16_t(-addX);
        StepX = int16_t(StepX + addX);
        int32_t x = LastX + StepX;
        if (x < g.clipLeft || x > g.clipEndX) {
            StepX = int16_t(-StepX);
            x = LastX + StepX;
        }
        int16_t addY = int16_t(Random(4));
        if (Random(2) == 1)
            addY = int16_t(-addY);
        StepY = int16_t(StepY + addY);
        int32_t y = LastY + StepY;
        if (y < g.clipTop || y > g.clipEndY) {
            StepY = int16_t(-StepY);
            y = LastY + StepY;
        }
        ++BurstDone;
        NextFrame = int16_t(BurstDone < StepCount ? Prms.Frame + 1 : Prms.Frame + 6 + Random(6));
        PlaceAt(x, y);
        return;
    }

    char kind = 'd';
    if (Random(3) == 2) {
        kind = 'p';
        StepX = int16_t(Random(5) + 4);
        if (Random(2) == 1)
            StepX = int16_t(-StepX);
        StepY = int16_t(Random(5) + 4);
        if (Random(2) == 1)
            StepY = int16_t(-StepY);
        NextFrame = int16_t(Prms.Frame + 1);
        StepCount = int16_t(Random(22) + 8);
        BurstDone = 0;
    } else {
        NextFrame = int16_t(Prms.Frame + 6 + Random(6));
    }
    Event.Kind = kind;
    SetParams(kind, true);
    PickPosition(2 * Event.Size, 2 * Event.Size, true, false);
    PlaceStep();
}

void DropEff::StartAt(int16_t x, int16_t y, char kind)
{
    const TDropBlock b = Block();
    if (!Run) {
        RandomColours = b.randomPrms && b.randomColours;
        BeginRun(true);
    }
    Event.X = x;
    Event.Y = y;
    SetParams(kind, b.randomPrms != 0);
    PlaceStep();
    AnimateStep();
}

// ---- buffers ----------------------------------------------------------------------------------

bool DropEff::PairReady(bool floatMode) const
{
    const int64_t cells = int64_t(BufW) * BufH;
    if (cells <= 0)
        return false;
    if (floatMode)
        return HeightFA && HeightFB && FloatCells == cells;
    return HeightA && HeightB && IntCells == cells;
}

void DropEff::PointPairsAtFlip()
{
    CurInt = Flip ? HeightB.get() : HeightA.get();
    PrevInt = Flip ? HeightA.get() : HeightB.get();
    CurFloat = Flip ? HeightFB.get() : HeightFA.get();
    PrevFloat = Flip ? HeightFA.get() : HeightFB.get();
}

void DropEff::FreeBuffers()
{
    HeightA.reset();
    HeightB.reset();
    HeightFA.reset();
    HeightFB.reset();
    IntCells = 0;
    FloatCells = 0;
    for (TReach* reach : {&ReachA, &ReachB, &ReachFA, &ReachFB})
        reach->Clear(0);
    PointPairsAtFlip();
}

bool DropEff::AllocPair(bool floatMode)
{
    const int64_t cells = int64_t(BufW) * BufH;
    if (cells <= 0)
        return false;
    if (floatMode) {
        HeightFA.reset(static_cast<float*>(std::calloc(size_t(cells), sizeof(float))));
        HeightFB.reset(static_cast<float*>(std::calloc(size_t(cells), sizeof(float))));
        FloatCells = HeightFA && HeightFB ? cells : 0;
        if (!FloatCells) {
            HeightFA.reset();
            HeightFB.reset();
        }
    } else {
        HeightA.reset(static_cast<int32_t*>(std::calloc(size_t(cells), sizeof(int32_t))));
        HeightB.reset(static_cast<int32_t*>(std::calloc(size_t(cells), sizeof(int32_t))));
        IntCells = HeightA && HeightB ? cells : 0;
        if (!IntCells) {
            HeightA.reset();
            HeightB.reset();
        }
    }
    ClearReach(floatMode);  // fresh buffers hold still water
    PointPairsAtFlip();
    return floatMode ? FloatCells != 0 : IntCells != 0;
}

void DropEff::MakeBuffers()
{
    const TEffGeometry g = Geometry();
    BufW = g.frameWidth;
    BufH = g.frameHeight;
    Flip = 0;
    CellCount = int64_t(BufW) * BufH;
    FreeBuffers();
    if (!AllocPair(FloatMode)) {
        Messages->Show("Drop calloc failure!");
        platform::ExitOutOfMemory();
    }
    BufReady = true;
    BufFloat = FloatMode;
}

void DropEff::TReach::Clear(int32_t rows)
{
    rows = std::max(rows, 0);
    first.assign(size_t(rows), INT32_MAX);
    last.assign(size_t(rows), INT32_MIN);
}

bool DropEff::TReach::Columns(int32_t y, int32_t& x0, int32_t& x1) const
{
    if (y < 0 || size_t(y) >= first.size() || last[size_t(y)] < first[size_t(y)])
        return false;
    x0 = first[size_t(y)];
    x1 = last[size_t(y)];
    return true;
}

void DropEff::TReach::Widen(int32_t y, int32_t x0, int32_t x1)
{
    if (x1 < x0 || y < 0 || size_t(y) >= first.size())
        return;
    first[size_t(y)] = std::min(first[size_t(y)], x0);
    last[size_t(y)] = std::max(last[size_t(y)], x1);
}

DropEff::TReach& DropEff::ReachOf(const void* heights)
{
    if (heights == HeightB.get())
        return ReachB;
    if (heights == HeightFA.get())
        return ReachFA;
    if (heights == HeightFB.get())
        return ReachFB;
    return ReachA;
}

void DropEff::ClearReach(bool floatMode)
{
    (floatMode ? ReachFA : ReachA).Clear(BufH);
    (floatMode ? ReachFB : ReachB).Clear(BufH);
}

void DropEff::ScanReach(bool floatMode)
{
    ClearReach(floatMode);
    if (!PairReady(floatMode))
        return;
    auto scan = [this](const auto* heights, TReach& reach) {
        for (int32_t y = 0; y < BufH; ++y) {
            int32_t first = 0, last = 0;
            UnstillColumns(heights + int64_t(y) * BufW, 0, BufW - 1, first, last);
            reach.Widen(y, first, last);
        }
    };
    if (floatMode) {
        scan(HeightFA.get(), ReachFA);
        scan(HeightFB.get(), ReachFB);
    } else {
        scan(HeightA.get(), ReachA);
        scan(HeightB.get(), ReachB);
    }
}

void DropEff::HeightsWritten()
{
    ScanReach(false);
    ScanReach(true);
}

// ---- placing ----------------------------------------------------------------------------------

void DropEff::PlaceStep()
{
    TDib* work = WorkPic();
    if (!work || !Run)
        return;
    LastX = Event.X;
    LastY = Event.Y;
    Event.StartFrame = Prms.Frame;
    Event.Size = std::max<int16_t>(Event.Size, 1);
    AddEvent(Run, Event);

    const TEffGeometry g = Geometry();
    if (work->width != g.frameWidth || work->height != g.frameHeight)
        return;
    if (!BufReady || g.frameWidth != BufW || g.frameHeight != BufH || FloatMode != BufFloat ||
        !PairReady(FloatMode))
        MakeBuffers();
    Disturb();
}

void DropEff::Disturb()
{
    const TSampleArea a = SampleArea();
    const int32_t cx = Event.X;
    const int32_t cy = Event.Y;
    const int64_t r = Event.Size;
    const int64_t r2 = r * r;
    const int16_t shape = ShapeOf(Event);
    const int32_t amp = shape == kDome ? AmplitudeOf(Event) / kDomeDivisor : AmplitudeOf(Event);
    const float period = kRingPeriods[shape == 1 ? 1 : shape == 2 ? 2 : 0];

    // The disturbance starts one cell inside the clip rectangle and stops before its last cell.
    const int64_t x0 = std::max<int64_t>(a.firstCol + 1, cx - r);
    const int64_t x1 = std::min<int64_t>(a.lastCol, cx + r);
    const int64_t y0 = std::max<int64_t>(a.firstRow + 1, cy - r);
    const int64_t y1 = std::min<int64_t>(a.lastRow, cy + r);
    TReach& reach = ReachOf(BufFloat ? static_cast<const void*>(CurFloat) : CurInt);
    for (int64_t y = y0; y < y1 && x0 < x1; ++y)
        reach.Widen(int32_t(y), int32_t(x0), int32_t(x1 - 1));
    for (int64_t y = y0; y < y1; ++y) {
        const int64_t dy = y - cy;
        for (int64_t x = x0; x < x1; ++x) {
            const int64_t dx = x - cx;
            const int64_t d2 = dx * dx + dy * dy;
            if (d2 >= r2)
                continue;
            float c = 0.0f;
            if (shape == kDome)
                c = float(std::sqrt(double(float(r2 - d2))));
            else
                c = float(std::sin(double(float(r2 - d2) / float(r2) * period)));
            const int64_t cell = y * BufW + x;
            if (BufFloat)
                CurFloat[cell] += c * float(amp);
            else
                CurInt[cell] = WrapAdd(CurInt[cell], int32_t(c * float(amp)));
        }
    }
}

// ---- animation --------------------------------------------------------------------------------

bool DropEff::AnimateStep()
{
    if (!BufReady || !HasImages() || !Run)
        return false;
    return StepAndRefract(CurQuality != 0);
}

DropEff::TStepSetup DropEff::StepSetup(bool useFloat)
{
    TStepSetup s;
    s.area = SampleArea();
    s.shift = ShiftCount();
    s.invDivisor = 1.0f / Divisor;
    s.lanes = LanesOn();
    s.useFloat = useFloat;
    s.prevReach = &ReachOf(useFloat ? static_cast<const void*>(PrevFloat) : PrevInt);
    s.curReach = &ReachOf(useFloat ? static_cast<const void*>(CurFloat) : CurInt);
    return s;
}

// A row's new heights read only the previous heights: rows are independent.
void DropEff::StepRow(const TStepSetup& s, int32_t y)
{
    const TSampleArea& a = s.area;
    const int32_t w = BufW;
    const int32_t yUp = std::max(y - 1, 0);
    const int32_t yDown = std::min(y + 1, BufH - 1);
    // A cell stays still when it and its eight neighbours of the last step are still.
    int32_t lo = INT32_MAX, hi = INT32_MIN, first = 0, last = 0;
    for (const int32_t row : {yUp, y, yDown})
        if (s.prevReach->Columns(row, first, last)) {
            lo = std::min(lo, first - 1);
            hi = std::max(hi, last + 1);
        }
    const bool had = s.curReach->Columns(y, first, last);
    if (had) {
        lo = std::min(lo, first);
        hi = std::max(hi, last);
    }
    const int32_t x0 = std::max(lo, a.firstCol);
    const int32_t x1 = std::min(hi, a.lastCol);
    int32_t newFirst = INT32_MAX, newLast = INT32_MIN;
    if (x0 <= x1) {
        const int64_t mid = int64_t(y) * w;
        const int64_t up = int64_t(yUp) * w;
        const int64_t down = int64_t(yDown) * w;
        if (s.useFloat) {
            StepRowFloat(CurFloat + mid, PrevFloat + up, PrevFloat + mid, PrevFloat + down, w, x0, x1, s.invDivisor);
            UnstillColumns(CurFloat + mid, x0, x1, newFirst, newLast);
        } else {
            StepRowInt(CurInt + mid, PrevInt + up, PrevInt + mid, PrevInt + down, w, x0, x1, s.shift, s.lanes);
            UnstillColumns(CurInt + mid, x0, x1, newFirst, newLast);
        }
        if (newLast < newFirst) {
            newFirst = INT32_MAX;
            newLast = INT32_MIN;
        }
    }
    // Columns beside the clip rectangle are not stepped and keep what they held.
    if (had && first < a.firstCol) {
        newFirst = std::min(newFirst, first);
        newLast = std::max(newLast, std::min(last, a.firstCol - 1));
    }
    if (had && last > a.lastCol) {
        newFirst = std::min(newFirst, std::max(first, a.lastCol + 1));
        newLast = std::max(newLast, last);
    }
    s.curReach->first[size_t(y)] = newFirst;
    s.curReach->last[size_t(y)] = newLast;
}

void DropEff::StepHeights(bool useFloat)
{
    const TStepSetup s = StepSetup(useFloat);
    platform::ParallelRows(s.area.firstRow, s.area.lastRow + 1, [&](int32_t y0, int32_t y1) {
        for (int32_t y = y0; y < y1; ++y)
            StepRow(s, y);
    }, 8);
}

// Each band of rows first copies its rows of the work picture back from the snapshot (the
// refraction reads only the snapshot and the pixel it writes), then steps a row and refracts it at
// once, while its heights are still in this core's cache. The slope of a row also reads the row
// above, which for the first row of a band the band above steps: that row refracts once both
// bands are done, by whichever of the two ends second. (The frame's first row reads a row no band
// steps.)
bool DropEff::StepAndRefractRows(bool useFloat)
{
    constexpr int32_t kBandRows = 16;
    const TRefraction r{SnapPic(), WorkPic(), SampleArea(), Prms.ColourOn != 0,
                        {Prms.Colour[0], Prms.Colour[1], Prms.Colour[2]}, SizeComp, LanesOn()};
    const TStepSetup s = StepSetup(useFloat);
    const TReach& reach = *s.curReach;
    const int32_t first = s.area.firstRow;
    const int32_t end = s.area.lastRow + 1;
    const int32_t bands = end > first ? (end - first + kBandRows - 1) / kBandRows : 0;
    Drawn.Reset(r.work->height);
    RestoreRows(0, first);
    RestoreRows(std::max(first, end), r.work->height);
    // Per band, how many of it and the band above have ended.
    std::vector<std::atomic<int32_t>> ended(size_t(std::max(bands, 1)));
    std::atomic<bool> moved{false};
    auto refract = [&](int32_t y) {
        return RefractRow(r, CurFloat, CurInt, reach, BufW, useFloat, false, y, Drawn);
    };
    // The band's first row, if the band above has ended as well (or there is none).
    auto refractFirstRowOnceReady = [&](int32_t b) {
        const bool ready = b == 0 || ended[size_t(b)].fetch_add(1, std::memory_order_acq_rel) == 1;
        return ready && refract(first + b * kBandRows);
    };
    platform::ParallelRowsTapered(0, bands, [&](int32_t b0, int32_t b1) {
        bool bandMoved = false;
        for (int32_t b = b0; b < b1; ++b) {
            const int32_t y0 = first + b * kBandRows;
            const int32_t y1 = std::min(end, y0 + kBandRows);
            RestoreRows(y0, y1);
            for (int32_t y = y0; y < y1; ++y) {
                StepRow(s, y);
                if (y > y0)
                    bandMoved = refract(y) || bandMoved;
            }
            bandMoved = refractFirstRowOnceReady(b) || bandMoved;
            if (b + 1 < bands)
                bandMoved = refractFirstRowOnceReady(b + 1) || bandMoved;
        }
        if (bandMoved)
            moved.store(true, std::memory_order_relaxed);
    }, 1);
    return moved.load();
}

bool DropEff::StepAndRefract(bool useFloat)
{
    if (!BeginRestoreByRows())
        return false;
    TrackDrawnBoxes();
    const TEffGeometry g = Geometry();
    if (!PairReady(useFloat) || BufW != g.frameWidth || BufH != g.frameHeight) {
        RestoreRows(0, WorkPic()->height);
        return false;
    }

    Flip ^= 1;
    PointPairsAtFlip();
    if (Prms.ColourMode == 1)
        AdvanceColour();

    const bool moved = StepAndRefractRows(useFloat);
    NoteDrawnRows();

    ++Prms.Frame;
    CopyPrmsToRun();
    EndFrameRender(useFloat);
    return !moved;
}

void DropEff::EndFrameRender(bool useFloat)
{
    FinishRender();
    LastQuality = useFloat ? kFineQuality : 0;
}

void DropEff::Refract(bool useFloat, bool fine)
{
    const TSampleArea a = SampleArea();
    const TRefraction r{SnapPic(), WorkPic(), a, Prms.ColourOn != 0,
                        {Prms.Colour[0], Prms.Colour[1], Prms.Colour[2]}, SizeComp, LanesOn()};
    RefractRows(r, CurFloat, CurInt, ReachOf(useFloat ? static_cast<const void*>(CurFloat) : CurInt), BufW,
                useFloat, fine, Drawn);
    NoteDrawnRows();
}

void DropEff::NoteDrawnRows()
{
    Drawn.NameBoxes([this](int32_t left, int32_t end, int32_t top, int32_t endY) {
        NoteDrawnBox(left, end, top, endY);
    });
}

void DropEff::RenderFrame()
{
    if (!ReadyImages() || !PairReady(false) || BufW != Geometry().frameWidth ||
        BufH != Geometry().frameHeight)
        return;
    Refract(false, false);
    EndFrameRender(false);
}

void DropEff::RenderFine()
{
    if (!ReadyImages() || !PairReady(true) || BufW != Geometry().frameWidth ||
        BufH != Geometry().frameHeight)
        return;
    Refract(true, true);
    EndFrameRender(true);
}

void DropEff::AdvanceHeightsInt(int32_t n) { AdvanceHeights(n, false); }

void DropEff::AdvanceHeightsFloat(int32_t n) { AdvanceHeights(n, true); }

void DropEff::AdvanceHeights(int32_t n, bool useFloat)
{
    if (!PairReady(useFloat))
        return;
    for (int32_t i = 0; i < n; ++i) {
        if (Engine && Engine->stopFlag)
            return;
        Flip ^= 1;
        PointPairsAtFlip();
        StepHeights(useFloat);
        ++Prms.Frame;
    }
}

// ---- release, replay, quality -----------------------------------------------------------------

void DropEff::ReleaseBuffers()
{
    FreeBuffers();
    ReleaseCommon();
}

void DropEff::ReplayRecord(const TEffRunRec* record)
{
    RandomColours = false;
    PresetRun = false;
    if (!record)
        return;
    Prms = record->prms;
    const int16_t finalFrame = record->prms.Frame;
    BeginRun(false);
    if (!ReadyImages() || !Run)
        return;

    const bool keptFloat = FloatMode;
    FloatMode = Quality[1] != 0;
    BufReady = false;
    Prms.Frame = 0;
    auto stopped = [this] { return Engine && Engine->stopFlag; };
    auto advanceTo = [this](int32_t frame) {
        if (BufReady && Prms.Frame < frame) {
            if (BufFloat)
                AdvanceHeightsFloat(frame - Prms.Frame);
            else
                AdvanceHeightsInt(frame - Prms.Frame);
        }
    };
    for (int32_t i = 0; i < record->count && !stopped(); ++i) {
        Event = record->events[i];
        advanceTo(Event.StartFrame);
        if (stopped())
            break;
        PlaceStep();
    }
    if (!stopped())
        advanceTo(finalFrame);

    if (BufReady && PairReady(BufFloat)) {
        if (BufFloat)
            RenderFine();
        else
            RenderFrame();
    }
    FloatMode = keptFloat;
    ReleaseBuffers();
}

bool DropEff::SetQuality(bool set, uint8_t value, int32_t mode)
{
    // The heights in use live in the buffers of this mode.
    const bool liveFloat = BufFloat;
    if (set) {
        Quality[0] = value;
        CurQuality = value;
        FloatMode = value != 0;
        BufFloat = value != 0;
    }
    bool answer = false;
    if (!QualityRenderWanted(mode, answer))
        return answer;
    TrackDrawnBoxes();

    const bool fine = value != 0;
    auto restoreQuality = [this] {
        CurQuality = Quality[0];
        FloatMode = Quality[0] != 0;
        BufFloat = Quality[0] != 0;
    };
    CurQuality = value;
    FloatMode = fine;
    BufFloat = fine;

    const TEffGeometry g = Geometry();
    const bool sameSize = g.frameWidth == BufW && g.frameHeight == BufH;
    BufW = g.frameWidth;
    BufH = g.frameHeight;
    const int64_t cells = int64_t(BufW) * BufH;
    const bool kept = cells == CellCount && sameSize;
    if (!kept) {
        CellCount = cells;
        Flip = 0;
    }

    if (kept && liveFloat == fine && PairReady(fine)) {
        // The heights are already in the buffers of this mode.
        PointPairsAtFlip();
    } else {
        const bool convert = kept && PairReady(!fine);
        if (!AllocPair(fine)) {
            restoreQuality();
            return false;
        }
        if (!convert) {
            restoreQuality();
            return true;
        }
        const int32_t* ia = HeightA.get();
        const int32_t* ib = HeightB.get();
        const float* fa = HeightFA.get();
        const float* fb = HeightFB.get();
        for (int64_t i = 0; i < cells; ++i) {
            if (fine) {
                HeightFA[i] = float(ia[i]);
                HeightFB[i] = float(ib[i]);
            } else {
                HeightA[i] = HeightToInt(fa[i]);
                HeightB[i] = HeightToInt(fb[i]);
            }
        }
        ScanReach(fine);
    }
    if (fine)
        RenderFine();
    else
        RenderFrame();
    restoreQuality();
    return true;
}

// ---- script steps ------------------------------------------------------------------------------

void DropEff::ScriptStep(int32_t code)
{
    PlayScriptCode(code);
}

void DropEff::PrepareScriptRun()
{
    NeutralScriptColours(false);
    PresetRun = false;
    RandomColours = false;
}

void DropEff::AfterScriptBegin()
{
    SizeComp = ScaleS > 0.0f ? 1.0f / float(std::sqrt(double(ScaleS))) : 1.0f;
}

void DropEff::ScaleScriptEvent()
{
    ScaleEventShort(offsetof(TEffEvent, Size), ScaleS);
    if (ShapeOf(Event) != 3)
        ScaleEventShort(kAmpOffset, ScaleS, true);
}
