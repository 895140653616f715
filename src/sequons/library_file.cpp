/*
 * Wraps one file descriptor in TLibFile, whose reads and writes name their offset and so depend on
 * no shared file position, and adds helpers that replace files by rename. Open checks the file
 * type, takes the lock and then confirms that the path still names the locked file. CopyFileSafely
 * joins the pieces: a new file beside the target is filled, synced and renamed into place. The
 * process id in the temporary name lets RemoveDeadTempFiles tell leftovers of ended processes from
 * copies still being written.
 */
#include "sequons/library_file.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <QDir>
#include <QString>

#include "platform/data_folders.h"
#include "platform/whole_file.h"

namespace seqlib {

namespace {

// Another instance opens, reads and closes the library within moments; a lock is retried for
// a short while before the operation gives up.
constexpr int kLockAttempts = 10;
// Ten attempts with this pause after each mean that a lock is given up after about 200 ms.
constexpr auto kLockPause = std::chrono::milliseconds(20);
constexpr int64_t kCopyBlock = 64 * 1024;
// A rebuild in another program may rename a new library over the path between our open and our
// lock; each time that happens the new file is opened in turn, a few times at most.
constexpr int kReplacedAttempts = 10;
constexpr int kTempNamesPerTarget = 100;
constexpr char kTempMark[] = ".new";

bool TakeLock(int fd, LockMode lock)
{
    if (lock == LockMode::None)
        return true;
    // LOCK_NB makes flock return at once with EWOULDBLOCK when another holder is in the way, which
    // keeps the waiting time bounded by the loop.
    const int operation = (lock == LockMode::Shared ? LOCK_SH : LOCK_EX) | LOCK_NB;
    for (int attempt = 0; attempt < kLockAttempts; ++attempt) {
        if (flock(fd, operation) == 0)
            return true;
        if (errno != EWOULDBLOCK && errno != EINTR)
            return false;
        std::this_thread::sleep_for(kLockPause);
    }
    return false;
}

bool StatOf(const std::string& path, struct stat& info) { return ::stat(path.c_str(), &info) == 0; }

}  // namespace

TLibFile::~TLibFile() { Close(); }

bool TLibFile::Open(const std::string& path, bool writable, LockMode lock)
{
    Close();
    for (int attempt = 0; attempt < kReplacedAttempts; ++attempt) {
        // Non-blocking, so that a path naming a pipe or device fails at the check below instead
        // of hanging; it changes nothing for regular files.
        const int fd = ::open(path.c_str(), (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0)
            return false;
        struct stat info {};
        // The lock is tried last, so it is only taken on a regular file; a failure of any of the
        // three closes the descriptor, which fd_ does not own yet.
        if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || !TakeLock(fd, lock)) {
            ::close(fd);
            return false;
        }
        fd_ = fd;
        writable_ = writable;
        path_ = path;
        // A lock on a file that no longer is the library would guard nothing: what is written
        // there is lost with it.
        if (lock == LockMode::None || IsFileAt(path))
            return true;
        // Also drops the lock on the replaced file before the path is opened again.
        Close();
    }
    return false;
}

bool TLibFile::CreateNew(const std::string& path, unsigned mode)
{
    Close();
    // O_EXCL makes the creation fail with EEXIST when the name is taken, even by another process
    // at the same moment. NewTempFileBeside reads that errno to go on to the next name.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0)
        return false;
    fd_ = fd;
    writable_ = true;
    path_ = path;
    return true;
}

void TLibFile::Close()
{
    if (fd_ >= 0)
        ::close(fd_);  // also releases the lock
    fd_ = -1;
    writable_ = false;
    path_.clear();
}

int64_t TLibFile::Size() const
{
    struct stat info {};
    if (fd_ < 0 || fstat(fd_, &info) != 0)
        return -1;
    return int64_t(info.st_size);
}

TFileStamp TLibFile::Stamp() const
{
    struct stat info {};
    if (fd_ < 0 || fstat(fd_, &info) != 0)
        return {};
    return {uint64_t(info.st_dev), uint64_t(info.st_ino), int64_t(info.st_size), int64_t(info.st_mtim.tv_sec),
            int64_t(info.st_mtim.tv_nsec)};
}

bool TLibFile::Holds(int64_t offset, int64_t length) const
{
    const int64_t size = Size();
    // Comparing with `size - offset` avoids the overflow that `offset + length` could have with
    // huge values. In a file of 100 bytes, offset 90 with length 20 fails because 20 > 10, while
    // offset 100 with length 0 passes.
    return offset >= 0 && length >= 0 && size >= 0 && offset <= size && length <= size - offset;
}

int64_t TLibFile::ReadSome(int64_t offset, void* buffer, int64_t length) const
{
    if (fd_ < 0 || offset < 0 || length <= 0)
        return 0;
    auto* bytes = static_cast<char*>(buffer);
    int64_t done = 0;
    while (done < length) {
        // pread may return less than asked, so the loop goes on until the range is full, the file
        // ends or an error other than an interruption occurs.
        const ssize_t got = ::pread(fd_, bytes + done, size_t(length - done), off_t(offset + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        done += got;
    }
    return done;
}

bool TLibFile::ReadAt(int64_t offset, void* buffer, int64_t length) const
{
    return Holds(offset, length) && ReadSome(offset, buffer, length) == length;
}

bool TLibFile::WriteAt(int64_t offset, const void* buffer, int64_t length)
{
    if (fd_ < 0 || !writable_ || offset < 0 || length < 0)
        return false;
    // A write past the end needs new space on the disk; what does not fit is not written.
    int64_t allowed = length;
    if (space_) {
        // Only the part past the present end counts. With size 100, offset 90 and length 30,
        // `needed` is 20; if 5 of these are granted, `allowed` is 15.
        const int64_t needed = std::max(int64_t(0), offset + length - std::max(Size(), int64_t(0)));
        allowed -= needed - space_->Take(needed);
    }
    const auto* bytes = static_cast<const char*>(buffer);
    int64_t done = 0;
    while (done < allowed) {
        const ssize_t put = ::pwrite(fd_, bytes + done, size_t(allowed - done), off_t(offset + done));
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        done += put;
    }
    // After a shortened write the bytes that did fit stay in the file, although the result is
    // false.
    return allowed == length;
}

bool TLibFile::Truncate(int64_t length) { return fd_ >= 0 && writable_ && ::ftruncate(fd_, off_t(length)) == 0; }

bool TLibFile::Sync() { return fd_ >= 0 && platform::SyncToDisk(fd_); }

unsigned TLibFile::Mode() const
{
    struct stat info {};
    if (fd_ < 0 || fstat(fd_, &info) != 0)
        return 0644;
    return unsigned(info.st_mode & 07777);
}

bool TLibFile::IsFileAt(const std::string& path) const
{
    struct stat mine {}, named {};
    // Inode numbers are unique only within one device, so both values have to match.
    return fd_ >= 0 && fstat(fd_, &mine) == 0 && StatOf(path, named) && mine.st_dev == named.st_dev
           && mine.st_ino == named.st_ino;
}

bool IsRegularFile(const std::string& path)
{
    struct stat info {};
    return !path.empty() && StatOf(path, info) && S_ISREG(info.st_mode);
}

bool IsFolder(const std::string& path)
{
    struct stat info {};
    return !path.empty() && StatOf(path, info) && S_ISDIR(info.st_mode);
}

bool IsSameFile(const std::string& a, const std::string& b)
{
    struct stat first {}, second {};
    return StatOf(a, first) && StatOf(b, second) && first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

bool RemoveFile(const std::string& path)
{
    if (::unlink(path.c_str()) == 0)
        return true;
    struct stat info {};
    // This errno comes from the stat inside StatOf, so StatOf must run first. A file that was
    // already missing counts as removed.
    return !StatOf(path, info) && errno == ENOENT;
}

bool RenameFile(const std::string& from, const std::string& to) { return ::rename(from.c_str(), to.c_str()) == 0; }

bool RenameNoReplace(const std::string& from, const std::string& to)
{
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    // Only the errors that can mean an unsupported flag or call lead to the fallback; an existing
    // `to` gives EEXIST and ends here.
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // File systems without the flag: a hard link fails as well when `to` exists.
    if (::link(from.c_str(), to.c_str()) != 0)
        return false;
    ::unlink(from.c_str());
    return true;
}

bool MakeFolder(const std::string& folder)
{
    if (folder.empty())
        return true;  // the current folder
    if (IsFolder(folder))
        return true;
    QDir().mkpath(QString::fromStdString(folder));
    // The folder test decides instead of mkpath's result, so a folder that another process made
    // meanwhile counts as well.
    return IsFolder(folder);
}

std::string NewTempFileBeside(const std::string& target, TLibFile& file, unsigned mode)
{
    // For the target "a.qlb" in process 123 the first name is "a.qlb.new123-1"; TempFileOwner
    // parses this form, so the two must change together.
    const std::string stem = target + kTempMark + std::to_string(::getpid()) + "-";
    for (int n = 1; n <= kTempNamesPerTarget; ++n) {
        const std::string name = stem + std::to_string(n);
        if (file.CreateNew(name, mode))
            return name;
        // Only a taken name is worth another number; other errors end the search.
        if (errno != EEXIST)
            return {};
    }
    return {};
}

namespace {

// The process id in a name NewTempFileBeside gave for a file named `name`; 0 when it is not one.
pid_t TempFileOwner(const std::string& entry, const std::string& name)
{
    const std::string stem = name + kTempMark;
    if (entry.compare(0, stem.size(), stem) != 0)
        return 0;
    const std::string rest = entry.substr(stem.size());
    const auto dash = rest.find('-');
    const auto digits = [](const std::string& text) {
        // Nine digits at most keep the value within 32 bits, so std::stol cannot throw for its
        // range.
        return !text.empty() && text.size() <= 9 && text.find_first_not_of("0123456789") == std::string::npos;
    };
    // With the name "a.qlb", "a.qlb.new123-1" gives 123, while "a.qlb.new123" and "a.qlb.new12b-1"
    // give 0 and are left alone.
    if (dash == std::string::npos || !digits(rest.substr(0, dash)) || !digits(rest.substr(dash + 1)))
        return 0;
    return pid_t(std::stol(rest.substr(0, dash)));
}

// Signal 0 is not delivered and only tests for the process; EPERM means that it exists but may not
// be signalled by this one.
bool ProcessIsRunning(pid_t pid) { return ::kill(pid, 0) == 0 || errno == EPERM; }

}  // namespace

void RemoveDeadTempFiles(const std::string& target)
{
    const std::string folder = platform::FolderOf(target);
    const std::string name = platform::NameOf(target);
    DIR* listing = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!listing || name.empty()) {
        if (listing)
            ::closedir(listing);
        return;
    }
    std::vector<std::string> dead;
    while (const dirent* entry = ::readdir(listing)) {
        const pid_t owner = TempFileOwner(entry->d_name, name);
        // The test for 0 must come first: kill would take 0 as the caller's own process group.
        if (owner > 0 && !ProcessIsRunning(owner))
            dead.push_back(folder + entry->d_name);
    }
    ::closedir(listing);
    // Removal waits until the listing is closed, so the folder is not changed by this loop while
    // readdir walks it.
    for (const std::string& path : dead)
        if (IsRegularFile(path))
            RemoveFile(path);
}

bool CopyContents(const TLibFile& source, TLibFile& target)
{
    const int64_t size = source.Size();
    if (size < 0)
        return false;
    std::vector<char> block(size_t(std::min(size, kCopyBlock)) + 1);
    for (int64_t at = 0; at < size;) {
        // A file of 150000 bytes is copied in blocks of 65536, 65536 and 18928.
        const int64_t length = std::min(kCopyBlock, size - at);
        if (source.ReadSome(at, block.data(), length) != length || !target.WriteAt(at, block.data(), length))
            return false;
        at += length;
    }
    // Cuts off whatever a longer target held past the copied size.
    return target.Truncate(size);
}

bool CopyFileSafely(const std::string& from, const std::string& to, bool replace, platform::TFreeSpace* space)
{
    TLibFile source;
    if (!source.Open(from, false, LockMode::None))
        return false;
    TLibFile copy(space);
    const std::string temp = NewTempFileBeside(to, copy, source.Mode());
    if (temp.empty())
        return false;
    // Synced before the rename, since otherwise a crash could leave `to` naming a file whose data
    // never reached the disk.
    const bool copied = CopyContents(source, copy) && copy.Sync();
    copy.Close();
    if (!copied || !(replace ? RenameFile(temp, to) : RenameNoReplace(temp, to))) {
        RemoveFile(temp);
        return false;
    }
    return true;
}

std::string ExtensionOf(const std::string& path)
{
    // Only the file name is searched, so a dot in a folder does not count: "a.b/lib" has no
    // extension, and "a.b/lib.old.qlb" has ".qlb".
    const std::string name = platform::NameOf(path);
    const auto dot = name.find_last_of('.');
    return dot == std::string::npos ? std::string() : name.substr(dot);
}

std::string WithoutExtension(const std::string& path)
{
    return path.substr(0, path.size() - ExtensionOf(path).size());
}

}  // namespace seqlib
