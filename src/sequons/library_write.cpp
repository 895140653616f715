// Writing the library: appending or overwriting one stored Sequon, and writing the header and
// rows back.
#include <cstddef>
#include <cstring>

#include "engine/engine.h"
#include "sequons/library_entry.h"
#include "sequons/sequon_library.h"

using namespace seqlib;

bool TSeqLibrary::ReadStoredBlockCode(int64_t offset, bool effect, int16_t& code) const
{
    // Both parameter blocks start with the type code; reading the whole block checks that it
    // is stored whole.
    char block[kToolPrmsSize];
    const int size = effect ? kEffPrmsSize : kToolPrmsSize;
    if (!file_.ReadAt(offset, block, size))
        return false;
    std::memcpy(&code, block, sizeof code);
    return true;
}

bool TSeqLibrary::Save(int row, int entry, bool append, TSequonHeader header, const THistRec* record, bool keepOpen)
{
    const TOperation operation(*this);
    if (!inUse_ || !ValidRow(row) || !record)
        return false;
    const int code = CodeAt(row);
    const bool effect = record->kind == kHistEffRun;
    if (code == 0 || header.code != code || record->code != code)
        return false;
    if ((record->kind != kHistStroke && !effect) || effect != header.IsEffect())
        return false;

    if (keepOpen) {
        if (!file_.Writable())
            return false;
    } else if (!ReopenForWriting()) {
        return Refused();
    }
    // The row is listed under the write lock, so the entry is linked to the chain as it is in
    // the file now, whatever other programs wrote before.
    const size_t r = size_t(row);
    bool checked = !repairPending_;
    if (checked && (row != CurrentRow() || !indexLoaded_[r]))
        LoadIndex(row);
    checked = checked && indexLoaded_[r] && file_.Writable();  // a repair leaves it for reading

    bool attempted = false, written = false;
    if (checked && append) {
        header.next = 0;
        attempted = true;
        written = AppendEntry(row, header, *record);
    } else if (checked) {
        const auto& offsets = entryOffsets_[r];
        const int32_t target = entry >= 0 && entry < int(offsets.size()) ? offsets[size_t(entry)] : 0;
        if (target > 0 && StoredEntryHasRoom(target, header, *record)) {
            attempted = true;
            written = OverwriteEntry(row, entry, target, header, *record);
        }
    }
    if (file_.Writable())
        seen_ = file_.Stamp();  // what this program wrote is already in its rows and lists
    if (!keepOpen)
        ReopenForReading();
    if (attempted && !written)
        return Refused();
    return written;
}

bool TSeqLibrary::StoredEntryHasRoom(int32_t target, TSequonHeader& header, const THistRec& record) const
{
    const bool effect = record.kind == kHistEffRun;
    TSequonHeader stored;
    int16_t storedBlockCode = 0;
    if (!ReadValidHead(file_, target, stored) || stored.code != header.code
        || !ReadStoredBlockCode(target + kEntryHeadSize, effect, storedBlockCode))
        return false;
    if (stored.count < RecordCount(record) || storedBlockCode != header.code
        || !file_.Holds(target, kEntryHeadSize + PayloadSize(stored.code, stored.count)))
        return false;
    header.next = stored.next;
    return true;
}

bool TSeqLibrary::AppendEntry(int row, TSequonHeader& header, const THistRec& record)
{
    const size_t r = size_t(row);
    auto& offsets = entryOffsets_[r];
    const int n = int(offsets.size());
    std::vector<char> bytes;
    if (n >= kMaxChainLength || !EntryBytes(header, record, bytes))
        return false;
    const int64_t end = file_.Size();
    if (end < kHeaderSize + int64_t(kRows) * kRowSize || end + int64_t(bytes.size()) > kMaxFileOffset)
        return false;

    // The link to the new entry must be sound before anything is written.
    TSequonHeader last;
    if (n > 0 && !ReadValidHead(file_, offsets[size_t(n - 1)], last))
        return false;

    // The entry is written whole before any link or row points to it, so a failure part-way
    // leaves at most unlinked bytes at the end, which are cut off again.
    if (!file_.WriteAt(end, bytes.data(), int64_t(bytes.size())) || !file_.Sync()) {
        file_.Truncate(end);
        return false;
    }
    const int32_t newOffset = int32_t(end);
    TSeqLibRow newRow = rows_[r];
    if (n > 0) {
        if (!file_.Write(offsets[size_t(n - 1)] + int64_t(offsetof(TSequonHeader, next)), newOffset)) {
            file_.Truncate(end);
            return false;
        }
    } else {
        newRow.firstEntry = newOffset;
    }
    newRow.entryCount = int16_t(n + 1);
    if (!file_.Write(kHeaderSize + int64_t(row) * kRowSize, newRow) || !file_.Sync())
        return false;  // the chain still ends where the row's count says; the entry lies unused

    rows_[r] = newRow;
    offsets.push_back(newOffset);
    entryNames_[r].push_back(header.Name());
    return true;
}

bool TSeqLibrary::OverwriteEntry(int row, int entry, int32_t offset, TSequonHeader& header, const THistRec& record)
{
    std::vector<char> bytes;
    if (!EntryBytes(header, record, bytes) || !file_.WriteAt(offset, bytes.data(), int64_t(bytes.size()))
        || !file_.Sync())
        return false;
    entryNames_[size_t(row)][size_t(entry)] = header.Name();
    return true;
}

void TSeqLibrary::WriteIndex(bool keepOpen)
{
    const TOperation operation(*this);
    if (!inUse_ || CodeCount() == 0)
        return;
    if (keepOpen ? !file_.Writable() : !ReopenForWriting())
        return;  // the dirty flag stays set

    // In place, under the write lock: it needs no space beyond the file, and the chains in the
    // rows are those of the file as it is now (read again when another program changed it).
    if (!repairPending_) {
        header_.version = engine_.version;
        header_.rowCount = kRowCount;
        bool written = file_.Write(0, header_);
        for (int i = 0; i < CodeCount() && written; ++i)
            written = file_.Write(kHeaderSize + int64_t(i) * kRowSize, rows_[size_t(i)]);
        written = written && file_.Sync();
        seen_ = file_.Stamp();
        if (written)
            indexDirty_ = 0;
    }
    if (!keepOpen)
        ReopenForReading();
}

bool TSeqLibrary::ReplaceLibrary(const std::string& newFile)
{
    if (RenameFile(newFile, openPath_))
        return true;
    RemoveFile(newFile);
    return false;
}
