/*
 * Creates, fills, copies and destroys history records. A stroke or effect-run record owns one
 * C-heap array, made by its constructor, enlarged in fixed steps as points or events are appended,
 * and freed by its destructor. Deletion picks the type from kind alone, so kind must stay as the
 * constructor set it. The images carry the fixed fields without the array.
 */
#include "engine/history_records.h"

#include <cstdlib>
#include <cstring>

#include "platform/fatal.h"

namespace {

// Arrays of the records are C-heap blocks; a failed allocation ends the process, as the
// records cannot be kept consistent without them.
template <class T>
T* AllocArray(int32_t capacity)
{
    // Widening to size_t before the multiplication keeps it out of 32-bit arithmetic. The block is
    // uninitialised, so only elements already written may be read.
    void* block = std::malloc(size_t(capacity) * sizeof(T));
    if (!block)
        platform::ExitOutOfMemory();
    return static_cast<T*>(block);
}

template <class T>
T* GrowArray(T* array, int32_t newCapacity)
{
    // The block may move, so the old pointer and pointers into the array are invalid afterwards.
    // Elements move as raw bytes, so T must be trivially copyable.
    void* block = std::realloc(array, size_t(newCapacity) * sizeof(T));
    if (!block)
        platform::ExitOutOfMemory();
    return static_cast<T*>(block);
}

template <class T>
T* CopyArray(const T* source, int32_t capacity, int32_t count)
{
    // Allocates the full capacity, so that the copied capacity field stays true, but fills only
    // count elements; count must not exceed capacity.
    T* copy = AllocArray<T>(capacity);
    if (count > 0)
        std::memcpy(copy, source, size_t(count) * sizeof(T));
    return copy;
}

}  // namespace

TStrokeRec::TStrokeRec(TToolPrms block, uint32_t stamp)
{
    kind = kHistStroke;
    code = int16_t(block.typeCode);
    std::memcpy(blockBytes, reinterpret_cast<const uint8_t*>(&block) + 2, 2);
    tick = stamp;
    // Must come before the three copies below, so that each carries the record's tick.
    block.tick = tick;
    prms = block;
    prms2 = block;
    prms3 = block;
    capacity = kFirstCapacity;
    points = AllocArray<TStrokePt>(capacity);
}

TStrokeRec::TStrokeRec(const TStrokeRec& other)
    : THistRec(other),
      prms(other.prms),
      pointSize(other.pointSize),
      capacity(other.capacity),
      count(other.count),
      prms2(other.prms2),
      prms3(other.prms3),
      finalBlock(other.finalBlock)
{
    points = CopyArray(other.points, capacity, count);
}

TStrokeRec::~TStrokeRec()
{
    std::free(points);
}

TEffRunRec::TEffRunRec(TEffPrms block, uint32_t stamp)
{
    kind = kHistEffRun;
    code = block.TypeCode;
    // Bytes 2 and 3 of the block hold Speed.
    std::memcpy(blockBytes, reinterpret_cast<const uint8_t*>(&block) + 2, 2);
    tick = stamp;
    block.StartTick = tick;
    prms = block;
    capacity = kFirstCapacity;
    events = AllocArray<TEffEvent>(capacity);
}

TEffRunRec::TEffRunRec(const TEffRunRec& other)
    : THistRec(other),
      prms(other.prms),
      eventSize(other.eventSize),
      capacity(other.capacity),
      count(other.count)
{
    events = CopyArray(other.events, capacity, count);
}

TEffRunRec::~TEffRunRec()
{
    std::free(events);
}

void AddStrokePoint(TStrokeRec* record, TStrokePt point, uint32_t tick)
{
    if (!record)
        return;
    point.tick = tick;
    // Grows before the write, because at count == capacity the next slot lies just past the end.
    if (record->count >= record->capacity) {
        record->capacity += TStrokeRec::kGrowth;
        record->points = GrowArray(record->points, record->capacity);
    }
    record->points[record->count] = point;
    ++record->count;
}

int32_t AddEvent(TEffRunRec* record, const TEffEvent& event)
{
    if (!record)
        return 0;
    if (record->count >= record->capacity) {
        record->capacity += TEffRunRec::kGrowth;
        record->events = GrowArray(record->events, record->capacity);
    }
    const int32_t slot = record->count;
    record->events[slot] = event;
    ++record->count;
    // A byte offset, not an index: the third event has slot 2 and answers 2 * kEventSize.
    return slot * TEffRunRec::kEventSize;
}

TGeomPictureRec::TGeomPictureRec(uint32_t stamp)
{
    kind = kGeomPictureKind;
    code = kGeomPictureCode;
    tick = stamp;
}

void DeleteHistRec(THistRec* record) noexcept
{
    if (!record)
        return;
    switch (record->kind) {
    case kHistStroke:
        delete static_cast<TStrokeRec*>(record);
        return;
    case kHistEffRun:
        delete static_cast<TEffRunRec*>(record);
        return;
    case kHistPicture:
        delete static_cast<TPictureRec*>(record);
        return;
    case kHistMask:
        delete static_cast<TMaskRec*>(record);
        return;
    case kHistMap:
        delete static_cast<TMapRec*>(record);
        return;
    case kHistDisplay:
        delete static_cast<TDisplayRec*>(record);
        return;
    default:
        // Other kinds are deleted as a plain THistRec, so a new type that owns memory needs its
        // own case above.
        delete record;
        return;
    }
}

TStrokeRecImage ImageOf(const TStrokeRec& record)
{
    TStrokeRecImage image;
    // Takes only the base part of the record. The address in points is not copied, though count
    // and capacity are.
    image.head = static_cast<const THistRec&>(record);
    image.prms = record.prms;
    image.pointSize = record.pointSize;
    image.capacity = record.capacity;
    image.count = record.count;
    image.prms2 = record.prms2;
    image.prms3 = record.prms3;
    image.finalBlock = record.finalBlock;
    return image;
}

TEffRunRecImage ImageOf(const TEffRunRec& record)
{
    TEffRunRecImage image;
    image.head = static_cast<const THistRec&>(record);
    image.prms = record.prms;
    image.eventSize = record.eventSize;
    image.capacity = record.capacity;
    image.count = record.count;
    return image;
}
