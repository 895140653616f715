/*
 * Builds sequon library files in memory, reads them back, and sets up engines that work on them in
 * a temporary folder. A file is a header, a fixed table of rows and then the entries; a row holds
 * the offset of its first entry, and each entry holds the offset of the next. TLibraryBuilder
 * keeps these links right as entries are added. EntryBytesOf and RecordOf make the file form and
 * the in-memory form of the same TEntryDef from shared helpers, so the two can be compared. The
 * test class gives its engine folders and codes before it opens a library.
 */
#include "library_fixture.h"

#include <QDir>
#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

#include "sequons/library_file.h"

namespace seqtest {

using namespace seqlib;

namespace {
// Offsets in rows and entries count from the start of the file, so the first entry has this offset
// and 0 is free to mean that there is none.
constexpr int64_t kEntriesStart = kHeaderSize + int64_t(kRowCount) * kRowSize;

// Appends the value's raw bytes, so T must be trivially copyable and laid out just as in the file.
// The pointer is taken after the resize, which may move the buffer.
template <class T>
void Put(std::vector<char>& bytes, const T& value)
{
    const size_t at = bytes.size();
    bytes.resize(at + sizeof value);
    std::memcpy(bytes.data() + at, &value, sizeof value);
}

TToolPrms ToolBlockOf(const TEntryDef& def)
{
    TToolPrms block;
    block.typeCode = uint16_t(def.code);
    block.x = 40;
    block.y = 50;
    // The size follows the count, so entries of different lengths also differ in their block: 3
    // points give size 13.
    block.size = int16_t(10 + def.count);
    return block;
}

TEffPrms EffBlockOf(const TEntryDef& def)
{
    TEffPrms block;
    block.TypeCode = int16_t(def.code);
    block.Speed = 7;
    return block;
}

// The fields are different multiples of i, so that swapped or shifted ones show up: point 3 is (3,
// 6), and event 3 below is (3, 9) with size 4.
TStrokePt PointOf(int i) { return TStrokePt{int16_t(i), int16_t(2 * i), 0, i}; }

TEffEvent EventOf(int i)
{
    TEffEvent event;
    event.Kind = 'd';
    event.X = int16_t(i);
    event.Y = int16_t(3 * i);
    event.Size = int16_t(i + 1);
    return event;
}
}  // namespace

TLibraryBuilder::TLibraryBuilder(const std::vector<int>& codes, int32_t version)
    : rows_(size_t(kRowCount)), lastEntry_(size_t(kRowCount), 0)
{
    header_.version = version;
    header_.rowCount = kRowCount;
    // Codes beyond the number of rows are ignored.
    for (size_t i = 0; i < codes.size() && i < rows_.size(); ++i)
        rows_[i].code = int16_t(codes[i]);
}

int TLibraryBuilder::RowOfCode(int code) const
{
    for (size_t i = 0; i < rows_.size(); ++i)
        if (rows_[i].code == code)
            return int(i);
    return -1;
}

// Appends the entry with a next offset of 0 and links it behind the last one of its row. Returns
// its offset in the file.
int32_t TLibraryBuilder::Add(const TEntryDef& def)
{
    const int32_t offset = int32_t(kEntriesStart + int64_t(entries_.size()));
    const std::vector<char> bytes = EntryBytesOf(def, 0);
    entries_.insert(entries_.end(), bytes.begin(), bytes.end());
    const int row = RowOfCode(def.code);
    // A code without a row still puts its bytes into the file, but no row or entry points to them.
    if (row < 0)
        return offset;
    TSeqLibRow& libRow = rows_[size_t(row)];
    // The count is still the old one here. The first entry is entered in the row itself; a later
    // one is written into the next field of the entry before it, 8 bytes into that header.
    if (libRow.entryCount == 0)
        libRow.firstEntry = offset;
    else
        Patch(int64_t(lastEntry_[size_t(row)]) + 8, offset);
    ++libRow.entryCount;
    lastEntry_[size_t(row)] = offset;
    return offset;
}

// The filler belongs to no row, but it moves the offsets of the entries added after it.
void TLibraryBuilder::Pad(size_t length, char fill) { entries_.insert(entries_.end(), length, fill); }

TLibraryBuilder& TLibraryBuilder::AddAll(const std::vector<TEntryDef>& defs)
{
    for (const auto& def : defs)
        Add(def);
    return *this;
}

// The rows are written out only now, because each Add may still change them. The order must match
// kEntriesStart, or the stored offsets point to the wrong place.
std::vector<char> TLibraryBuilder::Bytes() const
{
    std::vector<char> bytes;
    Put(bytes, header_);
    for (const auto& row : rows_)
        Put(bytes, row);
    bytes.insert(bytes.end(), entries_.begin(), entries_.end());
    return bytes;
}

int64_t TLibraryBuilder::Size() const { return kEntriesStart + int64_t(entries_.size()); }

bool TLibraryBuilder::WriteTo(const std::string& path) const { return WriteFile(path, Bytes()); }

TSequonHeader HeaderOf(const TEntryDef& def)
{
    TSequonHeader head;
    head.Sign();
    head.code = int16_t(def.code);
    head.SetName(def.name);
    head.count = uint16_t(def.count);
    head.version = def.version;
    head.dropped = def.dropped;
    head.interval = 60;
    head.imageWidth = 640;
    head.imageHeight = 480;
    return head;
}

std::vector<char> EntryBytesOf(const TEntryDef& def, int32_t next)
{
    TSequonHeader head = HeaderOf(def);
    head.next = next;
    std::vector<char> bytes;
    Put(bytes, head);
    // The code alone decides the form: from kFirstEffectCode on an effect block and events follow
    // the header, below it a tool block and stroke points.
    if (def.code >= kFirstEffectCode) {
        Put(bytes, EffBlockOf(def));
        for (int i = 0; i < def.count; ++i)
            Put(bytes, EventOf(i));
    } else {
        Put(bytes, ToolBlockOf(def));
        for (int i = 0; i < def.count; ++i)
            Put(bytes, PointOf(i));
    }
    return bytes;
}

THistRecPtr RecordOf(const TEntryDef& def)
{
    if (def.code >= kFirstEffectCode) {
        auto run = std::make_unique<TEffRunRec>(EffBlockOf(def), 0);
        for (int i = 0; i < def.count; ++i)
            AddEvent(run.get(), EventOf(i));
        // Ownership passes from the typed pointer, needed while the events are added, to the
        // general record pointer.
        return THistRecPtr(run.release());
    }
    auto stroke = std::make_unique<TStrokeRec>(ToolBlockOf(def), 0);
    for (int i = 0; i < def.count; ++i)
        AddStrokePoint(stroke.get(), PointOf(i), 0);
    return THistRecPtr(stroke.release());
}

// A file that cannot be opened gives an empty vector, just like an empty file.
std::vector<char> ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool WriteFile(const std::string& path, const std::vector<char>& bytes)
{
    // Truncating matters when the new content is shorter: no tail of the old file is left behind.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    return bool(out);
}

bool FileExists(const std::string& path) { return IsRegularFile(path); }

TSeqLibRow RowIn(const std::vector<char>& file, int row)
{
    return ValueAt<TSeqLibRow>(file, kHeaderSize + int64_t(row) * kRowSize);
}

TSeqLibHeader HeaderIn(const std::vector<char>& file) { return ValueAt<TSeqLibHeader>(file, 0); }

TSequonHeader EntryIn(const std::vector<char>& file, int64_t offset) { return ValueAt<TSequonHeader>(file, offset); }

std::vector<std::string> ChainNames(const std::vector<char>& file, int row)
{
    std::vector<std::string> names;
    const TSeqLibRow libRow = RowIn(file, row);
    int32_t offset = libRow.firstEntry;
    // The row's count limits the walk, so a chain that loops back on itself still ends. An offset
    // of 0 or one past the end of the file also stops it, and the result is then shorter than the
    // count.
    for (int n = 0; n < libRow.entryCount && offset > 0 && size_t(offset) < file.size(); ++n) {
        const TSequonHeader head = EntryIn(file, offset);
        names.push_back(head.Name());
        offset = head.next;
    }
    return names;
}

bool Append(TQuoEngine& engine, const TEntryDef& def)
{
    const int row = int(std::find(kCodes.begin(), kCodes.end(), def.code) - kCodes.begin());
    // The temporary record lives until the end of this statement, so the pointer is valid for the
    // whole call.
    return SaveCustomSequon(engine, row, -1, true, HeaderOf(def), RecordOf(def).get(), false);
}

std::vector<std::string> FilesIn(const std::string& folder)
{
    std::vector<std::string> names;
    for (const QString& name : QDir(QString::fromStdString(folder)).entryList(QDir::Files, QDir::Name))
        names.push_back(name.toStdString());
    return names;
}

namespace {
void UseTestCodes(TQuoEngine& engine, const std::string& user, const std::string& common)
{
    engine.userFolder = user;
    engine.commonFolder = common;
    engine.codeCount = int32_t(kCodes.size());
    // Clears the codes the engine had set itself; otherwise those after the test codes would
    // remain.
    engine.codes.fill(0);
    for (size_t i = 0; i < kCodes.size(); ++i)
        engine.codes[i] = kCodes[i];
}
}  // namespace

TLibraryTest::TLibraryTest()
{
    engine_ = std::make_unique<TEngineWithParts>(nullptr, 1);
    QDir(dir_.path()).mkpath("user");
    QDir(dir_.path()).mkpath("common");
    UseTestCodes(*engine_, Folder(), CommonFolder());
    engine_->libraryPath.clear();
    OpenSequonLibrary(*engine_);  // closes the library the engine opened at its start
}

// Returns a second engine with the same folders, codes and library path, so that a test can have
// two programs at work on one file.
std::unique_ptr<TQuoEngine> TLibraryTest::AnotherProgram() const
{
    auto other = std::make_unique<TEngineWithParts>(nullptr, 1);
    UseTestCodes(*other, Folder(), CommonFolder());
    other->libraryPath = engine_->libraryPath;
    OpenSequonLibrary(*other);
    return other;
}

void TLibraryTest::OpenOnDisk(platform::TFreeSpace* space)
{
    // The new library object has to be in place before the open, which then works through it and
    // its free space source.
    engine_->Kit().AdoptLibrary(*engine_, std::make_unique<TSeqLibrary>(*engine_, space));
    OpenSequonLibrary(*engine_);
}

TLibraryTest::~TLibraryTest() = default;

std::string TLibraryTest::Folder() const { return dir_.path().toStdString() + "/user/"; }

std::string TLibraryTest::CommonFolder() const { return dir_.path().toStdString() + "/common/"; }

void TLibraryTest::OpenAt(const std::string& path)
{
    engine_->libraryPath = path;
    OpenSequonLibrary(*engine_);
}

void TLibraryTest::OpenWith(const TLibraryBuilder& builder)
{
    builder.WriteTo(LibraryPath());
    OpenAt(LibraryPath());
}

std::vector<std::string> TLibraryTest::IndexedNames(int row)
{
    // The row's index is loaded before its names are asked for.
    Library().LoadIndex(row);
    return Library().EntryNames(row);
}

}  // namespace seqtest
