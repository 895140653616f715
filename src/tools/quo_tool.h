// TQuoTool: the base of the 25 warping tools.
//
// A tool draws strokes. A stroke is prepared from the tool's parameter block (TToolPrms), which
// PrepareStroke copies into a new stroke record of the canvas history; every drawn step appends
// its point to that record, so that the history can replay the stroke later. The classes add
// the fields their kernels use behind these.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "engine/history_records.h"
#include "engine/restore_trace.h"
#include "engine/shared_ctx.h"
#include "engine/tool_prms.h"
#include "sequons/library_format.h"
#include "tools/auto_path.h"
#include "tools/tool_draws.h"
#include "tools/tool_traits.h"

class TQuoEngine;
class TCanvas;
class TCanvasGeom;
class TDib;
class TScriptPlayer;
struct TSharedCtx;
struct TSeqLibRow;

// One straight piece of a path tool's stroke. Angles are radians, counter-clockwise with the y
// axis pointing up, in [0, 2 pi). Held in memory only.
struct TPathSeg {
    int16_t kind = 0;  // 0 first of a run, 1 joined by a round corner, 2 first after a sharp turn
    float startX = 0.0f, startY = 0.0f;
    float endX = 0.0f, endY = 0.0f;
    float runBefore = 0.0f;  // run length when the segment was made
    float length = 0.0f;
    float direction = 0.0f;
    float slope = 0.0f;      // Y = slope X + intercept in (X, Y) = (x, -y)
    float intercept = 0.0f;
    float invSlope = 0.0f;   // 1/m, and 1/(m + 1/m); 0 for vertical and horizontal lines
    float invSlopeSum = 0.0f;
    float sinDir = 0.0f, cosDir = 1.0f;
    uint8_t vertical = 0;
    uint8_t horizontal = 0;
    uint8_t turnSide = 0;    // 1: the corner turns clockwise (the right edge is inside)
    uint8_t overlap = 0;
    float turn = 0.0f;       // 0..pi
    float turnSign = 1.0f;
    float arcLength = 0.0f;
    float bisector = 0.0f;
    float leftNormalSin = 0.0f, leftNormalCos = 0.0f;
    float leftStartOffset = 0.0f, leftEndOffset = 0.0f;
    float rightNormalSin = 0.0f, rightNormalCos = 0.0f;
    float rightStartOffset = 0.0f, rightEndOffset = 0.0f;
    int32_t firstTrail = 0;
    int32_t trailCount = 0;

    // The line fields (slope, intercept, the vertical and horizontal flags, sine and cosine of
    // the direction already set) of the line from (fromX, fromY) to (x, y). A slope steeper than
    // steepLimit makes the line vertical; one flatter than flatLimit makes it horizontal.
    void SetLine(int32_t fromX, int32_t fromY, int32_t x, int32_t y, float steepLimit, float flatLimit);
};

// A colour a path tool laid down, painted into the snapshot once the pen is far enough past it.
struct TTrailPt {
    int32_t x = 0, y = 0;
    uint8_t r = 0, g = 0, b = 0;
};

// The path tools differ in a few rules of segment building.
enum class TPathStyle : uint8_t { Stylus, Comb, Slash, Smear };

// Direction of travel from (ax, ay) to (bx, by): radians counter-clockwise with y up, [0, 2 pi).
float TravelDirection(float ax, float ay, float bx, float by);

class TQuoTool : public TToolDraws {
public:
    TQuoTool(TQuoEngine* engine, TCanvas* canvas, TScriptPlayer* player, int32_t typeCode);
    virtual ~TQuoTool();
    TQuoTool(const TQuoTool&) = delete;
    TQuoTool& operator=(const TQuoTool&) = delete;

    // The twelve operations, in their order (the destructor first).
    virtual void PrepareStroke() {}
    virtual void StartAt(int32_t /*x*/, int32_t /*y*/) {}
    virtual void RandomizeParams() {}
    virtual void ChoosePreset(int32_t /*preset*/, bool /*random*/, bool /*startAtPoint*/, int32_t /*x*/,
                              int32_t /*y*/) {}
    virtual void PlanStroke() {}
    virtual bool StepStroke() { return true; }
    virtual bool StrokeTo(int32_t /*x*/, int32_t /*y*/) { return true; }
    virtual void ReplayRecord(TStrokeRec* /*record*/) {}
    virtual void ReleaseBuffers() {}
    virtual void ScriptStep(int32_t /*code*/) {}
    // Stores the quality (when `store`) and acts as the class's quality mode says.
    virtual bool SetQuality(bool store, uint8_t quality, uint8_t mode);
    // The re-rendering classes draw their last step again (at the quality just set).
    virtual void RenderLastStep() {}

    // The drag tools may take another kind than the one drawn; `planned` for a stroke's first
    // kind. Classes hide this to differ.
    static int32_t DragKindFor(int32_t kind, int16_t /*variant*/, bool /*planned*/) { return kind; }

    // Chooses the start of an automatic stroke away from the starts of this tool's recent
    // strokes (the trailing run of its strokes in the history).
    void PickAutoStart(int32_t marginX, int32_t marginY, bool withinImage, int32_t& x, int32_t& y);
    // Loads stored Sequon n (0-based) of the tool's library row for replay.
    void LoadStoredSequon(int32_t n);
    // A random start at which the recorded stroke, widened by the margin, fits the tile
    // rectangle. filter: 999 and above the start point only, 99 every point, else the points
    // whose aux low half equals it.
    void FitSequonToImage(int16_t margin, int16_t filter);

    // Automatic strokes (shared steps of PlanStroke and StepStroke).
    bool PlanRandomParams() const { return presetMode == 0 || randomFlag != 0; }
    // The start of the stroke: the last point when starting at a point, else a chosen one.
    void PlanStart(int32_t marginX, int32_t marginY, int32_t& x, int32_t& y);
    // Parameter block start := (x, y), path counter := 0, safety counters cleared, PrepareStroke.
    void PlanPrepare(int32_t x, int32_t y);
    // The stroke can still draw: a stroke record and the pictures the class needs, of the
    // frame size.
    bool StepCanDraw() const;
    // Counts one StepStroke call; true once the stroke has run past every sensible length.
    bool StepCapReached();
    // Ends the stroke: ReleaseBuffers, then true for StepStroke to answer.
    bool EndStroke();
    // A stored Sequon is being replayed.
    bool ReplayActive() const { return sequonReplay != 0 && record && storedRecord; }

    // What ChoosePreset does differently per class.
    struct TPresetRules {
        int16_t (*margin)(const TQuoTool&) = nullptr;  // FitSequonToImage's margin and filter
        int16_t (*filter)(const TQuoTool&) = nullptr;
        void (*scaleFields)(TQuoTool&) = nullptr;   // sizes of a scaled replay
        void (*afterPrepare)(TQuoTool&) = nullptr;  // scaled replays only
        bool keepsFlagA = false;
        bool bloomDraw = false;  // Bloom's five presets are not equally likely
    };
    void StartPreset(int32_t preset, bool random, bool startAtPoint, int32_t x, int32_t y, const TPresetRules& rules);
    // The number of a random choice among the built-in presets and the stored Sequons.
    int32_t DrawPresetNumber(bool bloomDraw);

    // One replay step of a stored Sequon (see sequon_replay.cpp for the mappings).
    enum class TReplayMapping : uint8_t { FromStart, Absolute, Incremental };
    struct TReplayRule {
        TReplayMapping mapping = TReplayMapping::Absolute;
        // Whether the recorded offsets are scaled; asked after the point's class values were
        // taken from its aux.
        bool (*scaledNow)(const TQuoTool&) = nullptr;
        void (*takeAux)(TQuoTool&, const TStrokePt&) = nullptr;
        bool onePointPerCall = false;
        bool doublePrecision = false;
    };
    bool ReplayStoredStep(const TReplayRule& rule);

    // Script steps: what a class's ScriptStep does differently (tool_script_steps.cpp).
    enum class TScriptPoint : uint8_t {
        Area,           // the recorded offset from the recorded picture, into the effect area
        Start,          // the recorded offset from the recorded start, from the mapped start
        StartUnscaled,  // the same, never scaled
        Offset,         // the recorded offset from the recorded start as it is
        Step,           // the recorded motion since the previous point, from the last point
    };
    struct TScriptRules {
        void (*sizes)(TQuoTool&) = nullptr;         // before PrepareStroke
        void (*afterPrepare)(TQuoTool&) = nullptr;
        TScriptPoint (*point)(const TQuoTool&) = nullptr;  // none: Area
        void (*takeAux)(TQuoTool&, const TStrokePt&) = nullptr;
        bool (*doubleScaleX)(const TQuoTool&) = nullptr;   // x motion scaled twice
        bool keepsStart = false;
        int16_t stepAux = 0;  // Step: the aux that lets the motion be scaled
    };
    // The script step the classes share: the step's own code starts a stroke from the recorded
    // block mapped onto the effect area, 1999 draws to the next recorded point.
    void PlayScriptCode(int32_t code, const TScriptRules& rules);

    // Path segments and trail of the path tools.
    void InitPathBuffers();
    void AddTrailPoint();
    void AddPathSegment();
    // Builds the current segment from the last point to (x, y) for a path tool whose half width
    // is `halfWidth`; false when the step is shorter than 6 pixels (nothing changes then).
    // Slash passes its pen state, which a new run resets.
    bool BuildPathSegment(int32_t x, int32_t y, float halfWidth, TPathStyle style, int16_t* penState = nullptr);
    // The point `distance` back along the current run, `offset` beside it on the query side.
    void PointOnPath(float* outX, float offset, float distance, float x, float y, float* outY) const;
    // The same walk with the query side, arc sign and corner scale given (kernels computing rows
    // on several threads keep them per sample).
    void PointOnPath(float* outX, float offset, float distance, float x, float y, float* outY, uint8_t side,
                     float arcSign, float cornerScale) const;
    void PaintTrail(TDib* image, bool all);

    // links
    TQuoEngine* engine = nullptr;
    TSharedCtx* ctx = nullptr;
    TCanvas* canvas = nullptr;
    TScriptPlayer* player = nullptr;

    // stroke flags
    uint8_t brushBuilt = 0;
    uint8_t wrapX = 0, wrapY = 0;
    uint8_t pathFlag = 0;  // the path tools' query side: 0 left, 1 right
    uint8_t presetMode = 0;
    uint8_t sequonReplay = 0;
    uint8_t scaled = 0;

    // position
    int32_t lastX = 0, lastY = 0;
    int32_t brushSize = 0;

    // class links
    int32_t rowIndex = -1;
    int32_t presetCount = 0;
    int32_t libPresetChoice = 0;
    int32_t curPreset = 0;

    // Sequon replay
    int32_t replayOriginX = 0, replayOriginY = 0;
    int32_t replayCount = 0;
    int32_t replayIndex = 0;
    int32_t recStartX = 0, recStartY = 0;

    // automatic path
    int32_t pathKind = 0, stepX = 0, stepY = 0, stepBudget = 0, pathCounter = 0;
    TAutoPath autoPath;

    // working values
    float brushCx = 0.0f, brushCy = 0.0f;
    float brushSizeF = 0.0f, secondSizeF = 0.0f;
    float carryX = 0.0f;  // carried step remainder x; the path tools keep the last direction here
    float scaleX = 1.0f, scaleY = 1.0f, sizeScale = 1.0f;
    float stepA = 0.0f;  // the path tools' arc sign
    float stepB = 0.0f;  // the path tools' corner scale

    TStrokeRec* record = nullptr;  // the stroke being drawn; owned by the canvas history

    // quality and options
    uint8_t qualityRender = 0;
    uint8_t randomFlag = 0;
    uint8_t askedRandom = 0;
    uint8_t startAtPoint = 0;
    uint8_t strokeQuality = 0;
    uint8_t replayQuality = 0;
    uint8_t finalQuality = 0;
    uint8_t quality = 0;          // what the kernels use now: 0 one sample, else nine
    uint8_t renderedQuality = 0;  // set by every kernel run
    uint8_t interruptRender = 0;

    // stored Sequon
    TSequonHeader sequonHeader{};
    THistRecPtr storedRecord;  // the loaded stored Sequon (a TStrokeRec)

    TToolPrms prms;

    // path buffers
    TStrokePt curPt;
    TPathSeg curSeg;
    TPathSeg* segs = nullptr;  // C heap
    TTrailPt curTrail;
    TTrailPt* trail = nullptr;  // C heap
    int32_t segCapacity = 0, segCount = 0, paintedSeg = 0;
    float pathLength = 0.0f;  // the stamp tools keep their carried step remainder y here
    float stepC = 0.0f;       // the path tools' painted length
    float stepD = 0.0f;       // the path tools' paint delay
    float leftEdgeLength = 0.0f, rightEdgeLength = 0.0f;
    float trailCapacity = 0.0f, trailCount = 0.0f;
    float* falloff = nullptr;  // C heap

    // The path tools' names of the shared fields.
    float& CarryY() { return pathLength; }
    float& PaintedLength() { return stepC; }
    float& PaintDelay() { return stepD; }
    float& ArcSign() { return stepA; }
    float& CornerScale() { return stepB; }
    float& PrevDirection() { return carryX; }

    // The class option block (the engine's copy of StylPrms ... WipePrms) and its values.
    const uint8_t* Block() const;
    int32_t BlockSize() const;
    int16_t BlockI16(int32_t offset) const;
    uint8_t BlockU8(int32_t offset) const;
    uint32_t BlockU32(int32_t offset) const;
    // Writes an int16 of the class block (the drag tools keep edited values there).
    void SetBlockI16(int32_t offset, int16_t value);
    // The class option block as the class's packed struct (all zero without a block), and its
    // write-back (the drag tools keep edited values there).
    template <class ClassBlock>
    ClassBlock OptionBlock() const
    {
        static_assert(std::is_trivially_copyable_v<ClassBlock>);
        ClassBlock b{};
        if (const uint8_t* bytes = Block())
            std::memcpy(&b, bytes, std::min<size_t>(sizeof b, size_t(BlockSize())));
        return b;
    }
    template <class ClassBlock>
    void StoreOptionBlock(const ClassBlock& b)
    {
        static_assert(std::is_trivially_copyable_v<ClassBlock>);
        if (uint8_t* bytes = WritableBlock())
            std::memcpy(bytes, &b, std::min<size_t>(sizeof b, size_t(BlockSize())));
    }

    // The tool's row of the Sequon library, or none.
    TSeqLibRow* LibraryRow() const;
    TCanvasGeom* Geom() const;
    const TToolTraits* ClassInfo() const { return info_; }
    // Where the work image may differ from the snapshot after this stroke's last render.
    const TRestoreTrace& RenderTrace() const { return renderTrace_; }

protected:
    // Class constructor steps after the base: the class's option block, its quality bytes and
    // its preset count.
    void TakeClassDefaults(int32_t classCode);
    // Seeds the option bytes of the library row (row bytes 4 on) when `reseed` or the row is not
    // yet marked initialised; then marks it initialised and the library index changed.
    void SeedLibraryRow(bool reseed, const uint8_t* bytes, int count);
    // Byte n (4 to 27) of the library row; 0 without a row.
    uint8_t LibRowByte(int n) const;

    // The StartAt family stores the start point, draws the parameters with the class block's
    // random byte, prepares the stroke and, for some classes, draws the first point at once.
    void StoreStart(int32_t x, int32_t y);
    bool RandomByteSet() const;

    // The ReleaseBuffers family.
    void ReleaseStroke();  // every member: the record stays in the history
    void ReleasePath();    // also the trail and segment arrays
    void FreePathBuffers();

    // Steps 1 to 5 of every PrepareStroke: last point, mirror wrap, a new stroke record.
    void BeginStrokeRecord();
    void EndPrepare() { presetMode = 0; }

    // The parameter block's field that every SetParams but Lift's and Mosaic's writes last.
    void TakeAreaCode();

    // The pictures of the canvas.
    TDib* Work() const;
    TDib* Snapshot() const;
    TDib* Original() const;
    // Work image (and snapshot when asked) of the frame size with pixel memory.
    bool WorkFitsFrame() const;
    bool SnapshotFitsFrame() const;
    int32_t FrameWidth() const;
    int32_t FrameHeight() const;

    // The renders that start again from the snapshot at every step: first the work image becomes
    // the snapshot again, then the kernel names the rectangle it writes. Only the rectangle the
    // stroke's previous render wrote is copied back while that is known (the snapshot unchanged
    // since, the same pictures); the whole picture otherwise, also after a render that named
    // none (which also gives a work image of another size the snapshot's). False, with nothing
    // copied, without a work image or a snapshot of the frame size.
    bool RestoreWorkForRender();
    void NoteRenderArea(int32_t left, int32_t end, int32_t top, int32_t endY);
    // The next restore copies the whole picture.
    void ForgetRenderArea() { renderTrace_.Forget(); }

    // Guards of every stroke step: a stroke record and the pictures the step needs.
    bool HasStrokeImages(bool snapshot, bool original) const;
    // The distance from (ax, ay) to (x, y) in floats.
    static float Distance(float ax, float ay, int32_t x, int32_t y);
    // The line fields of the current segment from the last point to (x, y) for the line tools.
    void BuildLineSegment(int32_t x, int32_t y);

    // Steps 8 to 10 of a drawn stroke step.
    void FinishDrawnStep(int32_t x, int32_t y);
    void MarkDrawn();
    void RecordPoint(int32_t x, int32_t y);

    // The centred tools' drag: the first drawn step places the figure; later steps turn the
    // motion since the last step into an edit of the figure (the same point edits nothing).
    template <class Tool>
    static void DragTo(Tool& tool, int32_t x, int32_t y);
    // A centred tool's whole drawn step: guards, drag, the class's shape when it builds one
    // (none drawn without it), the kernel and the finish.
    template <class Tool>
    static bool CentredStrokeTo(Tool& tool, int32_t x, int32_t y, bool (Tool::*buildShape)() = nullptr);
    // The drawn step of the path tools that paint through a falloff table (Stylus, Comb).
    template <class Tool>
    static bool FalloffPathStrokeTo(Tool& tool, int32_t x, int32_t y, float halfWidth, TPathStyle style);
    // The end of a radial warp's step: the kernel draws at once unless a replay defers the
    // drawing, and the point is recorded either way.
    template <class Tool>
    static bool DrawRadialStep(Tool& tool, int32_t x, int32_t y);

private:
    uint8_t* WritableBlock();

    TRestoreTrace renderTrace_;  // where the work image may differ from the snapshot after this stroke's last render

    const TToolTraits* info_ = nullptr;
    int blockIndex_ = -1;
};

template <class Tool>
void TQuoTool::DragTo(Tool& tool, int32_t x, int32_t y)
{
    if (tool.brushBuilt == 0) {
        tool.BeginDrag();
        tool.brushBuilt = 1;
    } else if (x != tool.lastX || y != tool.lastY) {
        tool.AdjustByDrag(x - tool.lastX, y - tool.lastY);
    }
}

template <class Tool>
bool TQuoTool::CentredStrokeTo(Tool& tool, int32_t x, int32_t y, bool (Tool::*buildShape)())
{
    if (!tool.HasStrokeImages(true, false) || !tool.WorkFitsFrame() || !tool.SnapshotFitsFrame())
        return true;
    DragTo(tool, x, y);
    if (buildShape && !(tool.*buildShape)())
        return true;
    tool.curPt.x = int16_t(x);
    tool.curPt.y = int16_t(y);
    tool.curPt.aux = tool.dragMode;
    tool.ApplyWarp();
    tool.FinishDrawnStep(x, y);
    return true;
}

template <class Tool>
bool TQuoTool::FalloffPathStrokeTo(Tool& tool, int32_t x, int32_t y, float halfWidth, TPathStyle style)
{
    if (x == tool.lastX && y == tool.lastY)
        return false;
    if (!tool.HasStrokeImages(false, false))
        return true;
    if (!tool.BuildPathSegment(x, y, halfWidth, style))
        return false;
    if (!tool.WorkFitsFrame())
        return true;
    if ((tool.brushBuilt == 0 || !tool.falloff) && !tool.BuildFalloff())
        return true;
    tool.curPt.x = int16_t(x);
    tool.curPt.y = int16_t(y);
    tool.ApplyWarp();
    tool.carryX = tool.curSeg.direction;
    tool.brushBuilt = 1;
    tool.PaintTrail(tool.Snapshot(), false);
    tool.FinishDrawnStep(x, y);
    return true;
}

template <class Tool>
bool TQuoTool::DrawRadialStep(Tool& tool, int32_t x, int32_t y)
{
    tool.curPt.x = int16_t(x);
    tool.curPt.y = int16_t(y);
    if (tool.replayDefer == 0) {
        tool.ApplyWarp();
        tool.MarkDrawn();
    }
    tool.lastX = x;
    tool.lastY = y;
    AddStrokePoint(tool.record, tool.curPt, TicksOf(tool.ctx));
    return true;
}

// The traits of the class of a type code; none for a code that names no tool.
const TToolTraits* ToolClassInfo(int32_t typeCode);

// Margins around a picture that does not fill the frame are refreshed after each drawn step
// while the geometry asks for it, by the filler of the canvas's shared context.
void RefreshMirroredMargins(TCanvas& canvas);
