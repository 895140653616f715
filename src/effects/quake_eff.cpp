#include "effects/quake_eff.h"


#include "effects/eff_motion.h"

#include <cstddef>

#include <algorithm>
#include <cmath>
#include <type_traits>
#include <vector>

#include "effects/quo_eff.h"
#include "engine/canvas.h"
#include "engine/class_blocks.h"
#include "engine/dib.h"
#include "engine/engine.h"
#include "engine/random.h"
#include "engine/shared_ctx.h"
#include "platform/fast_trig.h"
#include "platform/math_consts.h"

namespace {

constexpr const char* kAllocFailure = "Quake memory alloc failure!";

constexpr float kSpeedDivisor = 200.0f;
constexpr float kMinSpan = 2.0f;
constexpr float kPhaseSpeedDivisor = 100.0f;
constexpr float kMaxPhaseSpeed = 1000.0f;  // a swing every frame long before this
constexpr float kConeFactor = 0.25f;
constexpr float kBellFactor = 1.0f / 10.0f;
constexpr float kBumpFactor = 1.0f / 9.0f;
// Contributions beyond this are far past any visible slope; keeps the integer field defined.
constexpr float kMaxContribution = 1.0e9f;
constexpr float kHugeInverse = 1.0e8f;

// Preset patterns.
constexpr int16_t kWaveEvery = 22;
constexpr int16_t kCentreEvery = 11;
constexpr int kGridSize = 4;

int32_t PosMod(int64_t value, int32_t period)
{
    const int64_t r = value % period;
    return int32_t(r < 0 ? r + period : r);
}

int16_t ScaledShort(int32_t value, float scale)
{
    const float scaled = float(value) * scale + 0.5f;
    return int16_t(slope_field::TruncClamped(scaled, 32767.0f));
}

// One event as the renders see it: validated, with its box and repeats.
struct TBump {
    int32_t x = 0, y = 0;
    int32_t left = 0, top = 0, right = 0, bottom = 0;  // inclusive
    float hx = 1.0f, hy = 1.0f;
    int32_t repeatW = 0;  // whole-picture repeats; 0 for a local bump
    int32_t repeatH = 0;
    int16_t shape = 0;
    float amp = 0.0f;
    float kx = 0.0f;  // pi / width (or pi / height for a bell taller than wide)
    float ky = 0.0f;  // pi / height
    bool widthMajor = true;
    float major = 1.0f;
    float k = 1.0f;       // 1 - eccentricity^2
    float invSqrtK = 1.0f;
    std::vector<float> colCos, rowCos;  // the cosine bump's factors by distance
};

// The contribution of a bump at distances dx, dy (both within its half-sizes).
float BumpValue(const TBump& b, int32_t dxi, int32_t dyi)
{
    const float dx = float(dxi);
    const float dy = float(dyi);
    switch (b.shape) {
    case 2: {
        float rho = std::sqrt(dx * dx + dy * dy);
        float t = b.hx;
        if (dyi == 0)
            rho = dx;
        else if (b.hx / b.hy > dx / dy)
            t = rho * b.hy / dy;
        else
            t = rho * b.hx / dx;
        const float q = (t - rho) / t;
        return b.amp * q * q;
    }
    case 1: {
        // The elliptic radius rho sqrt(K cos^2 u + sin^2 u) / sqrt(K) along the ray at angle u,
        // with rho cos u = dx and rho sin u = dy (the axes swapped when the bump is taller).
        const float across = b.widthMajor ? b.k * dx * dx + dy * dy : b.k * dy * dy + dx * dx;
        const float s = std::sqrt(across) * b.invSqrtK;
        if (!(s < b.major))
            return 0.0f;
        const float c = fast_trig::Cos(b.kx * s);
        return b.amp * c * c;
    }
    default: {
        const float c = -b.rowCos[size_t(dyi)] * b.colCos[size_t(dxi)];
        return b.repeatW ? b.amp * c : b.amp * c * c;
    }
    }
}

inline float Rounded(float v)
{
    // Half away from zero, as the integer field stores contributions.
    return v < 0.0f ? -std::floor(-v + 0.5f) : std::floor(v + 0.5f);
}

inline void AddTo(int32_t& cell, float v) { slope_field::AddHeight(cell, int32_t(v)); }
inline void AddTo(float& cell, float v) { slope_field::AddHeight(cell, v); }

// The contributions of box row `sourceRow` of the bump to `values` (one per box column), times
// `sign`; false, with nothing written, where the row lies beyond the bump's reach.
bool BoxRowValues(const TBump& b, int32_t sourceRow, float sign, bool rounded, std::vector<float>& values)
{
    const int32_t dy = std::abs(sourceRow - b.y);
    if (float(dy) > b.hy)
        return false;
    for (int32_t c = b.left; c <= b.right; ++c) {
        const int32_t dx = std::abs(c - b.x);
        float v = float(dx) > b.hx ? 0.0f : BumpValue(b, dx, dy);
        v = std::clamp(v, -kMaxContribution, kMaxContribution);
        if (!(v == v))
            v = 0.0f;
        values[size_t(c - b.left)] = (rounded ? Rounded(v) : v) * sign;
    }
    return true;
}

// The cells of a whole-picture bump's row pattern: two periods, but no more than the row holds.
int32_t PatternLength(const TBump& b, int32_t w) { return int32_t(std::min<int64_t>(2 * int64_t(b.repeatW), w)); }

// Adds the n whole-pixel contributions (subtracts them when `negate`) to the pattern from cell
// `at` on, as far as its `length` cells reach.
void AddSpan(uint32_t* pattern, int32_t length, int32_t at, const float* values, int32_t n, bool negate)
{
    const int32_t m = std::min(length - at, n);
    if (m <= 0)
        return;
    uint32_t* to = pattern + at;
    if (negate) {
        for (int32_t i = 0; i < m; ++i)
            to[i] -= uint32_t(int32_t(values[i]));
    } else {
        for (int32_t i = 0; i < m; ++i)
            to[i] += uint32_t(int32_t(values[i]));
    }
}

// Row r of the whole-pixel field as a whole-picture bump leaves it: column c of the box lands on
// every column c + n * repeatW, negated for odd n, and row sr on the rows alike. Whole-pixel
// heights add in any order, so the contributions of the box rows repeating onto r first gather
// into a pattern two periods long (`length` cells of it), which then repeats along the row. False,
// with the pattern all 0, where no box row reaches r.
bool GatherRowPattern(const TBump& b, int64_t r, std::vector<float>& values, uint32_t* pattern, int32_t length)
{
    const int32_t period = b.repeatW;
    const int32_t twoPeriods = 2 * period;
    std::fill(pattern, pattern + length, 0u);
    bool any = false;
    for (int64_t sr = b.top + PosMod(r - b.top, b.repeatH); sr <= b.bottom; sr += b.repeatH) {
        const float rowSign = ((r - sr) / b.repeatH) % 2 ? -1.0f : 1.0f;
        if (!BoxRowValues(b, int32_t(sr), rowSign, true, values))
            continue;
        any = true;
        // Column c's place in the two periods, and its negated twin a period on, follow c: in
        // spans that stay within one period both move on a cell at a time.
        const int32_t count = b.right - b.left + 1;
        int32_t even = PosMod(b.left, twoPeriods);
        for (int32_t k = 0; k < count;) {
            const bool first = even < period;
            const int32_t n = std::min(count - k, (first ? period : twoPeriods) - even);
            const int32_t twin = first ? even + period : even - period;
            AddSpan(pattern, length, even, values.data() + k, n, false);
            AddSpan(pattern, length, twin, values.data() + k, n, true);
            k += n;
            even += n;
            if (even == twoPeriods)
                even = 0;
        }
    }
    return any;
}

// Repeats the pattern (negated when `negate`) along the row; the first bump to reach a row writes
// over what the last frame left there.
void LayPattern(const uint32_t* pattern, int32_t length, bool negate, bool fresh, int32_t* row, int32_t w)
{
    const uint32_t flip = negate ? ~0u : 0u;  // x ^ flip - flip negates x modulo 2^32 when set
    for (int32_t base = 0; base < w; base += length) {
        const int32_t n = std::min(length, w - base);
        uint32_t* to = reinterpret_cast<uint32_t*>(row + base);
        if (fresh) {
            for (int32_t j = 0; j < n; ++j)
                to[j] = (pattern[j] ^ flip) - flip;
        } else {
            for (int32_t j = 0; j < n; ++j)
                to[j] += (pattern[j] ^ flip) - flip;
        }
    }
}

// The row patterns of a whole-picture bump once per row phase: rows a repeat height apart gather
// the same box rows with every sign flipped, so row r takes the pattern of phase
// PosMod(r - top, repeatH), negated in the odd periods from top + phase. Empty where the field
// has no more rows than phases (nothing to share) or the table would exceed `maxCells`.
struct TPhasePatterns {
    int32_t length = 0;
    std::vector<uint32_t> cells;  // phase by phase
    std::vector<uint8_t> any;

    bool Empty() const { return any.empty(); }

    void Build(const TBump& b, int32_t w, int32_t h, int64_t maxCells)
    {
        length = PatternLength(b, w);
        if (b.repeatW <= 0 || b.repeatH >= h || int64_t(b.repeatH) * length > maxCells)
            return;
        cells.resize(size_t(b.repeatH) * size_t(length));
        any.assign(size_t(b.repeatH), 0);
        platform::ParallelRows(0, b.repeatH, [&](int32_t p0, int32_t p1) {
            std::vector<float> values(size_t(b.right - b.left + 1));
            for (int32_t p = p0; p < p1; ++p)
                any[size_t(p)] = GatherRowPattern(b, int64_t(b.top) + p, values, &cells[size_t(p) * length], length);
        });
    }

    // Row r's pattern, and whether it is negated; null where no box row reaches r.
    const uint32_t* Of(const TBump& b, int32_t r, bool& negate) const
    {
        const int32_t phase = PosMod(int64_t(r) - b.top, b.repeatH);
        negate = ((int64_t(r) - b.top - phase) / b.repeatH) % 2 != 0;
        return any[size_t(phase)] ? &cells[size_t(phase) * length] : nullptr;
    }
};

// A whole-picture bump on rows [y0, y1) of the whole-pixel field, from its phase patterns where
// they were built, else gathered row by row.
void AddRepeatsWhole(const TBump& b, const TPhasePatterns& phases, std::vector<float>& values, int32_t* field,
                     int32_t w, int32_t y0, int32_t y1, std::vector<uint8_t>& cleared, TDrawnRows& reached)
{
    const int32_t length = PatternLength(b, w);
    std::vector<uint32_t> gathered;
    if (phases.Empty())
        gathered.resize(size_t(length));
    for (int32_t r = y0; r < y1; ++r) {
        bool negate = false;
        const uint32_t* pattern = nullptr;
        if (!phases.Empty())
            pattern = phases.Of(b, r, negate);
        else if (GatherRowPattern(b, r, values, gathered.data(), length))
            pattern = gathered.data();
        if (!pattern)
            continue;
        reached.Mark(r, 0, w - 1);
        const bool fresh = !cleared[size_t(r - y0)];
        cleared[size_t(r - y0)] = 1;
        LayPattern(pattern, length, negate, fresh, field + int64_t(r) * w, w);
    }
}

// Rows [y0, y1) of the field become the sum of the bumps, each bump added in order; `reached`
// gets the columns of each row that a bump reached. The field holds the last frame's heights:
// a row is cleared when a bump first reaches it, unless that bump writes the whole row anyway,
// and the rows no bump reached are cleared at the end.
template <class T>
void AddBumpRows(const std::vector<TBump>& bumps, const std::vector<TPhasePatterns>& phases, T* field, int32_t w,
                 int32_t y0, int32_t y1, bool rounded, TDrawnRows& reached)
{
    std::vector<uint8_t> cleared(size_t(std::max(y1 - y0, 0)), 0);
    auto clear = [&](int32_t r) {
        if (cleared[size_t(r - y0)])
            return;
        std::fill(field + int64_t(r) * w, field + int64_t(r + 1) * w, T(0));
        cleared[size_t(r - y0)] = 1;
    };
    std::vector<float> values;
    for (size_t i = 0; i < bumps.size(); ++i) {
        const TBump& b = bumps[i];
        const int32_t boxW = b.right - b.left + 1;
        values.assign(size_t(boxW), 0.0f);
        auto rowValues = [&](int32_t sourceRow, float sign) { return BoxRowValues(b, sourceRow, sign, rounded, values); };
        if (b.repeatW == 0) {
            const int32_t r0 = std::max(y0, b.top);
            const int32_t r1 = std::min(y1 - 1, b.bottom);
            const int32_t c0 = std::max(b.left, 0);
            const int32_t c1 = std::min(b.right, w - 1);
            for (int32_t r = r0; r <= r1; ++r) {
                if (!rowValues(r, 1.0f))
                    continue;
                reached.Mark(r, c0, c1);
                clear(r);
                T* row = field + int64_t(r) * w;
                for (int32_t c = c0; c <= c1; ++c)
                    AddTo(row[c], values[size_t(c - b.left)]);
            }
            continue;
        }
        if constexpr (std::is_same_v<T, int32_t>) {
            AddRepeatsWhole(b, phases[i], values, field, w, y0, y1, cleared, reached);
            continue;
        }
        for (int32_t r = y0; r < y1; ++r) {
            clear(r);
            T* row = field + int64_t(r) * w;
            // The box rows that repeat onto this row, the sign flipping with every period.
            for (int64_t sr = b.top + PosMod(int64_t(r) - b.top, b.repeatH); sr <= b.bottom; sr += b.repeatH) {
                const float rowSign = ((int64_t(r) - sr) / b.repeatH) % 2 ? -1.0f : 1.0f;
                if (!rowValues(int32_t(sr), rowSign))
                    continue;
                reached.Mark(r, 0, w - 1);
                // Column c repeats from its remainder on, the sign starting flipped in the odd
                // periods; both follow c one step at a time.
                int32_t first = PosMod(b.left, b.repeatW);
                bool oddPeriod = ((int64_t(first) - b.left) / b.repeatW) % 2 != 0;
                for (int32_t c = b.left; c <= b.right; ++c) {
                    const float v = values[size_t(c - b.left)];
                    if (v != 0.0f) {
                        bool flip = oddPeriod;
                        for (int32_t col = first; col < w; col += b.repeatW) {
                            AddTo(row[col], flip ? -v : v);
                            flip = !flip;
                        }
                    }
                    if (++first == b.repeatW) {
                        first = 0;
                        oddPeriod = !oddPeriod;
                    }
                }
            }
        }
    }
    for (int32_t r = y0; r < y1; ++r)
        clear(r);
}

}  // namespace

// ---- construction and options -----------------------------------------------------------------

QuakeEff::QuakeEff(TQuoEngine* engine, TCanvas* canvas, TScriptPlayer* player, int32_t typeCode)
    : TSlopeFieldEff(engine, canvas, player, typeCode)
{
    CanRefine = true;
    PresetCount = kPresetCount;
    TakeQualityWords(offsetof(TQuakBlock, quality));
}

TQuakBlock QuakeEff::Block() const
{
    return BlockAs<TQuakBlock>(class_block_defaults::kQuakPrms);
}

void QuakeEff::BeginRun(bool fromOptions)
{
    if (fromOptions) {
        const TQuakBlock b = Block();
        TakeRunOptions(b.speed, b.edgeOpt);
        Prms.ColourOn = b.colourOn != 0 ? 1 : 0;
        Prms.ColourMode = Prms.ColourOn ? b.colourMode : 0;
        Prms.Colour[0] = Prms.Colour[1] = Prms.Colour[2] = 1;
        Prms.ColourIndex = 0;
    }
    BeginRunCommon();
    GridRow = 0;
    GridCol = 0;
    Factor = 1.0f - float(Prms.Speed) / kSpeedDivisor;
    OpenRunRecord();
}

void QuakeEff::ChoosePreset(int32_t preset, bool random, int32_t, int32_t, int32_t)
{
    ChoosePresetNumber(preset, random, Block().randomPrms != 0);
    StartChosenPreset();
}

void QuakeEff::StartAt(int16_t x, int16_t y, char kind)
{
    if (!Run)
        BeginRun(true);
    Event.X = x;
    Event.Y = y;
    Event.Kind = kind;
    SetParams(kind, Block().randomPrms != 0);
    PlaceStep();
    AnimateStep();
}

void QuakeEff::SetParams(char kind, bool random)
{
    TQuakeEvent e = EventAs<TQuakeEvent>(Event);
    e.kind = kind;
    const bool trail = kind == 'p';
    if (random) {
        e.driftX = 0;
        e.driftY = 0;
        if (Random(2) != 0) {
            e.driftX = int16_t(Random(12));
            if (Random(2) != 0)
                e.driftX = int16_t(-e.driftX);
            e.driftY = int16_t(Random(12));
            if (Random(2) != 0)
                e.driftY = int16_t(-e.driftY);
        }
        const int r = Random(4);
        e.shape = int16_t(r >= 2 ? r - 1 : 0);
        if (!trail) {
            e.width = int16_t(Random(222) + 282);
            e.drawnHeight = float(Random(222) + 282);
            e.localFlag = Random(5) == 0 ? 1.0f : 0.0f;
        } else {
            e.width = int16_t(Random(88) + 88);
            e.drawnHeight = float(Random(88) + 88);
            e.localFlag = 1.0f;
        }
        e.amplitude = int16_t(Random(222) + 666);
        e.phaseSpeed = float(Random(15) + 25);
    } else {
        const TQuakBlock b = Block();
        e.driftX = b.drift;
        if (Random(2) != 0)
            e.driftX = int16_t(-e.driftX);
        e.driftY = b.drift;
        if (Random(2) != 0)
            e.driftY = int16_t(-e.driftY);
        e.shape = trail ? b.pShape : b.dShape;
        e.width = trail ? b.pWidth : b.dWidth;
        e.drawnHeight = float(trail ? b.pHeight : b.dHeight);
        e.amplitude = trail ? b.pAmp : b.dAmp;
        e.phaseSpeed = float(trail ? b.pPhaseSpeed : b.dPhaseSpeed);
        e.localFlag = trail ? 1.0f : float(b.dLocal);
    }
    StoreEvent(Event, e);
    if (trail)
        SaveParams();
}

void QuakeEff::SaveParams()
{
    const TQuakeEvent e = EventAs<TQuakeEvent>(Event);
    SavedShape = e.shape;
    SavedWidth = e.width;
    SavedHeight = int16_t(slope_field::TruncClamped(e.drawnHeight, 32767.0f));
    SavedAmp = e.amplitude;
    SavedDriftX = e.driftX;
    SavedDriftY = e.driftY;
    SavedPhaseSpeed = slope_field::TruncClamped(e.phaseSpeed, kMaxPhaseSpeed);
}

void QuakeEff::UseSaved(char kind)
{
    TQuakeEvent e = EventAs<TQuakeEvent>(Event);
    e.kind = kind;
    e.shape = SavedShape;
    e.width = SavedWidth;
    e.drawnHeight = float(SavedHeight);
    e.amplitude = SavedAmp;
    e.phaseSpeed = float(SavedPhaseSpeed);
    StoreEvent(Event, e);
}

// ---- the run ----------------------------------------------------------------------------------

bool QuakeEff::StepRun()
{
    if (ReplayReady())
        return StepSequonReplay(false);
    if (PresetRun) {
        if (!Run) {
            BeginRun(true);
            EndFrame = int16_t(Random(66) + 66);
            NextFrame = 0;
        }
        if (Prms.Frame < 1 || Prms.Frame >= NextFrame)
            PlacePresetEvent();
    } else {
        if (!Run) {
            BeginRun(true);
            EndFrame = int16_t(Random(88) + 88);
            NextFrame = 0;
        }
        if (Prms.Frame == 0 || Prms.Frame >= NextFrame)
            PlaceFreeEvent();
    }
    // A run whose events have all died places its next event at once instead of waiting for a
    // frame counter that no longer moves.
    if (AnimateStep())
        NextFrame = Prms.Frame;
    return Prms.Frame >= EndFrame;
}

void QuakeEff::PlaceAt(int32_t x, int32_t y)
{
    Event.X = int16_t(x);
    Event.Y = int16_t(y);
    PlaceStep();
}

void QuakeEff::PlacePresetEvent()
{
    const TEffGeometry g = Geometry();
    auto wholePicture = [this](int16_t width, int16_t height) {
        TQuakeEvent e = EventAs<TQuakeEvent>(Event);
        e.kind = 'd';
        e.localFlag = 0.0f;
        e.shape = SavedShape;
        e.width = width;
        e.drawnHeight = float(height);
        e.amplitude = SavedAmp;
        e.phaseSpeed = float(SavedPhaseSpeed);
        StoreEvent(Event, e);
    };
    if (Preset == 1) {
        if (NextFrame == 0) {
            SetParams('d', RandomPrms);
            SaveParams();
            SavedWidth = int16_t(g.areaWidth / 2);
            SavedHeight = int16_t(g.areaHeight / 2);
        }
        wholePicture(SavedWidth, SavedHeight);
        PlaceAt(g.areaLeft + g.areaWidth / 4, g.areaTop + g.areaHeight / 4);
        NextFrame = int16_t(NextFrame + kWaveEvery);
        return;
    }
    if (Preset == 2) {
        if (GridRow == 0) {
            SetParams('d', RandomPrms);
            SaveParams();
            SavedWidth = int16_t(g.areaWidth / 4);
            SavedHeight = int16_t(g.areaHeight / 4);
            SavedDriftX = int16_t(g.areaWidth / 8);
            SavedDriftY = int16_t(g.areaHeight / 8);
            GridRow = 1;
            GridCol = 0;
        }
        wholePicture(SavedWidth, SavedHeight);
        const int32_t step = (2 * GridCol + 1) * SavedDriftX;
        const int32_t x = GridRow % 2 == 0 ? g.areaLastX - step : g.areaLeft + step;
        PlaceAt(x, g.areaTop + (2 * GridRow - 1) * SavedDriftY);
        if (GridCol < kGridSize - 1) {
            ++GridCol;
        } else {
            GridCol = 0;
            if (++GridRow > kGridSize)
                GridRow = 0;
        }
        NextFrame = int16_t(NextFrame + kWaveEvery);
        return;
    }
    SetParams('p', RandomPrms);
    TQuakeEvent e = EventAs<TQuakeEvent>(Event);
    e.kind = 'd';
    e.localFlag = 0.0f;
    e.width = int16_t(Random(33) + 33);
    e.drawnHeight = float(Random(33) + 33);
    e.driftX = e.driftY = 0;
    StoreEvent(Event, e);
    PlaceAt(g.areaLeft + g.areaWidth / 2, g.areaTop + g.areaHeight / 2);
    NextFrame = int16_t(NextFrame + kCentreEvery);
}

void QuakeEff::PlaceFreeEvent()
{
    const TEffGeometry g = Geometry();
    if (GridCol < GridRow) {
        UseSaved('p');
        TQuakeEvent e = EventAs<TQuakeEvent>(Event);
        e.localFlag = 1.0f;
        e.driftX = SavedDriftX;
        e.driftY = SavedDriftY;
        StoreEvent(Event, e);
        auto stepAway = [this](int32_t last, int32_t span, int32_t first, int32_t lastAllowed) {
            const int32_t sign = Random(2) != 0 ? -1 : 1;
            const int32_t offset = sign * (span + Random(11));
            const int32_t moved = last + offset;
            return moved < first || moved > lastAllowed ? last - offset : moved;
        };
        const int32_t x = stepAway(LastX, SavedWidth, g.clipLeft, g.clipLastX);
        const int32_t y = stepAway(LastY, SavedHeight, g.clipTop, g.clipLastY);
        ++GridCol;
        NextFrame = int16_t(GridCol < GridRow ? Prms.Frame + 1 : Prms.Frame + 8 + Random(12));
        PlaceAt(x, y);
        return;
    }
    char kind = 'd';
    if (Random(3) != 0) {
        NextFrame = int16_t(Prms.Frame + 12 + Random(16));
    } else {
        kind = 'p';
        GridRow = int16_t(Random(4) + 3);
        GridCol = 1;
        NextFrame = int16_t(Prms.Frame + 1);
    }
    SetParams(kind, true);
    PickPosition(1, 1, true, false);
    PlaceStep();
}

void QuakeEff::PlaceStep()
{
    if (!Run || !FrameSized())
        return;
    const TEffGeometry g = Geometry();
    TQuakeEvent e = EventAs<TQuakeEvent>(Event);
    // Heights and phase speeds from stored runs that are no numbers place nothing.
    if (!std::isfinite(e.drawnHeight) || !std::isfinite(e.phaseSpeed))
        return;
    const float span = std::max(kMinSpan, 2.0f * float(std::max(g.frameWidth, g.frameHeight)));
    e.startFrame = Prms.Frame;
    LastX = e.x;
    LastY = e.y;
    e.widthF = std::clamp(float(e.width), kMinSpan, span);
    e.piOverWidth = kPi / e.widthF;
    e.height = std::clamp(e.drawnHeight, kMinSpan, span);
    e.piOverHeight = kPi / e.height;
    const float k = e.shape == 2 ? kConeFactor : e.shape == 1 ? kBellFactor : kBumpFactor;
    e.strength = float(e.amplitude) * e.widthF * k;
    e.currentAmp = e.strength;
    e.phase = 1.0f;
    e.phaseStep = -std::clamp(e.phaseSpeed, -kMaxPhaseSpeed, kMaxPhaseSpeed) / kPhaseSpeedDivisor;
    e.driftXF = float(e.driftX);
    e.driftYF = float(e.driftY);
    e.curX = e.x;
    e.curY = e.y;
    e.placedX = float(e.x);
    e.placedY = float(e.y);
    StoreEvent(Event, e);
    AddEvent(Run, Event);
}

void QuakeEff::ScaleReplayedEvent()
{
    // Width and height follow their own axes instead of the mean size scale.
    TQuakeEvent e = EventAs<TQuakeEvent>(Event);
    e.width = ScaledShort(Seq->events[ReplayIndex].Size, ScaleX);
    if (std::isfinite(e.drawnHeight))
        e.drawnHeight = float(slope_field::TruncClamped(e.drawnHeight * ScaleY + 0.5f, 1.0e6f));
    StoreEvent(Event, e);
}

// ---- animation --------------------------------------------------------------------------------

bool QuakeEff::AnimateStep()
{
    if (!HasImages() || !Run)
        return false;
    if (!RestoreFromSnapshot() || !ReadyImages())
        return false;
    TrackDrawnBoxes();
    const TEffGeometry g = Geometry();
    if (!BufReady || g.frameWidth != BufW || g.frameHeight != BufH)
        TakeFrameSize();
    bool live = false;
    for (int32_t i = 0; i < Run->count; ++i) {
        TQuakeEvent e = EventAs<TQuakeEvent>(Run->events[i]);
        if (!(std::fabs(e.strength) >= kDeadStrength)) {
            e.strength = 0.0f;
            StoreEvent(Run->events[i], e);
            continue;
        }
        live = true;
        if (e.startFrame >= Prms.Frame)
            continue;
        e.strength *= Factor;
        e.phase += e.phaseStep;
        if (e.phase <= -1.0f || e.phase >= 1.0f)
            e.phaseStep = -e.phaseStep;
        e.currentAmp = e.strength * e.phase;
        auto drift = [](int16_t& pos, float& speed, int32_t first, int32_t last) {
            const int32_t moved = pos + slope_field::TruncClamped(speed, 32767.0f);
            if (moved < first) {
                pos = int16_t(first);
                speed = -speed;
            } else if (moved > last) {
                pos = int16_t(last);
                speed = -speed;
            } else {
                pos = int16_t(moved);
            }
        };
        drift(e.curX, e.driftXF, g.clipLeft, g.clipLastX);
        drift(e.curY, e.driftYF, g.clipTop, g.clipLastY);
        StoreEvent(Run->events[i], e);
    }
    if (live) {
        DrawAtQuality();
        ++Prms.Frame;
    }
    CopyPrmsToRun();
    return !live;
}

// ---- renders ----------------------------------------------------------------------------------

void QuakeEff::RenderFrame() { Render<int32_t>(false); }

void QuakeEff::RenderFine() { Render<float>(true); }

template <class T>
void QuakeEff::Render(bool fine)
{
    if (!Run || !ReadyImages())
        return;
    T* heights = FrameField<T>(kAllocFailure);
    if (!heights)
        return;
    Canvas->dirty = 1;
    const TEffGeometry g = Geometry();
    const int32_t w = g.frameWidth;
    const int32_t h = g.frameHeight;
    const float span = std::max(kMinSpan, 2.0f * float(std::max(w, h)));

    // The bumps of this frame, in the order of the events.
    std::vector<TBump> bumps;
    for (int32_t i = 0; i < Run->count; ++i) {
        TQuakeEvent e = EventAs<TQuakeEvent>(Run->events[i]);
        if (e.strength == 0.0f)
            continue;
        if (!std::isfinite(e.currentAmp) || !std::isfinite(e.widthF) || !std::isfinite(e.height) ||
            !std::isfinite(e.piOverWidth) || !std::isfinite(e.piOverHeight))
            continue;
        TBump b;
        b.x = e.curX;
        b.y = e.curY;
        b.shape = e.shape;
        b.amp = e.currentAmp;
        const float widthF = std::clamp(e.widthF, kMinSpan, span);
        const float heightF = std::clamp(e.height, kMinSpan, span);
        b.hx = widthF / 2.0f;
        b.hy = heightF / 2.0f;
        const int32_t rx = int32_t(std::floor(b.hx + 0.5f));
        const int32_t ry = int32_t(std::floor(b.hy + 0.5f));
        b.left = b.x - rx;
        b.right = b.x + rx - 1;
        b.top = b.y - ry;
        b.bottom = b.y + ry - 1;
        if (e.kind != 'p' && e.localFlag < 0.5f) {
            // A damaged or rescaled width of 0 would leave no repeat to step by.
            b.repeatW = std::clamp<int32_t>(e.width, 1, int32_t(span));
            b.repeatH = std::max(int32_t(heightF), 1);
        }
        if (b.shape == 1) {
            b.widthMajor = b.hx >= b.hy;
            b.major = std::max(b.hx, b.hy);
            const float minor = std::min(b.hx, b.hy);
            const float ecc = std::sqrt(b.major * b.major - minor * minor) / b.major;
            b.k = 1.0f - ecc * ecc;
            b.invSqrtK = b.k > 0.0f ? 1.0f / std::sqrt(b.k) : kHugeInverse;
            if (!b.widthMajor) {
                e.piOverWidth = e.piOverHeight;
                StoreEvent(Run->events[i], e);
            }
        }
        b.kx = e.piOverWidth;
        b.ky = e.piOverHeight;
        if (b.shape != 1 && b.shape != 2) {
            b.colCos.resize(size_t(rx) + 1);
            b.rowCos.resize(size_t(ry) + 1);
            for (int32_t d = 0; d <= rx; ++d)
                b.colCos[size_t(d)] = std::cos(b.kx * float(d));
            for (int32_t d = 0; d <= ry; ++d)
                b.rowCos[size_t(d)] = std::cos(b.ky * float(d));
        }
        bumps.push_back(std::move(b));
    }

    std::vector<TPhasePatterns> phases(bumps.size());
    if constexpr (std::is_same_v<T, int32_t>) {
        for (size_t i = 0; i < bumps.size(); ++i)
            if (bumps[i].repeatW != 0)
                phases[i].Build(bumps[i], w, h, MaxPatternCells);
    }
    ReachedRows.Reset(h);
    platform::ParallelRows(0, h, [&](int32_t y0, int32_t y1) {
        AddBumpRows(bumps, phases, heights, w, y0, y1, !fine, ReachedRows);
    });

    const TSampleArea area = SampleArea();
    if constexpr (std::is_same_v<T, float>)
        slope_field::DisplaceFine(*SnapPic(), *WorkPic(), area, heights, w, h, ReachedRows, DrawnRows,
                                  slope_field::TNoTint{});
    else
        slope_field::DisplaceInt(*SnapPic(), *WorkPic(), area, heights, w, h, ReachedRows, DrawnRows,
                                 slope_field::TNoTint{});
    EndRender(fine ? slope_field::kFineQuality : 0);
}

// ---- replay -----------------------------------------------------------------------------------

void QuakeEff::ReplayRecord(const TEffRunRec* record)
{
    if (!record)
        return;
    Prms = record->prms;
    PresetRun = false;
    RandomPrms = false;
    BeginRun(false);
    if (!ReadyImages() || !Run)
        return;
    TakeFrameSize();
    for (int32_t i = 0; i < record->count; ++i)
        AddEvent(Run, record->events[i]);
    CurQuality = Quality[1];
    DrawAtQuality();
    CurQuality = Quality[0];
    ReleaseBuffers();
}

// ---- script steps ------------------------------------------------------------------------------

void QuakeEff::ScriptStep(int32_t code)
{
    PlayScriptCode(code);
}

void QuakeEff::PrepareScriptRun()
{
    NeutralScriptColours(true);
    Prms.Frame = 0;
}

void QuakeEff::ScaleScriptEvent()
{
    ScaleEventShort(offsetof(TEffEvent, Size), ScaleX);
    const float h = Event.At<float>(offsetof(TQuakeEvent, drawnHeight)) * ScaleY;
    Event.SetAt<float>(offsetof(TQuakeEvent, drawnHeight), float(eff_motion::TruncGuarded(h + 0.5f)));
}
