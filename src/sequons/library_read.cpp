// Reading the library: a row's list of entries and one stored Sequon.
#include <set>

#include "engine/engine.h"
#include "sequons/library_entry.h"
#include "sequons/sequon_library.h"

using namespace seqlib;

void TSeqLibrary::LoadIndex(int row)
{
    const TOperation operation(*this);
    if (!ValidRow(row) || !EnsureOpen())
        return;
    const size_t r = size_t(row);
    if (row == CurrentRow() && indexLoaded_[r])
        return;
    SetCurrentRow(row);
    if (indexLoaded_[r])
        return;

    auto& offsets = entryOffsets_[r];
    auto& names = entryNames_[r];
    offsets.clear();
    names.clear();
    const TSeqLibRow& libRow = rows_[r];
    if (!libRow.HasEntries()) {
        indexLoaded_[r] = 1;
        return;
    }

    // Every link must lead to a valid entry of the row's own class; a chain that loops back or
    // strays into another class is damaged, and a reader would otherwise take one class's
    // payload for another's.
    bool broken = false;
    std::set<int32_t> seen;
    int32_t offset = libRow.firstEntry;
    for (int n = 0; n < libRow.entryCount; ++n) {
        if (!seen.insert(offset).second || !ReadValidHead(file_, offset, entryHead_)
            || entryHead_.code != libRow.code) {
            broken = true;
            break;
        }
        offsets.push_back(offset);
        names.push_back(entryHead_.Name());
        offset = entryHead_.next;
        if (offset < 1)
            break;
    }
    if (broken) {
        offsets.clear();
        names.clear();
        Rebuild(1);  // the row stays unbuilt: the next use lists it from the repaired file
        return;
    }
    indexLoaded_[r] = 1;
}

THistRecPtr TSeqLibrary::Read(int row, int entry, TSequonHeader* header, const TLibFile* file, int64_t offset)
{
    const TOperation operation(*this);
    const bool fromLibrary = file == nullptr || file == &file_;
    if (fromLibrary && !EnsureOpen())
        return nullptr;
    const TLibFile& source = fromLibrary ? file_ : *file;
    if (!source.IsOpen() || !ValidRow(row))
        return nullptr;
    if (!indexLoaded_[size_t(row)])
        LoadIndex(row);
    if (offset < 1) {
        const auto& offsets = entryOffsets_[size_t(row)];
        if (!indexLoaded_[size_t(row)] || entry < 0 || entry >= int(offsets.size()))
            return nullptr;
        offset = offsets[size_t(entry)];
    }

    THistRecPtr record;
    const EntryRead got = ReadEntry(source, offset, entryHead_, record, engine_.ctx->Ticks());
    if (header)
        *header = entryHead_;
    if (got != EntryRead::Broken)
        return record;
    // A payload cut short inside the library repairs it; another file is only read, and its
    // damaged entry is skipped.
    if (fromLibrary)
        Rebuild(1);
    return nullptr;
}
