// Opening the library: finding or creating the file, converting an older Sequon file, checking
// the header and rows, and bringing an old library up to date from the starter library.
#include <set>

#include "engine/engine.h"
#include "platform/data_folders.h"
#include "platform/registry.h"
#include "sequons/legacy_list.h"
#include "sequons/library_backups.h"
#include "sequons/library_entry.h"
#include "sequons/sequon_library.h"

using namespace seqlib;

namespace {
constexpr char kLibraryPathValue[] = "QuoLibFl";
constexpr size_t kMaxKeyPath = 260;
}  // namespace

// Clears what is known about the open file but not openPath_ or the rows, which Open sets itself
// afterwards. While inUse_ is false, Save and WriteIndex return without writing.
void TSeqLibrary::ResetState()
{
    inUse_ = false;
    repairPending_ = false;
    seen_ = TFileStamp{};
    indexDirty_ = 0;
    header_ = TSeqLibHeader{};
    entryHead_ = TSequonHeader{};
    entryHead_.Sign();
    fileVersion_ = 0;
    legacyListFound_ = false;
}

void TSeqLibrary::Open()
{
    const TOperation operation(*this);
    // Pending row changes go out while openPath_, the rows and the file still belong together;
    // ResetState clears the dirty flag, so after it they would be lost.
    if (inUse_ && indexDirty_)
        WriteIndex(false);
    file_.Close();
    ResetState();
    if (CodeCount() == 0)
        return;
    ResetRows();
    SetCurrentRow(-1);

    openPath_ = engine_.libraryPath;
    if (openPath_.empty() || IsFolder(openPath_))
        return;
    RemoveLeftovers();
    if (IsRegularFile(openPath_)) {
        if (ExtensionOf(openPath_) != kLibraryExt) {
            if (!ConvertOlderFile(openPath_))
                return;
        } else if (!OpenAndCheck()) {
            return;
        }
    } else if (!CreateMissingLibrary() || !OpenAndCheck()) {
        return;
    }
    // Runs last because it needs the checked, open library and the fileVersion_ and
    // legacyListFound_ that the steps above settled.
    MergeStarterWhenOld();
}

bool TSeqLibrary::CreateMissingLibrary()
{
    // The extension is settled first: a library under another extension would be taken for an
    // older Sequon file at the next start.
    if (ExtensionOf(openPath_) != kLibraryExt)
        openPath_ = WithoutExtension(openPath_) + kLibraryExt;
    engine_.libraryPath = openPath_;
    RemoveLeftovers();
    if (IsRegularFile(openPath_))
        return true;  // a library under the settled name is used, never overwritten
    if (!MakeFolder(platform::FolderOf(openPath_)))
        return false;

    const std::string starter = platform::JoinPath(engine_.commonFolder, kStarterName);
    if (IsRegularFile(starter))
        CopyFileSafely(starter, openPath_, false, space_);
    if (!IsRegularFile(openPath_) && !WriteNewLibrary(openPath_))
        return false;
    SaveLibraryPath();
    return true;
}

void TSeqLibrary::RemoveLeftovers() const
{
    RemoveDeadTempFiles(openPath_);
    RemoveDeadBackupCopies(openPath_);
}

// The header and all 44 rows go to a temporary file and reach `path` only by the final rename, so
// a failed write leaves no half-written library there. The rows are taken from rows_ as they
// stand, which is how ConvertOlderFile gets legacy presets into the new file.
bool TSeqLibrary::WriteNewLibrary(const std::string& path)
{
    TLibFile file(space_);
    const std::string temp = NewTempFileBeside(path, file);
    if (temp.empty())
        return false;
    TSeqLibHeader header;
    header.version = engine_.version;
    header.rowCount = kRowCount;
    bool written = file.Write(0, header);
    for (int i = 0; i < kRows && written; ++i)
        written = file.Write(kHeaderSize + int64_t(i) * kRowSize, rows_[size_t(i)]);
    written = written && file.Sync();
    file.Close();
    if (!written || !RenameNoReplace(temp, path)) {
        RemoveFile(temp);
        return false;
    }
    return true;
}

bool TSeqLibrary::OpenAndCheck()
{
    inUse_ = false;
    if (!file_.Open(openPath_, false, LockMode::Shared))
        return false;
    header_ = TSeqLibHeader{};
    const int64_t headerRead = file_.ReadSome(0, &header_, kHeaderSize);
    if (!legacyListFound_)
        fileVersion_ = header_.version;

    // A library that cannot be repaired is left alone on disk and not used: rows that do not
    // match the file must never be written back over it.
    if (headerRead < kHeaderSize || header_.rowCount != kRowCount) {
        if (!Rebuild(0) && !Rebuild(1)) {
            file_.Close();
            return false;
        }
    }
    if (!file_.IsOpen())
        return false;
    if (!ReadRowTable(rows_) && !Rebuild(1)) {
        file_.Close();
        return false;
    }
    if (!file_.IsOpen())
        return false;
    seen_ = file_.Stamp();
    repairPending_ = false;
    inUse_ = true;
    return true;
}

// Rows are matched by position: row 3, read at 48 + 3 * 44 = 180, must carry exactly CodeAt(3). On
// failure the rows before the failing one are already stored in `rows`, so the caller must rebuild
// or stop using them.
bool TSeqLibrary::ReadRowTable(std::array<TSeqLibRow, kRows>& rows) const
{
    for (int i = 0; i < kRows; ++i) {
        TSeqLibRow row;
        if (!file_.Read(kHeaderSize + int64_t(i) * kRowSize, row))
            return false;
        // Rows past the known codes are still read, so a file too short for all 44 rows fails, but
        // their contents are ignored.
        if (i >= CodeCount())
            continue;
        if (row.code != CodeAt(i))
            return false;
        if (row.HasEntries() && !file_.Holds(row.firstEntry, kEntryHeadSize))
            return false;
        rows[size_t(i)] = row;
    }
    return true;
}

void TSeqLibrary::MergeStarterWhenOld()
{
    if (!file_.IsOpen() || (fileVersion_ >= engine_.version && !legacyListFound_))
        return;
    const std::string starter = platform::JoinPath(engine_.commonFolder, kStarterName);
    // Version 0 lets every starter entry past the version rule. Otherwise, with fileVersion_ at
    // 24, entries of version 25 pass and those of 24 do not, while versions 22 and 0 pass
    // regardless. Names already in the row are left out in either case.
    if (IsRegularFile(starter))
        Merge(legacyListFound_ ? 0 : fileVersion_, starter, true);
}

// `olderPath` is taken by value because Open passes openPath_ itself, which is reassigned below; a
// reference would then name the new library instead of the older file.
bool TSeqLibrary::ConvertOlderFile(std::string olderPath)
{
    const std::string folder = platform::FolderOf(olderPath);
    openPath_ = folder + kLibraryName;
    engine_.libraryPath = openPath_;
    RemoveLeftovers();
    // A library already standing there holds the user's Sequons: the older entries are added
    // to it, never written over it.
    const bool libraryExisted = IsRegularFile(openPath_);

    if (auto listed = ReadLegacyRowList(folder + kLegacyListName, CodeCount())) {
        legacyListFound_ = true;
        for (TSeqLibRow row : *listed) {
            const int position = row.code != 0 ? PositionOfCode(row.code) : -1;
            if (position < 0)
                continue;
            // Only the presets of a listed row are kept; its chain starts empty and grows as
            // AppendOlderEntries saves the entries. Where a library already exists, OpenAndCheck
            // replaces these rows with those of the file.
            row.entryCount = 0;
            row.firstEntry = 0;
            rows_[size_t(position)] = row;
        }
    }
    if (!libraryExisted && !WriteNewLibrary(openPath_))
        return false;
    if (!OpenAndCheck())
        return false;
    AppendOlderEntries(olderPath, libraryExisted);
    SaveLibraryPath();
    return file_.IsOpen();
}

void TSeqLibrary::AppendOlderEntries(const std::string& olderPath, bool skipKnownNames)
{
    TLibFile older;
    if (!older.Open(olderPath, false, LockMode::None))
        return;
    for (const TLegacySection& section : ReadLegacySections(older)) {
        const int position = section.code != 0 ? PositionOfCode(section.code) : -1;
        if (position < 0 || section.entryCount <= 0)
            continue;
        // NameInRow looks only at names already listed, so the row's index has to be loaded first.
        // Save adds each stored name to it, so a name that occurs twice in the older file is taken
        // once.
        if (skipKnownNames)
            LoadIndex(position);
        std::set<int32_t> seen;
        int32_t offset = section.firstEntry;
        // The walk ends at the section's count, at an offset below 1 or at an offset met before,
        // so a chain that loops back cannot append its entries twice.
        for (int n = 0; n < section.entryCount && offset > 0 && seen.insert(offset).second; ++n) {
            TSequonHeader head;
            THistRecPtr record;
            const EntryRead got = ReadEntry(older, offset, head, record, engine_.ctx->Ticks());
            if (got == EntryRead::NoEntry)
                break;
            // An entry whose payload is cut short is skipped; its header still leads on.
            if (got == EntryRead::Record && !(skipKnownNames && NameInRow(position, head.Name())))
                Save(position, -1, true, head, record.get(), false);
            offset = head.next;
        }
    }
}

void TSeqLibrary::SaveLibraryPath()
{
    if (!IsRegularFile(engine_.libraryPath))
        return;
    RegKey key(RegScope::User, engine_.regKeyPath.substr(0, kMaxKeyPath));
    key.SetString(kLibraryPathValue, engine_.libraryPath);
    key.Sync();
}
