/*
 * Places straight wave fronts, moves and fades them frame by frame, and redraws the picture
 * displaced by the sum of their pushes. SetParams and a position fill the pending Event; PlaceStep
 * then derives its line, direction and wave constants and adds it to Run, which must already be
 * open. AnimateStep ages the events in Run and calls RenderFrame, which gathers the fronts still
 * alive into a TRunDisplacement that the displaced renderer asks for the shifts of whole runs of
 * samples. StepRun drives automatic runs, placing a new group whenever Prms.Frame reaches
 * NextFrame, while StartAt places and shows a single event.
 */
#include "effects/wave_eff.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <vector>

#include "effects/eff_motion.h"
#include "engine/class_blocks.h"
#include "engine/dib.h"
#include "engine/random.h"
#include "engine/shared_ctx.h"
#include "platform/math_consts.h"
#include "platform/narrowed_math.h"

namespace {

constexpr float kSpeedDivisor = 100.0f;
constexpr float kColourStrength = 0.9f;
constexpr float kPlainStrength = 1.2f;
constexpr float kStrengthScale = 0.125f;
constexpr float kChirpScale = 0.25f;
constexpr float kTintScale = 4.0f;
constexpr int32_t kMaxTint = 1024;  // a term this strong saturates every channel
constexpr int16_t kMinWavelength = 2;

// The library row: older rows get these preset bytes.
constexpr uint8_t kRowFirstMark = 10;
constexpr uint8_t kRowLastMark = 20;
constexpr size_t kRowColourByte = 3;
constexpr std::array<uint8_t, 9> kRowDefaults{10, 10, 11, 0, 20, 20, 20, 20, 21};

// Preset patterns.
constexpr int kCornerChirpedStep = 33;
constexpr int kCornerPlainStep = 22;
constexpr int kRingStep = 22;
constexpr int kBurstPause = 12;

float Sin(float a) { return narrowed_math::SinNarrowed(a); }
float Cos(float a) { return narrowed_math::CosNarrowed(a); }

// The rectangle of sample positions a run of pixels reads, sub-sample offsets included.
struct TSampleSpan {
    double xLo = 0.0;
    double xHi = 0.0;
    double yLo = 0.0;
    double yHi = 0.0;
};

// True when no sample position of the span lies in the band |j| < wavelength of a plane front,
// so every sample would skip it. j is linear in the position, so its extremes lie at the span's
// corners; the margin is many times the rounding the float computation of j can add.
bool BandMissesSpan(const TWaveEvent& e, const TSampleSpan& span)
{
    // A drop's train has no band, so it can never be left out; this also lets callers pass an
    // unfilled span when every front is a drop.
    if (e.kind == 'd')
        return false;
    constexpr double kRelativeMargin = 1.0e-5;
    constexpr double kAbsoluteMargin = 1.0e-3;
    const double slope = e.slope;
    const double intercept = e.intercept;
    const double norm = e.norm;
    const double xs[2] = {span.xLo, span.xHi};
    const double ys[2] = {span.yLo, span.yHi};
    double lo = 0.0;
    double hi = 0.0;
    for (int corner = 0; corner < 4; ++corner) {
        // Bit 0 of corner picks the x end and bit 1 the y end, so the four passes cover every
        // corner.
        const double j = (slope * xs[corner & 1] + ys[corner >> 1] + intercept) * norm;
        lo = corner == 0 ? j : std::min(lo, j);
        hi = corner == 0 ? j : std::max(hi, j);
    }
    // Rounding grows with the terms of the sum, not with j itself: on a steep front the terms are
    // huge and cancel. With slope 1e8, a front at x = 500 and samples near it, reach is about
    // 1000, so a wavelength of 20 gives a bound of about 20.011.
    const double reach = (std::fabs(slope) * std::max(std::fabs(span.xLo), std::fabs(span.xHi)) +
                          std::max(std::fabs(span.yLo), std::fabs(span.yHi)) + std::fabs(intercept)) *
                         std::fabs(norm);
    const double wavelength = e.wavelength;
    const double bound = wavelength + (reach + wavelength) * kRelativeMargin + kAbsoluteMargin;
    if (!std::isfinite(lo) || !std::isfinite(hi) || !std::isfinite(bound))
        return false;  // such a front is tested sample by sample
    return lo > bound || hi < -bound;
}

// The displacement of a run of samples of one row: each front adds its terms to every sample of the
// run before the next front, so that the narrowed cosines and sines run many at a time, and each
// sample's sums take the fronts' terms in their order with the float operations one sample at a
// time would do. A packet whose band misses the run is left out; it would add nothing.
class TRunDisplacement {
public:
    // The fronts are kept by reference, so the vector must outlive this object and stay unchanged
    // while rows are rendered.
    TRunDisplacement(const std::vector<TWaveEvent>& fronts, bool colourOn)
        : fronts_(fronts),
          colourOn_(colourOn),
          packets_(std::any_of(fronts.begin(), fronts.end(), [](const TWaveEvent& e) { return e.kind != 'd'; }))
    {
    }

    // Whether every sample in [xLo, xHi] x [yLo, yHi] stays: no train runs and every packet's
    // band misses the rectangle.
    bool MovesNoneWithin(double xLo, double xHi, double yLo, double yHi) const
    {
        const TSampleSpan span{xLo, xHi, yLo, yHi};
        return std::all_of(fronts_.begin(), fronts_.end(), [&](const TWaveEvent& e) { return BandMissesSpan(e, span); });
    }

    // Only reads shared state: rows of the render call it at the same time.
    void operator()(const float* px, float py, int32_t n, float* dx, float* dy) const
    {
        // Cutting the run into pieces of at most kPiece samples lets the scratch arrays have a
        // fixed size whatever n is.
        for (int32_t start = 0; start < n; start += kPiece)
            AddPiece(px + start, py, std::min(kPiece, n - start), dx + start, dy + start);
    }

private:
    static constexpr int32_t kPiece = displaced::kRunLength;

    // Lives on the stack of each AddPiece call, so rows rendered at the same time share none of
    // it. For packets, angle is packed: entry k belongs to sample inBand[k], not to sample k.
    struct TScratch {
        float j[kPiece];
        float angle[kPiece];
        float strength[kPiece];
        int32_t inBand[kPiece];
    };

    void AddPiece(const float* px, float py, int32_t count, float* dx, float* dy) const
    {
        std::fill(dx, dx + count, 0.0f);  // the sums start from +0, as a lone sample's do
        std::fill(dy, dy + count, 0.0f);
        // Only packets ask for the span: a drop's train reaches every sample.
        TSampleSpan span;
        if (packets_) {
            span.xLo = span.xHi = count > 0 ? double(px[0]) : 0.0;
            // The extremes are searched for because sub-sample offsets need not leave px in
            // ascending order.
            for (int32_t c = 0; c < count; ++c) {
                span.xLo = std::min(span.xLo, double(px[c]));
                span.xHi = std::max(span.xHi, double(px[c]));
            }
            span.yLo = span.yHi = double(py);
        }
        TScratch s;
        for (const TWaveEvent& e : fronts_) {
            if (BandMissesSpan(e, span))
                continue;
            // j is the signed distance in pixels from the sample to the front. For a front through
            // (100, 50) with slope 1, intercept is -150 and norm 0.707, so the sample (110, 50)
            // gets j = 10 * 0.707 = 7.07.
            for (int32_t c = 0; c < count; ++c)
                s.j[c] = (e.slope * px[c] + py + e.intercept) * e.norm;
            if (e.kind == 'd')
                AddTrain(e, count, s, dx, dy);
            else
                AddPacket(e, count, s, dx, dy);
        }
    }

    // The front's direction is copied into locals: the sums it writes could otherwise be the
    // front's own fields for all the compiler knows, and every sample would reload them.
    struct TDirection {
        float cosine;
        float sine;
        float sign;
        bool colourOn;

        void Add(float t, float strength, float& dx, float& dy) const
        {
            dx += cosine * t * strength;
            const float down = sine * t * strength;
            // With colour on, sign makes a front's two parts add up in dx - dy, from which the
            // tint is taken. For cosine 0.6 and sine -0.8 the sign is -1 and dx - dy is 1.4 times
            // the push; without it the parts would nearly cancel to -0.2.
            dy -= colourOn ? down * sign : down;
        }
    };

    TDirection Direction(const TWaveEvent& e) const { return TDirection{e.cosine, e.sine, e.sign, colourOn_}; }

    // A drop's train reaches every sample.
    void AddTrain(const TWaveEvent& e, int32_t count, TScratch& s, float* dx, float* dy) const
    {
        const TDirection direction = Direction(e);
        if (e.subKind) {
            for (int32_t c = 0; c < count; ++c) {
                // The chirp makes both push and phase grow with distance: the angle comes to pi/2
                // * (j / wavelength)^2 in size. For wavelength 20, j = 20 gives f = 0.0785 and an
                // angle of 1.57, while j = 40 gives 0.157 and 6.28. On the line itself f is 0, so
                // nothing moves there.
                const float f = e.waveNumber * std::fabs(s.j[c]) * e.chirp;
                s.strength[c] = e.strength * f;
                s.angle[c] = f * s.j[c];
            }
            narrowed_math::CosNarrowedMany(s.angle, s.angle, count);
            for (int32_t c = 0; c < count; ++c)
                direction.Add(s.angle[c], s.strength[c], dx[c], dy[c]);
            return;
        }
        // A plain train's strength is the same for every sample.
        const float waveNumber = e.waveNumber;
        // Multiplying by the wave number makes long waves push less for the same amplitude. An
        // amplitude of 100 without colour gives strength 15, and at wavelength 20 a peak push of
        // 15 * 0.314 = 4.7 pixels.
        const float strength = e.strength * waveNumber;
        for (int32_t c = 0; c < count; ++c)
            s.angle[c] = waveNumber * s.j[c];
        narrowed_math::CosNarrowedMany(s.angle, s.angle, count);
        for (int32_t c = 0; c < count; ++c)
            direction.Add(s.angle[c], strength, dx[c], dy[c]);
    }

    // A packet reaches only the samples within its band.
    void AddPacket(const TWaveEvent& e, int32_t count, TScratch& s, float* dx, float* dy) const
    {
        int32_t inBand = 0;
        // Samples in the band are packed to the front of the arrays so that sines are computed for
        // them alone. At the band's edge the angle is a full turn and the sine zero, so the packet
        // ends without a jump in the picture.
        for (int32_t c = 0; c < count; ++c)
            if (std::fabs(s.j[c]) < e.wavelength) {
                s.angle[inBand] = e.waveNumber * s.j[c];
                s.inBand[inBand++] = c;
            }
        narrowed_math::SinNarrowedMany(s.angle, s.angle, inBand);
        const float strength = e.waveNumber * e.strength;
        const TDirection direction = Direction(e);
        for (int32_t k = 0; k < inBand; ++k) {
            const int32_t c = s.inBand[k];
            direction.Add(s.angle[k], strength, dx[c], dy[c]);
        }
    }

    const std::vector<TWaveEvent>& fronts_;
    bool colourOn_;
    bool packets_;  // some front is a packet
};

}  // namespace

WaveEff::WaveEff(TQuoEngine* engine, TCanvas* canvas, TScriptPlayer* player, int32_t typeCode)
    : TQuoEff(engine, canvas, player, typeCode)
{
    CanRefine = true;
    PresetCount = kPresetCount;
    TakeQualityWords(offsetof(TWaveBlock, quality));

    if (TSeqLibRow* row = LibraryRow()) {
        std::array<uint8_t, 9> seed = kRowDefaults;
        // The colour byte follows the engine's block instead of the table's 0.
        seed[kRowColourByte] = Block().colourOn;
        // A row counts as older when its first byte is below 10 or its ninth is below 20.
        SeedLibraryRow(*row, row->presetBytes[0] < kRowFirstMark || row->presetBytes[8] < kRowLastMark, seed);
    }
}

TWaveBlock WaveEff::Block() const
{
    return BlockAs<TWaveBlock>(class_block_defaults::kWavePrms);
}

// ---- the run ----------------------------------------------------------------------------------

void WaveEff::BeginRun(bool fromOptions)
{
    // When fromOptions is false, the speed, edge and colour options are not read from the block
    // here.
    if (fromOptions) {
        const TWaveBlock b = Block();
        TakeRunOptions(int16_t(b.runSpeed), b.edgeOpt);
        Prms.ColourOn = b.colourOn;
        Prms.ColourMode = b.colourMode;
        SetRunColour(RandomColours, false, b.randomPreset);
    }
    BeginRunCommon();
    BurstLen = 0;
    BurstDone = 0;
    // The share of strength a front keeps per frame. Speed 5 gives 0.95, so a front of strength 15
    // falls under kStopStrength after 80 frames; speed 0 gives 1 and the fronts never fade.
    Factor = 1.0f - float(Prms.Speed) / kSpeedDivisor;
    OpenRunRecord();
}

// Works on a copy of Event and writes it back, so a position already set there survives. The
// parameters come either from random draws or from the block, but the sign of the speed is drawn
// in both cases.
void WaveEff::SetParams(char kind, bool random)
{
    const TWaveBlock b = Block();
    TWaveEvent e = View();
    e.kind = kind;
    int16_t speed = 0;
    if (random) {
        speed = int16_t(Random(12) + 2);
        if (Random(2) == 1)
            speed = int16_t(-speed);
        if (kind == 'd') {
            e.subKind = int16_t(Random(2));
            const int base = e.subKind == 1 ? 20 : 10;
            e.size = int16_t(Random(88) + base);
            // The amplitude is drawn in proportion to the size because the push divides by the
            // wavelength again: ten times the size gives a plain train about 9.4 pixels of push
            // without colour, whatever its size.
            e.amplitude = int16_t(e.size * 10 + Random(181));
        } else {
            e.subKind = 0;
            e.size = int16_t(Random(44) + 10);
            e.amplitude = int16_t(e.size * 8 + Random(333));
        }
        if (Random(2) == 1)
            e.amplitude = int16_t(-e.amplitude);
    } else {
        speed = int16_t(b.eventSpeed);
        if (Random(2) == 1)
            speed = int16_t(-speed);
        if (kind == 'd') {
            e.subKind = b.dropSubKind;
            e.size = int16_t(b.dropSize);
            e.amplitude = int16_t(b.dropAmp);
        } else {
            e.subKind = 0;
            e.size = int16_t(b.otherSize);
            e.amplitude = int16_t(b.otherAmp);
        }
    }
    e.speed = speed;
    // Kept with its sign so that the later packets of a burst travel at the same speed as the
    // first.
    if (kind != 'd')
        BurstSpeed = speed;
    Store(e);
    // Has to follow Store, which writes the whole view back and would undo the word drawn here.
    RandomizeParams();
}

void WaveEff::RandomizeParams()
{
    if (PresetRun && RandomEvents)
        Event.classWord2 = int16_t(Random(2));
}

void WaveEff::ChoosePreset(int32_t preset, bool random, int32_t, int32_t, int32_t)
{
    const TWaveBlock b = Block();
    ChoosePresetNumber(preset, random, b.randomPrms != 0);
    // Random colours need both the block's flag and a preset run with random parameters.
    RandomColours = b.randomColours ? RandomPrms : false;
    StartChosenPreset();
}

void WaveEff::PrepareSequonReplay()
{
    CompensateSizeScale();
}

bool WaveEff::StepRun()
{
    if (ReplayReady())
        return StepSequonReplay(false);

    if (!Run) {
        // Settled before BeginRun, which passes RandomColours to SetRunColour. A preset run keeps
        // the choice ChoosePreset made.
        if (!PresetRun)
            RandomColours = Block().randomColours != 0;
        BeginRun(true);
        EndFrame = int16_t(PresetRun ? Random(33) + 55 : Random(55) + 55);
        // With NextFrame at 0 the first group is placed in this same step.
        NextFrame = 0;
    }
    if (Prms.Frame < 1 || Prms.Frame >= NextFrame) {
        if (PresetRun)
            PlacePresetGroup();
        else
            PlaceRandomGroup();
    }
    // A run whose fronts have all faded has nothing left to show.
    const bool idle = AnimateStep();
    return Prms.Frame >= EndFrame || idle;
}

void WaveEff::PlaceAt(int32_t x, int32_t y)
{
    Event.X = int16_t(x);
    Event.Y = int16_t(y);
    PlaceStep();
}

// The speed stays in Event afterwards, so a later PlaceAt without a speed would reuse it.
void WaveEff::PlaceAt(int32_t x, int32_t y, int16_t speed)
{
    Event.SetAt<int16_t>(offsetof(TWaveEvent, speed), speed);
    PlaceAt(x, y);
}

// Preset 1 sends trains from the four corners, preset 2 places two trains without speed, and any
// other number places eight packets around the centre. Each group takes its parameters from one
// SetParams call, so its members match in size and amplitude.
void WaveEff::PlacePresetGroup()
{
    const TEffGeometry g = Geometry();
    if (Preset == 1) {
        SetParams('d', RandomPrms);
        PlaceAt(g.areaLeft, g.areaTop);
        PlaceAt(g.areaEndX, g.areaEndY);
        PlaceAt(g.areaLeft, g.areaEndY);
        PlaceAt(g.areaEndX, g.areaTop);
        const int step = View().subKind == 1 ? kCornerChirpedStep : kCornerPlainStep;
        // Counted from the previous NextFrame rather than from the current frame, so the groups
        // keep their rhythm. From 22, a plain train and a draw of 5 give 22 + 22 + 5 = 49.
        NextFrame = int16_t(NextFrame + step + Random(11));
        return;
    }
    if (Preset == 2) {
        SetParams('d', RandomPrms);
        // Overrides the speed SetParams has just chosen, so these fronts get zero velocity and
        // fade where they were placed.
        Event.SetAt<int16_t>(offsetof(TWaveEvent, speed), 0);
        for (int i = 0; i < 2; ++i) {
            PickPosition(1, 1, true, false);
            PlaceStep();
        }
        const bool chirped = View().subKind == 1;
        NextFrame = int16_t(NextFrame + (chirped ? Random(11) + 28 : Random(4) + 22));
        return;
    }
    SetParams('p', RandomPrms);
    // Clears the word that RandomizeParams may have drawn inside SetParams.
    Event.classWord2 = 0;
    // Read before the first PlaceAt, since each of those calls overwrites the speed in Event.
    const int16_t v = View().speed;
    const int16_t back = int16_t(-v);
    const int32_t cx = g.areaLeft + g.areaWidth / 2;
    const int32_t cy = g.areaTop + g.areaHeight / 2;
    // In an area of 640 by 480, d is 120, so the packets lie on a square of side 240 about the
    // centre, at its corners and the middles of its sides.
    const int32_t d = std::min(g.areaWidth, g.areaHeight) / 4;
    PlaceAt(cx, cy - d, back);
    PlaceAt(cx, cy + d, v);
    PlaceAt(cx - d, cy + d, back);
    PlaceAt(cx + d, cy + d, back);
    PlaceAt(cx + d, cy, back);
    PlaceAt(cx - d, cy, back);
    PlaceAt(cx - d, cy - d, v);
    PlaceAt(cx + d, cy - d, v);
    NextFrame = int16_t(NextFrame + kRingStep);
}

void WaveEff::PlaceRandomGroup()
{
    // Continues a burst begun by an earlier call. SetParams is not used, as it would draw a new
    // speed; size and amplitude are new for each packet while the speed stays BurstSpeed.
    if (BurstDone < BurstLen) {
        TWaveEvent e = View();
        e.kind = 'p';
        e.size = int16_t(Random(44) + 10);
        e.amplitude = int16_t(e.size * 8 + Random(333));
        if (Random(2) == 1)
            e.amplitude = int16_t(-e.amplitude);
        e.speed = BurstSpeed;
        Store(e);
        // Picked after Store, which would otherwise put the old position back.
        PickPosition(1, 1, true, false);
        ++BurstDone;
        // Packets of a burst follow one frame apart; after the last one comes a pause of
        // kBurstPause frames plus a draw.
        NextFrame = int16_t(BurstDone < BurstLen ? Prms.Frame + 1 : Prms.Frame + kBurstPause + Random(15));
        PlaceStep();
        return;
    }
    char kind = 'd';
    if (Random(4) != 0) {
        NextFrame = int16_t(Prms.Frame + kBurstPause + Random(15));
    } else {
        kind = 'p';
        NextFrame = int16_t(Prms.Frame + 1);
        // The packet placed below is the first of the burst, so one is already counted.
        BurstDone = 1;
        BurstLen = int16_t(Random(4) + 3);
    }
    SetParams(kind, true);
    PickPosition(1, 1, true, false);
    PlaceStep();
}

void WaveEff::StartAt(int16_t x, int16_t y, char kind)
{
    const TWaveBlock b = Block();
    if (!Run) {
        // Has to be decided before BeginRun, which uses it to set the run's colour.
        RandomColours = b.randomPrms && b.randomColours;
        BeginRun(true);
    }
    Event.X = x;
    Event.Y = y;
    Event.Kind = kind;
    SetParams(kind, b.randomPrms != 0);
    PlaceStep();
    // Draws the new event at once. It has started on the current frame, so it appears where it was
    // placed, at full strength, while older events move on.
    AnimateStep();
}

// ---- placing and animating --------------------------------------------------------------------

void WaveEff::PlaceStep()
{
    if (!Run || !FrameSized())
        return;
    const TEffGeometry g = Geometry();
    TWaveEvent e = View();
    e.startFrame = Prms.Frame;
    const int32_t cx = g.areaLeft + g.areaWidth / 2;
    const int32_t cy = g.areaTop + g.areaHeight / 2;
    const int32_t x = e.x;
    const int32_t y = e.y;
    LastX = x;
    LastY = y;

    float q = 0.0f;
    // Straight above or below the centre the quotient would divide by zero, so a very steep slope
    // stands in for it. An event exactly on the centre is treated as lying above it.
    if (x == cx) {
        e.angle = y > cy ? 3.0f * kPi / 2.0f : kPi / 2.0f;
        q = y > cy ? -kSteepSlope : kSteepSlope;
    } else {
        // Rows count downward, so cy - y makes the angle grow upward. The arctangent covers only
        // the right half; the left half needs half a turn more, and the lower right a full turn to
        // stay at or above zero.
        q = float(cy - y) / float(x - cx);
        e.angle = float(std::atan(double(q)));
        if (x < cx)
            e.angle += kPi;
        else if (y > cy)
            e.angle += 2.0f * kPi;
    }
    // The front passes through the event, as it does once it moves.
    e.slope = q == 0.0f ? (x > cx ? kSteepSlope : -kSteepSlope) : -1.0f / q;
    e.intercept = float(-y) - e.slope * float(x);
    e.sine = Sin(e.angle);
    e.cosine = Cos(e.angle);
    // Below the centre the direction is reversed while the angle is kept. An event down and to the
    // left has an angle of 5pi/4, but its sine and cosine become +0.707, so a positive speed
    // carries it up and to the right.
    if (y > cy) {
        e.sine = -e.sine;
        e.cosine = -e.cosine;
    }
    e.sign = (e.sine < 0.0f) == (e.cosine < 0.0f) ? 1.0f : -1.0f;

    e.strength = float(e.amplitude) * (Prms.ColourOn ? kColourStrength : kPlainStrength) * kStrengthScale;
    // The lower limit also keeps a size of zero or less from reaching the divisions below.
    e.wavelength = float(std::max(e.size, kMinWavelength));
    e.waveNumber = 2.0f * kPi / e.wavelength;
    e.chirp = kChirpScale / e.wavelength;
    e.zero52 = 0.0f;
    // Scales the line equation so that j comes out as a distance in pixels.
    e.norm = 1.0f / float(std::sqrt(double(e.slope * e.slope + 1.0f)));
    e.velocity = float(e.speed);
    e.curX = int16_t(x);
    e.curY = int16_t(y);
    e.posX = float(x);
    e.posY = float(y);
    Store(e);
    // AddEvent is handed Event, so the derived values have to be stored there first.
    AddEvent(Run, Event);
}

// Returns true when no front is left alive, but false when there are no images or no run. Only a
// step with a live front draws and advances Prms.Frame.
bool WaveEff::AnimateStep()
{
    if (!HasImages() || !Run)
        return false;
    TakeFrameSize();
    const TEffGeometry g = Geometry();
    const eff_motion::TGlideBounds bounds{g.clipLeft, g.clipTop, g.clipLastX, g.clipLastY};
    bool live = false;
    for (int32_t i = 0; i < Run->count; ++i) {
        TWaveEvent e = EventAs<TWaveEvent>(Run->events[i]);
        // Written as a negation so that a strength that is not a number also ends the front. A
        // faded event stays in Run with strength exactly 0, the value RenderFrame skips.
        if (!(std::fabs(e.strength) >= kStopStrength)) {
            e.strength = 0.0f;
        } else {
            live = true;
            // An event neither fades nor moves on the frame it was placed, so its first picture
            // shows it as placed.
            if (e.startFrame < Prms.Frame) {
                // The result may drop below kStopStrength and is still drawn once: 0.26 at factor
                // 0.95 becomes 0.247, is rendered now and is zeroed on the next step.
                e.strength *= Factor;
                eff_motion::GlideStep(e.posX, e.posY, e.curX, e.curY, e.velocity, e.cosine, e.sine, bounds);
                // The front moves with the event.
                e.intercept = -e.posY - e.posX * e.slope;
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

void WaveEff::RenderFrame()
{
    if (!Run)
        return;
    std::vector<TWaveEvent> fronts;
    for (int32_t i = 0; i < Run->count; ++i) {
        const TWaveEvent e = EventAs<TWaveEvent>(Run->events[i]);
        if (e.strength != 0.0f)
            fronts.push_back(e);
    }
    // The render redraws every pixel of the clip rectangle from the snapshot, so only what lies
    // around it is restored first.
    const TSampleArea area = SampleArea();
    const TPixelBox box{area.firstCol, area.lastCol, area.firstRow, area.lastRow};
    // The box holds its last column and row, while these calls take the end one past them: a last
    // column of 639 is passed as 640.
    if (!RestoreFromSnapshotAround(box.firstCol, box.lastCol + 1, box.firstRow, box.lastRow + 1))
        return;
    TrackDrawnBoxes();
    NoteDrawnBox(box.firstCol, box.lastCol + 1, box.firstRow, box.lastRow + 1);
    const bool colourOn = Prms.ColourOn != 0;
    const bool quality = CurQuality != 0;
    const TSubSamples sub = SubSamples();
    // Refers to fronts, which therefore must not change until the render below is done.
    const TRunDisplacement displaceRun(fronts, colourOn);
    if (!colourOn) {
        RenderDisplacedBoxRunsRestoring(*SnapPic(), *WorkPic(), area, sub, quality, box, displaceRun);
    } else {
        const int16_t weights[3] = {Prms.Colour[0], Prms.Colour[1], Prms.Colour[2]};
        const float comp = SizeComp;
        RenderDisplacedBoxRunsRestoring(*SnapPic(), *WorkPic(), area, sub, quality, box, displaceRun,
                               [&](float, float, float dx, float dy, TColour& colour) {
                                   // The tint follows the displacement: dx - dy of 10 with a
                                   // SizeComp of 1 gives a term of 40, which is then applied
                                   // through the three colour weights.
                                   displaced::AddTint(colour, weights,
                                                      displaced::TintTerm(kTintScale * comp * (dx - dy), kMaxTint));
                               });
    }
    FinishRender();
}

// ---- release, replay, quality -----------------------------------------------------------------

void WaveEff::ReleaseBuffers()
{
    ReleaseCommon();
}

void WaveEff::ReplayRecord(const TEffRunRec* record)
{
    RandomColours = false;
    // The predicate accepts every recorded event, and RenderFrame does the drawing.
    ReplayRendering(record, [](const TEffEvent&) { return true; }, [this] { RenderFrame(); });
}

bool WaveEff::SetQuality(bool set, uint8_t value, int32_t mode)
{
    return SetQualityRendering(set, value, mode, [this] { RenderFrame(); });
}

// ---- script steps ------------------------------------------------------------------------------

void WaveEff::ScriptStep(int32_t code)
{
    PlayScriptCode(code);
}

void WaveEff::PrepareScriptRun()
{
    NeutralScriptColours(false);
    // With PresetRun off, RandomizeParams draws nothing, so a script's events keep the word they
    // were given.
    PresetRun = false;
    RandomColours = false;
}

void WaveEff::AfterScriptBegin()
{
    // The inverse of the script's scale weakens the tint as the scale grows: a scale of 2 gives
    // 0.5. A scale of zero or less falls back to 1 instead of being divided by.
    SizeComp = ScaleS > 0.0f ? 1.0f / ScaleS : 1.0f;
}
