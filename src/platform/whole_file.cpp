#include "platform/whole_file.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <algorithm>
#include <fcntl.h>
#include <unistd.h>

namespace platform {

bool SyncToDisk(int fd)
{
#ifdef QUORIL_FUZZING
    return fd >= 0;
#else
    return ::fsync(fd) == 0;
#endif
}

namespace {

// Makes the rename itself durable; a folder that cannot be synced costs only that.
void SyncFolderOf(const QString& path)
{
    const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    SyncToDisk(fd);
    ::close(fd);
}

}  // namespace

int64_t TFreeSpace::Take(int64_t bytes)
{
    const int64_t fits = std::clamp(bytes, int64_t(0), std::max(left_, int64_t(0)));
    left_ -= fits;
    return fits;
}

TWholeFileWriter::TWholeFileWriter(TFreeSpace* space) : space_(space) {}

TWholeFileWriter::~TWholeFileWriter() { Cancel(); }

bool TWholeFileWriter::Open(const std::string& path)
{
    Cancel();
    file_ = std::make_unique<QSaveFile>(QString::fromUtf8(path.data(), qsizetype(path.size())));
    failed_ = false;
    if (file_->open(QIODevice::WriteOnly))
        return true;
    file_.reset();
    return false;
}

bool TWholeFileWriter::Write(const QByteArray& bytes)
{
    if (!file_ || failed_)
        return false;
    const int64_t fits = space_ ? space_->Take(bytes.size()) : bytes.size();
    if (file_->write(bytes.constData(), fits) != fits || fits != bytes.size())
        failed_ = true;
    return !failed_;
}

bool TWholeFileWriter::Commit()
{
    if (!file_)
        return false;
    // QSaveFile keeps small writes in its buffer and a flush that fails inside commit() goes
    // unnoticed there, so the buffer is flushed and checked here, and the data reaches the disk
    // before the rename makes it the file.
    const bool complete = !failed_ && file_->flush() && file_->error() == QFileDevice::NoError
                          && SyncToDisk(file_->handle());
    if (!complete) {
        Cancel();
        return false;
    }
    const QString path = file_->fileName();
    const bool committed = file_->commit();
    file_.reset();
    if (committed)
        SyncFolderOf(path);
    return committed;
}

void TWholeFileWriter::Cancel()
{
    if (file_)
        file_->cancelWriting();
    file_.reset();
    failed_ = false;
}

}  // namespace platform
