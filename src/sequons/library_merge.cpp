// Merging another library: its valid entries whose names are new in their rows are appended.
#include <algorithm>
#include <array>
#include <set>
#include <string>

#include "engine/engine.h"
#include "platform/data_folders.h"
#include "sequons/library_backups.h"
#include "sequons/library_entry.h"
#include "sequons/sequon_library.h"

using namespace seqlib;

namespace {

// Entries that older versions stored with a version field of 22 or 0 are always taken.
constexpr int kAlwaysNewVersionA = 22;
constexpr int kAlwaysNewVersionB = 0;
// Merged entries stored by versions before this one are marked as stored by this version.
constexpr int kFirstKeptVersion = 23;

bool VersionRuleHolds(int version, int entryVersion)
{
    return version == 0 || entryVersion > version || entryVersion == kAlwaysNewVersionA
           || entryVersion == kAlwaysNewVersionB;
}

}  // namespace

bool TSeqLibrary::NameInRow(int position, const std::string& name) const
{
    const auto& names = entryNames_[size_t(position)];
    return std::find(names.begin(), names.end(), name) != names.end();
}

bool TSeqLibrary::CollectMergeable(const TLibFile& other, int version, OffsetLists& collected) const
{
    TSeqLibHeader header;
    if (!other.Read(0, header))
        return false;
    const int rows = std::min(int(header.rowCount), kRows);
    std::array<std::set<int32_t>, kRows> taken;  // two rows of one class may share links
    std::array<std::set<std::string>, kRows> known;  // names in the library before the merge
    for (int i = 0; i < CodeCount(); ++i)
        known[size_t(i)].insert(entryNames_[size_t(i)].begin(), entryNames_[size_t(i)].end());
    for (int j = 0; j < rows; ++j) {
        TSeqLibRow row;
        if (!other.Read(kHeaderSize + int64_t(j) * kRowSize, row))
            return false;
        const int position = row.code != 0 ? PositionOfCode(row.code) : -1;
        if (position < 0 || !row.HasEntries())
            continue;
        auto& list = collected[size_t(position)];
        std::set<int32_t> seen;
        int32_t offset = row.firstEntry;
        for (int n = 0; n < row.entryCount && offset > 0 && seen.insert(offset).second; ++n) {
            TSequonHeader head;
            if (!ReadEntryHead(other, offset, head))
                return false;
            if (head.Checks() && head.code == row.code && VersionRuleHolds(version, head.version)
                && known[size_t(position)].count(head.Name()) == 0 && int(list.size()) < kMaxChainLength
                && taken[size_t(position)].insert(offset).second)
                list.push_back(offset);
            offset = head.next;
        }
    }
    return true;
}

void TSeqLibrary::Merge(int version, const std::string& otherPath, bool markStarter)
{
    const TOperation operation(*this);
    if (!IsRegularFile(otherPath) || otherPath == engine_.libraryPath || otherPath == openPath_
        || IsSameFile(otherPath, openPath_))
        return;

    if (!EnsureOpen())
        return;
    OffsetLists collected{};
    {
        TLibFile other;
        if (!other.Open(otherPath, false, LockMode::Shared))
            return;
        for (int i = 0; i < CodeCount(); ++i) {
            LoadIndex(i);
            if (!IndexLoaded(i))
                return;
        }
        if (!CollectMergeable(other, version, collected))
            return;
    }
    if (std::all_of(collected.begin(), collected.end(), [](const auto& list) { return list.empty(); }))
        return;

    // The entries are read from a private copy, so the other file may change or go meanwhile.
    // After the ending has removed the private folder there is nowhere to put it.
    const std::string copyFolder = platform::TempFolder();
    if (copyFolder.empty())
        return;
    const std::string copyPath = platform::JoinPath(copyFolder, kMergeCopyName);
    RemoveFile(copyPath);
    TLibFile copy;
    if (!CopyFileSafely(otherPath, copyPath, true, space_) || !copy.Open(copyPath, false, LockMode::None)) {
        RemoveFile(copyPath);
        return;
    }
    // Nothing is added to a library that could not be kept as a backup first; the backup is
    // taken while no other program writes the library.
    const bool kept = Acquire(false, LockMode::Exclusive) && RotateBackups(openPath_, space_);
    if (!ReopenForReading() || !kept) {
        if (!kept)
            Refused();
        copy.Close();
        RemoveFile(copyPath);
        return;
    }

    mergeRunning_ = true;
    mergeWriteRefused_ = false;
    for (int k = 0; k < CodeCount() && !mergeWriteRefused_; ++k) {
        for (const int32_t offset : collected[size_t(k)]) {
            TSequonHeader head;
            const THistRecPtr record = Read(k, -1, &head, &copy, offset);
            if (!record || !head.SignatureMatches() || head.code != CodeAt(k))
                continue;
            if (markStarter)
                head.starterMark = uint8_t(kStarterMark);
            if (head.version < kFirstKeptVersion)
                head.version = engine_.version;
            Save(k, EntryCount(k), true, head, record.get(), false);
            // Another instance holds the library: every further entry would fail alike, and
            // one message says it.
            if (mergeWriteRefused_)
                break;
        }
    }
    mergeRunning_ = false;
    copy.Close();
    RemoveFile(copyPath);
}
