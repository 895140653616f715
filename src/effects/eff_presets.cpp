/*
 * Decides what an effect run starts with: its preset, its parameters, the places of its events and
 * its colours. A preset number is settled first and then started, either as a free run or by
 * loading a stored run into Seq, whose parameters, scale and first event are set before the run
 * opens. Replaying and PresetRun carry the outcome to StepRun, so a load that fails must leave
 * Replaying false.
 */
#include "effects/eff_presets.h"

#include <algorithm>
#include <cstdlib>

#include "effects/quo_eff.h"
#include "engine/engine.h"
#include "engine/random.h"
#include "sequons/sequon_library.h"

namespace eff_presets {

int32_t PresetFromDraw(int32_t r, int32_t presetCount)
{
    // With 4 built-in presets, draws 1 to 4 stay as they are and draw 5 becomes 5 - 4 + 1000 =
    // 1001, the first stored run.
    return r <= presetCount ? r : r - presetCount + kStoredBase;
}

uint8_t MergeEffectsArea(uint8_t stored, uint8_t current, bool keepCurrent)
{
    constexpr uint8_t kTens = 10;
    if (keepCurrent)
        return current;
    // Stored 13 with current 2 gives 3, and stored 2 with current 11 gives 12. Only one ten is
    // taken off, so the units are a single digit only for stored values up to 19.
    const uint8_t units = stored > 9 ? uint8_t(stored - kTens) : stored;
    return uint8_t(units + (current > 9 ? kTens : 0));
}

TSequonScale SequonScaleFor(bool rescaleAsked, uint16_t recW, uint16_t recH, int32_t areaW,
                            int32_t areaH)
{
    TSequonScale scale;
    scale.rescale = rescaleAsked;
    if (!rescaleAsked)
        return scale;
    // A recorded size of zero would divide by zero below, and an equal size needs no scaling; both
    // keep the factors at 1.
    if (recW == 0 || recH == 0 || (recW == areaW && recH == areaH)) {
        scale.rescale = false;
        return scale;
    }
    scale.x = float(areaW) / float(recW);
    scale.y = float(areaH) / float(recH);
    // Sizes have no axis of their own, so they take the mean: 200 x 100 replayed on 400 x 100
    // gives x 2, y 1 and size 1.5.
    scale.size = (scale.x + scale.y) * 0.5f;
    return scale;
}

int32_t RoundHalfAway(float value)
{
    // The cast truncates toward zero, so the half must carry the value's sign: -2.5 becomes -3.0
    // and then -3, while 2.4 becomes 2.9 and then 2.
    return int32_t(value < 0.0f ? value - 0.5f : value + 0.5f);
}

}  // namespace eff_presets

using namespace eff_presets;

// ---- choosing and starting presets -----------------------------------------------------------

TSeqLibRow* TQuoEff::LibraryRow() const
{
    if (!Engine || CodeIndex < 0)
        return nullptr;
    TSeqLibrary* library = SequonLibraryOf(*Engine);
    return library ? &library->Row(CodeIndex) : nullptr;
}

void TQuoEff::MarkLibraryDirty() const
{
    if (TSeqLibrary* library = Engine ? SequonLibraryOf(*Engine) : nullptr)
        library->MarkIndexDirty();
}

void TQuoEff::SeedLibraryRow(TSeqLibRow& row, bool older, std::span<const uint8_t> presetBytes) const
{
    if (row.initialised && !older)
        return;
    // The copy is bounded by both sizes; when fewer bytes are given, the rest of the row's bytes
    // keep their values.
    std::copy_n(presetBytes.begin(), std::min(presetBytes.size(), std::size(row.presetBytes)), row.presetBytes);
    row.initialised = 1;
    MarkLibraryDirty();
}

int32_t TQuoEff::StoredSequonCount() const
{
    // A class missing from the code table has no row: nothing is loaded and nothing is counted.
    if (!Engine || CodeIndex < 0)
        return 0;
    // The index is loaded only when the engine's loaded row belongs to another class, so repeated
    // counts do not load it again.
    if (Engine->loadedLibRow != CodeIndex)
        LoadSequonIndex(*Engine, CodeIndex);
    const TSeqLibrary* library = SequonLibraryOf(*Engine);
    return library ? library->EntryCount(CodeIndex) : 0;
}

void TQuoEff::ChoosePresetNumber(int32_t preset, bool random, bool blockRandomPrms)
{
    RandomPrms = random;
    RandomEvents = random;
    // Without a random preset the parameters may still be random if the block asks for it, but
    // RandomEvents stays false.
    if (!random)
        RandomPrms = blockRandomPrms;
    PresetRun = true;

    // A stored number is not checked against the stored count here; StartChosenPreset deals with a
    // load that fails. Numbers such as 0 or 1000 fall through to the draw.
    if ((preset >= 1 && preset <= PresetCount) || preset > kStoredBase) {
        Preset = preset;
        return;
    }
    const int32_t total = StoredSequonCount() + PresetCount;
    Preset = total <= 0 ? 1 : PresetFromDraw(Random(total) + 1, PresetCount);
}

void TQuoEff::StartChosenPreset()
{
    if (Preset <= kStoredBase) {
        Replaying = false;
        StepRun();
        return;
    }
    // Stored presets count from 1001 but entries from 0, so 1001 loads entry 0. The result shows
    // in Replaying and Seq, which are tested next.
    LoadSequon(Preset - kStoredBase - 1);
    if (Replaying && Seq) {
        PrepareSequonReplay();
        StepRun();
        return;
    }
    // The next frame tick starts a free random run instead.
    PresetRun = false;
}

// ---- stored runs -----------------------------------------------------------------------------

bool TQuoEff::LoadSequon(int32_t n)
{
    // Cleared before the first early return, so a failed load cannot leave an earlier replay
    // active.
    Replaying = false;
    Seq.reset();
    if (!Engine || CodeIndex < 0)
        return false;

    THistRecPtr stored = ReadSequon(*Engine, CodeIndex, n, &SeqHead);
    if (!stored || stored->kind != kHistEffRun || !WorkPic())
        return false;
    // The kind was checked above, which the downcast relies on; release hands the record over to
    // Seq.
    Seq.reset(static_cast<TEffRunRec*>(stored.release()));

    Prms = Seq->prms;
    // The run stays this class's run whatever the stored block claims.
    Prms.TypeCode = ClassCode;
    const TSeqLibrary* library = SequonLibraryOf(*Engine);
    const bool keepCurrent = library && library->KeepCurrentArea();
    Prms.EffectsArea = MergeEffectsArea(Prms.EffectsArea, Ctx ? Ctx->effectsArea : 0, keepCurrent);

    Prms.Frame = 0;
    OrgX = SeqHead.startX;
    OrgY = SeqHead.startY;
    const TEffGeometry g = Geometry();
    const TSequonScale scale = SequonScaleFor(SeqHead.rescale != 0, SeqHead.imageWidth,
                                              SeqHead.imageHeight, g.areaWidth, g.areaHeight);
    Rescale = scale.rescale;
    ScaleX = scale.x;
    ScaleY = scale.y;
    ScaleS = scale.size;

    ReplayEnd = std::min(SeqHead.runLength, SeqHead.replayLast);
    ReplayFrame = SeqHead.replayFirst;
    ReplayIndex = 0;
    // Skips events that start before the first replayed frame, stopping at the first that does
    // not, so the events must be in StartFrame order. With ReplayFrame 10 and starts 2, 8, 12,
    // replay begins at index 2.
    while (ReplayIndex < Seq->count && Seq->events[ReplayIndex].StartFrame < ReplayFrame)
        ++ReplayIndex;
    // A stored run with nothing left to replay opens no run: an open run would keep the next
    // free run from starting properly.
    if (ReplayIndex >= Seq->count)
        return false;

    BeginRun(false);
    PresetRun = true;
    Replaying = true;
    const int32_t interval = SeqHead.interval;
    // An interval below the engine's minimum, zero included, leaves the current one in force.
    if (interval >= TQuoEngine::kMinFrameInterval && interval != Engine->frameInterval)
        Engine->frameInterval = interval;
    return Replaying;
}

// ---- positions -------------------------------------------------------------------------------

void TQuoEff::PickPosition(int32_t marginX, int32_t marginY, bool usePicture, bool xOnly)
{
    const TEffGeometry g = Geometry();
    const bool picture = usePicture && !g.fullWindow;
    const int32_t left = (picture ? g.picLeft : g.areaLeft) + marginX;
    const int32_t top = (picture ? g.picTop : g.areaTop) + marginY;
    // The margin comes off both sides, and the floor of 2 keeps the range for Random positive when
    // the margins exceed the area.
    const int32_t w = std::max((picture ? g.picWidth : g.areaWidth) - 2 * marginX, kMinPickRange);
    const int32_t h = std::max((picture ? g.picHeight : g.areaHeight) - 2 * marginY, kMinPickRange);

    int32_t x = 0;
    int32_t y = 0;
    if (!Run || Run->count == 0) {
        x = left + Random(w);
        y = top + Random(h);
    } else {
        int32_t best = 0;
        bool kept = false;
        // Spreads events out: of 22 random candidates, the one whose nearest placed 'd' event is
        // farthest wins. Distance is the sum of the axis differences, or the horizontal one alone
        // for xOnly.
        for (int i = 0; i < kPositionCandidates; ++i) {
            const int32_t cx = left + Random(w);
            const int32_t cy = top + Random(h);
            int32_t nearest = kNoDistance;
            for (int32_t e = 0; e < Run->count; ++e) {
                const TEffEvent& placed = Run->events[e];
                if (placed.Kind != 'd')
                    continue;
                int32_t d = std::abs(cx - placed.X);
                if (!xOnly)
                    d += std::abs(cy - placed.Y);
                nearest = std::min(nearest, d);
            }
            // With no 'd' event in the run, nearest stays at kNoDistance and no candidate is kept,
            // so the last one is used below. The same happens when every candidate falls on a
            // placed event.
            if (nearest > best && nearest < kNoDistance) {
                best = nearest;
                x = cx;
                y = cy;
                kept = true;
            }
            if (!kept && i == kPositionCandidates - 1) {
                x = cx;
                y = cy;
            }
        }
    }
    Event.X = int16_t(x);
    Event.Y = int16_t(y);
}

// ---- colours ---------------------------------------------------------------------------------

namespace {

constexpr int32_t kColourPresets = 24;
constexpr int16_t kFixedPresetBase = 100;

int16_t RandomColourMode(const TQuoEff& eff, uint8_t randomPreset)
{
    // Of 33 equally likely draws, 26 give mode 0, four give mode 1, two give a random fixed preset
    // (100 to 123) and one gives the caller's preset.
    const int r = eff.Random(33);
    if (r >= 7)
        return 0;
    if (r >= 3)
        return 1;
    if (r >= 1)
        return int16_t(kFixedPresetBase + eff.Random(kColourPresets));
    return int16_t(kFixedPresetBase + randomPreset);
}

}  // namespace

void TQuoEff::SetColourFromMode()
{
    if (Prms.ColourMode <= 1) {
        Prms.Colour[0] = Prms.Colour[1] = Prms.Colour[2] = 1;
        // The weights are neutral here, but the index still matters: AdvanceColour continues from
        // it.
        Prms.ColourIndex = int16_t(Random(kColourPresets));
        return;
    }
    int32_t index = Prms.ColourMode - kFixedPresetBase;
    // Mode 105 means triple 5; a mode outside 100 to 123 gets a random triple instead of reading
    // past the table.
    if (index < 0 || index >= kColourPresets)
        index = Random(kColourPresets);
    Prms.ColourIndex = int16_t(index);
    for (int c = 0; c < 3; ++c)
        Prms.Colour[c] = Engine ? int16_t(Engine->colourTriples[size_t(index)][size_t(c)]) : 1;
}

void TQuoEff::SetRunColour(bool randomColour, bool onWhenNonZero, uint8_t randomPreset, int onDraw)
{
    SetColourFromMode();
    if (!randomColour)
        return;
    const int d = Random(onDraw);
    // With onDraw 4, colour comes on for one draw in four, or for three in four when onWhenNonZero
    // is set.
    const bool on = onWhenNonZero ? d != 0 : d == 0;
    const int16_t mode = RandomColourMode(*this, randomPreset);
    Prms.ColourOn = on ? 1 : 0;
    Prms.ColourMode = on ? mode : 0;
    // Run again because the first call set the index and weights for the old mode.
    SetColourFromMode();
}

void TQuoEff::AdvanceColour()
{
    const int32_t next = Prms.ColourIndex + 1;
    // Steps through the triples in a ring, 23 being followed by 0; a negative index also restarts
    // at 0.
    const int32_t index = (next < 0 || next >= kColourPresets) ? 0 : next;
    Prms.ColourIndex = int16_t(index);
    for (int c = 0; c < 3; ++c)
        Prms.Colour[c] = Engine ? int16_t(Engine->colourTriples[size_t(index)][size_t(c)]) : 1;
}
