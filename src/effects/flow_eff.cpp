#include "effects/flow_eff.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include "effects/displaced_sampler.h"
#include "effects/eff_motion.h"
#include "effects/flow_lanes.h"
#include "engine/class_blocks.h"
#include "engine/dib.h"
#include "engine/random.h"
#include "engine/shared_ctx.h"
#include "platform/fast_trig.h"
#include "platform/math_consts.h"
#include "platform/narrowed_math.h"
#include "platform/parallel_rows.h"

namespace {

constexpr float kSpeedDivisor = 100.0f;
constexpr float kColourStrength = 1.2f;
constexpr float kPlainStrength = 2.0f;
constexpr float kStrengthScale = 0.25f;
constexpr float kChirpScale = 0.25f;
constexpr float kTintScale = 4.0f;
constexpr int32_t kMaxTint = 1024;  // a term this strong saturates every channel
constexpr int16_t kMinWavelength = 2;
constexpr float kSideLow = 0.8f * kPi;
constexpr float kSideHigh = 1.8f * kPi;
constexpr int32_t kExtraSamples = displaced::kMaxSamples - displaced::kAdaptiveSamples;

// The library row: older rows get these preset bytes.
constexpr uint8_t kRowFirstMark = 10;
constexpr uint8_t kRowLastMark = 20;
constexpr size_t kRowColourByte = 3;
constexpr std::array<uint8_t, 9> kRowDefaults{10, 10, 11, 0, 20, 20, 20, 20, 21};

// Preset patterns.
constexpr float kOuterRing = 0.44f;
constexpr float kInnerRing = 0.33f;
constexpr float kRingClosingAngle = 5.4977874755859375f;  // 7 pi / 4, the ring's last point
constexpr int kRingPoints = 8;
constexpr int kBurstPause = 12;
constexpr int kAreaFraction = 6;  // "d" widths grow with a sixth of the larger side

float Sin(float a) { return narrowed_math::SinNarrowed(a); }
float Cos(float a) { return narrowed_math::CosNarrowed(a); }

// A live wave with the products of its fields that every sample uses, and the span of sample
// columns its band can reach on the row being drawn.
struct TFlowWave {
    TFlowEvent e;
    float sineSide = 0.0f;  // e.sine * e.side, as the sample's sum groups it
    float cosineSide = 0.0f;
    float signSine = 0.0f;  // float(e.sign) * e.sine
    float firstX = 0.0f;    // samples at px outside [firstX, lastX] lie beyond the band
    float lastX = 0.0f;
};

TFlowWave MakeWave(const TFlowEvent& e)
{
    TFlowWave w;
    w.e = e;
    w.sineSide = e.sine * e.side;
    w.cosineSide = e.cosine * e.side;
    w.signSine = float(e.sign) * e.sine;
    return w;
}

// The displacement of one sample by the live waves: (dx, dy) moves the sample, dyTint is the
// vertical part weighted by each event's sign, which the highlight uses.
struct TFlowSum {
    float dx = 0.0f;
    float dy = 0.0f;
    float dyTint = 0.0f;
};

// One wave at one sample up to its cosine: false outside the band, else the cosine's angle, the
// wave's local wave number f and the band's fall-off toward its edges. The double square roots of
// float values narrowed back to float are the float square roots (a double holds more than twice a
// float's digits), so the float root is taken.
inline bool WaveAngle(const TFlowWave& w, float px, float py, float& angle, float& f, float& falloff)
{
    const TFlowEvent& e = w.e;
    const float g = (e.slope * px + py + e.intercept) * e.norm;
    if (!(std::fabs(g) < e.halfBand))
        return false;
    float j = e.width - std::sqrt(e.widthSq - g * g);
    if (e.velocity < 0.0f)
        j = -j;
    const float qx = px + w.sineSide * g + e.cosine * j;
    const float qy = py + w.cosineSide * g - e.sine * j;
    const float ex = qx - e.posX;
    const float ey = qy - e.posY;
    const float d = std::sqrt(ex * ex + ey * ey);
    f = e.subKind ? e.waveNumber * (d * e.invWavelength) : e.waveNumber;
    angle = f * d;
    falloff = 1.0f - std::fabs(g) / e.halfBand;
    return true;
}

// What WaveAngle takes of a wave, for the lanes that take it a vector of a line's samples at a time.
flow_lanes::TWaveLine LineOf(const TFlowWave& w)
{
    const TFlowEvent& e = w.e;
    return {.slope = e.slope,
            .intercept = e.intercept,
            .norm = e.norm,
            .halfBand = e.halfBand,
            .width = e.width,
            .widthSq = e.widthSq,
            .back = e.velocity < 0.0f,
            .sineSide = w.sineSide,
            .cosineSide = w.cosineSide,
            .sine = e.sine,
            .cosine = e.cosine,
            .posX = e.posX,
            .posY = e.posY,
            .waveNumber = e.waveNumber,
            .invWavelength = e.invWavelength,
            .chirped = e.subKind != 0,
            .firstX = w.firstX,
            .lastX = w.lastX};
}

// Adds the wave with cosine t to a sample's sum.
inline void AddWave(const TFlowWave& w, float t, float f, float falloff, float& dx, float& dy, float& dyTint)
{
    const float a = t * falloff * w.e.strength * f;
    dx += w.e.cosine * a;
    dy -= w.e.sine * a;
    dyTint -= w.signSine * a;
}

TFlowSum SumWaves(const TFlowWave* const* waves, size_t count, float px, float py)
{
    TFlowSum sum;
    for (size_t i = 0; i < count; ++i) {
        const TFlowWave& w = *waves[i];
        float angle, f, falloff;
        if (px < w.firstX || px > w.lastX || !WaveAngle(w, px, py, angle, f, falloff))
            continue;
        AddWave(w, Cos(angle), f, falloff, sum.dx, sum.dy, sum.dyTint);
    }
    return sum;
}

// The sums of one line of samples of a row (one sub-sample offset at every column), wave after
// wave so that the cosines of a wave are taken many at a time; each sample's sum still adds its
// waves in their order, so it is the sum SumWaves gives. A line that is placed but not summed
// takes its samples' sums one by one as they are asked for.
struct TSampleLine {
    float py = 0.0f;
    float offX = 0.0f;
    int32_t firstCol = 0;
    std::vector<float> px, dx, dy, dyTint;
    std::vector<uint8_t> summed;
    // One wave's samples inside its band.
    std::vector<int32_t> at;
    std::vector<float> angle, f, falloff, t;

    void Place(float lineOffX, float rowPy, int32_t lineFirstCol, int32_t count)
    {
        py = rowPy;
        offX = lineOffX;
        firstCol = lineFirstCol;
        px.resize(size_t(count));
        for (int32_t i = 0; i < count; ++i)
            px[size_t(i)] = float(firstCol + i) + offX;
        dx.resize(size_t(count));
        dy.resize(size_t(count));
        dyTint.resize(size_t(count));
        summed.assign(size_t(count), 0);
    }

    void Sum(const std::vector<const TFlowWave*>& near)
    {
        const int32_t count = int32_t(px.size());
        std::fill(dx.begin(), dx.end(), 0.0f);
        std::fill(dy.begin(), dy.end(), 0.0f);
        std::fill(dyTint.begin(), dyTint.end(), 0.0f);
        std::fill(summed.begin(), summed.end(), uint8_t(1));
        at.resize(size_t(count));
        angle.resize(size_t(count));
        f.resize(size_t(count));
        falloff.resize(size_t(count));
        t.resize(size_t(count));
        for (const TFlowWave* w : near) {
            // The columns around the wave's span (px grows with the column).
            int32_t first = 0;
            int32_t end = count;
            if (w->firstX > px.front())
                first = std::clamp(int32_t(w->firstX - px.front()) - 1, 0, count);
            if (w->lastX < px.back())
                end = std::clamp(int32_t(w->lastX - px.front()) + 2, 0, count);
            int32_t n = 0;
            int32_t i = flow_lanes::WaveAnglesOfLine(LineOf(*w), px.data(), py, first, end,
                                                     {at.data(), angle.data(), f.data(), falloff.data()}, n);
            for (; i < end; ++i) {
                const float x = px[size_t(i)];
                if (x < w->firstX || x > w->lastX ||
                    !WaveAngle(*w, x, py, angle[size_t(n)], f[size_t(n)], falloff[size_t(n)]))
                    continue;
                at[size_t(n++)] = i;
            }
            narrowed_math::CosNarrowedMany(angle.data(), t.data(), n);
            for (int32_t k = 0; k < n; ++k) {
                const size_t i = size_t(at[size_t(k)]);
                AddWave(*w, t[size_t(k)], f[size_t(k)], falloff[size_t(k)], dx[i], dy[i], dyTint[i]);
            }
        }
    }

    // Whether the line's sample i lies at (x, y).
    bool Holds(size_t i, float x, float y) const
    {
        return i < px.size() && std::bit_cast<uint32_t>(y) == std::bit_cast<uint32_t>(py) &&
               std::bit_cast<uint32_t>(x) == std::bit_cast<uint32_t>(px[i]);
    }

    // Whether the n samples xs (on the line's row) are the line's samples from i on, all summed.
    bool HoldsSummed(size_t i, const float* xs, int32_t n) const
    {
        return n >= 0 && i + size_t(n) <= px.size() && std::memcmp(xs, px.data() + i, sizeof(float) * size_t(n)) == 0 &&
               std::memchr(summed.data() + i, 0, size_t(n)) == nullptr;
    }

    // The line's sample at (x, y), or -1: its column is the one whose offset position x is.
    int64_t Find(float x, float y) const
    {
        if (std::bit_cast<uint32_t>(y) != std::bit_cast<uint32_t>(py) || !(std::fabs(x) < 1.0e9f))
            return -1;
        const double column = double(x) - double(offX);  // rounded to the nearest column
        const int64_t i = int64_t(column + (column >= 0.0 ? 0.5 : -0.5)) - firstCol;
        return i >= 0 && Holds(size_t(i), x, y) ? i : -1;
    }

    // The sum of sample i, worked out now if the line has not summed it.
    void Ensure(size_t i, const std::vector<const TFlowWave*>& near)
    {
        if (summed[i])
            return;
        const TFlowSum sum = SumWaves(near.data(), near.size(), px[i], py);
        dx[i] = sum.dx;
        dy[i] = sum.dy;
        dyTint[i] = sum.dyTint;
        summed[i] = 1;
    }
};

// Where the samples of a frame lie: px in [minX, maxX] and py within [minOffY, maxOffY] of the
// row, all sub-sample offsets included.
struct TSampleBounds {
    double minX = 0.0;
    double maxX = 0.0;
    double minOffY = 0.0;
    double maxOffY = 0.0;
};

TSampleBounds SampleBounds(const TPixelBox& box, const TSubSamples& sub)
{
    double minOffX = 0.0, maxOffX = 0.0, minOffY = 0.0, maxOffY = 0.0;
    if (sub.offX && sub.offY) {
        minOffX = maxOffX = sub.offX[0];
        minOffY = maxOffY = sub.offY[0];
        for (int i = 1; i < displaced::kMaxSamples; ++i) {
            minOffX = std::min(minOffX, double(sub.offX[i]));
            maxOffX = std::max(maxOffX, double(sub.offX[i]));
            minOffY = std::min(minOffY, double(sub.offY[i]));
            maxOffY = std::max(maxOffY, double(sub.offY[i]));
        }
    }
    // A float sum x + offset may round by a fraction of a pixel's width; a whole one covers it.
    constexpr double kRoundingRoom = 1.0;
    return TSampleBounds{box.firstCol + minOffX - kRoundingRoom, box.lastCol + maxOffX + kRoundingRoom,
                         minOffY - kRoundingRoom, maxOffY + kRoundingRoom};
}

}  // namespace

// The band holds the samples whose float g has |g| < halfBand; g is four float operations from the
// exact (slope px + py + intercept) norm, each off by at most half a float step, so
// |g - exact| <= 5 x 2^-24 |norm| (|slope| |px| + |py| + |intercept|). Samples with |exact| beyond
// halfBand by more than that bound (taken at 1e-6, three times wider) can never pass, so leaving
// them out changes no sum. The span is widened by a whole pixel for the double divisions' rounding
// and another for its narrowing to float.
bool flow_band::ReachRow(const TFlowEvent& e, double minX, double maxX, double pyLo, double pyHi, float& firstX,
                         float& lastX)
{
    constexpr double kRelError = 1.0e-6;
    constexpr double kTinyError = 1.0e-30;  // g near the smallest floats
    constexpr double kDivisionRoom = 1.0;
    if (!(e.halfBand > 0.0f))
        return false;  // |g| < halfBand holds nowhere
    const double slope = e.slope;
    const double intercept = e.intercept;
    const double norm = std::fabs(double(e.norm));
    if (!std::isfinite(slope) || !std::isfinite(intercept) || !std::isfinite(norm) || norm == 0.0 ||
        !std::isfinite(double(e.halfBand))) {
        firstX = -std::numeric_limits<float>::infinity();
        lastX = std::numeric_limits<float>::infinity();
        return true;
    }
    const double m = std::fabs(slope) * std::max(std::fabs(minX), std::fabs(maxX)) +
                     std::max(std::fabs(pyLo), std::fabs(pyHi)) + std::fabs(intercept);
    const double reach = (double(e.halfBand) + kRelError * norm * m + kTinyError) / norm * (1.0 + 1.0e-12);
    // slope px must lie within (lo, hi) for some py of the row.
    const double lo = -reach - intercept - pyHi;
    const double hi = reach - intercept - pyLo;
    double xLo = minX;
    double xHi = maxX;
    if (slope == 0.0) {
        if (!(lo < 0.0 && 0.0 < hi))
            return false;
    } else {
        double a = lo / slope;
        double b = hi / slope;
        if (slope < 0.0)
            std::swap(a, b);
        xLo = std::max(xLo, a - kDivisionRoom);
        xHi = std::min(xHi, b + kDivisionRoom);
        if (!(xLo <= xHi))
            return false;
    }
    firstX = float(xLo) - kDivisionRoom;
    lastX = float(xHi) + kDivisionRoom;
    return true;
}

FlowEff::FlowEff(TQuoEngine* engine, TCanvas* canvas, TScriptPlayer* player, int32_t typeCode)
    : TQuoEff(engine, canvas, player, typeCode)
{
    CanRefine = true;
    PresetCount = kPresetCount;
    TakeQualityWords(offsetof(TFlowBlock, quality));

    if (TSeqLibRow* row = LibraryRow()) {
        std::array<uint8_t, 9> seed = kRowDefaults;
        seed[kRowColourByte] = Block().colourOn;
        SeedLibraryRow(*row, row->presetBytes[0] < kRowFirstMark || row->presetBytes[8] < kRowLastMark, seed);
    }
}

TFlowBlock FlowEff::Block() const
{
    return BlockAs<TFlowBlock>(class_block_defaults::kFlowPrms);
}

// ---- the run ----------------------------------------------------------------------------------

void FlowEff::BeginRun(bool fromOptions)
{
    if (fromOptions) {
        const TFlowBlock b = Block();
        TakeRunOptions(b.runSpeed, b.edgeOpt);
        Prms.ColourOn = b.colourOn;
        Prms.ColourMode = b.colourMode;
        SetRunColour(RandomColours, false, b.randomPreset);
    }
    BeginRunCommon();
    Toggle = 0;
    BurstDone = 0;
    Factor = 1.0f - float(Prms.Speed) / kSpeedDivisor;
    OpenRunRecord();
}

void FlowEff::SetParams(char kind, bool random)
{
    const TFlowBlock b = Block();
    TFlowEvent e = View();
    e.kind = kind;
    if (random) {
        e.speed = int16_t(Random(12) + 2);
        if (kind != 'd') {
            e.size = int16_t(Random(44) + 10);
            e.amplitude = int16_t(e.size * 8 + Random(333));
            if (Random(2) == 1)
                e.amplitude = int16_t(-e.amplitude);
            e.subKind = int16_t(Random(2));
            e.width = float(Random(40) + 40);
            e.bend = int16_t(Random(2));
        } else {
            e.subKind = int16_t(Random(2));
            const int base = e.subKind == 1 ? 20 : 10;
            e.size = int16_t(Random(77) + base);
            e.amplitude = int16_t(e.size * 10 + Random(181));
            if (Random(2) == 1)
                e.amplitude = int16_t(-e.amplitude);
            const TEffGeometry g = Geometry();
            const int32_t d = std::max(std::max(g.areaWidth, g.areaHeight) / kAreaFraction, 1);
            e.width = float(d + Random(d));
            e.bend = int16_t(Random(2));
        }
    } else {
        e.speed = b.eventSpeed;
        e.subKind = b.subKind;
        const bool drop = kind == 'd';
        e.size = drop ? b.dropWavelength : b.otherWavelength;
        e.amplitude = drop ? b.dropAmp : b.otherAmp;
        e.width = float(drop ? b.dropWidth : b.otherWidth);
        e.bend = drop ? b.dropBend : b.otherBend;
    }
    if (kind != 'd') {
        SavedSize = e.size;
        SavedAmp = e.amplitude;
        BurstSpeed = e.speed;
    }
    Store(e);
    RandomizeParams();
}

void FlowEff::RandomizeParams()
{
    if (PresetRun && RandomEvents)
        Event.classWord2 = int16_t(Random(2));
}

void FlowEff::ChoosePreset(int32_t preset, bool random, int32_t, int32_t, int32_t)
{
    const TFlowBlock b = Block();
    ChoosePresetNumber(preset, random, b.randomPrms != 0);
    RandomColours = b.randomColours ? RandomPrms : false;
    StartChosenPreset();
}

void FlowEff::PrepareSequonReplay()
{
    CompensateSizeScale();
}

void FlowEff::ScaleReplayedEvent()
{
    // The stored wavelength decides the scaled one; the amplitude follows the square of the scale.
    TFlowEvent e = View();
    e.width *= ScaleS;
    const float stored = e.invWavelength;
    const float length = stored != 0.0f ? 1.0f / stored : 1.0f;
    const float scaled = ScaleS * length;
    e.invWavelength = 1.0f / scaled;
    e.amplitude = int16_t(eff_motion::TruncGuarded(float(e.amplitude) * stored * scaled * ScaleS + 0.5f));
    e.size = int16_t(eff_motion::TruncGuarded(scaled + 0.5f));
    Store(e);
}

bool FlowEff::StepRun()
{
    if (ReplayReady())
        return StepSequonReplay(false);

    if (!Run) {
        if (PresetRun) {
            BeginRun(true);
            EndFrame = int16_t(Preset == 4 ? Random(22) + 44 : Random(33) + 55);
        } else {
            RandomColours = Block().randomColours != 0;
            BeginRun(true);
            EndFrame = int16_t(Random(55) + 44);
        }
        NextFrame = 0;
        Toggle = 0;
    }
    if (Prms.Frame >= NextFrame) {
        if (PresetRun)
            PlacePresetGroup();
        else
            PlaceRandomGroup();
    }
    // A run whose waves have all faded has nothing left to show.
    const bool idle = AnimateStep();
    return Prms.Frame >= EndFrame || idle;
}

void FlowEff::PlaceAt(int32_t x, int32_t y)
{
    Event.X = int16_t(x);
    Event.Y = int16_t(y);
    PlaceStep();
}

void FlowEff::PlacePresetGroup()
{
    if (Preset != 1 && Preset != 2 && Preset != 3) {
        PlaceRing();
        return;
    }
    const TEffGeometry g = Geometry();
    const int32_t left = g.areaLeft;
    const int32_t top = g.areaTop;
    const int32_t right = g.areaEndX;
    const int32_t bottom = g.areaEndY;
    const int32_t cx = left + g.areaWidth / 2;
    const int32_t cy = top + g.areaHeight / 2;
    const bool first = Toggle == 0;
    if (Preset == 3) {
        SetParams('p', RandomPrms);
        Event.Kind = 'd';
    } else {
        SetParams('d', RandomPrms);
        if (Preset == 2)
            Event.SetAt<int16_t>(offsetof(TFlowEvent, speed), 0);
    }
    if (Preset == 1) {
        if (first) {
            PlaceAt(left + 1, cy);
            PlaceAt(right - 1, cy);
        } else {
            PlaceAt(cx, top + 1);
            PlaceAt(cx, bottom - 1);
        }
    } else if (Preset == 2) {
        const int32_t row = first ? top + 1 : bottom - 1;
        PlaceAt(left + 1, row);
        PlaceAt(right - 1, row);
    } else if (first) {
        const int32_t q = g.areaHeight / 4;
        PlaceAt(left + 1, cy - q);
        PlaceAt(left + 1, cy + q);
        PlaceAt(right - 1, cy + q);
        PlaceAt(right - 1, cy - q);
    } else {
        const int32_t q = g.areaWidth / 4;
        PlaceAt(cx - q, top + 1);
        PlaceAt(cx + q, top + 1);
        PlaceAt(cx + q, bottom - 1);
        PlaceAt(cx - q, bottom - 1);
    }
    Toggle = int16_t(first ? 1 : 0);
    const bool chirped = View().subKind == 1;
    const int a = Preset == 3 ? 22 : 28;
    const int b = Preset == 3 ? 11 : 22;
    NextFrame = int16_t(NextFrame + (chirped ? a : b) + Random(11));
}

void FlowEff::PlaceRing()
{
    const TEffGeometry g = Geometry();
    SetParams('p', RandomPrms);
    const int32_t cx = g.areaLeft + g.areaWidth / 2;
    const int32_t cy = g.areaTop + g.areaHeight / 2;
    const float radius = float(std::min(g.areaWidth, g.areaHeight)) * (Toggle != 0 ? kInnerRing : kOuterRing);
    auto ringX = [&](float angle) { return cx + eff_motion::TruncGuarded(Cos(angle) * radius); };
    auto ringY = [&](float angle) { return cy - eff_motion::TruncGuarded(Sin(angle) * radius); };
    // The first point refers to the last, so that the eight channels close the ring.
    LastX = ringX(kRingClosingAngle);
    LastY = ringY(kRingClosingAngle);
    for (int i = 0; i < kRingPoints; ++i) {
        const float angle = float(double(i) * kPiD / 4.0);
        PlaceAt(ringX(angle), ringY(angle));
    }
    NextFrame = int16_t(Toggle != 0 ? EndFrame + 1 : EndFrame / 2);
    ++Toggle;
}

void FlowEff::PlaceRandomGroup()
{
    if (BurstDone < Toggle) {
        TFlowEvent e = View();
        e.kind = 'p';
        e.size = int16_t(Random(44) + 10);
        e.amplitude = int16_t(e.size * 8 + Random(333));
        if (Random(2) == 1)
            e.amplitude = int16_t(-e.amplitude);
        e.speed = BurstSpeed;
        e.subKind = int16_t(Random(2));
        Store(e);
        PickPosition(1, 1, true, false);
        ++BurstDone;
        NextFrame = int16_t(BurstDone < Toggle ? Prms.Frame + 1 : Prms.Frame + kBurstPause + Random(15));
        Event.SetAt<float>(offsetof(TFlowEvent, width), float(Random(40) + 40));
    } else {
        char kind = 'd';
        if (Random(5) != 0) {
            NextFrame = int16_t(Prms.Frame + kBurstPause + Random(15));
        } else {
            kind = 'p';
            NextFrame = int16_t(Prms.Frame + 1);
            BurstDone = 1;
            Toggle = int16_t(Random(4) + 3);
        }
        SetParams(kind, true);
        PickPosition(1, 1, true, false);
    }
    Event.SetAt<int16_t>(offsetof(TFlowEvent, bend), int16_t(Random(2)));
    PlaceStep();
}

void FlowEff::StartAt(int16_t x, int16_t y, char kind)
{
    const TFlowBlock b = Block();
    if (!Run) {
        RandomColours = b.randomPrms && b.randomColours;
        BeginRun(true);
    }
    if (!FrameSized())
        return;
    Event.X = x;
    Event.Y = y;
    Event.Kind = kind;
    SetParams(kind, b.randomPrms != 0);
    PlaceStep();
    AnimateStep();
}

// ---- placing and animating --------------------------------------------------------------------

void FlowEff::PlaceStep()
{
    if (!Run || !FrameSized())
        return;
    const TEffGeometry g = Geometry();
    TFlowEvent e = View();
    e.startFrame = Prms.Frame;
    const bool fromCentre = e.kind == 'd';
    const int32_t rx = fromCentre ? g.areaLeft + g.areaWidth / 2 : LastX;
    const int32_t ry = fromCentre ? g.areaTop + g.areaHeight / 2 : LastY;
    const int32_t x = e.x;
    const int32_t y = e.y;
    LastX = x;
    LastY = y;

    float angle = 0.0f;
    if (x == rx) {
        e.slope = y < ry ? -kSteepSlope : kSteepSlope;
        angle = y < ry ? 3.0f * kPi / 2.0f : kPi / 2.0f;
    } else {
        e.slope = float(y - ry) / float(rx - x);
        angle = float(std::atan(double(e.slope)));
        if (x > rx)
            angle += kPi;
        else if (ry > y)
            angle += 2.0f * kPi;
    }
    e.intercept = float(-ry) - float(rx) * e.slope;
    e.norm = 1.0f / float(std::sqrt(double(e.slope * e.slope + 1.0f)));
    if (e.intercept >= 0.0f)
        e.norm = -e.norm;

    e.sine = Sin(angle);
    e.cosine = Cos(angle);
    e.sign = int16_t((e.sine < 0.0f) == (e.cosine < 0.0f) ? 1 : -1);
    e.side = angle > kSideLow && angle < kSideHigh ? 1.0f : -1.0f;
    if (e.bend)
        e.side = -e.side;

    e.widthSq = e.width * e.width;
    e.strength = float(e.amplitude) * (Prms.ColourOn ? kColourStrength : kPlainStrength) * kStrengthScale;
    e.invWavelength = 1.0f / float(std::max(e.size, kMinWavelength));
    e.waveNumber = 2.0f * kPi * e.invWavelength;
    if (e.subKind)
        e.waveNumber *= kChirpScale;
    e.halfBand = float(std::sin(kPiD / 3.0)) * e.width;
    e.velocity = float(e.speed);
    e.curX = int16_t(x);
    e.curY = int16_t(y);
    e.posX = float(x);
    e.posY = float(y);
    Store(e);
    AddEvent(Run, Event);
}

bool FlowEff::AnimateStep()
{
    if (!HasImages() || !Run)
        return false;
    TakeFrameSize();
    const TEffGeometry g = Geometry();
    const eff_motion::TGlideBounds bounds{g.clipLeft, g.clipTop, g.clipEndX, g.clipEndY};
    bool live = false;
    for (int32_t i = 0; i < Run->count; ++i) {
        TFlowEvent e = EventAs<TFlowEvent>(Run->events[i]);
        if (!(std::fabs(e.strength) >= kStopStrength)) {
            e.strength = 0.0f;
        } else {
            live = true;
            if (e.startFrame < Prms.Frame) {
                e.strength *= Factor;
                // The channel stays where it was laid; only the wave's centre travels.
                eff_motion::GlideStep(e.posX, e.posY, e.curX, e.curY, e.velocity, e.cosine, e.sine, bounds);
            }
        }
        StoreEvent(Run->events[i], e);
    }
    if (live) {
        if (Prms.ColourMode == 1)
            AdvanceColour();
        RenderFrame();
        ++Prms.Frame;
    }
    CopyPrmsToRun();
    return !live;
}

void FlowEff::RenderFrame()
{
    if (!Run)
        return;
    std::vector<TFlowWave> waves;
    for (int32_t i = 0; i < Run->count; ++i) {
        const TFlowEvent e = EventAs<TFlowEvent>(Run->events[i]);
        if (e.strength != 0.0f)
            waves.push_back(MakeWave(e));
    }
    if (!RestoreFromSnapshot())
        return;
    const TSampleArea area = SampleArea();
    const TSubSamples sub = SubSamples();
    const bool quality = CurQuality != 0;
    const TPixelBox box{area.firstCol, area.lastCol, area.firstRow, area.lastRow};
    const TSampleBounds bounds = SampleBounds(box, sub);
    const bool colourOn = Prms.ColourOn != 0;
    const int16_t weights[3] = {Prms.Colour[0], Prms.Colour[1], Prms.Colour[2]};
    const float comp = SizeComp;
    const int32_t columns = box.lastCol - box.firstCol + 1;
    const TDib& source = *SnapPic();
    TDib& work = *WorkPic();
    if (box.lastRow >= box.firstRow && box.lastCol >= box.firstCol) {
        platform::ParallelRows(box.firstRow, box.lastRow + 1, [&](int32_t y0, int32_t y1) {
            std::vector<TFlowWave> rowWaves = waves;
            std::vector<const TFlowWave*> near;
            near.reserve(waves.size());
            std::array<TSampleLine, displaced::kMaxSamples> lines;
            int32_t extraSamples = 0;  // the row before's samples beyond the first five
            for (int32_t y = y0; y < y1; ++y) {
                // Each row sums only the waves that can reach it, in their order, so its sums
                // stay the same.
                near.clear();
                const double pyLo = double(y) + bounds.minOffY;
                const double pyHi = double(y) + bounds.maxOffY;
                for (TFlowWave& w : rowWaves)
                    if (flow_band::ReachRow(w.e, bounds.minX, bounds.maxX, pyLo, pyHi, w.firstX, w.lastX))
                        near.push_back(&w);
                // The first samples of every pixel (the only one, or the five every quality
                // pixel takes) are summed a line at a time; the other four of a quality pixel
                // too when most pixels of the row before took them, else one by one as they are
                // asked for. Either way a sample's sum is the same.
                int32_t lineCount = quality ? displaced::kAdaptiveSamples : 1;
                if (quality && 2 * (extraSamples / kExtraSamples) > columns)
                    lineCount = displaced::kMaxSamples;
                const int32_t placed = !sub.offX || !sub.offY ? 0 : quality ? displaced::kMaxSamples : 1;
                lineCount = std::min(lineCount, placed);
                extraSamples = 0;
                for (int32_t k = 0; k < placed; ++k) {
                    lines[size_t(k)].Place(sub.offX[k], float(y) + sub.offY[k], box.firstCol, columns);
                    if (k < lineCount)
                        lines[size_t(k)].Sum(near);
                }
                int32_t runStart = box.firstCol;
                // The line and column of the sample at (px, py); `column` is tried first.
                auto lineOf = [&](float px, float py, int64_t column, size_t& at) -> int32_t {
                    for (int32_t k = 0; k < placed; ++k) {
                        const TSampleLine& line = lines[size_t(k)];
                        int64_t i = column;
                        if (column < 0 || !line.Holds(size_t(column), px, py))
                            i = line.Find(px, py);
                        if (i >= 0) {
                            at = size_t(i);
                            return k;
                        }
                    }
                    return -1;
                };
                auto displaceRun = [&](const float* px, float py, int32_t n, float* dx, float* dy) {
                    // A run of neighbouring samples mostly lies on one line from the run's start.
                    const size_t start = size_t(runStart - box.firstCol);
                    int32_t runLine = -1;
                    for (int32_t k = 0; k < placed && runLine < 0; ++k)
                        if (lines[size_t(k)].Holds(start, px[0], py))
                            runLine = k;
                    if (runLine >= 0 && lines[size_t(runLine)].HoldsSummed(start, px, n)) {
                        // The whole run is the line's, every sum made: taken side by side.
                        const TSampleLine& line = lines[size_t(runLine)];
                        for (int32_t j = 0; j < n; ++j) {
                            dx[j] = 0.0f + line.dx[start + size_t(j)];
                            dy[j] = 0.0f + line.dy[start + size_t(j)];
                        }
                        extraSamples += runLine >= displaced::kAdaptiveSamples ? n : 0;
                        return;
                    }
                    for (int32_t j = 0; j < n; ++j) {
                        size_t at = start + size_t(j);
                        int32_t k = runLine;
                        if (k < 0 || !lines[size_t(k)].Holds(at, px[j], py))
                            k = lineOf(px[j], py, -1, at);
                        TFlowSum sum;
                        if (k >= 0) {
                            TSampleLine& line = lines[size_t(k)];
                            line.Ensure(at, near);
                            sum = TFlowSum{line.dx[at], line.dy[at], line.dyTint[at]};
                        } else {
                            sum = SumWaves(near.data(), near.size(), px[j], py);
                        }
                        extraSamples += k < 0 || k >= displaced::kAdaptiveSamples;
                        dx[j] = 0.0f + sum.dx;
                        dy[j] = 0.0f + sum.dy;
                    }
                };
                // The highlight reads the sign-weighted vertical part of the sum the sample was
                // moved by, kept in its line.
                auto tint = [&](float px, float py, float dx, float, TColour& colour) {
                    if (!colourOn)
                        return;
                    size_t at = 0;
                    const int32_t k = lineOf(px, py, -1, at);
                    float dyTint;
                    if (k >= 0) {
                        TSampleLine& line = lines[size_t(k)];
                        line.Ensure(at, near);
                        dyTint = line.dyTint[at];
                    } else {
                        dyTint = SumWaves(near.data(), near.size(), px, py).dyTint;
                    }
                    displaced::AddTint(colour, weights,
                                       displaced::TintTerm(kTintScale * comp * (dx - dyTint), kMaxTint));
                };
                uint8_t* out = work.Row(y);
                for (; runStart <= box.lastCol; runStart += displaced::kRunLength) {
                    const int32_t n = std::min(displaced::kRunLength, box.lastCol + 1 - runStart);
                    displaced::RenderRun(source, out, area, sub, quality, runStart, n, y, displaceRun, tint);
                }
            }
        });
    }
    FinishRender();
}

// ---- release, replay, quality -----------------------------------------------------------------

void FlowEff::ReleaseBuffers()
{
    ReleaseCommon();
}

void FlowEff::ReplayRecord(const TEffRunRec* record)
{
    RandomColours = false;
    ReplayRendering(record, [](const TEffEvent&) { return true; }, [this] { RenderFrame(); });
}

bool FlowEff::SetQuality(bool set, uint8_t value, int32_t mode)
{
    return SetQualityRendering(set, value, mode, [this] { RenderFrame(); });
}

// ---- script steps ------------------------------------------------------------------------------

void FlowEff::ScriptStep(int32_t code)
{
    PlayScriptCode(code);
}

void FlowEff::PrepareScriptRun()
{
    NeutralScriptColours(false);
    PresetRun = false;
    RandomColours = false;
}

void FlowEff::AfterScriptBegin()
{
    SizeComp = ScaleS > 0.0f ? 1.0f / ScaleS : 1.0f;
}

void FlowEff::ScaleScriptEvent()
{
    // The recorded wavelength decides the scaled one.
    ScaleEventFloat(offsetof(TFlowEvent, width), ScaleS);
    const float d = Event.At<float>(offsetof(TFlowEvent, invWavelength));
    const float l = d != 0.0f ? ScaleS / d : ScaleS;
    Event.SetAt<float>(offsetof(TFlowEvent, invWavelength), l != 0.0f ? 1.0f / l : 0.0f);
    Event.SetAt<int16_t>(offsetof(TFlowEvent, amplitude), int16_t(std::clamp(eff_motion::TruncGuarded(float(Event.At<int16_t>(offsetof(TFlowEvent, amplitude))) * d * l * ScaleS + 0.5f), -32768, 32767)));
    Event.Size = int16_t(std::clamp(eff_motion::TruncGuarded(l + 0.5f), -32768, 32767));
}
