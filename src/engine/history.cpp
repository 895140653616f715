/*
 * Turns the state of a canvas into records for the history list of its geometry. AddHistory takes
 * a finished record, or has one built by the range its code falls in, and passes it to the list.
 * Strokes and effect runs have no builder here, so they must arrive ready made. Cloning goes by
 * the kind stored in the record instead of the code.
 */
#include "engine/history.h"

#include "engine/canvas.h"
#include "engine/shared_ctx.h"

namespace {

// Mask codes from here on carry the stamp of the mask source or the mask background picture
// instead of the time of the record.
constexpr int32_t kMaskSourceCodes = 6650;
constexpr int32_t kMaskBackgroundCodes = 6660;

THistRecPtr MakeDisplayRecord(const TCanvasGeom& geom, int32_t code, uint32_t tick)
{
    auto record = new TDisplayRec;
    record->kind = kHistDisplay;
    record->code = int16_t(code);
    record->tick = tick;
    record->tiling = geom.tiling;
    record->tileCentring = geom.tileCentring;
    record->centreLeft = geom.centreLeft;
    record->centreTop = geom.centreTop;
    record->centreWidth = geom.centreWidth;
    record->centreHeight = geom.centreHeight;
    record->shiftX = geom.shiftX;
    record->shiftY = geom.shiftY;
    for (size_t i = 0; i < geom.viewValues.size(); ++i)
        record->viewValues[i] = geom.viewValues[i];
    record->viewFlag = geom.viewFlag;
    return THistRecPtr(record);
}

THistRecPtr MakeMapRecord(const TCanvasGeom& geom, uint32_t tick)
{
    auto record = new TMapRec;
    record->kind = kHistMap;
    // With mapping off the code is the bare kHistMap, while mapCode below still keeps the
    // geometry's map code.
    record->code = geom.mapping ? geom.mapCode : int16_t(kHistMap);
    record->tick = tick;
    record->mappingOn = geom.mapping;
    record->mapCode = geom.mapCode;
    return THistRecPtr(record);
}

uint32_t MaskStamp(const TCanvas& canvas, int32_t code)
{
    // The higher limit must be tested first, as 6665 passes both. Code 6665 gets maskBgStamp, 6655
    // gets maskSrcStamp and 6610 the present tick.
    if (code >= kMaskBackgroundCodes)
        return canvas.maskBgStamp;
    if (code >= kMaskSourceCodes)
        return canvas.maskSrcStamp;
    return TicksOf(canvas.ctx);
}

THistRecPtr MakeMaskRecord(const TCanvas& canvas, int32_t code)
{
    const TCanvasGeom& geom = canvas.Geom();
    auto record = new TMaskRec;
    TMaskBlock& block = record->block;
    block.code = int16_t(code);
    block.maskOn = geom.maskOn;
    block.pictureMask = geom.pictureMask;
    block.backgroundMode = geom.maskBgMode;
    block.shape = geom.maskShape;
    block.colour = geom.maskColour;
    block.shapeInvert = geom.shapeInvert;
    // The block has room for one contrast, threshold and mode, so pictureMask decides whether the
    // picture's or the shape's are kept; the other set is not recorded.
    block.contrast = geom.pictureMask ? geom.pictureContrast : geom.shapeContrast;
    block.threshold = geom.pictureMask ? geom.pictureThreshold : geom.shapeThreshold;
    block.mode = geom.pictureMask ? geom.pictureMaskMode : geom.shapeMaskMode;
    block.stamp = MaskStamp(canvas, code);
    record->kind = kHistMask;
    record->code = int16_t(code);
    // Taken from the block instead of asking the clock again, so that the two stamps cannot
    // differ.
    record->tick = block.stamp;
    record->stencilFile = geom.stencilFile;
    record->tilingOn = geom.tiling;
    return THistRecPtr(record);
}

THistRecPtr MakePictureRecord(int32_t code, uint32_t tick)
{
    auto record = new TPictureRec;
    record->kind = kHistPicture;
    record->code = int16_t(code);
    record->tick = tick;
    record->pictureCode = int16_t(code);
    record->pictureTick = record->tick;
    return THistRecPtr(record);
}

THistRecPtr MakeRecordForCode(const TCanvas& canvas, int32_t code)
{
    // Tested from the top down, so each range needs only its lower bound: 7012 fails the display
    // test and becomes a map record. In the reverse order it would become a picture record.
    if (code >= kHistDisplay)
        return MakeDisplayRecord(canvas.Geom(), code, TicksOf(canvas.ctx));
    if (code >= kHistMap)
        return MakeMapRecord(canvas.Geom(), TicksOf(canvas.ctx));
    if (code >= kHistMask)
        return MakeMaskRecord(canvas, code);
    if (code >= kHistPicture)
        return MakePictureRecord(code, TicksOf(canvas.ctx));
    return nullptr;
}

template <class T>
THistRecPtr CloneAs(const THistRec* record)
{
    // The cast is unchecked, so T must be the type the record was made as; its copy constructor
    // duplicates the arrays it owns.
    return THistRecPtr(new T(*static_cast<const T*>(record)));
}

}  // namespace

THistRec* AddHistory(TCanvas& canvas, THistRecPtr record, int32_t code)
{
    if (!record)
        record = MakeRecordForCode(canvas, code);
    // A code that makes no record leaves the list as it is: dropping the oldest record for
    // nothing would only lose it.
    if (!record)
        return nullptr;
    // The list takes ownership, so the caller must not delete the record answered.
    return canvas.Geom().AppendHistory(std::move(record));
}

void ClearHistory(TCanvasGeom& geom)
{
    geom.ClearHistory();
}

THistRecPtr CloneHistRec(int32_t kind, const THistRec* record)
{
    // The kind must be the record's own: it decides the type the record is copied as.
    if (!record || record->kind != kind)
        return nullptr;
    switch (kind) {
    case kHistStroke:
        return CloneAs<TStrokeRec>(record);
    case kHistEffRun:
        return CloneAs<TEffRunRec>(record);
    case kHistPicture:
        return CloneAs<TPictureRec>(record);
    case kHistMask:
        return CloneAs<TMaskRec>(record);
    case kHistMap:
        return CloneAs<TMapRec>(record);
    case kHistDisplay:
        return CloneAs<TDisplayRec>(record);
    default:
        return nullptr;
    }
}
