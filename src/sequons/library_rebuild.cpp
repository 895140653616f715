// Rebuilding the library: the valid entries are found by walking the chains or by scanning for
// entry signatures, and written with fresh chains into a new file that replaces the library.
#include <algorithm>
#include <cstddef>
#include <set>

#include "engine/engine.h"
#include "sequons/library_backups.h"
#include "sequons/library_entry.h"
#include "sequons/sequon_library.h"

using namespace seqlib;

namespace {
constexpr int64_t kScanBlock = 1024;
constexpr int64_t kRowTableEnd = kHeaderSize + int64_t(kRowCount) * kRowSize;
}  // namespace

// Mode 0 tries the chains first and scans only when they fail; any other mode scans at once. A
// scan also brings back valid entries that no chain reaches, such as one that AppendEntry wrote
// before its row update failed.
bool TSeqLibrary::Rebuild(int mode)
{
    const TOperation operation(*this);
    if (CodeCount() == 0)
        return false;
    // The library is held alone from the first read to the replacement, so that no other
    // program writes to it in between; it is the file the path names at that moment, read
    // again when another program changed it.
    if (!Acquire(false, LockMode::Exclusive)) {
        ReopenForReading();
        return false;
    }
    repairPending_ = false;
    const std::array<TSeqLibRow, kRows> previous = rows_;
    ResetRows();
    // On failure the library is as it was, and so are the rows that describe it.
    auto fail = [&] {
        rows_ = previous;
        ForgetIndexes();
        ReopenForReading();
        return false;
    };

    OffsetLists found{};
    if ((mode != 0 || !VerifyChains(file_, found)) && !ScanForEntries(file_, found))
        return fail();

    if (!RotateBackups(openPath_, space_))
        return fail();
    // The offsets in `found` were taken from file_ but are used on this copy, so it must match the
    // library as just scanned byte for byte; no write may come between the scan and the backup.
    TLibFile source;
    if (!source.Open(BackupPath(openPath_, 'x'), false, LockMode::None))
        return fail();
    TLibFile fresh(space_);
    const std::string temp = NewTempFileBeside(openPath_, fresh, file_.Mode());
    if (temp.empty())
        return fail();
    const bool written = WriteRebuilt(source, fresh, found, previous) && fresh.Sync();
    const TFileStamp rebuilt = fresh.Stamp();
    fresh.Close();
    if (!written) {
        RemoveFile(temp);
        return fail();
    }
    // On failure ReplaceLibrary has already removed the temporary file, and `fail` puts back the
    // rows that WriteRebuilt replaced.
    if (!ReplaceLibrary(temp))
        return fail();

    seen_ = rebuilt;
    ForgetIndexes();
    SetCurrentRow(-1);
    ReopenForReading();
    return file_.IsOpen();
}

// Stricter than LoadIndex: a chain must supply all of its entryCount entries, so one that stops
// early fails and the scan takes over. `seen` spans all rows, so an entry linked from two rows
// fails as well.
bool TSeqLibrary::VerifyChains(const TLibFile& library, OffsetLists& found)
{
    TSeqLibHeader header;
    if (!library.Read(0, header) || header.rowCount != kRowCount)
        return false;
    header_ = header;

    std::set<int32_t> seen;
    for (int i = 0; i < kRows; ++i) {
        TSeqLibRow row;
        if (!library.Read(kHeaderSize + int64_t(i) * kRowSize, row))
            return false;
        const int position = row.code != 0 ? PositionOfCode(row.code) : -1;
        if (position < 0)
            continue;
        rows_[size_t(position)] = row;
        if (row.firstEntry < 1 || row.entryCount < 1)
            continue;
        auto& list = found[size_t(position)];
        int32_t offset = row.firstEntry;
        for (int n = 0; n < row.entryCount; ++n) {
            TSequonHeader head;
            if (!seen.insert(offset).second || !ReadEntryHead(library, offset, head) || !head.SignatureMatches()
                || head.code != row.code)
                return false;
            // Dropped entries are walked through but not listed, which is how a rebuild removes
            // them from the file.
            if (head.dropped == 0 && int(list.size()) < kMaxChainLength)
                list.push_back(offset);
            offset = head.next;
        }
    }
    return true;
}

bool TSeqLibrary::ScanForEntries(const TLibFile& library, OffsetLists& found)
{
    for (auto& row : rows_) {
        row.entryCount = 0;
        row.firstEntry = 0;
    }
    ForgetIndexes();
    // A failed VerifyChains may have left part of its lists behind, and the scan would then list
    // those entries twice.
    for (auto& list : found)
        list.clear();

    const int64_t size = library.Size();
    if (size < 0)
        return false;
    std::vector<char> block(kScanBlock);
    for (int64_t at = 0; at < size; at += kScanBlock) {
        const int64_t length = std::min(kScanBlock, size - at);
        if (library.ReadSome(at, block.data(), length) != length)
            return false;
        for (int64_t i = 0; i < length; ++i) {
            const int64_t start = at + i;
            TSequonHeader head;
            // Only the first signature byte has to lie in this block, as the header is read from
            // the file itself. A header starting at 1020 is found in the first block although it
            // ends at 1112.
            if (block[size_t(i)] != kSignature[0] || start > kMaxFileOffset || !ReadValidHead(library, start, head))
                continue;
            for (int k = 0; k < CodeCount(); ++k)
                if (CodeAt(k) == head.code && int(found[size_t(k)].size()) < kMaxChainLength)
                    found[size_t(k)].push_back(int32_t(start));
        }
    }
    return true;
}

bool TSeqLibrary::WriteRebuilt(const TLibFile& source, TLibFile& fresh, OffsetLists& found,
                               const std::array<TSeqLibRow, kRows>& previous)
{
    TSeqLibHeader header = header_;  // keeps byte 6 and the reserved bytes
    header.version = engine_.version;
    header.rowCount = kRowCount;
    // The zeroed table reserves bytes 48 to 1983, so entries start at 1984. The real rows are
    // written last, when their counts and first offsets are known.
    const std::array<char, kRows * kRowSize> emptyRows{};
    if (!fresh.Write(0, header) || !fresh.Write(kHeaderSize, emptyRows))
        return false;

    // Each entry is checked whole before any of it is written: an entry that cannot be copied
    // leaves nothing behind.
    int64_t end = kRowTableEnd;
    std::vector<char> bytes;
    for (int k = 0; k < kRows; ++k) {
        auto& list = found[size_t(k)];
        // Each list is turned in place from offsets in `source` to offsets in `fresh`. A tool
        // entry with 10 points takes 92 + 48 + 120 = 260 bytes, so if it comes first at 1984, the
        // next one starts at 2244. An entry that would pass the int32 limit is skipped, yet a
        // smaller one after it may still fit.
        for (int32_t& offset : list) {
            TSequonHeader head;
            if (!ReadEntryHead(source, offset, head) || head.code != CodeAt(k)
                || end + kEntryHeadSize + PayloadSize(head.code, head.count) > kMaxFileOffset
                || !ReadRawEntry(source, offset, head, bytes)) {
                offset = 0;
                continue;
            }
            if (!fresh.WriteAt(end, bytes.data(), int64_t(bytes.size())))
                return false;
            offset = int32_t(end);
            end += int64_t(bytes.size());
        }
        list.erase(std::remove(list.begin(), list.end(), 0), list.end());
    }

    // The copied headers still hold `next` values from the old file, so each is overwritten, with
    // 0 for the last of a row. In the example above, 2244 is written at 1984 + 8 = 1992.
    for (const auto& list : found) {
        for (size_t i = 0; i < list.size(); ++i) {
            const int32_t next = i + 1 < list.size() ? list[i + 1] : 0;
            if (!fresh.Write(list[i] + int64_t(offsetof(TSequonHeader, next)), next))
                return false;
        }
    }

    std::array<TSeqLibRow, kRows> rebuilt{};
    for (int i = 0; i < kRows; ++i) {
        TSeqLibRow row;
        if (i < CodeCount()) {
            // A held row of the same class keeps its presets, and only its code, count and first
            // offset are replaced. Without one, the row now in rows_ is used.
            const auto kept = std::find_if(previous.begin(), previous.end(),
                                           [&](const TSeqLibRow& held) { return held.code == CodeAt(i); });
            row = kept != previous.end() ? *kept : rows_[size_t(i)];
            row.code = int16_t(CodeAt(i));
            row.entryCount = int16_t(found[size_t(i)].size());
            row.firstEntry = found[size_t(i)].empty() ? 0 : found[size_t(i)].front();
        }
        rebuilt[size_t(i)] = row;
        if (!fresh.Write(kHeaderSize + int64_t(i) * kRowSize, row))
            return false;
    }
    rows_ = rebuilt;
    return true;
}
