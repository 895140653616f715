// Writing files that hold the user's work: a new file is written beside the old one, every
// write and the final flush are checked, the data is synced to the disk, and only then is the
// new file renamed over the old one. A failure anywhere, a full disk included, leaves the old
// file as it was and is reported.
#pragma once

#include <QByteArray>
#include <cstdint>
#include <memory>
#include <string>

class QSaveFile;

namespace platform {

// fsync(fd) == 0. Fuzz builds skip the disk: a fuzz target that syncs every input measures the
// disk instead of the code; the program itself always syncs.
bool SyncToDisk(int fd);

// Stands in for the free space of a disk in tests: a write that needs more new space than is
// left fails as it would on a full disk. Overwriting bytes a file already holds needs none.
class TFreeSpace {
public:
    explicit TFreeSpace(int64_t bytes) : left_(bytes) {}
    // How many of `bytes` new bytes fit; those are taken from the space left.
    int64_t Take(int64_t bytes);
    int64_t Left() const { return left_; }

private:
    int64_t left_;
};

class TWholeFileWriter {
public:
    // `space`: the disk as the tests see it (none: the real disk only). Not owned.
    explicit TWholeFileWriter(TFreeSpace* space = nullptr);
    ~TWholeFileWriter();
    TWholeFileWriter(const TWholeFileWriter&) = delete;
    TWholeFileWriter& operator=(const TWholeFileWriter&) = delete;

    // Starts the new file for `path`; false when its folder cannot be written.
    bool Open(const std::string& path);
    // Writes the whole file's contents; false when not all of it was written.
    bool Write(const QByteArray& bytes);
    // Flushes, checks and syncs the new file and renames it over the old one. False, with the
    // old file untouched, when any step failed (also any earlier write).
    bool Commit();
    // Drops the new file; the old one stays.
    void Cancel();

private:
    TFreeSpace* space_;
    std::unique_ptr<QSaveFile> file_;
    bool failed_ = false;
};

}  // namespace platform
