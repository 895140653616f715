/*
 * Animates swirls that twist discs of the picture around drifting centres. StepRun either replays
 * a record or, once Prms.Frame reaches NextFrame, places a swirl: SetParams fills Event, a
 * position is chosen, and PlaceStep derives the moving state and appends Event to Run. AnimateStep
 * then fades, turns and moves the swirls in Run and has them drawn in turn. Samples are displaced
 * either singly by SwirlSource or in lanes by TSwirlRun, and the two must keep the same float
 * operations in the same order to give the same bits.
 */
#include "effects/vortex_eff.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "effects/eff_motion.h"
#include "effects/eff_presets.h"
#include "effects/swirl_lanes.h"
#include "engine/class_blocks.h"
#include "engine/dib.h"
#include "engine/dib_sampler.h"
#include "engine/random.h"
#include "engine/shared_ctx.h"
#include "platform/float_atan.h"
#include "platform/math_consts.h"
#include "platform/narrowed_math.h"

namespace {

constexpr float kFullTurn = 2.0f * kPi;
constexpr double kRadiansPerDegree = kPiD / 180.0;
constexpr float kSpeedDivisor = 1200.0f;
// PlaceStep raises smaller sizes to this, which keeps the radius that the swirl divides by above
// zero.
constexpr int16_t kMinRadius = 2;

// Preset patterns.
constexpr int kSideFraction = 6;
// The fixed part of the wait in frames after a single drop or a finished burst; a random part is
// added to it.
constexpr int kBurstPause = 22;


swirl_lanes::TSwirl SwirlOf(const TVortexEvent& e) { return {float(e.curX), e.radius, e.strength}; }

// With radius 100 and strength 5, a sample 25 from the centre has m = 0.75 and 4.75 folds; the
// whole count 4 is even, so rho is 75. At distance 50 the count is 3.5, and the odd 3 mirrors rho
// to 100 - 50 = 50. Towards the rim the count nears 1 and rho nears the radius, so the disc joins
// the still picture without a step.
bool SwirlRadius(const TVortexEvent& e, float k, float l, float& m, float& rho)
{
    return swirl_lanes::SwirlRadius(SwirlOf(e), k, l, m, rho);
}

// The polar angle of (k, l) from the arc tangent of l / k (unused on the vertical).
float SwirlAngle(float k, float l, float atanOfRatio)
{
    // No ratio exists on the vertical, so the sign of l alone picks straight up or straight down.
    if (k == 0.0f)
        return l >= 0.0f ? kPi / 2.0f : 3.0f * kPi / 2.0f;
    // The arc tangent covers just the right half plane. For (-1, 1) it gives -45 degrees, and the
    // half turn makes that 135.
    if (k < 0.0f)
        return atanOfRatio + kPi;
    // Brings the lower right quadrant to a positive angle: (1, -1) gives 315 degrees instead of
    // -45.
    if (l < 0.0f)
        return atanOfRatio + kFullTurn;
    return atanOfRatio;
}

// Where the swirl of event e takes the sample at (px, py) from; false when the sample lies on
// the centre or outside the disc and is not moved.
bool SwirlSource(const TVortexEvent& e, float px, float py, float& sx, float& sy)
{
    const float cx = float(e.curX);
    const float cy = float(e.curY);
    const float k = px - cx;
    const float l = cy - py;  // measured upward
    float m, rho;
    // m and rho are unset until this succeeds, so nothing below may run for a sample that stays
    // put.
    if (!SwirlRadius(e, k, l, m, rho))
        return false;
    // The zero stands in for l / k where k is 0; SwirlAngle ignores it there.
    const float theta = SwirlAngle(k, l, k == 0.0f ? 0.0f : narrowed_math::AtanNarrowed(l / k));
    // The turn fades with m: a twist of 90 degrees turns a sample halfway to the rim by 45, and
    // one near the rim hardly at all.
    const float turned = theta + m * e.twist;
    sx = cx + narrowed_math::CosNarrowed(turned) * rho;
    // Subtracted because l is measured upward while rows count downward.
    sy = cy - narrowed_math::SinNarrowed(turned) * rho;
    return true;
}

// SwirlSource's displacements (px - sx, py - sy; 0 for a sample it does not move) of a run of
// samples of row py. The samples are taken in groups of four neighbours, and every group with a
// moved sample keeps all four lanes, so that the arc tangents, sines and cosines of a row are taken
// together and every step around them runs in four lanes, with the bits of the one-at-a-time
// functions. A lane that does not move carries harmless values and writes 0.
class TSwirlRun {
public:
    // Keeps a reference, so the event must outlive this object.
    explicit TSwirlRun(const TVortexEvent& e) : e_(e) {}

    void operator()(const float* px, float py, int32_t n, float* dx, float* dy)
    {
        // Chunks bound the work to the fixed member arrays: 300 samples go as 128, 128 and 44.
        // Each chunk refills what it reads, so nothing carries over from one to the next.
        for (int32_t first = 0; first < n; first += kChunk) {
            const int32_t count = std::min(kChunk, n - first);
            SwirlChunk(px + first, py, count, dx + first, dy + first);
        }
    }

private:
    using TFloat4 = dib_sampler::TFloat4;
    using TInt4 = dib_sampler::TInt4;
    // Must stay a multiple of four, because kGroups and the lane arrays assume whole groups.
    static constexpr int32_t kChunk = 128;
    static constexpr int32_t kGroups = kChunk / 4;

    void SwirlChunk(const float* px, float py, int32_t n, float* dx, float* dy)
    {
        const float l = cy() - py;
        swirl_lanes::SwirlRadii(SwirlOf(e_), px, l, n, {runK_, runM_, runRho_, runRatio_, runMoved_});
        int32_t groups = 0;
        // TakeGroup writes into slot `groups`, which advances just when the group is kept, so a
        // group without movement is overwritten by the next one. The kept groups end up packed,
        // and at_ remembers where each came from.
        for (int32_t j = 0; j < n; j += 4)
            if (TakeGroup(j, n, groups))
                at_[groups++] = j;
        // Must come before the early return: dropped groups are not visited by WriteGroups and get
        // their zeros here.
        std::fill(dx, dx + n, 0.0f);
        std::fill(dy, dy + n, 0.0f);
        if (groups == 0)
            return;
        const int32_t lanes = 4 * groups;
        // The order is a chain: ratio_ gives theta_, TurnGroups makes turned_ from it, and the
        // sines and cosines are taken of turned_.
        platform::AtanToFloatMany(ratio_, theta_, lanes);
        TurnGroups(l, groups);
        narrowed_math::SinAndCosNarrowedMany(turned_, sin_, cos_, lanes);
        WriteGroups(px, py, n, groups, dx, dy);
    }

    float cx() const { return float(e_.curX); }
    float cy() const { return float(e_.curY); }

    // The four samples from j (the ones from n on do not move) into group g's lanes; false,
    // keeping nothing, where none of them moves.
    bool TakeGroup(int32_t j, int32_t n, int32_t g)
    {
        const int32_t count = std::min(4, n - j);
        bool any = false;
        TInt4 moved = {};
        for (int lane = 0; lane < 4; ++lane) {
            // The lane test comes first, so entries from n on, which this chunk has not filled,
            // are not read. With n = 10 the group at 8 has two real lanes.
            const bool in = lane < count && runMoved_[j + lane] != 0;
            moved[lane] = in ? -1 : 0;
            k_[4 * g + lane] = in ? runK_[j + lane] : 1.0f;
            m_[4 * g + lane] = in ? runM_[j + lane] : 0.0f;
            rho_[4 * g + lane] = in ? runRho_[j + lane] : 0.0f;
            ratio_[4 * g + lane] = in ? runRatio_[j + lane] : 0.0f;
            any = any || in;
        }
        // Stored even if nothing moves, which is harmless as the slot is then reused.
        std::memcpy(&moved_[g], &moved, sizeof(moved));
        return any;
    }

    // SwirlAngle of group g's lanes from their arc tangents, plus m x twist.
    void TurnGroups(float l, int32_t groups)
    {
        const TFloat4 none = {};
        // All samples of a row share l, so one value serves every lane on the vertical.
        const TFloat4 up = none + (l >= 0.0f ? kPi / 2.0f : 3.0f * kPi / 2.0f);
        const TFloat4 halfTurn = none + kPi;
        const TFloat4 fullTurn = none + kFullTurn;
        const TFloat4 twist = none + e_.twist;
        const bool below = l < 0.0f;
        for (int32_t g = 0; g < groups; ++g) {
            TFloat4 k, m, theta;
            std::memcpy(&k, k_ + 4 * g, sizeof(k));
            std::memcpy(&m, m_ + 4 * g, sizeof(m));
            std::memcpy(&theta, theta_ + 4 * g, sizeof(theta));
            // The comparisons give all ones or all zeros in a lane, as Select needs.
            const TInt4 vertical = k == none;
            const TInt4 left = k < none;
            const TFloat4 right = below ? theta + fullTurn : theta;
            TFloat4 angle = Select(left, theta + halfTurn, right);
            // Applied last: a lane with k = 0 is not left of the centre, so it would otherwise
            // keep the right-hand angle.
            angle = Select(vertical, up, angle);
            const TFloat4 turned = angle + m * twist;
            std::memcpy(turned_ + 4 * g, &turned, sizeof(turned));
        }
    }

    // The groups' displacements, 0 in the lanes that do not move.
    void WriteGroups(const float* px, float py, int32_t n, int32_t groups, float* dx, float* dy) const
    {
        const TFloat4 none = {};
        const TFloat4 centreX = none + cx();
        const TFloat4 centreY = none + cy();
        const TFloat4 row = none + py;
        for (int32_t g = 0; g < groups; ++g) {
            const int32_t j = at_[g];
            TFloat4 s, c, rho, x;
            std::memcpy(&s, sin_ + 4 * g, sizeof(s));
            std::memcpy(&c, cos_ + 4 * g, sizeof(c));
            std::memcpy(&rho, rho_ + 4 * g, sizeof(rho));
            // A full load at the tail would read beyond px[n - 1], so the remaining columns are
            // copied and padded with zeros.
            if (j + 4 <= n) {
                std::memcpy(&x, px + j, sizeof(x));
            } else {
                float tail[4] = {};
                std::copy(px + j, px + n, tail);
                std::memcpy(&x, tail, sizeof(x));
            }
            // The source position is formed first and then subtracted, as SwirlSource and its
            // caller do; regrouping the terms could change the rounding.
            const TFloat4 laneDx = Select(moved_[g], x - (centreX + c * rho), none);
            const TFloat4 laneDy = Select(moved_[g], row - (centreY - s * rho), none);
            if (j + 4 <= n) {
                std::memcpy(dx + j, &laneDx, sizeof(laneDx));
                std::memcpy(dy + j, &laneDy, sizeof(laneDy));
                continue;
            }
            // A tail group stores just its real lanes, because dx and dy end at n.
            for (int32_t lane = 0; j + lane < n; ++lane) {
                dx[j + lane] = laneDx[lane];
                dy[j + lane] = laneDy[lane];
            }
        }
    }

    static TFloat4 Select(TInt4 mask, TFloat4 yes, TFloat4 no)
    {
        // The vector casts keep the bits rather than convert the numbers, so a float passes
        // through unchanged.
        const TInt4 bits = (TInt4(yes) & mask) | (TInt4(no) & ~mask);
        return TFloat4(bits);
    }

    const TVortexEvent& e_;
    // Index within the chunk of each kept group's first sample.
    int32_t at_[kGroups];
    TInt4 moved_[kGroups];
    // The run's samples one a lane, then the groups with a moved sample.
    float runK_[kChunk], runM_[kChunk], runRho_[kChunk], runRatio_[kChunk];
    int32_t runMoved_[kChunk];
    float k_[kChunk], m_[kChunk], rho_[kChunk], ratio_[kChunk], theta_[kChunk], turned_[kChunk];
    float sin_[kChunk], cos_[kChunk];
};

}  // namespace

VortexEff::VortexEff(TQuoEngine* engine, TCanvas* canvas, TScriptPlayer* player, int32_t typeCode)
    : TQuoEff(engine, canvas, player, typeCode)
{
    CanRefine = true;
    PresetCount = kPresetCount;
    TakeQualityWords(offsetof(TVortexBlock, quality));
}

TVortexBlock VortexEff::Block() const
{
    return BlockAs<TVortexBlock>(class_block_defaults::kVrtxPrms);
}

// ---- the run ----------------------------------------------------------------------------------

void VortexEff::BeginRun(bool fromOptions)
{
    if (fromOptions) {
        const TVortexBlock b = Block();
        TakeRunOptions(int16_t(b.runSpeed), b.edgeOpt);
    }
    BeginRunCommon();
    BurstLen = 0;
    BurstDone = 0;
    // The share of its strength a swirl keeps per frame: a Speed of 60 gives 0.95, so a strength
    // of 5 becomes 4.75 after one step.
    Factor = 1.0f - float(Prms.Speed) / kSpeedDivisor;
    OpenRunRecord();
}

void VortexEff::SetParams(char kind, bool random)
{
    const TVortexBlock b = Block();
    // Starts from the current Event, so fields not set here, such as the position, survive.
    TVortexEvent e = View();
    e.kind = kind;
    if (random) {
        e.vx = int16_t(Random(5) + 1);
        e.vy = int16_t(Random(5) + 1);
        e.spin = int16_t(Random(11) + 4);
    } else {
        e.vx = int16_t(b.driftSpeed);
        e.vy = int16_t(b.driftSpeed);
        e.spin = int16_t(b.spin);
    }
    e.vx = SignedDraw(e.vx);
    e.vy = SignedDraw(e.vy);
    e.spin = SignedDraw(e.spin);
    if (random) {
        e.size = int16_t(kind == 'd' ? Random(101) + 101 : Random(33) + 33);
        e.amplitude = int16_t(kind == 'd' ? Random(4) + 5 : Random(4) + 4);
    } else {
        e.size = int16_t(kind == 'd' ? b.dropRadius : b.otherRadius);
        e.amplitude = int16_t(kind == 'd' ? b.dropAmp : b.otherAmp);
    }
    // PlaceRandomGroup gives the saved drift and spin to the later swirls of a burst, so that they
    // move alike.
    if (kind != 'd') {
        SavedSize = e.size;
        SavedAmp = e.amplitude;
        SavedVX = e.vx;
        SavedVY = e.vy;
        SavedSpin = e.spin;
    }
    Store(e);
}

void VortexEff::ChoosePreset(int32_t preset, bool random, int32_t, int32_t, int32_t)
{
    ChoosePresetNumber(preset, random, Block().randomPrms != 0);
    StartChosenPreset();
}

void VortexEff::ScaleReplayedEvent()
{
    // Changes just the drift speeds, each by the scale of its own axis.
    TVortexEvent e = View();
    e.vx = int16_t(eff_presets::RoundHalfAway(float(e.vx) * ScaleX));
    e.vy = int16_t(eff_presets::RoundHalfAway(float(e.vy) * ScaleY));
    Store(e);
}

// Returns true when the run is over, either at EndFrame or because no swirl is live any more.
bool VortexEff::StepRun()
{
    if (ReplayReady())
        return StepSequonReplay(false);

    if (PresetRun) {
        if (!Run) {
            BeginRun(true);
            EndFrame = int16_t(Random(88) + 181);
            // Zero makes the placement test below succeed at once, so a new run starts with a
            // swirl.
            NextFrame = 0;
        }
    } else if (!BufReady || !Run) {
        BeginRun(true);
        EndFrame = int16_t(Random(161) + 181);
        BurstLen = 0;
        BurstDone = 0;
        NextFrame = 0;
    }
    if (Prms.Frame < 1 || Prms.Frame >= NextFrame) {
        if (PresetRun)
            PlacePresetGroup();
        else
            PlaceRandomGroup();
    }
    // Once every swirl has faded the picture stands still: the run has nothing left to show.
    const bool idle = AnimateStep();
    return Prms.Frame >= EndFrame || idle;
}

void VortexEff::PlacePresetGroup()
{
    const TEffGeometry g = Geometry();
    const char kind = Preset == 1 || Preset == 2 ? 'd' : 'p';
    // Comes first because it rewrites speeds, size and amplitude; the presets then override what
    // they need.
    SetParams(kind, RandomPrms);
    if (Preset == 1) {
        TVortexEvent e = View();
        e.vx = 0;
        e.vy = 0;
        // The largest centred disc with a pixel to spare: an area of 640 by 480 gives 239.
        e.size = int16_t(std::min(g.areaWidth / 2, g.areaHeight / 2) - 1);
        e.x = int16_t(g.areaLeft + g.areaWidth / 2);
        e.y = int16_t(g.areaTop + g.areaHeight / 2);
        Store(e);
        PlaceStep();
        NextFrame = int16_t(EndFrame + 1);  // one vortex for the whole run
        return;
    }
    if (Preset == 2) {
        TVortexEvent e = View();
        // A drift setting of 0 would leave these drops standing, so both speeds are drawn afresh.
        if (e.vx == 0) {
            e.vx = int16_t(Random(5) + 1);
            e.vy = int16_t(Random(5) + 1);
            e.vx = SignedDraw(e.vx);
            e.vy = SignedDraw(e.vy);
        }
        // A shorter side of 480 gives m = 80, and the size is 80 plus a random part.
        const int32_t m = std::min(g.areaWidth, g.areaHeight) / kSideFraction;
        e.size = int16_t(m + Random(m));
        Store(e);
        // The size must be stored before this call, which reads it from Event.
        PickPosition(Event.Size, Event.Size, true, false);
        PlaceStep();
        // Counted from the previous due frame, not from Prms.Frame.
        NextFrame = int16_t(NextFrame + Random(11) + 33);
        return;
    }
    PickPosition(Event.Size, Event.Size, true, false);
    PlaceStep();
    NextFrame = int16_t(NextFrame + 2);
}

void VortexEff::PlaceRandomGroup()
{
    const TEffGeometry g = Geometry();
    // A burst under way takes precedence over starting anything new.
    if (BurstDone < BurstLen) {
        TVortexEvent e = View();
        e.kind = 'p';
        e.size = int16_t(Random(33) + 33);
        e.amplitude = int16_t(Random(4) + 4);
        // Each swirl of a burst lands near the previous one, on the side that stays in the picture.
        e.x = int16_t(StepNear(LastX, int16_t(Random(22) + 11), g.clipLeft, g.clipLastX));
        e.y = int16_t(StepNear(LastY, int16_t(Random(22) + 11), g.clipTop, g.clipLastY));
        e.vx = SavedVX;
        e.vy = SavedVY;
        e.spin = SavedSpin;
        Store(e);
        ++BurstDone;
        // BurstDone is already raised here, so the last swirl of a burst gets the long pause and
        // the others are followed on the next frame.
        NextFrame = int16_t(BurstDone < BurstLen ? Prms.Frame + 1 : Prms.Frame + kBurstPause + Random(22));
        PlaceStep();
        return;
    }
    char kind = 'd';
    if (Random(4) == 3) {
        kind = 'p';
        NextFrame = int16_t(Prms.Frame + 1);
        BurstLen = int16_t(Random(4) + 3);
        // The swirl placed below counts as the first, so a BurstLen of 3 leaves two for later
        // calls.
        BurstDone = 1;
    } else {
        NextFrame = int16_t(Prms.Frame + kBurstPause + Random(22));
    }
    SetParams(kind, true);
    PickPosition(Event.Size / 2, Event.Size / 2, true, false);
    PlaceStep();
}

void VortexEff::StartAt(int16_t x, int16_t y, char kind)
{
    if (!Run)
        BeginRun(true);
    // Set before SetParams, which carries the position over when it rewrites Event.
    Event.X = x;
    Event.Y = y;
    Event.Kind = kind;
    SetParams(kind, Block().randomPrms != 0);
    PlaceStep();
    AnimateStep();
}

// ---- placing and animating --------------------------------------------------------------------

void VortexEff::PlaceStep()
{
    if (!WorkPic() || !Run)
        return;
    TVortexEvent e = View();
    // AnimateStep leaves the swirl unaged until Prms.Frame has passed this frame.
    e.startFrame = Prms.Frame;
    LastX = e.x;
    LastY = e.y;
    e.strength = float(e.amplitude);
    e.size = std::max(e.size, kMinRadius);
    // The swirl starts a quarter turn in the direction of its spin.
    e.twist = e.spin < 0 ? -kPi / 2.0f : kPi / 2.0f;
    e.radius = float(e.size);
    e.velX = float(e.vx);
    e.velY = float(e.vy);
    // Spin is in degrees per frame: 10 becomes about 0.175 radians.
    e.spinRad = float(double(e.spin) * kRadiansPerDegree);
    e.zero52 = 0.0f;
    e.curX = e.x;
    e.curY = e.y;
    // Store must precede AddEvent, which is given Event and not the local copy.
    Store(e);
    AddEvent(Run, Event);
}

// True means that no swirl is live. With no images or no run it returns false, so StepRun does not
// take that for a finished run.
bool VortexEff::AnimateStep()
{
    if (!HasImages() || !Run)
        return false;
    TakeFrameSize();
    const TEffGeometry g = Geometry();
    bool live = false;
    for (int32_t i = 0; i < Run->count; ++i) {
        TVortexEvent e = EventAs<TVortexEvent>(Run->events[i]);
        // A faded swirl keeps its strength and angle and is still drawn, frozen.
        if (!(std::fabs(e.strength) >= kStopStrength))
            continue;
        // Set before the start test, so a swirl placed in this frame is drawn at once, still at
        // full strength.
        live = true;
        if (e.startFrame >= Prms.Frame)
            continue;
        e.strength *= Factor;
        e.twist += e.spinRad;
        // Turns the spin round once the twist passes a full turn. Starting at 90 degrees with a
        // spin of 20, the twist reaches 370 after 14 steps and then swings back. The sign test
        // prevents a second reversal while the twist is still beyond the limit.
        if ((e.twist > kFullTurn && e.spinRad > 0.0f) || (e.twist < -kFullTurn && e.spinRad < 0.0f))
            e.spinRad = -e.spinRad;
        e.curX = eff_motion::BounceAxis(e.curX, e.velX, e.size, g.clipLeft, g.clipLastX);
        e.curY = eff_motion::BounceAxis(e.curY, e.velY, e.size, g.clipTop, g.clipLastY);
        // e is a copy, so without this the step would be lost.
        StoreEvent(Run->events[i], e);
    }
    // The frame counter stands still once every swirl has faded.
    if (live) {
        RenderFrame();
        ++Prms.Frame;
    }
    CopyPrmsToRun();
    return !live;
}

void VortexEff::RenderFrame()
{
    RenderFrameAs(false);
}

void VortexEff::RenderFrameSampleBySample()
{
    RenderFrameAs(true);
}

void VortexEff::RenderFrameAs(bool sampleBySample)
{
    if (!Run)
        return;
    const bool quality = CurQuality != 0;
    RenderEventsInTurn(Run->count, [&](int32_t i, const TDib& source, const TSampleArea& area,
                                       const TSubSamples& sub) {
        const TVortexEvent e = EventAs<TVortexEvent>(Run->events[i]);
        const int32_t r = eff_motion::TruncGuarded(e.radius);
        TPixelBox box;
        // The disc's bounding box cut to the sample area: centre 100 and radius 50 span columns 50
        // to 149.
        box.firstCol = std::max(area.firstCol, e.curX - r);
        box.lastCol = std::min(area.lastCol, e.curX + r - 1);
        box.firstRow = std::max(area.firstRow, e.curY - r);
        box.lastRow = std::min(area.lastRow, e.curY + r - 1);
        auto swirl = [&e](float px, float py, float& dx, float& dy) {
            float sx = px;
            float sy = py;
            // dx and dy are left as they came in for a sample that does not move.
            if (SwirlSource(e, px, py, sx, sy)) {
                dx = px - sx;
                dy = py - sy;
            }
        };
        if (sampleBySample)
            RenderDisplacedBox(source, *WorkPic(), area, sub, quality, box, swirl);
        else
            RenderDisplacedBoxRuns(source, *WorkPic(), area, sub, quality, box,
                                   [&e](const float* px, float py, int32_t n, float* dx, float* dy) {
                                       // Made anew for each run of samples; its arrays live on the
                                       // stack and are filled before use.
                                       TSwirlRun run(e);
                                       run(px, py, n, dx, dy);
                                   });
        return box;
    });
}

// ---- release, replay, quality -----------------------------------------------------------------

void VortexEff::ReleaseBuffers()
{
    ReleaseCommon();
}

void VortexEff::ReplayRecord(const TEffRunRec* record)
{
    // The filter accepts every event of the record.
    ReplayRendering(record, [](const TEffEvent&) { return true; }, [this] { RenderFrame(); });
}

bool VortexEff::SetQuality(bool set, uint8_t value, int32_t mode)
{
    return SetQualityRendering(set, value, mode, [this] { RenderFrame(); });
}

// ---- script steps ------------------------------------------------------------------------------

void VortexEff::ScriptStep(int32_t code)
{
    PlayScriptCode(code);
}

void VortexEff::ScaleScriptEvent()
{
    // Unlike ScaleReplayedEvent, this scales the size too, by ScaleS rather than by an axis scale.
    ScaleEventShort(offsetof(TEffEvent, Size), ScaleS);
    ScaleEventShort(offsetof(TVortexEvent, vx), ScaleX, true);
    ScaleEventShort(offsetof(TVortexEvent, vy), ScaleY, true);
}
