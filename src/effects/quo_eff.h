// TQuoEff: the base of the animated effects.
//
// An effect plays one run at a time: events are placed on the picture, live for a while and
// weaken, while the effect redraws the canvas's work image from its snapshot every frame. Each
// run is recorded in the canvas history as it plays (the history owns the record); a stored run
// of the library (a Sequon) can be replayed as a preset, scaled to the current effect area.
//
// The twelve virtual operations keep the same order in every effect class.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <type_traits>
#include <vector>

#include "effects/displaced_sampler.h"
#include "engine/eff_records.h"
#include "engine/history_records.h"
#include "engine/random.h"
#include "engine/restore_trace.h"
#include "platform/message.h"
#include "sequons/library_format.h"

class TCanvas;
class TCanvasGeom;
class TDib;
class TQuoEngine;
class TScriptPlayer;
struct TSharedCtx;
namespace spectrum_colour {
struct TSpectrum;
}

// The rectangles of the canvas geometry an effect places and draws against, in frame pixels;
// "end" values are exclusive, "last" values inclusive.
struct TEffGeometry {
    int32_t frameWidth = 0;
    int32_t frameHeight = 0;
    // the picture rectangle: where the picture lies in the frame
    int32_t picLeft = 0, picTop = 0, picWidth = 0, picHeight = 0;
    // the effect area: the whole frame when fullWindow is set, else the picture rectangle
    int32_t areaLeft = 0, areaTop = 0, areaWidth = 0, areaHeight = 0;
    int32_t areaEndX = 0, areaEndY = 0, areaLastX = 0, areaLastY = 0;
    // the clip rectangle
    int32_t clipLeft = 0, clipEndX = 0, clipLastX = 0;
    int32_t clipTop = 0, clipEndY = 0, clipLastY = 0;
    TMirrorAxis mirrorX;
    TMirrorAxis mirrorY;
    bool edgeX = false;  // the geometry's mirror-edge flags
    bool edgeY = false;
    bool fullWindow = false;
    bool fillMargins = false;  // every render ends by refilling the margins
};

// Refills the margins around the picture after a render, by the filler of the canvas's shared
// context.
void FillEffectMargins(TCanvas& canvas);

// A class's view of one event: a packed record of the event's 108 bytes with the class's own
// names for its words.
template <class View>
View EventAs(const TEffEvent& event)
{
    static_assert(sizeof(View) == sizeof(TEffEvent) && std::is_trivially_copyable_v<View>);
    View view;
    std::memcpy(&view, &event, sizeof view);
    return view;
}

template <class View>
void StoreEvent(TEffEvent& event, const View& view)
{
    static_assert(sizeof(View) == sizeof(TEffEvent) && std::is_trivially_copyable_v<View>);
    std::memcpy(static_cast<void*>(&event), &view, sizeof event);
}

class TQuoEff : public TRandomDraws {
public:
    static constexpr int32_t kStoredPresetBase = 1000;  // stored Sequons are 1001, 1002, ...

    // A null canvas means the engine's current canvas.
    TQuoEff(TQuoEngine* engine, TCanvas* canvas, TScriptPlayer* player, int32_t typeCode);
    virtual ~TQuoEff();
    TQuoEff(const TQuoEff&) = delete;
    TQuoEff& operator=(const TQuoEff&) = delete;

    // Opens a run and records it in the canvas history; fromOptions takes the speed, edge and
    // colour options of the class's parameter block first, otherwise Prms is used as it is.
    virtual void BeginRun(bool fromOptions);
    // Places one event of the given kind at (x, y), opening a run first when none is open.
    virtual void StartAt(int16_t x, int16_t y, char kind);
    // Re-draws small details of a replayed or preset event.
    virtual void RandomizeParams();
    // Starts a built-in preset or a stored Sequon; 0 (or any other number that is neither)
    // chooses one at random.
    virtual void ChoosePreset(int32_t preset, bool random, int32_t unused1, int32_t unused2,
                              int32_t unused3);
    // One frame of the run; true once the run is over.
    virtual bool StepRun();
    // Records Event in the run and prepares it for drawing; its position must be set.
    virtual void PlaceStep();
    // Ages the events and draws one frame; true when no event is live.
    virtual bool AnimateStep();
    // Closes the run (the record stays in the history) and frees the class buffers; may be
    // called at any time and more than once.
    virtual void ReleaseBuffers();
    // Draws a recorded run again in one call and records a fresh copy of it.
    virtual void ReplayRecord(const TEffRunRec* record);
    // One step of a script playing this class.
    virtual void ScriptStep(int32_t code);
    // Re-renders the current state once at quality `value`; only the low byte of `mode` counts:
    // 0 renders nothing (false), 9 and above only answers whether a run is open.
    virtual bool SetQuality(bool set, uint8_t value, int32_t mode);

    // Loads stored Sequon n (0-based) of the class as the run to replay; true when a replay is
    // ready.
    bool LoadSequon(int32_t n);
    // Chooses the position of the next event, away from the run's "d" events, and writes it into
    // Event.
    void PickPosition(int32_t marginX, int32_t marginY, bool usePicture, bool xOnly);

    // The geometry as the effects see it; all zero without a canvas.
    TEffGeometry Geometry() const;

    // `magnitude` with a sign drawn at random: negative when the draw of Random(2) is non-zero.
    int16_t SignedDraw(int16_t magnitude) const { return Random(2) != 0 ? int16_t(-magnitude) : magnitude; }
    // Where the next event of a burst lands on one axis: `step` pixels from the last one on a
    // side drawn at random, or on the other side when that one would leave [first, lastInside].
    int32_t StepNear(int32_t last, int16_t step, int32_t first, int32_t lastInside) const
    {
        const int32_t d = SignedDraw(step);
        const int32_t there = last + d;
        return there < first || there > lastInside ? last - d : there;
    }

    TQuoEngine* Engine = nullptr;
    TSharedCtx* Ctx = nullptr;
    TCanvas* Canvas = nullptr;
    TScriptPlayer* Player = nullptr;
    TEffRunRec* Run = nullptr;  // owned by the canvas history
    TEffPrms Prms;
    TEffEvent Event;
    bool BufReady = false;
    bool EdgeX = false;
    bool EdgeY = false;
    bool PresetRun = false;
    bool Replaying = false;
    bool Rescale = false;
    bool CanRefine = false;
    bool RandomPrms = false;
    bool RandomEvents = false;
    int32_t BufW = 0;
    int32_t BufH = 0;
    int32_t LastX = 0;
    int32_t LastY = 0;
    int32_t CodeIndex = -1;
    int32_t PresetCount = 0;
    int32_t DefPreset = 0;
    int32_t Preset = 0;
    int32_t OrgX = 0;
    int32_t OrgY = 0;
    int32_t ReplayEnd = 0;
    int32_t ReplayFrame = 0;
    int32_t ReplayIndex = 0;
    int16_t NextFrame = 0;
    int16_t EndFrame = 0;
    float Factor = 1.0f;
    float SizeComp = 1.0f;
    float ScaleX = 1.0f;
    float ScaleY = 1.0f;
    float ScaleS = 1.0f;
    uint8_t Quality[4] = {0, 0, 0, 0};
    uint8_t CurQuality = 0;
    uint8_t LastQuality = 0;
    uint8_t RefineOnToggle = 0;
    // A step found the pictures no longer of the frame size (the window changed size during the
    // run): nothing can be drawn until the next run, so this run is over.
    bool CannotDraw = false;
    TSequonHeader SeqHead;
    std::unique_ptr<TEffRunRec> Seq;  // the loaded Sequon

    // Where the effect's failures are told: the engine's messages, or the effect's own record
    // without an engine.
    platform::TMessageSink Messages;

    // Where the work image may differ from the snapshot after the last render that named its boxes.
    const TRestoreTrace& DrawnTrace() const { return drawnTrace_; }

protected:
    // SetQuality looks only at the low byte of its mode; from 9 on it only answers.
    static constexpr uint8_t kAnswerOnlyMode = 9;
    static uint8_t QualityMode(int32_t mode) { return uint8_t(mode & 0xFF); }

    // The class's own type code; Prms may be overwritten by stored runs.
    int16_t ClassCode = 0;

    // The class's parameter block as the engine holds it; empty when the class has none.
    std::span<const uint8_t> ParamBlock() const;
    // The block read into the class's packed record; the defaults when the engine holds none of
    // that size.
    template <class Block>
    Block BlockAs(std::span<const uint8_t> defaults) const
    {
        static_assert(std::is_trivially_copyable_v<Block>);
        std::span<const uint8_t> bytes = ParamBlock();
        if (bytes.size() < sizeof(Block))
            bytes = defaults;
        Block block{};
        if (bytes.size() >= sizeof(Block))
            std::memcpy(&block, bytes.data(), sizeof block);
        return block;
    }
    // The four quality bytes: the low bytes of the four 16-bit words at `offset` of the block.
    void TakeQualityWords(int32_t offset);
    // The library row of the class, or none when its code is not in the engine's table or no
    // library was opened.
    TSeqLibRow* LibraryRow() const;
    // The class constructors that seed their row mark the library index as changed.
    void MarkLibraryDirty() const;
    // Writes `presetBytes` over the start of the class's library row when the row was never
    // initialised or `older` (the row's bytes predate these) says so; the row is then
    // initialised and the library index changed.
    void SeedLibraryRow(TSeqLibRow& row, bool older, std::span<const uint8_t> presetBytes) const;
    // Entries of the class's row known to the library (the row's index loaded first when it is
    // not the engine's current row); 0 when the class has no row.
    int32_t StoredSequonCount() const;

    // Pieces of BeginRun shared by every class.
    // The options a run takes from the class's parameter block; its frames count from 0 in the
    // current effects area.
    void TakeRunOptions(int16_t speed, uint8_t edgeOpt);
    // The common head of BeginRun once Prms holds the run's options: the edge flags, the start
    // tick, no buffers and no last position yet.
    void BeginRunCommon();
    void SetEdgeFlags();
    void StampStartTick();
    void OpenRunRecord();
    void CopyPrmsToRun();
    // The common body of ReleaseBuffers.
    void ReleaseCommon();

    // The canvas's work and snapshot images; null without a canvas.
    TDib* WorkPic() const;
    TDib* SnapPic() const;
    // The canvas has both images; ReadyImages also wants them of the frame size with pixels.
    bool HasImages() const;
    bool ReadyImages() const;
    // The work image has the frame size (its pixels and the snapshot are not looked at).
    bool FrameSized() const;
    // ReadyImages for a step that draws from the snapshot without restoring it first: pictures
    // of another size than the frame end the run (CannotDraw), as a failed restore does.
    bool ReadyImagesOrEnd();
    // Copies the snapshot into the work image when both have the frame size; otherwise nothing
    // is copied and the run cannot draw any more (CannotDraw). Only the boxes the previous render
    // named are copied back while they are known (see TrackDrawnBoxes).
    bool RestoreFromSnapshot();
    // RestoreFromSnapshot in two parts, for a render that copies back each band of rows itself
    // right before it redraws it, in the same pass: BeginRestoreByRows decides what is copied
    // (false, and CannotDraw, as RestoreFromSnapshot), then RestoreRows copies back rows
    // [y0, y1), on any thread. Every row of the frame is restored once before anything reads the
    // work image.
    bool BeginRestoreByRows();
    void RestoreRows(int32_t y0, int32_t y1) const;
    // RestoreFromSnapshot but for the box [left, end) x [top, endY), which the render then redraws
    // whole (every pixel from the snapshot or anew) before it names that box.
    bool RestoreFromSnapshotAround(int32_t left, int32_t end, int32_t top, int32_t endY);
    // Renders that write only inside boxes they name call TrackDrawnBoxes right after
    // RestoreFromSnapshot and NoteDrawnBox for every box of [left, end) x [top, endY) they write
    // into the work image; the next restore then copies back only those boxes, unless the
    // pictures, their size or the snapshot's pixels changed since; the margins a render refills
    // around the picture are named with its boxes. A render that names nothing after its
    // restore or follows BeginRun or ReleaseBuffers is followed by a whole copy.
    void TrackDrawnBoxes();
    void NoteDrawnBox(int32_t left, int32_t end, int32_t top, int32_t endY);
    void ForgetDrawnBoxes();
    // Names the margins around the picture rectangle, which the margin filler writes.
    void NoteMarginBoxes();
    // The common head of SetQuality once the quality is stored: true when the class re-renders
    // now, from a work image freshly restored from the snapshot. Mode 0 or no open run renders
    // nothing; from mode 9 on nothing is drawn and `answer` says whether a render could be made.
    bool QualityRenderWanted(int32_t mode, bool& answer);
    // The end of every render: LastQuality, the canvas's drawn mark, the margins.
    void FinishRender();
    // The end of the spectrum classes' renders, which leave LastQuality as it was.
    void FinishRenderKeepingQuality();
    // The head of the spectrum classes' renders: an open run, the work image restored from the
    // snapshot and a spectrum table to colour with; the canvas is then marked drawn. False when
    // nothing can be drawn.
    bool SpectrumRenderReady(spectrum_colour::TSpectrum& spectrum);

    TSampleArea SampleArea() const;
    TSubSamples SubSamples() const;
    // The shared displaced-sampling render over the clip rectangle, from the snapshot.
    template <class Displace, class Tint = displaced::TNoTint>
    bool RenderDisplacedFrame(Displace&& displace, Tint&& tint = {});
    // The render of the classes whose events are drawn one after another, each on the result of
    // the ones before: from the snapshot, for i = 0 to count - 1, `drawEvent(i, source, area,
    // sub)` redraws its box of the work image from `source` (a copy of the work image before
    // that event) and returns the box, which is then copied into `source`; it writes nothing
    // outside that box. Samples outside the
    // clip rectangle take the background colour unless they fold. Without memory for the copy
    // the frame stays the snapshot.
    template <class DrawEvent>
    bool RenderEventsInTurn(int32_t count, DrawEvent&& drawEvent);
    // Copies `box` of the work image into `source`.
    void CopyBoxFromWork(TDib& source, const TPixelBox& box) const;

    // A stored run is being replayed into an open run.
    bool ReplayReady() const { return Replaying && Run && Seq; }
    // Step 1 of StepRun while ReplayReady: places every stored event that is due, animates once
    // and answers whether the replay is done (endAfter: only once ReplayFrame is past ReplayEnd,
    // or at once when the frame can no longer be drawn).
    bool StepSequonReplay(bool endAfter);
    // A class's extra scaling of a rescaled replayed event, after its size and offsets.
    virtual void ScaleReplayedEvent() {}

    // The script step every class that plays scripts shares: the step's own code opens a run
    // from the recorded block, scaled to the current effect area; every code but "animate
    // only" places the player's burst of events; every code animates one frame.
    bool PlayScriptCode(int32_t code);
    // Class parts of a script step: before the run opens, once it is open, and the scaling of a
    // replayed event's own fields (by default only its Size by the size scale).
    virtual void PrepareScriptRun() {}
    virtual void AfterScriptBegin() {}
    virtual void ScaleScriptEvent();
    // The colours of a script run start neutral: always, or only for a run without a fixed
    // colour preset.
    void NeutralScriptColours(bool always);
    // Event fields scaled by byte offset, kept to the int16 range: half up, or with halves
    // away from zero; and a float field.
    void ScaleEventShort(size_t offset, float scale, bool halvesAway = false);
    void ScaleEventFloat(size_t offset, float scale);

    // ChoosePreset in two halves: the preset number (flags and the random draw), then the start
    // of the built-in pattern or of the stored Sequon.
    void ChoosePresetNumber(int32_t preset, bool random, bool blockRandomPrms);
    void StartChosenPreset();
    // The class's preparation of a loaded Sequon before it plays (time stretch, SizeComp).
    virtual void PrepareSequonReplay() {}
    // Displacement amplitudes shrink with the square root of a rescaled Sequon's size scale.
    void CompensateSizeScale();

    // The SetQuality of the classes that redraw their current state once with `render`.
    template <class Render>
    bool SetQualityRendering(bool set, uint8_t value, int32_t mode, Render&& render);
    // The ReplayRecord of the classes that draw a recorded run's last state once: the record's
    // block opens a new run, the events that `keep` accepts are appended again as recorded, and
    // `render` draws them at the replay quality. The caller clears its own random flags first.
    template <class Keep, class Render>
    void ReplayRendering(const TEffRunRec* record, Keep&& keep, Render&& render);
    // Sets BufW, BufH to the frame size and BufReady.
    void TakeFrameSize();

    // The colour of a run from ColourMode; with randomColour the flag and the mode are then drawn
    // anew: the colour is on when the draw of Random(onDraw) is non-zero (onWhenNonZero) or zero.
    void SetRunColour(bool randomColour, bool onWhenNonZero, uint8_t randomPreset, int onDraw = 11);
    void SetColourFromMode();
    // One step of colour cycling (ColourMode 1).
    void AdvanceColour();

private:
    // Makes eventSource_ the snapshot again, by the boxes the last frame's events changed where
    // they can be trusted; false without memory for it.
    bool RestoreEventSource();
    // After a restore of the work image: where it failed, the trace is forgotten and the run
    // cannot draw any more. Answers `restored`.
    bool KeepDrawingIf(bool restored);

    TRestoreTrace drawnTrace_;  // where the work image may differ from the snapshot
    // RenderEventsInTurn's copy of the work image before each event, kept from frame to frame.
    std::unique_ptr<TDib> eventSource_;
    TRestoreTrace eventSourceTrace_;  // where eventSource_ may differ from the snapshot
};

template <class Render>
bool TQuoEff::SetQualityRendering(bool set, uint8_t value, int32_t mode, Render&& render)
{
    if (set) {
        Quality[0] = value;
        CurQuality = value;
    }
    const uint8_t m = QualityMode(mode);
    if (m == 0 || !Run)
        return false;
    if (m >= kAnswerOnlyMode)
        return true;
    CurQuality = value;
    TakeFrameSize();
    render();
    CurQuality = Quality[0];
    return true;
}

template <class Keep, class Render>
void TQuoEff::ReplayRendering(const TEffRunRec* record, Keep&& keep, Render&& render)
{
    PresetRun = false;
    if (!record)
        return;
    Prms = record->prms;
    BeginRun(false);
    if (!Run || !ReadyImages())
        return;
    TakeFrameSize();
    for (int32_t i = 0; i < record->count; ++i) {
        if (keep(record->events[i]))
            AddEvent(Run, record->events[i]);
    }
    CurQuality = Quality[1];
    render();
    CurQuality = Quality[0];
    ReleaseBuffers();
}

template <class DrawEvent>
bool TQuoEff::RenderEventsInTurn(int32_t count, DrawEvent&& drawEvent)
{
    if (!RestoreFromSnapshot() || !ReadyImages())
        return false;
    // The events write only inside their boxes, in the work image and in the copy that the next
    // event reads, so that both return to the snapshot by those boxes alone. Right after the
    // restore the work image is the snapshot, and so is the copy.
    TrackDrawnBoxes();
    if (RestoreEventSource()) {
        TDib& source = *eventSource_;
        TSampleArea area = SampleArea();
        area.backgroundOutside = true;
        const TSubSamples sub = SubSamples();
        for (int32_t i = 0; i < count; ++i) {
            const TPixelBox box = drawEvent(i, static_cast<const TDib&>(source), area, sub);
            NoteDrawnBox(box.firstCol, box.lastCol + 1, box.firstRow, box.lastRow + 1);
            eventSourceTrace_.Note(box.firstCol, box.lastCol + 1, box.firstRow, box.lastRow + 1);
            CopyBoxFromWork(source, box);
        }
    }
    FinishRender();
    return true;
}

template <class Displace, class Tint>
bool TQuoEff::RenderDisplacedFrame(Displace&& displace, Tint&& tint)
{
    if (!RestoreFromSnapshot())
        return false;
    RenderDisplaced(*SnapPic(), *WorkPic(), SampleArea(), SubSamples(), CurQuality != 0,
                    displace, tint);
    FinishRender();
    return true;
}
