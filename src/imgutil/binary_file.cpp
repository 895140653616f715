/*
 * Wraps a C stream and keeps its own position and the length taken at opening, so bounds checks
 * need no system call.
 */
#include "imgutil/binary_file.h"

#include <sys/stat.h>

namespace BrxImgUt {

TBinaryFile::~TBinaryFile() { Close(); }

bool TBinaryFile::Open(const std::string& path)
{
    // A failed open therefore leaves the object closed, not on the earlier file.
    Close();
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return false;
    // On some systems fopen succeeds on a folder, so the kind is checked on the open stream.
    struct stat info {};
    if (fstat(fileno(file), &info) != 0 || !S_ISREG(info.st_mode)) {
        std::fclose(file);
        return false;
    }
    file_ = file;
    size_ = int64_t(info.st_size);
    pos_ = 0;
    return true;
}

void TBinaryFile::Close()
{
    if (file_)
        std::fclose(file_);
    file_ = nullptr;
    size_ = 0;
    pos_ = 0;
}

int64_t TBinaryFile::Read(void* dest, int64_t count)
{
    if (!file_ || count <= 0)
        return 0;
    const size_t got = std::fread(dest, 1, size_t(count), file_);
    pos_ += int64_t(got);
    return int64_t(got);
}

bool TBinaryFile::ReadExact(void* dest, int64_t count)
{
    // Refused before reading, so an excessive count leaves the position unchanged.
    if (count < 0 || count > Remaining())
        return false;
    return Read(dest, count) == count;
}

int TBinaryFile::ReadByte()
{
    if (!file_)
        return -1;
    const int c = std::fgetc(file_);
    if (c != EOF)
        ++pos_;
    return c == EOF ? -1 : c;
}

bool TBinaryFile::Seek(int64_t offset)
{
    // The end itself is allowed; fseeko alone would also accept offsets beyond it.
    if (!file_ || offset < 0 || offset > size_)
        return false;
    if (fseeko(file_, off_t(offset), SEEK_SET) != 0)
        return false;
    pos_ = offset;
    return true;
}

}  // namespace BrxImgUt
