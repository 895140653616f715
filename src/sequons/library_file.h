// File access for the Sequon library: positional reads and writes with every range checked
// against the file's length, advisory locks, and whole-file replacement by rename.
#pragma once

#include <cstdint>
#include <string>

#include "platform/whole_file.h"

namespace seqlib {

// Readers share a library; a writer has it alone (so a write fails while another running
// instance holds the library open).
enum class LockMode { None, Shared, Exclusive };

// What tells whether a file was changed or replaced since it was last seen: the file the path
// named (device and inode), its size and its last change.
struct TFileStamp {
    uint64_t device = 0, inode = 0;
    int64_t size = -1, changedSec = 0, changedNsec = 0;
    bool SameFile(const TFileStamp& other) const { return device == other.device && inode == other.inode; }
    bool operator==(const TFileStamp&) const = default;
};

class TLibFile {
public:
    // `space`: the disk as the tests see it (none: the real disk only). Not owned.
    explicit TLibFile(platform::TFreeSpace* space = nullptr) : space_(space) {}
    ~TLibFile();
    TLibFile(const TLibFile&) = delete;
    TLibFile& operator=(const TLibFile&) = delete;

    // Opens an existing file. With a lock, the lock is taken on the file the path names once
    // it is held: a file renamed over the path meanwhile is opened in its turn. False, with the
    // file closed, when it cannot be opened or locked.
    bool Open(const std::string& path, bool writable, LockMode lock);
    // Creates a file that does not exist yet, open for reading and writing.
    bool CreateNew(const std::string& path, unsigned mode = 0666);
    void Close();

    bool IsOpen() const { return fd_ >= 0; }
    bool Writable() const { return writable_; }
    const std::string& Path() const { return path_; }
    int64_t Size() const;  // -1 when closed or unknown
    TFileStamp Stamp() const;  // the default stamp when closed

    // True when [offset, offset + length) lies inside the file.
    bool Holds(int64_t offset, int64_t length) const;
    // Reads up to `length` bytes; the number read (0 past the end or on error).
    int64_t ReadSome(int64_t offset, void* buffer, int64_t length) const;
    // Reads exactly `length` bytes; false when the range is not inside the file.
    bool ReadAt(int64_t offset, void* buffer, int64_t length) const;
    bool WriteAt(int64_t offset, const void* buffer, int64_t length);
    bool Truncate(int64_t length);
    bool Sync();
    // The permission bits of the open file (0644 when unknown).
    unsigned Mode() const;
    // The open file is the file `path` names now (it was not replaced or removed).
    bool IsFileAt(const std::string& path) const;

    template <class T>
    bool Read(int64_t offset, T& record) const { return ReadAt(offset, &record, sizeof record); }
    template <class T>
    bool Write(int64_t offset, const T& record) { return WriteAt(offset, &record, sizeof record); }

private:
    platform::TFreeSpace* space_;
    int fd_ = -1;
    bool writable_ = false;
    std::string path_;
};

bool IsRegularFile(const std::string& path);
bool IsFolder(const std::string& path);
// Both paths name the same existing file.
bool IsSameFile(const std::string& a, const std::string& b);
// True when no file is left at `path`.
bool RemoveFile(const std::string& path);
// A checked rename; replaces `to` when it exists.
bool RenameFile(const std::string& from, const std::string& to);
// A checked rename that fails when `to` exists.
bool RenameNoReplace(const std::string& from, const std::string& to);
// Makes the folder with all missing parents; true when it exists afterwards.
bool MakeFolder(const std::string& folder);

// A new, empty file beside `target` with a name of its own, which holds the id of this process;
// empty string on failure.
std::string NewTempFileBeside(const std::string& target, TLibFile& file, unsigned mode = 0666);
// Removes the files that NewTempFileBeside made for `target` in processes that are gone (a
// crash part-way through a write); those of running processes stay.
void RemoveDeadTempFiles(const std::string& target);
// Copies `from` to `to`: the copy is written beside `to` under another name, synced and then
// renamed into place, so `to` is either the old file or a complete copy. Without `replace` an
// existing `to` is kept and the copy fails.
bool CopyFileSafely(const std::string& from, const std::string& to, bool replace = true,
                    platform::TFreeSpace* space = nullptr);
// Copies the whole of `source` into `target` (from its start); false on any short read or write.
bool CopyContents(const TLibFile& source, TLibFile& target);

// The extension from the last "." of the file name, dot included; empty when there is none.
std::string ExtensionOf(const std::string& path);
// The path without that extension.
std::string WithoutExtension(const std::string& path);

}  // namespace seqlib
