// The Sequon library: recorded tool strokes and effect runs kept for replay as presets.
//
// The library is one file that the user builds up over years, so every operation here either
// completes or leaves the file as it was: whole-file rewrites go to a new file that is renamed
// over the old one, appends write an entry before anything points to it, the index is written
// in place, and rebuilds and merges keep three generations of backups beside the library.
//
// Several programs may use one library at once (a preview, the saver, the configuration
// dialog): the file is open and locked only for the time of one operation, shared by readers
// and held alone by a writer, and a program that finds the library changed or replaced by
// another one reads its rows again before it uses them.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/history_records.h"
#include "sequons/library_file.h"
#include "sequons/library_format.h"

class TQuoEngine;

// The engine's library state and the operations on it. Row i belongs to the engine's i-th tool
// or effect code.
class TSeqLibrary {
public:
    static constexpr int kRows = seqlib::kRowCount;

    // `space`: the disk as the tests see it (none: the real disk only). Not owned.
    explicit TSeqLibrary(TQuoEngine& engine, platform::TFreeSpace* space = nullptr);
    ~TSeqLibrary();
    TSeqLibrary(const TSeqLibrary&) = delete;
    TSeqLibrary& operator=(const TSeqLibrary&) = delete;

    // Closes the open library (writing its index first when it changed) and opens the one named
    // by the engine's library path: creates it when missing, converts an older Sequon file,
    // repairs a damaged one and merges the starter library into an old one.
    void Open();
    // Closes the file without writing the index; the library is no longer used.
    void Close();
    // Stores the library path in the user settings when the library exists.
    void SaveLibraryPath();

    // Lists the entries of a row by walking its chain; a broken chain repairs the library.
    void LoadIndex(int row);
    // Reads entry number `entry` of the row, or the entry at `offset` when it is 1 or more, from
    // `file` (the library when none). The entry's header is copied to `header` once it was
    // sought. A short payload in the library repairs it; one in another file only skips it.
    THistRecPtr Read(int row, int entry, TSequonHeader* header, const seqlib::TLibFile* file = nullptr,
                     int64_t offset = 0);
    // Appends the record as the row's last entry, or overwrites entry number `entry` in place
    // when the stored entry has room for it. `keepOpen`: the library is already open for writing.
    bool Save(int row, int entry, bool append, TSequonHeader header, const THistRec* record, bool keepOpen);
    // Writes the header and the rows in place.
    void WriteIndex(bool keepOpen);
    // Keeps the library as a backup and writes it anew with only its valid entries. Mode 0 finds
    // them by walking the chains (scanning when that fails), any other mode by scanning the file
    // for entry signatures. False, with the library left as it was, when no new library was put
    // in place.
    bool Rebuild(int mode);
    // Appends the valid entries of another library whose names are new in their rows; a positive
    // `version` takes only entries newer than it (or of version 22 or 0).
    void Merge(int version, const std::string& otherPath, bool markStarter);

    // The library is in use: it was opened with a sound row table. Its file is open only
    // while an operation runs.
    bool IsOpen() const { return inUse_; }
    const std::string& OpenPath() const { return openPath_; }
    const TSeqLibHeader& Header() const { return header_; }
    // Header byte 6: a replayed Sequon takes the current effects area instead of its own.
    bool KeepCurrentArea() const { return header_.keepCurrentArea != 0; }
    // Rows 0 to 43; any other number gives a scratch row that is never written.
    TSeqLibRow& Row(int row);
    bool IndexLoaded(int row) const { return ValidRow(row) && indexLoaded_[size_t(row)] != 0; }
    // Entries listed for the row (0 until its index is loaded).
    int EntryCount(int row) const;
    const std::vector<std::string>& EntryNames(int row) const;
    const std::vector<int32_t>& EntryOffsets(int row) const;
    // The class constructors seed their rows; the rows are written at the next open.
    void MarkIndexDirty() { indexDirty_ = 1; }
    bool IndexDirty() const { return indexDirty_ != 0; }

private:
    using OffsetLists = std::array<std::vector<int32_t>, kRows>;

    static bool ValidRow(int row) { return row >= 0 && row < kRows; }
    int CodeCount() const;
    int CodeAt(int position) const;
    int PositionOfCode(int code) const;
    int CurrentRow() const;
    void SetCurrentRow(int row);

    // One operation, however many others it calls: the file and its lock are let go when the
    // outermost one ends, so that other programs may write between this program's operations.
    class TOperation {
    public:
        explicit TOperation(TSeqLibrary& library) : library_(library) { ++library_.operationDepth_; }
        ~TOperation();
        TOperation(const TOperation&) = delete;
        TOperation& operator=(const TOperation&) = delete;

    private:
        TSeqLibrary& library_;
    };

    // access shared with other programs
    bool EnsureOpen();
    bool Acquire(bool writable, seqlib::LockMode lock);
    void Refresh();
    bool Refused();

    // opening
    void RemoveLeftovers() const;
    void ResetState();
    void ResetRows();
    bool CreateMissingLibrary();
    bool OpenAndCheck();
    bool ReadRowTable(std::array<TSeqLibRow, kRows>& rows) const;
    bool ConvertOlderFile(std::string olderPath);  // a copy: the library path changes meanwhile
    void AppendOlderEntries(const std::string& olderPath, bool skipKnownNames);
    bool WriteNewLibrary(const std::string& path);
    void MergeStarterWhenOld();

    // writing
    bool ReopenForWriting();
    bool ReopenForReading();
    bool ReadStoredBlockCode(int64_t offset, bool effect, int16_t& code) const;
    bool StoredEntryHasRoom(int32_t target, TSequonHeader& header, const THistRec& record) const;
    bool AppendEntry(int row, TSequonHeader& header, const THistRec& record);
    bool OverwriteEntry(int row, int entry, int32_t offset, TSequonHeader& header, const THistRec& record);
    bool ReplaceLibrary(const std::string& newFile);

    // rebuilding
    void ForgetIndexes();
    bool VerifyChains(const seqlib::TLibFile& library, OffsetLists& found);
    bool ScanForEntries(const seqlib::TLibFile& library, OffsetLists& found);
    bool WriteRebuilt(const seqlib::TLibFile& source, seqlib::TLibFile& fresh, OffsetLists& found,
                      const std::array<TSeqLibRow, kRows>& previous);

    // merging
    bool CollectMergeable(const seqlib::TLibFile& other, int version, OffsetLists& collected) const;
    bool NameInRow(int position, const std::string& name) const;

    TQuoEngine& engine_;
    platform::TFreeSpace* space_;
    seqlib::TLibFile file_;
    seqlib::TFileStamp seen_{};  // the file as the rows and lists held here describe it
    bool inUse_ = false;         // opened with a sound row table; reopened at each access
    int operationDepth_ = 0;
    bool repairPending_ = false;  // another program left a row table that does not check
    std::string openPath_;
    TSeqLibHeader header_{};
    std::array<TSeqLibRow, kRows> rows_{};
    TSequonHeader entryHead_{};
    OffsetLists entryOffsets_{};
    std::array<std::vector<std::string>, kRows> entryNames_{};
    std::array<uint8_t, kRows> indexLoaded_{};
    uint8_t indexDirty_ = 0;
    int32_t fileVersion_ = 0;
    bool legacyListFound_ = false;
    bool mergeRunning_ = false;
    bool mergeWriteRefused_ = false;  // the library could not be opened for writing during a merge
    TSeqLibRow scratchRow_{};
};

// The engine's operations on its library (the library state is made on first use).
void OpenSequonLibrary(TQuoEngine& engine);
void LoadSequonIndex(TQuoEngine& engine, int row);
THistRecPtr ReadSequon(TQuoEngine& engine, int row, int entry, TSequonHeader* header);
bool SaveCustomSequon(TQuoEngine& engine, int row, int entry, bool append, const TSequonHeader& header,
                      const THistRec* record, bool keepOpen);
void WriteLibraryIndex(TQuoEngine& engine, bool keepOpen);
bool RebuildSequonLibrary(TQuoEngine& engine, int mode);
void MergeSequonLibrary(TQuoEngine& engine, int version, const std::string& otherPath, bool markStarter);
// The open library of the engine, or none.
TSeqLibrary* SequonLibraryOf(TQuoEngine& engine);
