/*
 * Places frost events, ages them frame by frame and draws them as a height field taken from the
 * picture's own brightness. An event is filled in by the preset, free or single-event code, and
 * PlaceStep then gives it its starting state and adds it to Run. AnimateStep restores the
 * snapshot, fades and moves the events and has the frame drawn; Render reads the restored work
 * image for heights and then overwrites it with displaced snapshot pixels. StepRun times new
 * events by comparing Prms.Frame with NextFrame. Started and Side serve the patterns in different
 * ways, so BeginRun clears them.
 */
#include "effects/frost_eff.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <type_traits>
#include <vector>

#include "effects/eff_presets.h"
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

constexpr const char* kAllocFailure = "Frost memory alloc failure!";

constexpr float kSpeedDivisor = 250.0f;
// Applied both when an event is placed and when it is drawn, since replayed events reach the
// renderer without passing through PlaceStep.
constexpr int16_t kMinRadius = 2;
constexpr float kDrawnStrength = 0.1f;   // the frame render leaves out weaker events
constexpr float kReplayedStrength = 1.0f;  // a replay leaves out events this weak
constexpr float kMaxStrength = 1.0e6f;

// Library row defaults.
constexpr uint8_t kRowPresetMark = 10;
// The first byte is only a placeholder: the constructor overwrites it with the block's colourOn.
constexpr std::array<uint8_t, 6> kRowDefaults{0, 10, 10, 10, 10, 11};
constexpr size_t kRowColourByte = 0;

// Preset patterns.
constexpr int16_t kPatchEvery = 2;
constexpr int16_t kFrostEvery = 44;
constexpr int16_t kFrostStep = 50;
constexpr int16_t kFlakeStep = 3;
constexpr int16_t kFlakeRadius = 11;
constexpr int16_t kPresetAmp = 90;
constexpr int32_t kFlakeInset = 22;

// The brightness filters.
enum : int16_t { kPlain, kInverted, kReddish, kGreenish, kBluish, kBright, kDark };

// The brightness of a pixel (B, G, R) through a filter: 0..255.
inline int32_t FilteredBrightness(const uint8_t* pixel, int16_t filter)
{
    const int32_t b = pixel[0];
    const int32_t g = pixel[1];
    const int32_t r = pixel[2];
    const int32_t v = (r + g + b) / 3;
    switch (filter) {
    case kInverted: return 255 - v;
    // A colour filter returns the channel itself, not the mean, and only where it clearly exceeds
    // the mean. For r = 200, g = 100, b = 90 the mean is 130, and 150 < 200 yields 200; a grey
    // pixel yields 0.
    case kReddish: return v + 20 < r ? r : 0;
    case kGreenish: return v + 10 < g ? g : 0;
    case kBluish: return v + 10 < b ? b : 0;
    // kBright keeps means from 138 and kDark those up to 117, so a mean between the two gives 0
    // through either filter.
    case kBright: return v > 137 ? v : 0;
    case kDark: return v > 117 ? 0 : v;
    default: return v;
    }
}

// Calls body with the filter as a constant, so that a loop over pixels carries no switch.
template <class Body>
void WithFilter(int16_t filter, Body&& body)
{
    // The body receives an integral_constant, whose call operator is constexpr, so filter() can
    // serve as a template argument inside it. An unknown filter number falls back to kPlain, as in
    // FilteredBrightness.
    switch (filter) {
    case kInverted: return body(std::integral_constant<int16_t, kInverted>{});
    case kReddish: return body(std::integral_constant<int16_t, kReddish>{});
    case kGreenish: return body(std::integral_constant<int16_t, kGreenish>{});
    case kBluish: return body(std::integral_constant<int16_t, kBluish>{});
    case kBright: return body(std::integral_constant<int16_t, kBright>{});
    case kDark: return body(std::integral_constant<int16_t, kDark>{});
    default: return body(std::integral_constant<int16_t, kPlain>{});
    }
}

// The three channels sum to 0..765, hence 766 entries.
constexpr int32_t kChannelSums = 3 * 255 + 1;

// The filters that look only at the mean of the channels.
constexpr bool ByMean(int16_t filter) { return filter == kPlain || filter == kInverted; }

// What one render needs of one event. The tables are filled once per patch, so that a pixel costs
// a lookup instead of a division and a modulo. T is int32_t for the frame render and float for the
// fine one.
template <class T>
struct TPatch {
    bool whole = false;
    int32_t x = 0, y = 0, r = 0;
    float strength = 0.0f;
    int32_t s = 0;  // whole part, for the frame render
    int16_t filter = 0;
    std::array<int32_t, 256> levels{};  // a filtered brightness posterised by the patch's step
    std::array<T, kChannelSums> bySum{};  // the weight by the sum of the channels, for ByMean filters

    T Weight(int32_t level) const
    {
        // The integer form drops the fraction of the strength before multiplying: strength 12.7 at
        // level 100 gives 1200 there and 1270 in float.
        if constexpr (std::is_same_v<T, float>)
            return strength * float(level);
        else
            return s * level;
    }
    // Pixel (B, G, R) through the patch's filter, posterised and weighted.
    template <int16_t Filter>
    T WeightOf(const uint8_t* pixel) const
    {
        if constexpr (ByMean(Filter))
            return bySum[size_t(pixel[0] + pixel[1] + pixel[2])];
        else
            return Weight(levels[size_t(FilteredBrightness(pixel, Filter))]);
    }
};


}  // namespace

// ---- construction and options -----------------------------------------------------------------

FrostEff::FrostEff(TQuoEngine* engine, TCanvas* canvas, TScriptPlayer* player, int32_t typeCode)
    : TSlopeFieldEff(engine, canvas, player, typeCode)
{
    CanRefine = true;
    PresetCount = kPresetCount;
    TakeQualityWords(offsetof(TFrstBlock, quality));
    if (TSeqLibRow* row = LibraryRow()) {
        std::array<uint8_t, 6> seed = kRowDefaults;
        seed[kRowColourByte] = Block().colourOn;
        // The flag is true while the row's sixth byte is below kRowPresetMark. The defaults hold
        // 11 there, so a row carrying them no longer meets the condition.
        SeedLibraryRow(*row, row->presetBytes[5] < kRowPresetMark, seed);
    }
}

TFrstBlock FrostEff::Block() const
{
    return BlockAs<TFrstBlock>(class_block_defaults::kFrstPrms);
}

int32_t FrostEff::Posterised(const uint8_t* pixel, int16_t filter, int16_t step)
{
    const int32_t v = FilteredBrightness(pixel, filter);
    // A step below 1 counts as 1, which avoids a zero divisor and leaves the brightness unchanged.
    // With step 50 a brightness of 137 becomes 100.
    const int32_t s = std::max<int32_t>(step, 1);
    return v - v % s;
}

void FrostEff::BeginRun(bool fromOptions)
{
    // Without options the Prms already in place are kept; ReplayRecord relies on this, having
    // copied them from the record just before.
    if (fromOptions) {
        const TFrstBlock b = Block();
        TakeRunOptions(b.speed, b.edgeOpt);
        Prms.ColourOn = b.colourOn;
        Prms.ColourMode = b.colourMode;
        // The random colour is on with three chances in four.
        SetRunColour(RandomColours, true, b.randomPreset, 4);
    }
    BeginRunCommon();
    Started = 0;
    Side = 0;
    // The share of strength an event keeps per frame, so it must follow the reading of the speed.
    // Speed 25 gives 0.9, speed 0 gives 1 and no fading.
    Factor = 1.0f - float(Prms.Speed) / kSpeedDivisor;
    OpenRunRecord();
}

void FrostEff::ChoosePreset(int32_t preset, bool random, int32_t, int32_t, int32_t)
{
    const TFrstBlock b = Block();
    ChoosePresetNumber(preset, random, b.randomPrms != 0);
    // Random colours need both RandomPrms and the block's own flag. RandomPrms is read after
    // ChoosePresetNumber has been handed the block's setting.
    RandomColours = RandomPrms && b.randomColours;
    StartChosenPreset();
}

void FrostEff::StartAt(int16_t x, int16_t y, char kind)
{
    const TFrstBlock b = Block();
    // An open run is reused, so further calls add their events to it and leave its colour and
    // speed as they are.
    if (!Run) {
        RandomColours = b.randomPrms && b.randomColours;
        BeginRun(true);
    }
    Event.Kind = kind;
    Event.X = x;
    Event.Y = y;
    // Must be settled before SetParams, which copies it into a 'd' event. With random parameters
    // the whole picture is chosen three times in four.
    WholePicture = b.randomPrms ? Random(4) != 0 : b.wholePicture != 0;
    SetParams(kind, b.randomPrms != 0);
    PlaceStep();
    AnimateStep();
}

// Fills Event for one placement, from random draws or from the block's "d" or "p" fields. The
// position is left as it was, for the caller to set before or after; PlaceStep then derives the
// running state from the result.
void FrostEff::SetParams(char kind, bool random)
{
    TFrostEvent e = EventAs<TFrostEvent>(Event);
    e.kind = kind;
    const bool trail = kind != 'd';
    e.wholePicture = trail ? 0 : WholePicture;
    if (random) {
        e.driftX = 0;
        e.driftY = 0;
        // A whole-picture event gets no random drift, as its area does not depend on a position.
        if (Random(3) == 0 && (trail || !WholePicture)) {
            e.driftX = SignedDraw(int16_t(Random(4) + 1));
            e.driftY = SignedDraw(int16_t(Random(4) + 1));
        }
        const int r = Random(11);
        // Draws 0 to 6 name a filter directly, 7 gives kInverted again and 8 to 10 give kPlain, so
        // plain takes four of the eleven draws and inverted two.
        e.filter = int16_t(r <= kDark ? r : r == 7 ? kInverted : kPlain);
        e.step = int16_t(Random(11) + 1);
        e.radius = int16_t(trail ? Random(44) + 22 : Random(88) + 66);
        e.amplitude = int16_t(Random(16) + 12);
    } else {
        const TFrstBlock b = Block();
        e.driftX = SignedDraw(b.drift);
        e.driftY = SignedDraw(b.drift);
        e.radius = trail ? b.pRadius : b.dRadius;
        e.amplitude = trail ? b.pAmp : b.dAmp;
        e.filter = trail ? b.pFilter : b.dFilter;
        e.step = trail ? b.pStep : b.dStep;
        if (!(trail ? b.pDriftOn : b.dDriftOn))
            e.driftX = e.driftY = 0;
    }
    // The later events of a free trail take their drift from here, so the whole trail moves in one
    // direction.
    if (trail) {
        SavedRadius = e.radius;
        SavedAmp = e.amplitude;
        SavedDriftX = e.driftX;
        SavedDriftY = e.driftY;
    }
    StoreEvent(Event, e);
}

// ---- the run ----------------------------------------------------------------------------------

bool FrostEff::StepRun()
{
    // A ready replay takes the step over entirely; no new events are chosen beside it.
    if (ReplayReady())
        return StepSequonReplay(false);
    if (PresetRun) {
        if (!Run) {
            BeginRun(true);
            // The run is given 121 to 186 frames. NextFrame = 0 makes the first event due at once.
            EndFrame = int16_t(Random(66) + 121);
            NextFrame = 0;
        }
        if (Prms.Frame >= NextFrame)
            PlacePresetEvent();
    } else {
        if (!Run) {
            RandomColours = Block().randomColours != 0;
            BeginRun(true);
            // Drawn once per free run, so its single events either all cover the picture or are
            // all round patches.
            WholePicture = Random(4) != 0;
            EndFrame = int16_t(Random(66) + 121);
            NextFrame = 0;
        }
        if (Prms.Frame >= NextFrame)
            PlaceFreeEvent();
    }
    // A run whose events have all died places its next event at once.
    if (AnimateStep())
        NextFrame = Prms.Frame;
    return Prms.Frame >= EndFrame;
}

// Preset 1 sends patches in from alternating sides, preset 2 lays frost over the whole picture at
// intervals, and any other number drops small flakes from the top. Each sets NextFrame from its
// previous value and not from the current frame, which keeps the spacing even.
void FrostEff::PlacePresetEvent()
{
    const TEffGeometry g = Geometry();
    if (Preset == 1) {
        if (!Started) {
            // Only the first side is drawn at random; after that each patch hands the turn to the
            // opposite side.
            Side = int16_t(Random(2));
            Started = 1;
        }
        SetParams('p', RandomPrms);
        TFrostEvent e = EventAs<TFrostEvent>(Event);
        e.filter = int16_t(Random(2));
        e.amplitude = kPresetAmp;
        e.driftX = int16_t(Random(4) + 6);
        // The patch starts one radius inside its edge, and its horizontal drift of 6 to 9 pixels
        // points into the picture.
        if (Side == 1) {
            e.x = int16_t(g.areaLastX - e.radius);
            e.driftX = int16_t(-e.driftX);
            Side = 0;
        } else {
            e.x = int16_t(g.areaLeft + e.radius);
            Side = 1;
        }
        // The lower limit of 6 keeps v / 3 at 2 or more, so the division below is defined even
        // when the radius exceeds half the height.
        const int32_t v = std::max(6, g.areaHeight / 2 - e.radius);
        const int32_t o = Random(v);
        // The vertical drift is 0 to 3 and grows with the distance from the centre line, towards
        // which it points. With v = 100 and o = 70 it is 70 / 33 = 2, made -2 when the patch
        // starts below the centre.
        e.driftY = int16_t(o / (v / 3));
        const int32_t centre = g.areaTop + g.areaHeight / 2;
        if (Random(2) != 0) {
            e.y = int16_t(centre + o);
            e.driftY = int16_t(-e.driftY);
        } else {
            e.y = int16_t(centre - o);
        }
        StoreEvent(Event, e);
        PlaceStep();
        NextFrame = int16_t(NextFrame + kPatchEvery);
        return;
    }
    if (Preset == 2) {
        SetParams('d', RandomPrms);
        TFrostEvent e = EventAs<TFrostEvent>(Event);
        e.filter = int16_t(Random(2));
        e.amplitude = kPresetAmp;
        // A step of 50 leaves just six levels, 0, 50, 100, 150, 200 and 250, and so large facets.
        e.step = kFrostStep;
        // Set on the event itself, because SetParams has copied whatever the WholePicture member
        // held.
        e.wholePicture = 1;
        e.x = int16_t(g.areaLeft + g.areaWidth / 2);
        e.y = int16_t(g.areaTop + g.areaHeight / 2);
        StoreEvent(Event, e);
        PlaceStep();
        NextFrame = int16_t(NextFrame + kFrostEvery);
        return;
    }
    // Runs once per run: it allows 44 more frames, fixes one fall speed of 6 to 11 for all flakes
    // and stores in Side the width over which they may start. Later calls reuse Event and
    // overwrite the fields that matter for a flake.
    if (!Started) {
        EndFrame = int16_t(EndFrame + 44);
        SetParams('p', RandomPrms);
        FallSpeed = int16_t(Random(6) + 6);
        Side = int16_t(std::max(1, g.areaWidth - kFlakeInset));
        Started = 1;
    }
    TFrostEvent e = EventAs<TFrostEvent>(Event);
    e.filter = int16_t(Random(2));
    e.step = kFlakeStep;
    e.driftX = 0;
    e.driftY = FallSpeed;
    e.radius = kFlakeRadius;
    e.amplitude = kPresetAmp;
    e.wholePicture = 0;
    // With an area 320 wide Side is 298, so flakes start 0 to 297 pixels from the left edge.
    e.x = int16_t(g.areaLeft + Random(std::max<int32_t>(Side, 1)));
    e.y = int16_t(g.areaTop + kFlakeRadius);
    StoreEvent(Event, e);
    PlaceStep();
    NextFrame = int16_t(NextFrame + 1);
}

void FrostEff::AdvanceFree()
{
    // Events over the whole picture are followed by a pause of 55 to 72 frames, patches by one of
    // 16 to 25, counted from the current frame.
    NextFrame = int16_t(Prms.Frame + (WholePicture ? 55 + Random(18) : 16 + Random(10)));
}

// Places one event of a free run. While Side is below Started a trail is under way and the next
// patch continues it; otherwise a new single event or a new trail is chosen.
void FrostEff::PlaceFreeEvent()
{
    const TEffGeometry g = Geometry();
    if (Side < Started) {
        TFrostEvent e = EventAs<TFrostEvent>(Event);
        e.kind = 'p';
        e.wholePicture = 0;
        e.radius = int16_t(Random(44) + 22);
        e.amplitude = int16_t(Random(16) + 12);
        e.driftX = SavedDriftX;
        e.driftY = SavedDriftY;
        // Steps from the last position by half the radius plus 0 to 32 pixels, in a random
        // direction. A step that would leave the clip range is taken the other way: from 10 with
        // first = 0, an offset of -40 would reach -30, so the result is 50.
        auto stepAway = [&](int32_t last, int32_t first, int32_t lastAllowed) {
            const int32_t offset = (Random(2) != 0 ? -1 : 1) * (Random(33) + e.radius / 2);
            const int32_t moved = last + offset;
            return moved < first || moved > lastAllowed ? last - offset : moved;
        };
        // LastX and LastY still hold the previous patch here; PlaceStep replaces them further
        // down, so each step starts from the patch before it.
        e.x = int16_t(stepAway(LastX, g.clipLeft, g.clipLastX));
        e.y = int16_t(stepAway(LastY, g.clipTop, g.clipLastY));
        StoreEvent(Event, e);
        ++Side;
        if (Side < Started)
            NextFrame = int16_t(Prms.Frame + 1);
        else
            AdvanceFree();
        PlaceStep();
        return;
    }
    char kind = 'd';
    // Three choices in four are single events. A whole-picture run also opens with one, whatever
    // the draw.
    if (Random(4) < 3 || (WholePicture && Prms.Frame == 0)) {
        AdvanceFree();
    } else {
        kind = 'p';
        // The trail has 8 to 15 patches. Side starts at 1 because the patch placed by this call is
        // the first: with Started = 8, seven more follow, one frame apart.
        Started = int16_t(Random(8) + 8);
        Side = 1;
        NextFrame = int16_t(Prms.Frame + 1);
    }
    Event.Kind = kind;
    SetParams(kind, true);
    // Reads Event.Size, so it has to come after SetParams has stored the event.
    PickPosition(Event.Size, Event.Size, true, false);
    PlaceStep();
}

void FrostEff::PlaceStep()
{
    if (!WorkPic() || !Run)
        return;
    TFrostEvent e = EventAs<TFrostEvent>(Event);
    // The start frame lets AnimateStep leave the event alone in the frame it was placed, so it is
    // first drawn at full strength and in its starting place.
    e.startFrame = Prms.Frame;
    LastX = e.x;
    LastY = e.y;
    e.strength = float(e.amplitude);
    e.radius = std::max(e.radius, kMinRadius);
    // The current position and the float drift are separate from x, y and the integer drift, so
    // movement and bouncing leave the placed values intact.
    e.curX = e.x;
    e.curY = e.y;
    e.radiusF = float(e.radius);
    e.zero52 = 0.0f;
    e.driftXF = float(e.driftX);
    e.driftYF = float(e.driftY);
    StoreEvent(Event, e);
    AddEvent(Run, Event);
}

void FrostEff::ScaleReplayedEvent()
{
    TFrostEvent e = EventAs<TFrostEvent>(Event);
    // The limit of 32767 keeps an enlarged amplitude within the 16-bit field.
    e.amplitude = int16_t(slope_field::TruncClamped(float(e.amplitude) * ScaleS, 32767.0f));
    e.driftX = int16_t(eff_presets::RoundHalfAway(float(e.driftX) * ScaleX));
    e.driftY = int16_t(eff_presets::RoundHalfAway(float(e.driftY) * ScaleY));
    StoreEvent(Event, e);
}

// ---- animation --------------------------------------------------------------------------------

bool FrostEff::AnimateStep()
{
    // False here means only that nothing was drawn. True is kept for a run in which no event is
    // live, on which StepRun brings the next event forward.
    if (!HasImages() || !Run)
        return false;
    // The restore has to precede drawing: Render takes its brightness from the work image, which
    // still shows the previous frame's displaced pixels until then.
    if (!RestoreFromSnapshot() || !ReadyImages())
        return false;
    TrackDrawnBoxes();
    const TEffGeometry g = Geometry();
    if (!BufReady || g.frameWidth != BufW || g.frameHeight != BufH)
        TakeFrameSize();
    bool live = false;
    for (int32_t i = 0; i < Run->count; ++i) {
        TFrostEvent e = EventAs<TFrostEvent>(Run->events[i]);
        // Written as a negated comparison so that a NaN strength also counts as dead. Setting it
        // to exactly 0 keeps the event out of the fine render, which draws any nonzero strength.
        if (!(std::fabs(e.strength) >= kDeadStrength)) {
            e.strength = 0.0f;
            StoreEvent(Run->events[i], e);
            continue;
        }
        live = true;
        if (e.startFrame >= Prms.Frame)
            continue;
        // At a factor of 0.9 an amplitude of 90 falls below 0.5 after 50 fades. The test above
        // comes before the fade, so the event is found dead only on the following step.
        e.strength *= Factor;
        const int32_t r = e.radius;
        // Drifting patches turn back one radius inside the clip rectangle.
        auto drift = [r](int16_t& pos, float& speed, int32_t first, int32_t end) {
            // A patch without drift on this axis is not moved, even if it lies closer to the edge
            // than its radius.
            if (speed == 0.0f)
                return;
            const int32_t moved = pos + slope_field::TruncClamped(speed, 32767.0f);
            // With end = 640 and r = 66 a move to 580 is cut back to 573 and the speed reversed,
            // so the next step leads away from the edge.
            if (moved >= end - r) {
                pos = int16_t(end - r - 1);
                speed = -speed;
            } else if (moved < first + r) {
                pos = int16_t(first + r);
                speed = -speed;
            } else {
                pos = int16_t(moved);
            }
        };
        drift(e.curX, e.driftXF, g.clipLeft, g.clipEndX);
        drift(e.curY, e.driftYF, g.clipTop, g.clipEndY);
        StoreEvent(Run->events[i], e);
    }
    if (live) {
        if (Prms.ColourMode == 1)
            AdvanceColour();
        DrawAtQuality();
        // The frame number stands still once nothing is live. StepRun therefore pulls NextFrame
        // back to it, as a later NextFrame would not be reached.
        ++Prms.Frame;
    }
    CopyPrmsToRun();
    return !live;
}

// ---- renders ----------------------------------------------------------------------------------

void FrostEff::RenderFrame() { Render<int32_t>(); }

void FrostEff::RenderFine() { Render<float>(); }

// Draws the current state of the run in two passes: first the events add up to one height per
// pixel, then the pixels are displaced by that field. The int32_t form serves the frame render,
// the float form the fine one.
template <class T>
void FrostEff::Render()
{
    constexpr bool kFine = std::is_same_v<T, float>;
    if (!Run || !ReadyImages())
        return;
    T* heights = FrameField<T>(kAllocFailure);
    if (!heights)
        return;
    Canvas->dirty = 1;
    const TEffGeometry g = Geometry();
    const int32_t w = g.frameWidth;
    const int32_t h = g.frameHeight;

    std::vector<TPatch<T>> patches;
    for (int32_t i = 0; i < Run->count; ++i) {
        const TFrostEvent e = EventAs<TFrostEvent>(Run->events[i]);
        // The fine render takes in even the faintest events, while the frame render skips those of
        // strength 0.1 or less.
        const bool drawn = kFine ? e.strength != 0.0f : std::fabs(e.strength) > kDrawnStrength;
        if (!drawn || !std::isfinite(e.strength))
            continue;
        TPatch<T> p;
        p.whole = e.kind == 'd' && e.wholePicture;
        p.x = e.curX;
        p.y = e.curY;
        p.r = std::max<int32_t>(e.radius, kMinRadius);
        // The clamp keeps the integer conversion and the products in range: 1,000,000 times level
        // 255 is 255 million, well inside an int32_t. Infinite and NaN strengths have been skipped
        // already.
        p.strength = std::clamp(e.strength, -kMaxStrength, kMaxStrength);
        p.s = int32_t(p.strength);
        p.filter = e.filter;
        const int32_t step = std::max<int32_t>(e.step, 1);
        for (int32_t v = 0; v < 256; ++v)
            p.levels[size_t(v)] = v - v % step;
        if (ByMean(p.filter)) {
            for (int32_t sum = 0; sum < kChannelSums; ++sum) {
                // Three equal bytes of sum / 3 have that same value as their mean, so the table
                // agrees with filtering the pixel itself. A sum of 500 stands for a mean of 166.
                const uint8_t mean[3] = {uint8_t(sum / 3), uint8_t(sum / 3), uint8_t(sum / 3)};
                p.bySum[size_t(sum)] = p.Weight(p.levels[size_t(FilteredBrightness(mean, p.filter))]);
            }
        }
        patches.push_back(p);
    }

    // The brightness is read from the work image as it stands (the restored snapshot in a run).
    const TDib& picture = *WorkPic();
    const int32_t wholeTop = std::max(g.clipTop, 0);
    // The end bounds are exclusive and capped at h - 1 and w - 1, here and for round patches, so
    // the last row and column of the frame keep height 0.
    const int32_t wholeEndY = std::min(g.clipEndY + 1, h - 1);
    const int32_t wholeLeft = std::max(g.clipLeft, 0);
    const int32_t wholeEndX = std::min(g.clipEndX + 1, w - 1);
    ReachedRows.Reset(h);
    // Each worker writes heights and reach marks for its own rows only and just reads the patches
    // and the picture, so the bands do not depend on each other.
    platform::ParallelRows(0, h, [&](int32_t y0, int32_t y1) {
        for (int32_t y = y0; y < y1; ++y) {
            T* row = heights + int64_t(y) * w;
            // Clears what an earlier render may have left, also in rows that no patch reaches.
            // Overlapping patches then add up on this zero.
            std::fill(row, row + w, T(0));
            const uint8_t* pixels = picture.Row(y);
            for (const TPatch<T>& p : patches) {
                if (p.whole) {
                    if (y < wholeTop || y >= wholeEndY)
                        continue;
                    ReachedRows.Mark(y, wholeLeft, wholeEndX - 1);
                    WithFilter(p.filter, [&](auto filter) {
                        for (int32_t x = wholeLeft; x < wholeEndX; ++x)
                            slope_field::AddHeight(row[x], p.template WeightOf<filter()>(pixels + int64_t(x) * 3));
                    });
                    continue;
                }
                if (y < std::max(0, p.y - p.r) || y >= std::min(p.y + p.r, h - 1))
                    continue;
                const int64_t r2 = int64_t(p.r) * p.r;
                const int64_t dy = y - p.y;
                const int32_t x0 = std::max(0, p.x - p.r);
                const int32_t x1 = std::min(p.x + p.r, w - 1);
                ReachedRows.Mark(y, x0, x1 - 1);
                WithFilter(p.filter, [&](auto filter) {
                    for (int32_t x = x0; x < x1; ++x) {
                        const int64_t dx = x - p.x;
                        const int64_t d2 = dx * dx + dy * dy;
                        // Leaves the circle's rim out, where the falloff would be zero anyway.
                        if (d2 >= r2)
                            continue;
                        const T weight = p.template WeightOf<filter()>(pixels + int64_t(x) * 3);
                        if (d2 == 0) {
                            slope_field::AddHeight(row[x], weight);
                            continue;
                        }
                        // The weight falls off as a squared cosine of d2 / r2: full at the centre,
                        // one half where d2 is half of r2, and zero at the rim, so a patch has no
                        // visible border of its own.
                        const float c = fast_trig::Cos(kPi * float(d2) / (2.0f * float(r2)));
                        if constexpr (kFine)
                            slope_field::AddHeight(row[x], weight * c * c);
                        else
                            slope_field::AddHeight(row[x], int32_t(float(weight) * c * c));
                    }
                });
            }
        }
    });

    TSampleArea area = SampleArea();
    // Frost always mirrors displaced samples back into the mirror range.
    area.edgeX = true;
    area.edgeY = true;
    slope_field::TReliefTint relief;
    relief.sizeComp = SizeComp;
    for (int c = 0; c < 3; ++c)
        relief.weights[c] = Prms.Colour[c];
    // Runs only after all heights are done, because it writes the work image from which the
    // brightness was read. The tint is passed by type, which selects the version with or without
    // relief.
    auto displace = [&](auto tint) {
        if constexpr (kFine)
            slope_field::DisplaceFine(*SnapPic(), *WorkPic(), area, heights, w, h, ReachedRows, DrawnRows, tint);
        else
            slope_field::DisplaceInt(*SnapPic(), *WorkPic(), area, heights, w, h, ReachedRows, DrawnRows, tint);
    };
    if (Prms.ColourOn != 0)
        displace(relief);
    else
        displace(slope_field::TNoTint{});
    EndRender(kFine ? slope_field::kFineQuality : 0);
}

// ---- replay -----------------------------------------------------------------------------------

void FrostEff::ReplayRecord(const TEffRunRec* record)
{
    RandomColours = false;
    PresetRun = false;
    if (!record)
        return;
    // Must come before BeginRun(false), which computes the fade factor from these values and does
    // not read the options.
    Prms = record->prms;
    BeginRun(false);
    if (!ReadyImages() || !Run)
        return;
    TakeFrameSize();
    // Events go in as recorded, with their faded strength and current position. No AnimateStep
    // follows, so the replay is a single still picture.
    for (int32_t i = 0; i < record->count; ++i) {
        if (std::fabs(record->events[i].Strength) > kReplayedStrength)
            AddEvent(Run, record->events[i]);
    }
    // The picture is drawn at the second quality setting, and the first is put back afterwards for
    // later steps.
    CurQuality = Quality[1];
    DrawAtQuality();
    CurQuality = Quality[0];
    ReleaseBuffers();
}

// ---- script steps ------------------------------------------------------------------------------

void FrostEff::ScriptStep(int32_t code)
{
    PlayScriptCode(code);
}

void FrostEff::PrepareScriptRun()
{
    // A scripted run starts without preset or random colours, so that the script's own events and
    // values decide the result.
    NeutralScriptColours(false);
    PresetRun = false;
    RandomColours = false;
}

void FrostEff::ScaleScriptEvent()
{
    // Radius and amplitude follow the common scale, whereas each drift follows the scale of its
    // own axis, so that movement stays in proportion to the picture.
    ScaleEventShort(offsetof(TEffEvent, Size), ScaleS);
    ScaleEventShort(offsetof(TFrostEvent, amplitude), ScaleS, true);
    ScaleEventShort(offsetof(TFrostEvent, driftX), ScaleX, true);
    ScaleEventShort(offsetof(TFrostEvent, driftY), ScaleY, true);
}
