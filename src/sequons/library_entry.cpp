/*
 * Converts Sequon entries between their bytes in the file and stroke or run records in memory. An
 * entry is a header, one parameter block, and then as many fixed-size points or events as the
 * header counts. Reading makes sure that the whole payload lies inside the file before it builds a
 * record. Writing only fills a byte vector and leaves the file access to the caller.
 */
#include "sequons/library_entry.h"

#include <cstring>

namespace seqlib {

namespace {

// Events of this kind stay in memory only. StoredCount and EntryBytes must skip the same ones, or
// the header would count more events than follow it.
constexpr char kUnstoredEventKind = 'x';

// Appends the record's memory as it is, so T must be trivially copyable and its layout in memory
// is its layout in the file.
template <class T>
void Put(std::vector<char>& bytes, const T& record)
{
    const auto* raw = reinterpret_cast<const char*>(&record);
    bytes.insert(bytes.end(), raw, raw + sizeof record);
}

}  // namespace

bool ReadEntryHead(const TLibFile& file, int64_t offset, TSequonHeader& head)
{
    return offset > 0 && file.Read(offset, head);
}

bool ReadValidHead(const TLibFile& file, int64_t offset, TSequonHeader& head)
{
    return ReadEntryHead(file, offset, head) && head.Checks();
}

EntryRead ReadEntry(const TLibFile& file, int64_t offset, TSequonHeader& head, THistRecPtr& record, uint32_t tick)
{
    record.reset();
    head = TSequonHeader{};
    if (offset <= 0)
        return EntryRead::NoEntry;
    if (file.ReadSome(offset, &head, sizeof head) != int64_t(sizeof head) || !head.Checks())
        return EntryRead::NoEntry;

    // The payload's size follows from the count: it must lie inside the file before any of it
    // is read or allocated.
    const int64_t payload = offset + int64_t(sizeof head);
    if (!file.Holds(payload, PayloadSize(head.code, head.count)))
        return EntryRead::Broken;

    if (head.IsEffect()) {
        TEffPrms block;
        if (!file.Read(payload, block))
            return EntryRead::Broken;
        // Held here until complete, so a failed event read frees the partial run and leaves
        // `record` empty.
        auto run = std::make_unique<TEffRunRec>(block, tick);
        TEffEvent event;
        for (int i = 0; i < head.count; ++i) {
            if (!file.Read(payload + kEffPrmsSize + int64_t(i) * kEventSize, event))
                return EntryRead::Broken;
            AddEvent(run.get(), event);
        }
        record.reset(run.release());
    } else {
        TToolPrms block;
        if (!file.Read(payload, block))
            return EntryRead::Broken;
        auto stroke = std::make_unique<TStrokeRec>(block, tick);
        TStrokePt point;
        for (int i = 0; i < head.count; ++i) {
            if (!file.Read(payload + kToolPrmsSize + int64_t(i) * kPointSize, point))
                return EntryRead::Broken;
            AddStrokePoint(stroke.get(), point, tick);
        }
        record.reset(stroke.release());
    }
    return EntryRead::Record;
}

int RecordCount(const THistRec& record)
{
    if (record.kind == kHistStroke)
        return static_cast<const TStrokeRec&>(record).count;
    if (record.kind == kHistEffRun)
        return static_cast<const TEffRunRec&>(record).count;
    return -1;
}

int StoredCount(const THistRec& record)
{
    if (record.kind != kHistEffRun)
        return RecordCount(record);
    const auto& run = static_cast<const TEffRunRec&>(record);
    int stored = 0;
    for (int i = 0; i < run.count; ++i)
        stored += run.events[i].Kind != kUnstoredEventKind;
    return stored;
}

int BlockCode(const THistRec& record)
{
    if (record.kind == kHistStroke)
        return int16_t(static_cast<const TStrokeRec&>(record).prms.typeCode);
    if (record.kind == kHistEffRun)
        return static_cast<const TEffRunRec&>(record).prms.TypeCode;
    return 0;
}

bool EntryBytes(TSequonHeader head, const THistRec& record, std::vector<char>& bytes)
{
    bytes.clear();
    // A run of 5 events, 2 of them of the unstored kind, gives 3. The -1 for other record kinds
    // passes through and is refused below, as is a count above 65535, which the header's 16 bits
    // cannot hold.
    const int stored = StoredCount(record);
    if (stored < 0 || stored > UINT16_MAX)
        return false;
    head.count = uint16_t(stored);
    bytes.reserve(size_t(kEntryHeadSize + PayloadSize(head.code, stored)));
    Put(bytes, head);
    // The block is chosen by the record's kind here but by the header in ReadEntry, so the caller
    // must pass a `head` that fits the record.
    if (record.kind == kHistStroke) {
        const auto& stroke = static_cast<const TStrokeRec&>(record);
        Put(bytes, stroke.prms);
        for (int i = 0; i < stroke.count; ++i)
            Put(bytes, stroke.points[i]);
    } else {
        const auto& run = static_cast<const TEffRunRec&>(record);
        Put(bytes, run.prms);
        for (int i = 0; i < run.count; ++i)
            if (run.events[i].Kind != kUnstoredEventKind)
                Put(bytes, run.events[i]);
    }
    return true;
}

bool ReadRawEntry(const TLibFile& file, int64_t offset, TSequonHeader& head, std::vector<char>& bytes)
{
    // Tests the signature alone, not the full Checks() that ReadEntry asks for, so an entry
    // ReadEntry refuses may still be copied.
    if (!ReadEntryHead(file, offset, head) || !head.SignatureMatches())
        return false;
    const int64_t length = kEntryHeadSize + PayloadSize(head.code, head.count);
    if (!file.Holds(offset, length))
        return false;
    bytes.resize(size_t(length));
    return file.ReadAt(offset, bytes.data(), length);
}

}  // namespace seqlib
