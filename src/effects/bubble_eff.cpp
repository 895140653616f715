/*
 * Runs a set of lenses that drift, bounce and fade over a picture. SetParams or a pattern fills
 * Event, PlaceStep turns the placed values into current ones and adds the event to Run, and
 * AnimateStep then works on the events of Run and has RenderFrame draw them. StepRun ties this
 * together: it opens a run when one is needed, places a group once Prms.Frame has reached
 * NextFrame, and animates one step. PlaceStep does nothing without an open run, so BeginRun has to
 * come first. Each frame starts again from the snapshot, so distortion does not build up from one
 * frame to the next.
 */
#include "effects/bubble_eff.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <utility>
#include <vector>

#include "effects/eff_motion.h"
#include "effects/eff_presets.h"
#include "engine/class_blocks.h"
#include "engine/dib.h"
#include "engine/random.h"
#include "engine/shared_ctx.h"
#include "platform/parallel_rows.h"

namespace {

// Turns the speed into a fade per frame: speed 40 gives a factor of 0.9, speed 0 gives 1.0, which
// holds a lens at full strength until the frame limit.
constexpr float kSpeedDivisor = 400.0f;
// A power of two, so the tint can divide by it again and get the lens sums back without rounding
// error.
constexpr float kLensScale = 0.125f;
constexpr float kTintScale = 0.5f;
// The highlight is a 16-bit term; a stronger one is held at its limit instead of wrapping round.
constexpr int32_t kMaxTint = 32767;
constexpr int16_t kMinRadius = 2;
constexpr float kReplayStrength = 1.0f;  // weaker recorded lenses are not drawn again

// The library row: preset byte 5 below this value means an older row.
constexpr uint8_t kRowPresetMark = 10;
// The last byte, 11, is not below kRowPresetMark, so a row that holds these bytes no longer tests
// as an older one.
constexpr std::array<uint8_t, 6> kRowDefaults{0, 10, 10, 10, 10, 11};
constexpr size_t kRowColourByte = 0;

// Preset patterns.
constexpr int kRingMargin = 100;
// One round of pattern 3 is a cross followed by four diagonal groups in phases 2 to 5, which makes
// 16 + 4 * 8 = 48 frames.
constexpr int16_t kCrossStep = 16;
constexpr int16_t kDiagonalStep = 8;
constexpr int16_t kLastRingPhase = 5;


// The edges lie one pixel outside the disc and are themselves excluded when drawing: radius 10 at
// x 50 gives 39 and 61, so columns 40 to 60 are visited. Call it again whenever curX, curY or size
// changes, or the drawing is cut off at the old place.
void SetBounds(TBubbleEvent& e)
{
    e.left = int16_t(e.curX - e.size - 1);
    e.right = int16_t(e.curX + e.size + 1);
    e.top = int16_t(e.curY - e.size - 1);
    e.bottom = int16_t(e.curY + e.size + 1);
}

}  // namespace

BubbleEff::BubbleEff(TQuoEngine* engine, TCanvas* canvas, TScriptPlayer* player, int32_t typeCode)
    : TQuoEff(engine, canvas, player, typeCode)
{
    CanRefine = true;
    PresetCount = kPresetCount;
    TakeQualityWords(offsetof(TBubbleBlock, quality));

    if (TSeqLibRow* row = LibraryRow()) {
        std::array<uint8_t, 6> seed = kRowDefaults;
        seed[kRowColourByte] = Block().colourOn;
        SeedLibraryRow(*row, row->presetBytes[5] < kRowPresetMark, seed);
    }
}

TBubbleBlock BubbleEff::Block() const
{
    return BlockAs<TBubbleBlock>(class_block_defaults::kBublPrms);
}

// ---- the run ----------------------------------------------------------------------------------

void BubbleEff::BeginRun(bool fromOptions)
{
    // With fromOptions false the speed and colours already in Prms stand, so a caller can load
    // recorded values before opening the run.
    if (fromOptions) {
        const TBubbleBlock b = Block();
        TakeRunOptions(int16_t(b.runSpeed), b.edgeOpt);
        Prms.ColourOn = b.colourOn;
        Prms.ColourMode = b.colourMode;
        SetRunColour(RandomColours, true, b.randomPreset);
    }
    BeginRunCommon();
    Phase = 0;
    BurstDone = 0;
    // Worked out after the options are taken, since it depends on the speed they set.
    Factor = 1.0f - float(Prms.Speed) / kSpeedDivisor;
    OpenRunRecord();
}

// Works on a copy of Event and stores it back at the end. The position is left alone, so callers
// may set it before or after; the current position, float velocities and bounds are derived later
// by PlaceStep.
void BubbleEff::SetParams(char kind, bool random)
{
    const TBubbleBlock b = Block();
    TBubbleEvent e = View();
    e.kind = kind;
    if (random) {
        e.vx = int16_t(Random(6) + 1);
        e.vy = int16_t(Random(6) + 1);
        e.vx = SignedDraw(e.vx);
        e.vy = SignedDraw(e.vy);
        if (kind == 'd') {
            e.size = int16_t(Random(66) + 22);
            e.amplitude = int16_t(Random(444) + 222);
        } else {
            e.size = int16_t(Random(10) + 2);
            e.amplitude = int16_t(Random(222) + 111);
        }
        e.amplitude = SignedDraw(e.amplitude);
    } else {
        e.vx = SignedDraw(int16_t(b.bubbleSpeed));
        e.vy = SignedDraw(int16_t(b.bubbleSpeed));
        e.size = int16_t(kind == 'd' ? b.dropRadius : b.otherRadius);
        e.amplitude = int16_t(kind == 'd' ? b.dropAmp : b.otherAmp);
    }
    // PlaceRandomGroup gives the saved velocity to the rest of a trail, so the small bubbles set
    // off in the same direction as the one that started it.
    if (kind != 'd') {
        SavedSize = e.size;
        SavedAmp = e.amplitude;
        SavedVX = e.vx;
        SavedVY = e.vy;
    }
    Store(e);
}

void BubbleEff::ChoosePreset(int32_t preset, bool random, int32_t, int32_t, int32_t)
{
    const TBubbleBlock b = Block();
    ChoosePresetNumber(preset, random, b.randomPrms != 0);
    // Read after ChoosePresetNumber has been given the random flags: colours are random only if
    // the block allows it and RandomPrms is set as well.
    RandomColours = b.randomColours ? RandomPrms : false;
    StartChosenPreset();
}

void BubbleEff::PrepareSequonReplay()
{
    CompensateSizeScale();
}

// Strength follows the size scale and each velocity the scale of its own axis, so a lens crosses
// the same share of the picture per frame: vx 4 at ScaleX 2 becomes 8.
void BubbleEff::ScaleReplayedEvent()
{
    TBubbleEvent e = View();
    e.amplitude = int16_t(eff_presets::RoundHalfAway(float(e.amplitude) * ScaleS));
    e.vx = int16_t(eff_presets::RoundHalfAway(float(e.vx) * ScaleX));
    e.vy = int16_t(eff_presets::RoundHalfAway(float(e.vy) * ScaleY));
    Store(e);
}

bool BubbleEff::StepRun()
{
    // A pending replay takes precedence over both the pattern and the free run.
    if (ReplayReady())
        return StepSequonReplay(false);

    if (PresetRun) {
        if (!Run) {
            BeginRun(true);
            EndFrame = int16_t(Random(121) + 141);
            NextFrame = 0;
            Phase = 0;
        }
        if (Prms.Frame >= NextFrame)
            PlacePresetGroup();
    } else {
        if (!BufReady || !Run) {
            RandomColours = Block().randomColours != 0;
            BeginRun(true);
            EndFrame = int16_t(Random(111) + 121);
            Phase = 0;
            BurstDone = 0;
            NextFrame = 0;
        }
        if (Prms.Frame >= NextFrame)
            PlaceRandomGroup();
    }
    // A run whose lenses have all faded has nothing left to show.
    const bool idle = AnimateStep();
    // The frame limit ends a run even while some lenses are still visible.
    return Prms.Frame >= EndFrame || idle;
}

// Kind, radius and strength stay as the last SetParams left them, so the four lenses of a ring
// group match and differ only in place and direction.
void BubbleEff::PlaceAt(int32_t x, int32_t y, int16_t vx, int16_t vy)
{
    TBubbleEvent e = View();
    e.x = int16_t(x);
    e.y = int16_t(y);
    e.vx = vx;
    e.vy = vy;
    Store(e);
    PlaceStep();
}

// NextFrame advances from its own old value rather than from Prms.Frame, which keeps the rhythm of
// the pattern even if a step comes late.
void BubbleEff::PlacePresetGroup()
{
    const TEffGeometry g = Geometry();
    if (Preset == 1) {
        const char kind = Random(4) != 0 ? 'p' : 'd';
        SetParams(kind, RandomPrms);
        Event.X = int16_t(g.areaLeft + g.areaWidth / 2);
        Event.Y = int16_t(g.areaTop + g.areaHeight / 2);
        PlaceStep();
        NextFrame = int16_t(NextFrame + 2);
        return;
    }
    if (Preset == 2) {
        const char kind = Random(5) != 0 ? 'p' : 'd';
        SetParams(kind, RandomPrms);
        // The doubling has to follow SetParams, which would overwrite it.
        TBubbleEvent e = View();
        e.vx = int16_t(e.vx * 2);
        e.vy = int16_t(e.vy * 2);
        Store(e);
        PickPosition(Event.Size, Event.Size, true, false);
        PlaceStep();
        NextFrame = int16_t(NextFrame + 1);
        return;
    }
    PlaceRing();
}

void BubbleEff::PlaceRing()
{
    // The ring is measured once per run and reused by all later groups. An area of 800 by 800 has
    // a quarter of 200 and a half side less the margin of 300, so the radius is 300.
    if (Phase == 0) {
        const TEffGeometry g = Geometry();
        RingX = int16_t(g.areaLeft + g.areaWidth / 2);
        RingY = int16_t(g.areaTop + g.areaHeight / 2);
        const int32_t quarter = std::max(g.areaWidth, g.areaHeight) / 4;
        RingR = int16_t(std::max(quarter, std::min(g.areaWidth, g.areaHeight) / 2 - kRingMargin));
        RingSpeed = int16_t(Random(5) + 3);
        Phase = 1;
    }
    SetParams('d', RandomPrms);
    const int16_t s = RingSpeed;
    const int16_t back = int16_t(-s);
    const int32_t cx = RingX;
    const int32_t cy = RingY;
    const int32_t r = RingR;
    // Each lens starts on the ring and heads for the centre, so the four meet there: with radius
    // 300 and speed 5 that takes 60 frames.
    if (Phase == 1) {
        PlaceAt(cx - r, cy, s, 0);
        PlaceAt(cx + r, cy, back, 0);
        PlaceAt(cx, cy - r, 0, s);
        PlaceAt(cx, cy + r, 0, back);
        Phase = 2;
        NextFrame = int16_t(NextFrame + kCrossStep);
        return;
    }
    // Halved between SetParams and the placing, so all four diagonal lenses get half the drawn
    // radius; PlaceStep still raises a result below 2.
    Event.Size = int16_t(Event.Size / 2);
    PlaceAt(cx - r, cy - r, s, s);
    PlaceAt(cx + r, cy - r, back, s);
    PlaceAt(cx + r, cy + r, back, back);
    PlaceAt(cx - r, cy + r, s, back);
    Phase = Phase >= kLastRingPhase ? int16_t(1) : int16_t(Phase + 1);
    NextFrame = int16_t(NextFrame + kDiagonalStep);
}

void BubbleEff::PlaceRandomGroup()
{
    const TEffGeometry g = Geometry();
    // Phase is the length of the current trail and BurstDone how many of it are placed. Both start
    // at 0, so the first call of a run falls through to a new group.
    if (BurstDone < Phase) {
        TBubbleEvent e = View();
        e.kind = 'p';
        e.size = int16_t(Random(10) + 2);
        e.amplitude = int16_t(Random(222) + 111);
        // Each small bubble lands near the previous one, on the side that stays in the picture.
        e.x = int16_t(StepNear(LastX, int16_t(Random(22) + 2), g.clipLeft, g.clipLastX));
        e.y = int16_t(StepNear(LastY, int16_t(Random(22) + 2), g.clipTop, g.clipLastY));
        e.vx = SavedVX;
        e.vy = SavedVY;
        Store(e);
        ++BurstDone;
        // The rest of a trail follows frame by frame; after its last bubble there is a pause of at
        // least five frames.
        NextFrame = int16_t(BurstDone < Phase ? Prms.Frame + 1 : Prms.Frame + 5 + Random(5));
        PlaceStep();
        return;
    }
    char kind = 'd';
    if (Random(4) == 3) {
        kind = 'p';
        NextFrame = int16_t(Prms.Frame + 1);
        Phase = int16_t(Random(22) + 8);
        // The bubble placed by this very call counts as the first of the trail.
        BurstDone = 1;
    } else {
        NextFrame = int16_t(Prms.Frame + 5 + Random(5));
    }
    SetParams(kind, true);
    PickPosition(Event.Size / 2, Event.Size / 2, true, false);
    PlaceStep();
}

void BubbleEff::StartAt(int16_t x, int16_t y, char kind)
{
    const TBubbleBlock b = Block();
    if (!Run) {
        RandomColours = b.randomPrms && b.randomColours;
        BeginRun(true);
    }
    Event.X = x;
    Event.Y = y;
    Event.Kind = kind;
    SetParams(kind, b.randomPrms != 0);
    PlaceStep();
    // Shows the new lens at once. It was stamped with the current frame, so this step draws it at
    // its starting place and full strength without moving or fading it.
    AnimateStep();
}

// ---- placing and animating --------------------------------------------------------------------

void BubbleEff::PlaceStep()
{
    if (!WorkPic() || !Run)
        return;
    TBubbleEvent e = View();
    e.startFrame = Prms.Frame;
    LastX = e.x;
    LastY = e.y;
    e.strength = float(e.amplitude);
    // The floor comes before radius, radiusSq and the bounds, which are all derived from size, so
    // a zero or negative option still yields a disc.
    e.size = std::max(e.size, kMinRadius);
    e.radius = float(e.size);
    e.radiusSq = float(e.size * e.size);
    e.zero52 = 0.0f;
    e.curX = e.x;
    e.curY = e.y;
    e.velX = float(e.vx);
    e.velY = float(e.vy);
    SetBounds(e);
    Store(e);
    AddEvent(Run, Event);
}

// Returns true when no lens is live any more, and false without a run. The frame counter moves on
// only while something is live.
bool BubbleEff::AnimateStep()
{
    if (!Run)
        return false;
    TakeFrameSize();
    const TEffGeometry g = Geometry();
    bool live = false;
    for (int32_t i = 0; i < Run->count; ++i) {
        TBubbleEvent e = EventAs<TBubbleEvent>(Run->events[i]);
        // Written as a negated comparison so that a NaN strength also counts as faded. With
        // amplitude 200 and factor 0.9 a lens drops below the limit of 2 after 44 fades.
        if (!(std::fabs(e.strength) >= kStopStrength)) {
            e.strength = 0.0f;
        } else {
            live = true;
            if (e.startFrame < Prms.Frame) {
                e.strength *= Factor;
                e.curX = eff_motion::BounceAxis(e.curX, e.velX, e.size, g.clipLeft, g.clipLastX);
                e.curY = eff_motion::BounceAxis(e.curY, e.velY, e.size, g.clipTop, g.clipLastY);
                SetBounds(e);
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

void BubbleEff::RenderFrame()
{
    // The picture is restored first, which wipes the lenses of the previous frame from the work
    // image.
    if (!Run || !RestoreFromSnapshot() || !ReadyImages())
        return;
    TrackDrawnBoxes();
    std::vector<TBubbleEvent> lenses;
    for (int32_t i = 0; i < Run->count; ++i) {
        const TBubbleEvent e = EventAs<TBubbleEvent>(Run->events[i]);
        if (e.strength != 0.0f) {
            lenses.push_back(e);
            // A lens writes only the pixels strictly inside its bounds.
            NoteDrawnBox(int32_t(e.left) + 1, e.right, int32_t(e.top) + 1, e.bottom);
        }
    }
    // Samples are read from the snapshot and written to the work image, so overlapping lenses and
    // rows drawn in parallel do not see each other's output.
    const TDib& snap = *SnapPic();
    TDib& work = *WorkPic();
    const TSampleArea area = SampleArea();
    const TSubSamples sub = SubSamples();
    const bool quality = CurQuality != 0;
    const bool colourOn = Prms.ColourOn != 0;
    const int16_t weights[3] = {Prms.Colour[0], Prms.Colour[1], Prms.Colour[2]};
    const float comp = SizeComp;
    // The term changes sign across the centre of a lens, as the distances do. With sums 40 and -20
    // and a compensation of 1 it is 0.5 * 60 = 30.
    auto tint = [&](float, float, float dx, float dy, TColour& colour) {
        if (!colourOn)
            return;
        // dx and dy are the lens sums over 8, exactly.
        const float k = kTintScale * comp * ((dx - dy) / kLensScale);
        displaced::AddTint(colour, weights, displaced::TintTerm(k, kMaxTint));
    };

    // A pixel changes only where one of its samples lies inside a lens's disc: a row visits the
    // columns within the disc's radius widened by the farthest sample offset and a pixel's room
    // for the float rounding of the distances.
    double sampleReach = 0.0;
    if (quality && sub.offX && sub.offY) {
        float far = 0.0f;
        // The sum of both offsets is at least as large as their true distance, so the widened
        // range cannot miss a sample.
        for (int i = 0; i < displaced::kMaxSamples; ++i)
            far = std::max(far, std::fabs(sub.offX[i]) + std::fabs(sub.offY[i]));
        sampleReach = double(far);
    }
    const double columnPad = sampleReach + 1.0;

    platform::ParallelRows(area.firstRow, area.lastRow + 1, [&](int32_t y0, int32_t y1) {
        // The lenses across a row, the columns they may change, then the lenses across a pixel.
        std::vector<const TBubbleEvent*> onRow;
        std::vector<const TBubbleEvent*> onPixel;
        std::vector<std::pair<int32_t, int32_t>> columns;
        onRow.reserve(lenses.size());
        onPixel.reserve(lenses.size());
        columns.reserve(lenses.size());
        for (int32_t y = y0; y < y1; ++y) {
            onRow.clear();
            columns.clear();
            for (const TBubbleEvent& e : lenses) {
                if (!(e.top < y && y < e.bottom))
                    continue;
                onRow.push_back(&e);
                if (!(e.radiusSq > 0.0f))
                    continue;  // no sample lies inside it
                int32_t first = std::max<int32_t>(int32_t(e.left) + 1, area.firstCol);
                int32_t last = std::min<int32_t>(int32_t(e.right) - 1, area.lastCol);
                const double reach = std::sqrt(double(e.radiusSq)) + columnPad;
                // A reach that is not finite skips the narrowing and keeps the whole bounding box.
                if (std::isfinite(reach)) {
                    const double dy = std::fabs(double(y) - double(e.curY));
                    if (dy >= reach)
                        continue;
                    // Half the chord of the widened disc on this row: a reach of 13 at a distance
                    // of 5 rows leaves 12 columns on each side of the centre.
                    const double half = std::sqrt(reach * reach - dy * dy);
                    // The limits are applied before the conversion to int, which a huge value
                    // would overflow. They reach one column past each end, so a disc lying wholly
                    // to one side gives first greater than last and is dropped.
                    const double from = double(first) - 1.0, to = double(last) + 1.0;
                    first = std::max(first, int32_t(std::ceil(std::clamp(double(e.curX) - half, from, to))));
                    last = std::min(last, int32_t(std::floor(std::clamp(double(e.curX) + half, from, to))));
                }
                if (first <= last)
                    columns.emplace_back(first, last);
            }
            if (columns.empty())
                continue;
            std::sort(columns.begin(), columns.end());
            uint8_t* out = work.Row(y);
            int32_t next = columns.front().first;  // the first column not visited yet
            for (const auto& [from, to] : columns) {
                // Spans are sorted by their first column and may overlap. After 10 to 20, a span
                // of 15 to 30 starts at 21, so a pixel is rendered once, with all its lenses
                // summed.
                for (int32_t x = std::max(from, next); x <= to; ++x) {
                    onPixel.clear();
                    for (const TBubbleEvent* e : onRow)
                        if (e->left < x && x < e->right)
                            onPixel.push_back(e);
                    if (onPixel.empty())
                        continue;
                    auto displace = [&](float px, float py, float& dx, float& dy) {
                        float sumX = 0.0f;
                        float sumY = 0.0f;
                        for (const TBubbleEvent* e : onPixel) {
                            const float kx = px - float(e->curX);
                            const float ky = py - float(e->curY);
                            const float d2 = kx * kx + ky * ky;
                            // The strict test also rejects a sample exactly on the rim, where the
                            // root below would be zero and the division would fail.
                            if (!(e->radiusSq > d2))
                                continue;
                            // The weight grows toward the rim as the root shrinks. Radius 10,
                            // strength 200 and a sample 6 pixels to the right give 200 / 8 = 25, a
                            // sum of 150 and a shift of 18.75 pixels.
                            const float w = e->strength / float(std::sqrt(double(e->radiusSq - d2)));
                            sumX += w * kx;
                            sumY += w * ky;
                        }
                        dx = sumX * kLensScale;
                        dy = sumY * kLensScale;
                    };
                    displaced::RenderPixel(snap, out, area, sub, quality, x, y, displace, tint);
                }
                // A span nested in an earlier one ends sooner, so the larger value is kept.
                next = std::max(next, to + 1);
            }
        }
    });
    FinishRender();
}

// ---- release, replay, quality -----------------------------------------------------------------

void BubbleEff::ReleaseBuffers()
{
    ReleaseCommon();
}

void BubbleEff::ReplayRecord(const TEffRunRec* record)
{
    // Keeps the replay on the recorded colours.
    RandomColours = false;
    ReplayRendering(
        record, [](const TEffEvent& e) { return std::fabs(e.Strength) > kReplayStrength; },
        [this] { RenderFrame(); });
}

bool BubbleEff::SetQuality(bool set, uint8_t value, int32_t mode)
{
    return SetQualityRendering(set, value, mode, [this] { RenderFrame(); });
}

// ---- script steps ------------------------------------------------------------------------------

void BubbleEff::ScriptStep(int32_t code)
{
    PlayScriptCode(code);
}

void BubbleEff::PrepareScriptRun()
{
    NeutralScriptColours(false);
    PresetRun = false;
    RandomColours = false;
}

void BubbleEff::AfterScriptBegin()
{
    // Scaling the radius and strength by ScaleS makes the lens sums grow by ScaleS too. The
    // inverse cancels that in the highlight, so its brightness does not depend on the size; a
    // scale of zero or less leaves it at 1.
    SizeComp = ScaleS > 0.0f ? 1.0f / ScaleS : 1.0f;
}

void BubbleEff::ScaleScriptEvent()
{
    // The radius goes without the extra flag that the three values below, which may be negative,
    // are passed with.
    ScaleEventShort(offsetof(TEffEvent, Size), ScaleS);
    ScaleEventShort(offsetof(TBubbleEvent, amplitude), ScaleS, true);
    ScaleEventShort(offsetof(TBubbleEvent, vx), ScaleX, true);
    ScaleEventShort(offsetof(TBubbleEvent, vy), ScaleY, true);
}
