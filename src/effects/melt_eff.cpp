/*
 * Runs the melt effect: it starts a run, places melts by a preset or at random, and lets each one
 * stretch and slow down frame by frame. StepRun drives it all: when NextFrame is due, a placing
 * method fills the shared Event with SetParams or UseSaved and sets its position, and PlaceStep
 * adds a copy to the run. AnimateStep then moves the edges of the run's events and redraws them
 * through RenderFrameAs, where MeltSource picks the source row for each sample. Parameters must be
 * in Event before PlaceStep, and a run must be open, or nothing is placed.
 */
#include "effects/melt_eff.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "effects/eff_motion.h"
#include "engine/class_blocks.h"
#include "engine/dib.h"
#include "engine/random.h"
#include "engine/shared_ctx.h"

namespace {

constexpr float kSpeedDivisor = 200.0f;
constexpr int16_t kMinHalfWidth = 2;
constexpr float kTopCreep = 0.25f;  // the upper edge rises a quarter as fast as the lower falls

// Preset patterns.
constexpr int kTopMargin = 44;
constexpr int16_t kRowsStep = 22;
constexpr int kLastRowsStep = 4;
constexpr int kZigzagLastRow = 7;
constexpr int kSideMargin = 44;
constexpr int kColumnSteps = 6;
constexpr float kArcPhase = 0.17453292f;  // 10 degrees
constexpr float kArcSpan = 2.7925267f;    // 160 degrees
constexpr float kArcWidth = 0.8f;
constexpr float kArcGrowth = 1.1f;
constexpr int kArcRestart = -12;
constexpr int kArcLastStep = 3;
constexpr int kArcPause = 8;

// The row that melt e shows at the sample (px, py), with t0 and h the first row and the height of
// its box; false when the sample is not moved. Beside the band the square root has no real value:
// its NaN fails the test like any sample outside the region.
bool MeltSource(const TMeltEvent& e, int32_t t0, int32_t h, float px, float py, float& sy)
{
    const float w = float(e.size);
    const float off = px - float(e.x);
    // k is the height of a half ellipse over the band: 1 at the centre column, 0 at the sides.
    // With size 20 and a column 12 from the centre, the root of 400 - 144 is 16, and 16 * 2 / 40
    // gives 0.8. Both edges scale with it, which rounds the melt's outline.
    const float k = float(std::sqrt(double(w * w - off * off))) * 2.0f * (1.0f / (2.0f * w));
    const float edge = float(e.y) - float(e.y - t0) * k;
    const float reach = float(h) * k;
    if (!(reach > 0.0f && py >= edge && py - edge <= reach))
        return false;
    // f runs from 0 at the upper edge to 1 at the lower one, and the source row meets py at both,
    // so the melt joins the picture without a step. With edge 100, reach 40 and py 120, f is 0.5,
    // and the profiles 0, 1 and 2 read rows 110, 105 and 102.5.
    const float f = (py - edge) / reach;
    float g = f;
    if (e.profile == 1)
        g = f * f;
    else if (e.profile == 2)
        g = f * f * f;
    sy = edge + g * (py - edge);
    return true;
}

}  // namespace

MeltEff::MeltEff(TQuoEngine* engine, TCanvas* canvas, TScriptPlayer* player, int32_t typeCode)
    : TQuoEff(engine, canvas, player, typeCode)
{
    CanRefine = true;
    PresetCount = kPresetCount;
    TakeQualityWords(offsetof(TMeltBlock, quality));
}

TMeltBlock MeltEff::Block() const
{
    return BlockAs<TMeltBlock>(class_block_defaults::kMeltPrms);
}

// ---- the run ----------------------------------------------------------------------------------

void MeltEff::BeginRun(bool fromOptions)
{
    if (fromOptions) {
        const TMeltBlock b = Block();
        TakeRunOptions(int16_t(b.runSpeed), b.edgeOpt);
    }
    BeginRunCommon();
    PatternMode = 0;
    SeriesPos = 0;
    // Factor is the share of its strength a melt keeps per frame. Speed 10 gives 0.95, so a melt
    // of strength 4 falls below kStopStrength after 59 frames; speed 0 gives 1, and melts then
    // never slow down.
    Factor = 1.0f - float(Prms.Speed) / kSpeedDivisor;
    OpenRunRecord();
}

// Writes into Event only; the position stays as it was and nothing is placed until PlaceStep. With
// random false the values come from the class block, cut to 16 bits.
void MeltEff::SetParams(char kind, bool random)
{
    const TMeltBlock b = Block();
    TMeltEvent e = View();
    e.kind = kind;
    if (random) {
        e.size = int16_t(kind == 'd' ? Random(88) + 44 : Random(22) + 8);
        e.amplitude = int16_t(kind == 'd' ? Random(4) + 3 : Random(3) + 2);
        e.profile = int16_t(Random(2));
    } else {
        e.size = int16_t(kind == 'd' ? b.dropHalfWidth : b.otherHalfWidth);
        e.amplitude = int16_t(kind == 'd' ? b.dropAmp : b.otherAmp);
        e.profile = int16_t(kind == 'd' ? b.dropProfile : b.otherProfile);
    }
    // Kinds other than 'd' leave their amplitude and profile for UseSaved. PlaceRows and
    // PlaceColumn, which also repeat 'd' melts, save them by themselves.
    if (kind != 'd') {
        SavedAmp = e.amplitude;
        SavedProfile = e.profile;
    }
    // MeltSource divides by twice the half-width, so a size of 0 from the options must not get
    // through.
    e.size = std::max(e.size, kMinHalfWidth);
    Store(e);
}

// Gives the next melt of a series the amplitude and profile of its first one. Kind and size are
// not touched and stay as Event last held them.
void MeltEff::UseSaved()
{
    TMeltEvent e = View();
    e.amplitude = SavedAmp;
    e.profile = SavedProfile;
    Store(e);
}

void MeltEff::ChoosePreset(int32_t preset, bool random, int32_t, int32_t, int32_t)
{
    ChoosePresetNumber(preset, random, Block().randomPrms != 0);
    StartChosenPreset();
}

bool MeltEff::StepRun()
{
    // A replay takes the whole step, so no new melts are placed while one is ready.
    if (ReplayReady())
        return StepSequonReplay(false);

    if (PresetRun) {
        if (!Run) {
            BeginRun(true);
            EndFrame = int16_t(Random(161) + 202);
            // With NextFrame at 0 the first group is placed in this same step, before AnimateStep;
            // otherwise the run would hold no live melt and end at once as idle.
            NextFrame = 0;
            Step = 0;
        }
        if (Prms.Frame >= NextFrame)
            PlacePresetGroup();
    } else {
        if (!BufReady || !Run) {
            BeginRun(true);
            EndFrame = int16_t(Random(161) + 161);
            PatternMode = 0;
            SeriesPos = 0;
            NextFrame = 0;
        }
        if (Prms.Frame >= NextFrame)
            PlaceRandomGroup();
    }
    // Once every melt has stopped the picture stands still: the run has nothing left to show.
    const bool idle = AnimateStep();
    return Prms.Frame >= EndFrame || idle;
}

// Places Event as it stands at a new position, so its size, amplitude and profile must be set
// first.
void MeltEff::PlaceAt(int32_t x, int32_t y)
{
    Event.X = int16_t(x);
    Event.Y = int16_t(y);
    PlaceStep();
}

void MeltEff::PlacePresetGroup()
{
    switch (Preset) {
    case 1:
        PlaceRows();
        break;
    case 2:
        PlaceZigzag();
        break;
    case 3:
        PlaceColumn();
        break;
    default:
        PlaceArc();
        break;
    }
}

// Preset 1: rows of melts down the picture, two and one in turn.
void MeltEff::PlaceRows()
{
    const TEffGeometry g = Geometry();
    // A set is four rows due at frames 0, 22, 44 and 66. The call at 88 places nothing and only
    // resets Step, so the next set starts at 110.
    if (Step >= kLastRowsStep) {
        Step = 0;
        NextFrame = int16_t(NextFrame + kRowsStep);
        return;
    }
    if (Step == 0) {
        SetParams('d', RandomPrms);
        // A quarter of the width serves as both half-width and inset. In an area 640 wide the pair
        // sits at 160 and 480 and covers it from side to side; the single melt at 320 covers the
        // columns 160 to 479, across the seam of the pair.
        StepSize = int16_t(g.areaWidth / 4);
        SavedAmp = View().amplitude;
        SavedProfile = View().profile;
        SeriesY = int16_t(g.areaTop + kTopMargin + Random(44));
    } else {
        SeriesY = int16_t(SeriesY + g.areaHeight / 4);
    }
    UseSaved();
    Event.Size = StepSize;
    if (Step == 0 || Step == 2) {
        PlaceAt(g.areaLeft + StepSize, SeriesY);
        PlaceAt(g.areaEndX - StepSize, SeriesY);
    } else {
        PlaceAt(g.areaLeft + g.areaWidth / 2, SeriesY);
    }
    ++Step;
    NextFrame = int16_t(NextFrame + kRowsStep);
}

// Preset 2: small melts stepping sideways from the middle, row under row, turning each row.
void MeltEff::PlaceZigzag()
{
    const TEffGeometry g = Geometry();
    const int32_t middle = g.areaLeft + g.areaWidth / 2;
    if (Step == 0) {
        StepSize = int16_t(g.areaHeight / 8);
        SeriesY = int16_t(g.areaTop + kTopMargin + Random(44));
        SeriesX = int16_t(middle);
        Dir = int16_t(Random(2));
        if (Dir == 0)
            Dir = -1;
        Step = 1;
    } else {
        SeriesX = int16_t(SeriesX + Dir * (Random(22) + 12));
    }
    SetParams('p', RandomPrms);
    PlaceAt(SeriesX, SeriesY);
    // While there is room the row goes on in the next frame. At a side the series drops one row,
    // returns to the middle and turns round. Step counts the rows from 1, so the eighth row is the
    // last, which fits a row height of an eighth of the area.
    const int32_t next = SeriesX + Dir * (Random(22) + 12);
    if (next < g.areaLeft || next > g.areaEndX) {
        if (Step > kZigzagLastRow) {
            NextFrame = int16_t(NextFrame + 44);
        } else {
            SeriesY = int16_t(SeriesY + StepSize);
            SeriesX = int16_t(middle);
            Dir = int16_t(-Dir);
            ++Step;
            NextFrame = int16_t(NextFrame + 11);
        }
    } else {
        NextFrame = int16_t(NextFrame + 1);
    }
}

// Preset 3: a column of melts down one side, then the other.
void MeltEff::PlaceColumn()
{
    const TEffGeometry g = Geometry();
    const int32_t middle = g.areaLeft + g.areaWidth / 2;
    if (Step == 0) {
        // Only the side counts here: the branch below picks the opposite side for the first
        // column, and each later column crosses over in the same way.
        SeriesX = int16_t(Random(2) == 0 ? g.areaLeft : g.areaEndX);
        Step = 1;
    }
    // Step 1 opens a column: it draws kind, spacing, parameters and position once, and the steps 2
    // to 5 go down from there with the saved values. A column is therefore five melts, 4 frames
    // apart for 'p' and 6 for 'd'.
    if (Step == 1) {
        char kind = 'd';
        if (Random(3) != 0) {
            PatternMode = 1;
            kind = 'p';
            StepSize = int16_t(g.areaHeight / 16);
        } else {
            PatternMode = 0;
            StepSize = int16_t(g.areaHeight / 8);
        }
        SetParams(kind, RandomPrms);
        SavedAmp = View().amplitude;
        SavedProfile = View().profile;
        // Pictures too narrow for the margins draw from an empty range, which gives 0.
        const int32_t u = Random((g.areaWidth - 2 * kSideMargin) / 2);
        SeriesX = int16_t(SeriesX < middle ? g.areaEndX - u - kSideMargin : g.areaLeft + u + kSideMargin);
        SeriesY = int16_t(g.areaTop + Random(g.areaHeight / 2));
    } else {
        SeriesY = int16_t(SeriesY + StepSize);
        UseSaved();
    }
    PlaceAt(SeriesX, SeriesY);
    ++Step;
    if (Step < kColumnSteps) {
        NextFrame = int16_t(NextFrame + 4 + (PatternMode == 0 ? 2 : 0));
    } else {
        Step = 1;
        NextFrame = int16_t(NextFrame + 2);
    }
}

// Preset 4: melts along arcs over the lower picture, each arc wider and higher than the last.
void MeltEff::PlaceArc()
{
    const TEffGeometry g = Geometry();
    const int32_t middle = g.areaLeft + g.areaWidth / 2;
    SetParams('p', RandomPrms);
    if (Step == 0) {
        // StepSize is the height of the arc and ArcLen its width. An area of 640 by 480 gives 240
        // and 384: the angle goes from 10 to 170 degrees over those 384 columns, and the lift
        // reaches 240 halfway.
        StepSize = int16_t(std::min(g.areaWidth / 2, g.areaHeight / 2));
        ArcPhase = kArcPhase;
        ArcSpan = kArcSpan;
        SeriesPos = 0;
        ArcLen = float(StepSize) * 2.0f * kArcWidth;
        Dir = int16_t(Random(2));
        if (Dir == 0)
            Dir = -1;
        SeriesY = int16_t(g.areaEndY - Random(22) - 22);
        SeriesX = int16_t(middle - Dir * (eff_motion::TruncGuarded(ArcLen) / 2));
        ++Step;
        const float lift = float(std::sin(double(ArcPhase))) * float(StepSize);
        PlaceAt(SeriesX, SeriesY - eff_motion::TruncGuarded(lift));
    } else {
        SeriesPos = int16_t(SeriesPos + Random(22) + 12);
        const float along = float(SeriesPos) / ArcLen * ArcSpan + ArcPhase;
        const float lift = float(std::sin(double(along))) * float(StepSize);
        PlaceAt(SeriesPos * Dir + SeriesX, SeriesY - eff_motion::TruncGuarded(lift));
    }
    // The arc goes on while the least advance, 12 columns, still fits into its width.
    if (SeriesPos + 11 < eff_motion::TruncGuarded(ArcLen)) {
        NextFrame = int16_t(NextFrame + 1);
        return;
    }
    if (Step < kArcLastStep) {
        ArcLen *= kArcGrowth;
        SeriesY = int16_t(SeriesY + StepSize / -3);
        // The next arc starts at the side where this one ended and runs back, so SeriesX must be
        // worked out before Dir is turned.
        SeriesX = int16_t(middle + Dir * (eff_motion::TruncGuarded(ArcLen) / 2));
        Dir = int16_t(-Dir);
        // The next call adds at least 12 to SeriesPos, so starting at -12 lets the new arc begin
        // at its very first column.
        SeriesPos = kArcRestart;
        ++Step;
    } else {
        Step = 0;
    }
    NextFrame = int16_t(NextFrame + kArcPause);
}

void MeltEff::PlaceRandomGroup()
{
    const TEffGeometry g = Geometry();
    // SeriesPos counts the melts of a burst and PatternMode is its length. While the burst lasts,
    // each melt steps off from the last placed one; when both are equal, a new group is drawn
    // below.
    if (SeriesPos < PatternMode) {
        TMeltEvent e = View();
        e.kind = 'p';
        e.size = int16_t(Random(22) + 8);
        e.amplitude = int16_t(Random(3) + 2);
        e.profile = int16_t(Random(2));
        SavedAmp = e.amplitude;
        SavedProfile = e.profile;
        const int32_t dx = (Random(22) + 12) * Dir;
        int32_t x = LastX + dx;
        // A step that would leave the clip area is taken the other way, and Dir keeps the new
        // direction for the rest of the burst.
        if (x < g.clipLeft || x > g.clipLastX) {
            x = LastX - dx;
            Dir = int16_t(-Dir);
        }
        int32_t dy = Random(6) + 2;
        if (Random(2) == 1)
            dy = -dy;
        int32_t y = LastY + dy;
        if (y < g.clipTop || y > g.clipLastY)
            y = LastY - dy;
        e.x = int16_t(x);
        e.y = int16_t(y);
        Store(e);
        ++SeriesPos;
        NextFrame = int16_t(SeriesPos < PatternMode ? Prms.Frame + 1 : Prms.Frame + 6 + Random(4));
        PlaceStep();
        return;
    }
    char kind = 'd';
    if (Random(2) == 1) {
        NextFrame = int16_t(Prms.Frame + 6 + Random(4));
    } else {
        kind = 'p';
        NextFrame = int16_t(Prms.Frame + 1);
        // The melt placed at the end of this call is the first of the burst, so the count starts
        // at 1.
        SeriesPos = 1;
        PatternMode = int16_t(Random(6) + 8);
    }
    SetParams(kind, true);
    PickPosition(Event.Size / 2, Event.Size / 2, true, true);
    // A burst heads for the farther side, which gives it the most room. The start row is drawn
    // from two thirds of the picture height, 320 of 480 rows, and the rest is left for the melt to
    // run down.
    Dir = int16_t(Event.X > g.areaLeft + g.areaWidth / 2 ? -1 : 1);
    const int32_t tall = g.picHeight - g.picHeight / 3;
    Event.Y = int16_t(Random(std::max(tall, 1)) + g.areaTop + Event.Size);
    PlaceStep();
}

void MeltEff::StartAt(int16_t x, int16_t y, char kind)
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

// ---- placing and animating --------------------------------------------------------------------

void MeltEff::PlaceStep()
{
    if (!WorkPic() || !Run)
        return;
    TMeltEvent e = View();
    e.startFrame = Prms.Frame;
    e.active = 1;
    e.strength = float(e.amplitude);
    e.size = std::max(e.size, kMinHalfWidth);
    e.halfWidth = float(e.size);
    e.zero52 = 0.0f;
    // Both edges start on the melt's own row, so its region is empty and nothing is drawn until
    // AnimateStep moves the lower edge.
    e.top = e.y;
    e.bottom = e.y;
    LastX = e.x;
    LastY = e.y;
    Store(e);
    AddEvent(Run, Event);
}

// Returns true once no melt is live. Without images or a run it returns false, which StepRun does
// not take for the end.
bool MeltEff::AnimateStep()
{
    if (!HasImages() || !Run)
        return false;
    TakeFrameSize();
    const TEffGeometry g = Geometry();
    bool live = false;
    for (int32_t i = 0; i < Run->count; ++i) {
        TMeltEvent e = EventAs<TMeltEvent>(Run->events[i]);
        // A melt that has stopped keeps its region and is still drawn.
        if (!e.active || !(std::fabs(e.strength) >= kStopStrength))
            continue;
        live = true;
        // A melt placed in this frame counts as live but starts moving in the next one.
        if (e.startFrame >= Prms.Frame)
            continue;
        // The strength decays first and then moves the edges by rounded amounts. At 4 with a
        // factor of 0.95 it becomes 3.8, so the lower edge falls 4 rows and the upper rises 1. A
        // move past the limit is dropped, not shortened, and the edge stays where it was.
        e.strength *= Factor;
        const int32_t bottom = e.bottom + eff_motion::TruncGuarded(e.strength + 0.5f);
        if (bottom < g.clipEndY)
            e.bottom = int16_t(bottom);
        const int32_t top = e.top - eff_motion::TruncGuarded(e.strength * kTopCreep + 0.5f);
        if (top >= e.y - e.size && top >= g.areaTop)
            e.top = int16_t(top);
        StoreEvent(Run->events[i], e);
    }
    RenderFrame();
    // The frame count stands still once nothing is live. CopyPrmsToRun follows so that the run
    // gets the new count.
    if (live)
        ++Prms.Frame;
    CopyPrmsToRun();
    return !live;
}

void MeltEff::RenderFrame()
{
    RenderFrameAs(false);
}

void MeltEff::RenderFrameSampleBySample()
{
    RenderFrameAs(true);
}

void MeltEff::RenderFrameAs(bool sampleBySample)
{
    if (!Run)
        return;
    const bool quality = CurQuality != 0;
    RenderEventsInTurn(Run->count, [&](int32_t i, const TDib& source, const TSampleArea& area,
                                       const TSubSamples& sub) {
        const TMeltEvent e = EventAs<TMeltEvent>(Run->events[i]);
        const int32_t w = e.size;
        TPixelBox box;
        box.firstCol = std::max(area.firstCol, e.x - w);
        box.lastCol = std::min(area.lastCol, e.x + w - 1);
        box.firstRow = std::max<int32_t>(area.firstRow, e.top);
        box.lastRow = std::min<int32_t>(area.lastRow, e.bottom - 1);
        // The box is already cut to the drawn area, so a melt cut at the top bends from the first
        // visible row.
        const int32_t t0 = box.firstRow;
        const int32_t h = box.lastRow + 1 - t0;
        if (h <= 0)
            return TPixelBox{};
        auto drip = [&e, t0, h](float px, float py, float& dx, float& dy) {
            float sy = py;
            // A sample outside the melt keeps sy equal to py and so a displacement of 0. The
            // render reads row py - dy, hence the sign.
            if (MeltSource(e, t0, h, px, py, sy))
                dy = py - sy;
            dx = 0.0f;
        };
        if (sampleBySample)
            RenderDisplacedBox(source, *WorkPic(), area, sub, quality, box, drip);
        else
            RenderDisplacedBoxRuns(source, *WorkPic(), area, sub, quality, box, displaced::EachOfRun(drip));
        return box;
    });
}

// ---- release, replay, quality -----------------------------------------------------------------

void MeltEff::ReleaseBuffers()
{
    ReleaseCommon();
}

void MeltEff::ReplayRecord(const TEffRunRec* record)
{
    // The filter accepts every event, so the replay leaves none out.
    ReplayRendering(record, [](const TEffEvent&) { return true; }, [this] { RenderFrame(); });
}

bool MeltEff::SetQuality(bool set, uint8_t value, int32_t mode)
{
    return SetQualityRendering(set, value, mode, [this] { RenderFrame(); });
}

// ---- script steps ------------------------------------------------------------------------------

void MeltEff::ScriptStep(int32_t code)
{
    PlayScriptCode(code);
}
