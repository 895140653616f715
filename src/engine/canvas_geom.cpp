/*
 * Copies geometries and keeps their history list. Plain settings are copied as one block, while
 * the history, mask levels and picture record are owned and need copies of their own.
 * AppendHistory holds the list to its limit and moves the last added index, which taking and
 * inserting leave alone.
 */
#include "engine/canvas_geom.h"

#include <new>
#include <utility>

#include "engine/history.h"
#include "engine/img_mask.h"
#include "platform/fatal.h"

TCanvasGeom::TCanvasGeom(uint32_t tick) : picture_(std::make_unique<TGeomPictureRec>(tick))
{
    ReserveHistory(kHistoryGrowth);
}

// picture_ is null until CopyGeomFields runs at the end, so nothing before it may call Picture().
// The last added index comes from the appends here, not from `other`.
TCanvasGeom::TCanvasGeom(const TCanvasGeom& other, bool copyHistory, bool copyMaskLevels)
{
    ReserveHistory(kHistoryGrowth);
    if (copyHistory) {
        ClearHistory();
        ReserveHistory(other.historyCapacity_);
        for (const THistRecPtr& record : other.history_) {
            THistRecPtr copy = CloneHistRec(record->kind, record.get());
            if (copy)
                AppendHistory(std::move(copy));
        }
    }
    if (copyMaskLevels && other.maskLevels) {
        maskLevels = std::make_unique<TImgMask>();
        if (!maskLevels->CopyFrom(*other.maskLevels))
            maskLevels.reset();
    }
    CopyGeomFields(other);
}

TCanvasGeom::~TCanvasGeom()
{
    ClearHistory();
}

void TCanvasGeom::CopyGeomFields(const TCanvasGeom& other)
{
    static_cast<TGeomValues&>(*this) = other;
    // The old record is freed, so references obtained from Picture() before this call no longer
    // hold.
    picture_ = std::make_unique<TGeomPictureRec>(*other.picture_);
}

bool TCanvasGeom::SetMaskParams(int16_t backgroundMode, int16_t shape, uint32_t colour,
                                int16_t mode, const std::string& stencil, uint8_t contrast,
                                uint8_t invert, uint8_t threshold)
{
    const bool same = maskBgMode == backgroundMode && maskShape == shape && maskColour == colour &&
                      shapeMaskMode == mode && stencilFile == stencil &&
                      shapeContrast == contrast && shapeInvert == invert &&
                      shapeThreshold == threshold;
    if (same)
        return false;
    maskBgMode = backgroundMode;
    maskShape = shape;
    maskColour = colour;
    shapeMaskMode = mode;
    stencilFile = stencil;
    shapeContrast = contrast;
    shapeInvert = invert;
    shapeThreshold = threshold;
    // With a picture mask the new settings are stored and true is returned, but no rebuild is
    // requested.
    if (!pictureMask)
        maskRebuild = 1;
    return true;
}

THistRec* TCanvasGeom::HistoryAt(int32_t index) const
{
    if (index < 0 || index >= HistoryCount())
        return nullptr;
    return history_[size_t(index)].get();
}

void TCanvasGeom::ReserveHistory(int32_t capacity)
{
    if (capacity <= historyCapacity_)
        return;
    try {
        history_.reserve(size_t(capacity));
    } catch (const std::bad_alloc&) {
        platform::ExitOutOfMemory();
    }
    historyCapacity_ = capacity;
}

// The list must not be empty. Each record moves down one place and the last added index follows,
// from 0 to -1 if it named the dropped record.
void TCanvasGeom::DropOldestHistory()
{
    history_.erase(history_.begin());
    if (lastHistIndex_ >= 0)
        --lastHistIndex_;
}

THistRec* TCanvasGeom::AppendHistory(THistRecPtr record)
{
    if (!record)
        return nullptr;
    // With 512 records the oldest goes first, so the count stays 512 and the new record gets index
    // 511.
    if (HistoryCount() >= kHistoryLimit)
        DropOldestHistory();
    if (HistoryCount() >= historyCapacity_)
        ReserveHistory(historyCapacity_ + kHistoryGrowth);
    history_.push_back(std::move(record));
    lastHistIndex_ = HistoryCount() - 1;
    return history_.back().get();
}

THistRecPtr TCanvasGeom::TakeHistoryAt(int32_t index)
{
    if (index < 0 || index >= HistoryCount())
        return nullptr;
    THistRecPtr record = std::move(history_[size_t(index)]);
    // The emptied slot is removed at once, since the copy constructor reads through each entry
    // without a null check.
    history_.erase(history_.begin() + index);
    return record;
}

// An index equal to the count puts the record at the end. The record is owned from the call on, so
// a refused index destroys it.
void TCanvasGeom::InsertHistoryAt(int32_t index, THistRecPtr record)
{
    if (!record || index < 0 || index > HistoryCount())
        return;
    if (HistoryCount() >= historyCapacity_)
        ReserveHistory(historyCapacity_ + kHistoryGrowth);
    history_.insert(history_.begin() + index, std::move(record));
}

void TCanvasGeom::DeleteHistoryAt(int32_t index)
{
    TakeHistoryAt(index);
}

void TCanvasGeom::ClearHistory()
{
    // Removes from the newest record to the oldest; the reserved capacity stays.
    while (!history_.empty())
        history_.pop_back();
    lastHistIndex_ = -1;
}
