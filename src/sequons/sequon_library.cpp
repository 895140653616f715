/*
 * Answers range-checked questions about the library's rows and entries, ties row numbers to the
 * engine's code list, and closes the file when the outermost operation ends. The free functions at
 * the end pass their calls on to engine.seqLibrary and do nothing, or return null or false, when
 * there is none; opening goes through engine.parts instead.
 */
#include "sequons/sequon_library.h"

#include <algorithm>

#include "engine/engine.h"

TSeqLibrary::TSeqLibrary(TQuoEngine& engine, platform::TFreeSpace* space)
    : engine_(engine), space_(space), file_(space)
{
}

TSeqLibrary::~TSeqLibrary() { Close(); }

void TSeqLibrary::Close()
{
    file_.Close();
    inUse_ = false;
}

TSeqLibrary::TOperation::~TOperation()
{
    // A nested operation only takes the depth from 2 to 1, so the file stays open and locked for
    // the caller that still needs it.
    if (--library_.operationDepth_ == 0)
        library_.file_.Close();  // also lets go of the lock
}

TSeqLibRow& TSeqLibrary::Row(int row)
{
    if (!ValidRow(row)) {
        // Cleared at each bad row number, so nothing written through an earlier scratch reference
        // is read back as row data.
        scratchRow_ = TSeqLibRow{};
        return scratchRow_;
    }
    return rows_[size_t(row)];
}

int TSeqLibrary::EntryCount(int row) const
{
    return ValidRow(row) ? int(entryOffsets_[size_t(row)].size()) : 0;
}

const std::vector<std::string>& TSeqLibrary::EntryNames(int row) const
{
    // Static, so that the returned reference stays valid after the call.
    static const std::vector<std::string> none;
    return ValidRow(row) ? entryNames_[size_t(row)] : none;
}

const std::vector<int32_t>& TSeqLibrary::EntryOffsets(int row) const
{
    static const std::vector<int32_t> none;
    return ValidRow(row) ? entryOffsets_[size_t(row)] : none;
}

// The clamp keeps positions within the row arrays: a count of 50 gives 44, a negative one gives 0.
int TSeqLibrary::CodeCount() const { return std::clamp(int(engine_.codeCount), 0, kRows); }

int TSeqLibrary::CodeAt(int position) const
{
    return position >= 0 && position < CodeCount() ? int(engine_.codes[size_t(position)]) : 0;
}

int TSeqLibrary::PositionOfCode(int code) const
{
    // When a code is listed twice, the first position wins.
    for (int i = 0; i < CodeCount(); ++i)
        if (engine_.codes[size_t(i)] == code)
            return i;
    return -1;
}

int TSeqLibrary::CurrentRow() const { return engine_.loadedLibRow; }

void TSeqLibrary::SetCurrentRow(int row) { engine_.loadedLibRow = row; }

void TSeqLibrary::ForgetIndexes()
{
    // Flags, offsets and names go together, so that a row not marked as loaded lists no stale
    // entries.
    for (int i = 0; i < kRows; ++i) {
        indexLoaded_[size_t(i)] = 0;
        entryOffsets_[size_t(i)].clear();
        entryNames_[size_t(i)].clear();
    }
}

void TSeqLibrary::ResetRows()
{
    for (int i = 0; i < kRows; ++i) {
        rows_[size_t(i)] = TSeqLibRow{};
        // Rows beyond the engine's code count get code 0.
        rows_[size_t(i)].code = int16_t(CodeAt(i));
    }
    ForgetIndexes();
}

TSeqLibrary* SequonLibraryOf(TQuoEngine& engine) { return engine.seqLibrary; }

void OpenSequonLibrary(TQuoEngine& engine)
{
    if (engine.parts)
        engine.parts->OpenSequonLibrary(engine);
}

void LoadSequonIndex(TQuoEngine& engine, int row)
{
    if (engine.seqLibrary)
        engine.seqLibrary->LoadIndex(row);
}

THistRecPtr ReadSequon(TQuoEngine& engine, int row, int entry, TSequonHeader* header)
{
    return engine.seqLibrary ? engine.seqLibrary->Read(row, entry, header) : nullptr;
}

bool SaveCustomSequon(TQuoEngine& engine, int row, int entry, bool append, const TSequonHeader& header,
                      const THistRec* record, bool keepOpen)
{
    return engine.seqLibrary && engine.seqLibrary->Save(row, entry, append, header, record, keepOpen);
}

void WriteLibraryIndex(TQuoEngine& engine, bool keepOpen)
{
    if (engine.seqLibrary)
        engine.seqLibrary->WriteIndex(keepOpen);
}

bool RebuildSequonLibrary(TQuoEngine& engine, int mode)
{
    return engine.seqLibrary && engine.seqLibrary->Rebuild(mode);
}

void MergeSequonLibrary(TQuoEngine& engine, int version, const std::string& otherPath, bool markStarter)
{
    if (engine.seqLibrary)
        engine.seqLibrary->Merge(version, otherPath, markStarter);
}
