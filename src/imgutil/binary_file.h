// A file opened for reading by the format readers of our own: reads that report how much they
// got, seeks that stay inside the file, and the file's length for checking what a header claims.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace BrxImgUt {

class TBinaryFile {
public:
    TBinaryFile() = default;
    ~TBinaryFile();
    TBinaryFile(const TBinaryFile&) = delete;
    TBinaryFile& operator=(const TBinaryFile&) = delete;

    // Opens a regular file for reading; false for a missing file, a folder or a device.
    bool Open(const std::string& path);
    void Close();
    bool IsOpen() const { return file_ != nullptr; }

    int64_t Size() const { return size_; }
    int64_t Tell() const { return pos_; }
    int64_t Remaining() const { return size_ - pos_; }

    // Reads up to `count` bytes; returns how many were read.
    int64_t Read(void* dest, int64_t count);
    // Reads exactly `count` bytes; false (position unspecified) when the file ends first.
    bool ReadExact(void* dest, int64_t count);
    // Reads one byte; -1 at the end of the file.
    int ReadByte();
    // Moves to an offset from the start; false for an offset outside 0..Size().
    bool Seek(int64_t offset);
    bool Skip(int64_t count) { return count >= 0 && Seek(pos_ + count); }

private:
    std::FILE* file_ = nullptr;
    int64_t size_ = 0;
    int64_t pos_ = 0;
};

}  // namespace BrxImgUt
