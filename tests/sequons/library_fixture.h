// Builds Sequon libraries for the tests from small tables of entries, and an engine whose
// library lives in a private folder.
#pragma once

#include <QTemporaryDir>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "sequons/engine_with_parts.h"
#include "sequons/library_format.h"
#include "sequons/sequon_library.h"
#include "test_support.h"

namespace seqtest {

// The tool and effect codes the tests' engines carry, in row order.
inline const std::vector<int> kCodes = {1010, 1020, 2020, 1110, 2040, 1120, 2120, 1140, 2220, 1220};
inline constexpr int kToolRow = 0;    // 1010
inline constexpr int kEffectRow = 2;  // 2020

struct TEntryDef {
    int code = 0;
    std::string name;
    int count = 2;           // points or events
    int16_t version = 31;
    uint8_t dropped = 0;
};

// One library file in memory: header, 44 rows and entries chained per row.
class TLibraryBuilder {
public:
    explicit TLibraryBuilder(const std::vector<int>& codes = kCodes, int32_t version = 31);

    // Appends an entry to the end and links it as the last entry of the row of its code.
    // Returns its offset.
    int32_t Add(const TEntryDef& def);
    // Appends bytes that belong to no entry.
    void Pad(size_t length, char fill = 0);
    // Adds every entry of a table.
    TLibraryBuilder& AddAll(const std::vector<TEntryDef>& defs);

    TSeqLibHeader& Header() { return header_; }
    TSeqLibRow& Row(int row) { return rows_[size_t(row)]; }
    // Writes a value at an absolute file offset of an entry (at or after the rows).
    template <class T>
    void Patch(int64_t offset, const T& value);
    std::vector<char> Bytes() const;
    bool WriteTo(const std::string& path) const;
    int64_t Size() const;

private:
    int RowOfCode(int code) const;
    TSeqLibHeader header_{};
    std::vector<TSeqLibRow> rows_;
    std::vector<int32_t> lastEntry_;
    std::vector<char> entries_;
};

// The bytes of one entry: header, parameter block and records.
std::vector<char> EntryBytesOf(const TEntryDef& def, int32_t next);
TSequonHeader HeaderOf(const TEntryDef& def);
// Records as the entry described by `def` would hold them.
THistRecPtr RecordOf(const TEntryDef& def);

std::vector<char> ReadFile(const std::string& path);
bool WriteFile(const std::string& path, const std::vector<char>& bytes);
bool FileExists(const std::string& path);

template <class T>
T ValueAt(const std::vector<char>& bytes, int64_t offset)
{
    T value{};
    if (offset >= 0 && size_t(offset) + sizeof(T) <= bytes.size())
        std::memcpy(&value, bytes.data() + offset, sizeof(T));
    return value;
}
TSeqLibRow RowIn(const std::vector<char>& file, int row);
TSeqLibHeader HeaderIn(const std::vector<char>& file);
TSequonHeader EntryIn(const std::vector<char>& file, int64_t offset);
// Names of a row's chain in a file, in chain order (at most the row's count).
std::vector<std::string> ChainNames(const std::vector<char>& file, int row);
// Appends an entry of `def` to the library of `engine`.
bool Append(TQuoEngine& engine, const TEntryDef& def);
// The files of a folder, by name.
std::vector<std::string> FilesIn(const std::string& folder);

// An engine with the test codes whose data folders are private: `Folder()` holds the user's
// library, `CommonFolder()` the starter library.
class TLibraryTest {
public:
    TLibraryTest();
    ~TLibraryTest();

    TQuoEngine& Engine() { return *engine_; }
    TSeqLibrary& Library() { return *engine_->seqLibrary; }
    std::string Folder() const;
    std::string CommonFolder() const;
    std::string LibraryPath() const { return Folder() + "QuoLib.qlb"; }
    std::string StarterPath() const { return CommonFolder() + "BrxLib.qlb"; }
    // Points the engine at `path` and opens it.
    void OpenAt(const std::string& path);
    // Writes the library to the default path and opens it.
    void OpenWith(const TLibraryBuilder& builder);
    std::vector<char> LibraryBytes() const { return ReadFile(engine_->libraryPath); }
    // What the engine would have shown, oldest first; taking them empties the record.
    std::vector<std::string> Messages() { return engine_->ctx->messages.Take(); }
    // Names the library's index lists for a row (loading it first).
    std::vector<std::string> IndexedNames(int row);
    // Another running program with its own engine, using the same library; opened.
    std::unique_ptr<TQuoEngine> AnotherProgram() const;
    // Makes the engine's library state anew on a disk with `space` free and opens it.
    void OpenOnDisk(platform::TFreeSpace* space);

private:
    quoril_test::ScopedSettings settings_;
    QTemporaryDir dir_;
    std::unique_ptr<TEngineWithParts> engine_;
};

template <class T>
void TLibraryBuilder::Patch(int64_t offset, const T& value)
{
    const int64_t at = offset - (seqlib::kHeaderSize + int64_t(seqlib::kRowCount) * seqlib::kRowSize);
    if (at >= 0 && size_t(at) + sizeof(T) <= entries_.size())
        std::memcpy(entries_.data() + at, &value, sizeof(T));
}

}  // namespace seqtest
