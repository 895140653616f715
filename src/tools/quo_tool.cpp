/*
 * Holds the state and shared steps on which the tool classes build their strokes. Construction
 * links a tool to its engine, canvas and library row; TakeClassDefaults then selects the class
 * option block that the Block readers work on. BeginStrokeRecord opens a record in the canvas
 * history, drawn steps append curPt to it, and ReleaseStroke lets go of it. Tools that redraw from
 * the snapshot pair RestoreWorkForRender with NoteRenderArea around their kernel. Many getters
 * answer null or zero when a link is absent, so a tool can be built without an engine or canvas.
 */
#include "tools/quo_tool.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "engine/canvas.h"
#include "engine/engine.h"
#include "engine/history.h"
#include "sequons/sequon_library.h"

namespace {

constexpr int kQuoOptsInterruptRender = 30;
constexpr int kLibRowOptionBytes = 24;  // row bytes 4 to 27

}  // namespace

void RefreshMirroredMargins(TCanvas& canvas)
{
    if (canvas.ctx && canvas.ctx->marginFiller)
        canvas.ctx->marginFiller(canvas);
}

TQuoTool::TQuoTool(TQuoEngine* engine_, TCanvas* canvas_, TScriptPlayer* player_, int32_t typeCode)
    : TToolDraws(engine_ ? &engine_->ctx->random : nullptr),
      engine(engine_),
      ctx(engine_ ? engine_->ctx.get() : nullptr),
      player(player_)
{
    // An explicit canvas wins over the engine's own; with neither, canvas stays null and the
    // picture getters return null.
    canvas = canvas_ ? canvas_ : (engine ? engine->canvas : nullptr);
    prms = TToolPrms{};
    prms.typeCode = uint16_t(typeCode);
    if (ctx)
        prms.effectsArea = ctx->effectsArea;

    // Must be set before LibraryRow() is called, which looks the row up by this index and returns
    // null for -1.
    rowIndex = engine ? engine->CodeIndex(typeCode) : -1;
    if (const TSeqLibRow* row = LibraryRow())
        libPresetChoice = row->presetChoice;
    curPreset = libPresetChoice;

    if (ctx)
        interruptRender = ctx->quoOpts[kQuoOptsInterruptRender];
}

TQuoTool::~TQuoTool()
{
    // falloff is freed separately because FreePathBuffers leaves it alone, so the table outlives
    // ReleasePath and can serve the next stroke.
    FreePathBuffers();
    std::free(falloff);
    falloff = nullptr;
}

void TQuoTool::TakeClassDefaults(int32_t classCode)
{
    info_ = ToolClassInfo(classCode);
    // Has to precede the BlockU8 calls below: they read through blockIndex_ and would return 0
    // while it is still -1.
    blockIndex_ = ClassBlockIndexOfCode(classCode);
    if (!info_)
        return;
    qualityRender = info_->qualityRender;
    // A negative offset means the class keeps no quality bytes in its block; the quality fields
    // then keep their present values.
    if (info_->strokeQualityAt >= 0) {
        strokeQuality = BlockU8(info_->strokeQualityAt);
        quality = strokeQuality;
        replayQuality = BlockU8(info_->replayQualityAt);
        finalQuality = BlockU8(info_->finalQualityAt);
    }
    renderedQuality = 0;
    presetCount = info_->presetCount;
}

void TQuoTool::SeedLibraryRow(bool reseed, const uint8_t* bytes, int count)
{
    TSeqLibRow* row = LibraryRow();
    if (!row)
        return;
    if (reseed)
        row->initialised = 0;
    if (row->initialised != 0)
        return;
    // A count above 24 is cut to the row's size, while a smaller one leaves the remaining option
    // bytes as they were.
    std::memcpy(row->presetBytes, bytes, size_t(std::min(count, kLibRowOptionBytes)));
    row->initialised = 1;
    if (TSeqLibrary* library = SequonLibraryOf(*engine))
        library->MarkIndexDirty();
}

uint8_t TQuoTool::LibRowByte(int n) const
{
    const TSeqLibRow* row = LibraryRow();
    if (!row || n < 4 || n >= 4 + kLibRowOptionBytes)
        return 0;
    // Row byte 4 is presetBytes[0] and row byte 27 is presetBytes[23].
    return row->presetBytes[n - 4];
}

TSeqLibRow* TQuoTool::LibraryRow() const
{
    if (!engine || rowIndex < 0 || rowIndex >= TSeqLibrary::kRows)
        return nullptr;
    TSeqLibrary* library = SequonLibraryOf(*engine);
    return library ? &library->Row(rowIndex) : nullptr;
}

TCanvasGeom* TQuoTool::Geom() const { return canvas && canvas->geom ? canvas->geom.get() : nullptr; }

const uint8_t* TQuoTool::Block() const
{
    if (!engine || blockIndex_ < 0)
        return nullptr;
    return engine->ClassBlockBytes(blockIndex_).data();
}

uint8_t* TQuoTool::WritableBlock()
{
    if (!engine || blockIndex_ < 0)
        return nullptr;
    return engine->ClassBlockBytes(blockIndex_).data();
}

int32_t TQuoTool::BlockSize() const
{
    if (!engine || blockIndex_ < 0)
        return 0;
    return int32_t(engine->ClassBlockBytes(blockIndex_).size());
}

int16_t TQuoTool::BlockI16(int32_t offset) const
{
    const uint8_t* b = Block();
    if (!b || offset < 0 || offset + 2 > BlockSize())
        return 0;
    // Low byte first, then reinterpreted as signed: bytes 34 12 (hex) give 0x1234, and FF FF gives
    // -1.
    return int16_t(uint16_t(b[offset] | b[offset + 1] << 8));
}

uint8_t TQuoTool::BlockU8(int32_t offset) const
{
    const uint8_t* b = Block();
    if (!b || offset < 0 || offset + 1 > BlockSize())
        return 0;
    return b[offset];
}

uint32_t TQuoTool::BlockU32(int32_t offset) const
{
    const uint8_t* b = Block();
    if (!b || offset < 0 || offset + 4 > BlockSize())
        return 0;
    // Each byte is widened to unsigned before shifting, since a top byte of 0x80 or more would not
    // fit a signed int after a shift by 24.
    return uint32_t(b[offset]) | uint32_t(b[offset + 1]) << 8 | uint32_t(b[offset + 2]) << 16 |
           uint32_t(b[offset + 3]) << 24;
}

void TQuoTool::SetBlockI16(int32_t offset, int16_t value)
{
    // A write that would not fit entirely inside the block is dropped, matching the bounds under
    // which BlockI16 returns 0.
    if (!engine || blockIndex_ < 0 || offset < 0 || offset + 2 > BlockSize())
        return;
    uint8_t* b = engine->ClassBlockBytes(blockIndex_).data();
    b[offset] = uint8_t(uint16_t(value) & 0xFF);
    b[offset + 1] = uint8_t(uint16_t(value) >> 8);
}

void TQuoTool::StoreStart(int32_t x, int32_t y)
{
    prms.x = int16_t(x);
    prms.y = int16_t(y);
}

bool TQuoTool::RandomByteSet() const { return info_ && BlockU8(info_->randomByteAt) != 0; }

void TQuoTool::ReleaseStroke()
{
    ForgetRenderArea();
    // Only the pointer is dropped, as the history owns the record; steps that test record then
    // stop appending.
    record = nullptr;
    sequonReplay = 0;
}

void TQuoTool::ReleasePath()
{
    ReleaseStroke();
    FreePathBuffers();
}

void TQuoTool::FreePathBuffers()
{
    std::free(trail);
    trail = nullptr;
    std::free(segs);
    segs = nullptr;
    // Counts and capacities are cleared along with the pointers, so none of them describes freed
    // memory.
    trailCount = 0.0f;
    trailCapacity = 0.0f;
    segCount = 0;
    segCapacity = 0;
}

// prms must be complete before this runs, because the start point, the wrap choice and the new
// record are all taken from it.
void TQuoTool::BeginStrokeRecord()
{
    lastX = prms.x;
    lastY = prms.y;
    const TCanvasGeom* geom = Geom();
    if (prms.useCanvasWrap != 0 && geom) {
        wrapX = geom->wrapX;
        wrapY = geom->wrapY;
    } else {
        wrapX = 0;
        wrapY = 0;
    }
    brushBuilt = 0;
    ForgetRenderArea();
    // Every stroke gets the whole step budget, whether it was planned, started at a point or
    // began as a preset.
    autoPath.stepCalls = 0;
    // Cleared before the canvas test, so that a tool without a canvas does not keep pointing at
    // the previous stroke's record.
    record = nullptr;
    if (!canvas)
        return;
    THistRec* added = AddHistory(*canvas, THistRecPtr(new TStrokeRec(prms, TicksOf(ctx))), prms.typeCode);
    record = static_cast<TStrokeRec*>(added);
}

void TQuoTool::TakeAreaCode()
{
    if (ctx)
        prms.effectsArea = ctx->effectsArea;
}

TDib* TQuoTool::Work() const { return canvas ? canvas->work.get() : nullptr; }
TDib* TQuoTool::Snapshot() const { return canvas ? canvas->snapshot.get() : nullptr; }
TDib* TQuoTool::Original() const { return canvas ? canvas->original.get() : nullptr; }

int32_t TQuoTool::FrameWidth() const
{
    const TCanvasGeom* geom = Geom();
    return geom ? geom->spaceWidth : 0;
}

int32_t TQuoTool::FrameHeight() const
{
    const TCanvasGeom* geom = Geom();
    return geom ? geom->spaceHeight : 0;
}

bool TQuoTool::WorkFitsFrame() const
{
    const TDib* work = Work();
    return work && work->HasPixels() && work->width == FrameWidth() && work->height == FrameHeight();
}

bool TQuoTool::SnapshotFitsFrame() const
{
    const TDib* snap = Snapshot();
    return snap && snap->HasPixels() && snap->width == FrameWidth() && snap->height == FrameHeight();
}

bool TQuoTool::RestoreWorkForRender()
{
    if (!SnapshotFitsFrame() || !canvas->work)
        return false;
    // A work image of another size makes the remembered rectangle meaningless, so it is forgotten
    // before Restore can rely on it.
    if (!WorkFitsFrame())
        renderTrace_.Forget();
    return renderTrace_.Restore(*canvas->snapshot, *canvas->work, canvas->snapshotStamp);
}

void TQuoTool::NoteRenderArea(int32_t left, int32_t end, int32_t top, int32_t endY)
{
    // One rectangle per restore: a second one, or one without a restore before it, leaves the
    // whole picture unknown.
    if (!canvas || !canvas->work) {
        renderTrace_.Forget();
        return;
    }
    renderTrace_.Track(*canvas->work);
    renderTrace_.Note(left, end, top, endY);
}

// Needs a non-null canvas. Margins are refreshed after the kernel has drawn, since they are filled
// from the finished picture.
void TQuoTool::MarkDrawn()
{
    canvas->dirty = 1;
    if (const TCanvasGeom* geom = Geom(); geom && geom->mirrorMarginsActive)
        RefreshMirroredMargins(*canvas);
}

// Sets only the coordinates; curPt.aux goes into the record with whatever the class last put
// there.
void TQuoTool::RecordPoint(int32_t x, int32_t y)
{
    curPt.x = int16_t(x);
    curPt.y = int16_t(y);
    if (record)
        AddStrokePoint(record, curPt, TicksOf(ctx));
}

// Records curPt rather than x and y, so the caller must fill curPt first. The last point moves
// only now, after drawing, because drag steps measure motion from it: with lastX 100, a step to
// 104 is an edit of 4, and the next one starts from 104.
void TQuoTool::FinishDrawnStep(int32_t x, int32_t y)
{
    MarkDrawn();
    lastX = x;
    lastY = y;
    if (record)
        AddStrokePoint(record, curPt, TicksOf(ctx));
}
