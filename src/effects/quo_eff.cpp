/*
 * Carries the bookkeeping that the animated effects share, while the virtual operations here do
 * next to nothing and leave the drawing to each class. A run starts by setting its options in
 * Prms, then the edge flags and start tick, and then a history record that Run points to. Events
 * reach the class through Event and PlaceStep, either from a script player or from a stored run,
 * after being moved and scaled to the current effect area. Each frame restores the work image from
 * the snapshot, draws, names the boxes it changed and ends in FinishRender. When the images no
 * longer fit the frame, CannotDraw is set and a stored replay ends at its next check.
 */
#include "effects/quo_eff.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "engine/canvas.h"
#include "engine/canvas_geom.h"
#include "engine/class_blocks.h"
#include "engine/dib.h"
#include "engine/engine.h"
#include "engine/history.h"
#include "engine/options_format.h"
#include "engine/shared_ctx.h"
#include "platform/gdi.h"
#include "effects/eff_motion.h"
#include "effects/spectrum_colour.h"
#include "sequons/script_player.h"

namespace {

constexpr int kQualityWords = 4;

}  // namespace

void FillEffectMargins(TCanvas& canvas)
{
    if (canvas.ctx && canvas.ctx->marginFiller)
        canvas.ctx->marginFiller(canvas);
}

// A null engine is allowed: the random source, messages and context are then null and CodeIndex is
// -1. The class code is kept in 16 bits, while the engine's table is asked with the full typeCode.
TQuoEff::TQuoEff(TQuoEngine* engine, TCanvas* canvas, TScriptPlayer* player, int32_t typeCode)
    : TRandomDraws(engine ? &engine->ctx->random : nullptr),
      Engine(engine),
      Player(player),
      Messages(engine ? &engine->ctx->messages : nullptr)
{
    Ctx = engine ? engine->ctx.get() : nullptr;
    Canvas = canvas ? canvas : (engine ? engine->canvas : nullptr);

    ClassCode = int16_t(typeCode);
    Prms.TypeCode = ClassCode;
    Prms.EffectsArea = Ctx ? Ctx->effectsArea : 0;

    CodeIndex = engine ? engine->CodeIndex(typeCode) : -1;
    if (const TSeqLibRow* row = LibraryRow())
        DefPreset = row->presetChoice;
    Preset = DefPreset;

    SizeComp = 1.0f;
    if (Ctx)
        RefineOnToggle = QuoOptsFromBytes(Ctx->quoOpts).interruptRender;
}

TQuoEff::~TQuoEff() = default;

void TQuoEff::BeginRun(bool) {}
void TQuoEff::StartAt(int16_t, int16_t, char) {}
void TQuoEff::RandomizeParams() {}
void TQuoEff::ChoosePreset(int32_t, bool, int32_t, int32_t, int32_t) {}
// A class that does not override this is finished on its first step, since true means the run is
// over.
bool TQuoEff::StepRun() { return true; }
void TQuoEff::PlaceStep() {}
bool TQuoEff::AnimateStep() { return false; }
void TQuoEff::ReleaseBuffers() {}
void TQuoEff::ReplayRecord(const TEffRunRec*) {}
void TQuoEff::ScriptStep(int32_t) {}

namespace {

int16_t ClampedShort(float v)
{
    // NaN and infinities become 0, because clamping does not catch NaN. Other values are limited
    // before the cast, which would be undefined outside the int16 range: 40000 gives 32767, and
    // -3.7 gives -3.
    if (!std::isfinite(v))
        return 0;
    return int16_t(std::clamp(v, -32768.0f, 32767.0f));
}

bool ScaleIsOne(float s) { return s == 1.0f; }

}  // namespace

bool TQuoEff::PlayScriptCode(int32_t code)
{
    if (!Player)
        return false;
    TScriptPlayer& p = *Player;
    if (code != script::kAnimateOnly) {
        if (code == ClassCode) {
            // The recorded block replaces Prms first, so PrepareScriptRun can still adjust it
            // before BeginRun uses it. The origin and scales are read from the player only after
            // MapScriptCoords has been given the current area.
            Prms = p.effectBlock;
            PrepareScriptRun();
            const TEffGeometry g = Geometry();
            p.MapScriptCoords(g.areaWidth, g.areaHeight, g.areaLeft, g.areaTop);
            OrgX = p.recLeft;
            OrgY = p.recTop;
            ScaleX = p.scaleX;
            ScaleY = p.scaleY;
            ScaleS = p.scaleSize;
            // An exact comparison is enough here: at a scale of exactly 1 the event fields and
            // offsets pass through without any rounding.
            Rescale = !(ScaleIsOne(ScaleX) && ScaleIsOne(ScaleY) && ScaleIsOne(ScaleS));
            Prms.Frame = 0;
            BeginRun(false);
            AfterScriptBegin();
        }
        // The burst size is tested first, so an empty burst reads no event from the player. A
        // failed read also ends the loop, and the frame is still animated below.
        while (p.burstSize > 0 && p.ReadNextEvent()) {
            Event = p.event;
            // Offsets are taken from the recorded origin, scaled, then added to the current area's
            // corner. With OrgX 100, X 150, ScaleX 2 and an area starting at 20, the offset 50
            // becomes 100 and the event lands at 120.
            float dx = float(int32_t(Event.X) - OrgX);
            float dy = float(int32_t(Event.Y) - OrgY);
            if (Rescale) {
                ScaleScriptEvent();
                dx = float(eff_motion::TruncGuarded(dx * ScaleX + 0.5f));
                dy = float(eff_motion::TruncGuarded(dy * ScaleY + 0.5f));
            }
            Event.X = ClampedShort(dx + float(p.areaLeft));
            Event.Y = ClampedShort(dy + float(p.areaTop));
            PlaceStep();
        }
    }
    return AnimateStep();
}

void TQuoEff::ScaleScriptEvent() { ScaleEventShort(offsetof(TEffEvent, Size), ScaleS); }

void TQuoEff::NeutralScriptColours(bool always)
{
    if (!always && Prms.ColourMode >= 100)
        return;
    Prms.Colour[0] = Prms.Colour[1] = Prms.Colour[2] = 1;
    Prms.ColourIndex = 0;
}

void TQuoEff::ScaleEventShort(size_t offset, float scale, bool halvesAway)
{
    const float v = float(Event.At<int16_t>(offset)) * scale;
    // Half is added and the fraction then cut off towards zero. For -7 scaled by 0.5 the product
    // is -3.5, which gives -3 by default and -4 with halvesAway; 5 scaled by 0.5 gives 3 either
    // way.
    const float r = halvesAway && v < 0.0f ? v - 0.5f : v + 0.5f;
    Event.SetAt<int16_t>(offset, ClampedShort(std::trunc(r)));
}

void TQuoEff::ScaleEventFloat(size_t offset, float scale)
{
    Event.SetAt<float>(offset, Event.At<float>(offset) * scale);
}
bool TQuoEff::SetQuality(bool, uint8_t, int32_t) { return true; }

TEffGeometry TQuoEff::Geometry() const
{
    TEffGeometry out;
    if (!Canvas || !Canvas->geom)
        return out;
    // The values are copied afresh on each call, so a step that asks again sees a geometry that
    // has changed since the last frame.
    const TCanvasGeom& g = Canvas->Geom();
    out.frameWidth = g.spaceWidth;
    out.frameHeight = g.spaceHeight;
    out.picLeft = g.picLeft;
    out.picTop = g.picTop;
    out.picWidth = g.picWidth;
    out.picHeight = g.picHeight;
    // The geometry keeps the effect area as its tile rectangle: the whole frame or the picture,
    // at least 4 x 4 and clipped to the frame.
    out.areaLeft = g.tileLeft;
    out.areaTop = g.tileTop;
    out.areaWidth = g.tileWidth;
    out.areaHeight = g.tileHeight;
    out.areaEndX = g.tileEndX;
    out.areaEndY = g.tileEndY;
    out.areaLastX = g.tileLastX;
    out.areaLastY = g.tileLastY;
    out.clipLeft = g.clipLeft;
    out.clipEndX = g.clipEndX;
    out.clipLastX = g.clipLastX;
    out.clipTop = g.clipTop;
    out.clipEndY = g.clipEndY;
    out.clipLastY = g.clipLastY;
    // The first two entries of spanF belong to the horizontal axis and the last two to the
    // vertical one.
    out.mirrorX = TMirrorAxis{g.spanLeft, g.spanLastX, g.spanWidth, g.spanF[0], g.spanF[1]};
    out.mirrorY = TMirrorAxis{g.spanTop, g.spanLastY, g.spanHeight, g.spanF[2], g.spanF[3]};
    out.edgeX = g.wrapX != 0;
    out.edgeY = g.wrapY != 0;
    out.fullWindow = g.wholeFrameTiling != 0;
    out.fillMargins = g.mirrorMarginsActive != 0;
    return out;
}

std::span<const uint8_t> TQuoEff::ParamBlock() const
{
    if (!Engine)
        return {};
    return std::as_const(*Engine).ClassBlockBytes(ClassBlockIndexOfCode(ClassCode));
}

void TQuoEff::TakeQualityWords(int32_t offset)
{
    const std::span<const uint8_t> block = ParamBlock();
    for (int i = 0; i < kQualityWords; ++i) {
        // Words are two bytes apart and only the first byte of each is read: offset 40 reads bytes
        // 40, 42, 44 and 46. A position past the end of the block, or a class without a block,
        // gives quality 0.
        const size_t at = size_t(offset) + size_t(i) * 2;
        Quality[i] = at < block.size() ? block[at] : 0;
    }
    CurQuality = Quality[0];
    LastQuality = 0;
}

// The edge option is only stored here. SetEdgeFlags reads it from Prms, so this has to run before
// BeginRunCommon.
void TQuoEff::TakeRunOptions(int16_t speed, uint8_t edgeOpt)
{
    Prms.Speed = speed;
    Prms.Frame = 0;
    Prms.EffectsArea = Ctx ? Ctx->effectsArea : 0;
    Prms.EdgeOpt = edgeOpt;
}

void TQuoEff::BeginRunCommon()
{
    // Prms must already hold the run's options. The start tick is stamped here so that
    // OpenRunRecord, which copies Prms into the record, includes it.
    ForgetDrawnBoxes();
    SetEdgeFlags();
    BufReady = false;
    StampStartTick();
    LastX = 0;
    LastY = 0;
}

void TQuoEff::SetEdgeFlags()
{
    // The option only permits mirrored edges; the geometry decides for each axis whether they
    // apply.
    if (Prms.EdgeOpt) {
        const TEffGeometry g = Geometry();
        EdgeX = g.edgeX;
        EdgeY = g.edgeY;
    } else {
        EdgeX = false;
        EdgeY = false;
    }
}

void TQuoEff::StampStartTick()
{
    Prms.StartTick = TicksOf(Ctx);
}

void TQuoEff::OpenRunRecord()
{
    CannotDraw = false;
    if (!Canvas)
        return;
    auto record = std::make_unique<TEffRunRec>(Prms, TicksOf(Ctx));
    // The plain pointer is taken before release() empties the unique_ptr, and it becomes Run only
    // if the history accepts the record. The record holds a copy of Prms, so later changes reach
    // it only through CopyPrmsToRun.
    TEffRunRec* opened = record.get();
    // The history owns the record from here on, also after the run is released.
    if (AddHistory(*Canvas, THistRecPtr(record.release()), Prms.TypeCode))
        Run = opened;
}

void TQuoEff::CopyPrmsToRun()
{
    if (Run)
        Run->prms = Prms;
}

void TQuoEff::ReleaseCommon()
{
    ForgetDrawnBoxes();
    // The image and its trace go together, because a trace left behind would describe pixels that
    // no longer exist.
    eventSource_.reset();
    eventSourceTrace_.Forget();
    BufReady = false;
    PresetRun = false;
    CannotDraw = false;
    // The final Prms are written into the record before the pointer is dropped. A second call
    // finds Run null and leaves the record untouched.
    if (Run) {
        CopyPrmsToRun();
        Run = nullptr;
    }
    Replaying = false;
}

void TQuoEff::TakeFrameSize()
{
    const TEffGeometry g = Geometry();
    BufW = g.frameWidth;
    BufH = g.frameHeight;
    // BeginRunCommon clears this flag, so the frame size has to be taken after the run is opened.
    BufReady = true;
}

void TQuoEff::CompensateSizeScale()
{
    // A size scale of 4 gives 0.5. Zero, negative or NaN scales fail the test and leave amplitudes
    // uncompensated at 1, which also avoids dividing by zero.
    SizeComp = ScaleS > 0.0f ? 1.0f / float(std::sqrt(double(ScaleS))) : 1.0f;
}

void TQuoEff::CopyBoxFromWork(TDib& source, const TPixelBox& box) const
{
    const TDib* work = WorkPic();
    if (!work || box.lastCol < box.firstCol || box.lastRow < box.firstRow)
        return;
    // Despite its name, source is the destination here. Box bounds are inclusive, hence the + 1:
    // columns 10 to 19 are 10 pixels wide.
    platform::GdiBitBlt(SurfaceOf(source), box.firstCol, box.firstRow, box.lastCol - box.firstCol + 1,
                        box.lastRow - box.firstRow + 1, SurfaceOf(*work), box.firstCol, box.firstRow);
}

TDib* TQuoEff::WorkPic() const
{
    return Canvas ? Canvas->work.get() : nullptr;
}

TDib* TQuoEff::SnapPic() const
{
    return Canvas ? Canvas->snapshot.get() : nullptr;
}

bool TQuoEff::HasImages() const
{
    return WorkPic() && SnapPic();
}

bool TQuoEff::FrameSized() const
{
    const TDib* work = WorkPic();
    const TEffGeometry g = Geometry();
    return work && work->width == g.frameWidth && work->height == g.frameHeight;
}

bool TQuoEff::ReadyImages() const
{
    const TDib* work = WorkPic();
    const TDib* snap = SnapPic();
    if (!work || !snap || !work->HasPixels() || !snap->HasPixels())
        return false;
    const TEffGeometry g = Geometry();
    return work->width == g.frameWidth && work->height == g.frameHeight &&
           snap->width == g.frameWidth && snap->height == g.frameHeight;
}

bool TQuoEff::ReadyImagesOrEnd()
{
    return KeepDrawingIf(ReadyImages());
}

bool TQuoEff::RestoreFromSnapshot()
{
    // A snapshot of an earlier frame size copied over the work image would shrink the frame back
    // at every step, and the run would never get past it.
    return KeepDrawingIf(ReadyImages() && drawnTrace_.Restore(*SnapPic(), *WorkPic(), Canvas->snapshotStamp));
}

bool TQuoEff::BeginRestoreByRows()
{
    // ReadyImages has to come first, as it proves that the canvas and both images exist before
    // they are dereferenced.
    return KeepDrawingIf(ReadyImages() && drawnTrace_.BeginRowRestore(*SnapPic(), *WorkPic(), Canvas->snapshotStamp));
}

bool TQuoEff::KeepDrawingIf(bool restored)
{
    if (!restored) {
        drawnTrace_.Forget();
        // A later successful restore does not clear this; opening a new run or releasing the
        // current one does.
        CannotDraw = true;
    }
    return restored;
}

void TQuoEff::RestoreRows(int32_t y0, int32_t y1) const
{
    // Nothing is checked here: both images are dereferenced directly, so call it only after
    // BeginRestoreByRows has returned true.
    drawnTrace_.RestoreRows(*SnapPic(), *WorkPic(), y0, y1);
}

bool TQuoEff::RestoreFromSnapshotAround(int32_t left, int32_t end, int32_t top, int32_t endY)
{
    if (!ReadyImages() ||
        !drawnTrace_.RestoreAround(*SnapPic(), *WorkPic(), Canvas->snapshotStamp, TRestoreTrace::TBox{left, end, top, endY})) {
        drawnTrace_.Forget();
        CannotDraw = true;
        return false;
    }
    return true;
}

bool TQuoEff::RestoreEventSource()
{
    if (!eventSource_)
        eventSource_ = std::make_unique<TDib>();
    // On failure only this trace is forgotten and CannotDraw stays as it was. RenderEventsInTurn
    // then draws no events but still finishes the frame. On success, tracking starts anew for the
    // boxes of this frame.
    if (!eventSourceTrace_.Restore(*SnapPic(), *eventSource_, Canvas->snapshotStamp)) {
        eventSourceTrace_.Forget();
        return false;
    }
    eventSourceTrace_.Track(*eventSource_);
    return true;
}

void TQuoEff::TrackDrawnBoxes()
{
    if (TDib* work = WorkPic())
        drawnTrace_.Track(*work);
    else
        drawnTrace_.Forget();
}

void TQuoEff::NoteDrawnBox(int32_t left, int32_t end, int32_t top, int32_t endY)
{
    drawnTrace_.Note(left, end, top, endY);
}

void TQuoEff::ForgetDrawnBoxes()
{
    drawnTrace_.Forget();
}

bool TQuoEff::QualityRenderWanted(int32_t mode, bool& answer)
{
    answer = false;
    const uint8_t low = QualityMode(mode);
    if (low == 0 || !Run || !HasImages())
        return false;
    // The return value and answer differ here: the caller is told not to render, while answer may
    // still be true. Only the low byte counts, so mode 256 acts as 0 and mode 265 as 9.
    if (low >= kAnswerOnlyMode) {
        answer = ReadyImages();
        return false;
    }
    answer = RestoreFromSnapshot();
    return answer;
}

void TQuoEff::FinishRender()
{
    LastQuality = CurQuality;
    if (!Canvas)
        return;
    Canvas->dirty = 1;
    if (Geometry().fillMargins) {
        // The margins are filled after the picture is drawn, and their boxes are named too;
        // otherwise the next restore by boxes would leave old margin pixels in the work image.
        NoteMarginBoxes();
        FillEffectMargins(*Canvas);
    }
}

void TQuoEff::NoteMarginBoxes()
{
    // The margin filler writes only around the picture rectangle, which it leaves alone when
    // that does not lie inside the frame.
    const TDib* work = WorkPic();
    const TCanvasGeom& g = Canvas->Geom();
    if (!work || !(0 <= g.picLeft && g.picLeft < g.picEndX && g.picEndX <= work->width && 0 <= g.picTop &&
                   g.picTop < g.picEndY && g.picEndY <= work->height)) {
        // Without a picture rectangle inside the frame the four bands below cannot be formed, so
        // the trace is dropped and the next restore copies the whole image.
        ForgetDrawnBoxes();
        return;
    }
    // The top and bottom bands span the full width and the side bands only the picture's rows, so
    // the corners are named once. In a 100 x 80 frame with the picture at columns 10 to 89 and
    // rows 10 to 69, the sides cover rows 10 to 69.
    NoteDrawnBox(0, work->width, 0, g.picTop);
    NoteDrawnBox(0, work->width, g.picEndY, work->height);
    NoteDrawnBox(0, g.picLeft, g.picTop, g.picEndY);
    NoteDrawnBox(g.picEndX, work->width, g.picTop, g.picEndY);
}

void TQuoEff::FinishRenderKeepingQuality()
{
    const uint8_t kept = LastQuality;
    FinishRender();
    LastQuality = kept;
}

bool TQuoEff::SpectrumRenderReady(spectrum_colour::TSpectrum& spectrum)
{
    if (!Run || !RestoreFromSnapshot() || !ReadyImages())
        return false;
    // An empty spectrum is found only after the restore, so the work image is then already back to
    // the snapshot although the canvas is not marked as drawn.
    spectrum = spectrum_colour::EnsureSpectrum(Engine);
    if (spectrum.count <= 0)
        return false;
    Canvas->dirty = 1;
    return true;
}

TSampleArea TQuoEff::SampleArea() const
{
    const TEffGeometry g = Geometry();
    TSampleArea area;
    // Kept inside the frame whatever the geometry says, so that no read can leave the pictures.
    area.firstCol = std::max(g.clipLeft, 0);
    // The bounds are inclusive: a clip ending at column 1023 in an 800-pixel frame is cut to 799.
    // Without a canvas the last column and row become -1, which makes the area empty.
    area.lastCol = std::min(g.clipLastX, g.frameWidth - 1);
    area.firstRow = std::max(g.clipTop, 0);
    area.lastRow = std::min(g.clipLastY, g.frameHeight - 1);
    area.mirrorX = g.mirrorX;
    area.mirrorY = g.mirrorY;
    area.edgeX = EdgeX;
    area.edgeY = EdgeY;
    if (Ctx) {
        area.background[0] = Ctx->bgBlue;
        area.background[1] = Ctx->bgGreen;
        area.background[2] = Ctx->bgRed;
    }
    return area;
}

TSubSamples TQuoEff::SubSamples() const
{
    TSubSamples sub;
    if (Ctx) {
        // These pointers borrow the context's own tables, so the result must not outlive them.
        sub.offX = Ctx->subX.data();
        sub.offY = Ctx->subY.data();
        sub.recip = Ctx->recip.data();
        sub.threshold = Ctx->colourThreshold;
    }
    return sub;
}

bool TQuoEff::StepSequonReplay(bool endAfter)
{
    if (ReplayReady()) {
        const TEffGeometry g = Geometry();
        // The loop stops at the first event that is not yet due, so the stored events must be in
        // order of StartFrame. ReplayIndex carries over between frames, so no event is placed
        // twice.
        while (ReplayIndex < Seq->count && Seq->events[ReplayIndex].StartFrame <= ReplayFrame) {
            // Event is a copy, so scaling and random changes leave the stored run as it was
            // loaded.
            Event = Seq->events[ReplayIndex];
            int32_t dx = Event.X - OrgX;
            int32_t dy = Event.Y - OrgY;
            if (Rescale) {
                Event.Size = int16_t(int32_t(float(Event.Size) * ScaleS + 0.5f));
                dx = int32_t(float(dx) * ScaleX + 0.5f);
                dy = int32_t(float(dy) * ScaleY + 0.5f);
                ScaleReplayedEvent();
            }
            Event.X = int16_t(g.areaLeft + dx);
            Event.Y = int16_t(g.areaTop + dy);
            if (SeqHead.randomize)
                RandomizeParams();
            PlaceStep();
            ++ReplayIndex;
        }
    }
    // This runs even when no replay is ready, so events already placed go on ageing.
    AnimateStep();
    ++ReplayFrame;
    if (CannotDraw)
        return true;
    // The counter has already been raised. Starting from 0 with ReplayEnd 10, the replay ends on
    // the tenth step, or on the eleventh with endAfter.
    return endAfter ? ReplayFrame > ReplayEnd : ReplayFrame >= ReplayEnd;
}
