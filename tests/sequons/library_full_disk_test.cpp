// The Sequon library on a disk that is full or fills up part-way: every write either completes
// or leaves the library as it was, and a failed save is reported.
#include <gtest/gtest.h>

#include "full_disk.h"
#include "library_fixture.h"
#include "platform/message.h"
#include "sequons/library_backups.h"

namespace seqtest {
namespace {

using namespace seqlib;

// The tests compare the whole list of messages with this one text, so a second message, or
// different wording, fails them as surely as silence does.
constexpr char kCannotSave[] = "Custom Sequon could not be saved!&Close any other Quorils running.";

// A and B belong to tool row 0 with the effect between them, so that row's chain has to step over
// a foreign entry. In the tests below, entry 1 of the tool row is therefore B, and reading it
// proves that the chain still works.
TLibraryBuilder UsersLibrary()
{
    TLibraryBuilder library;
    library.AddAll({{1010, "A", 3}, {2020, "Fx", 2}, {1010, "B", 4}});
    return library;
}

// Matches ".new" anywhere in a name, not just at its end, and looks in the given folder alone. A
// test whose library lies elsewhere has to pass that folder.
bool HasTempFiles(const std::string& folder)
{
    for (const auto& name : FilesIn(folder))
        if (name.find(".new") != std::string::npos)
            return true;
    return false;
}

TEST(LibraryFullDisk, AnAppendThatDoesNotFitIsReportedAndLeavesTheLibrary)
{
    const TEntryDef def{1010, "New", 5};
    // The exact size of the entry to append: its header, the parameter block of a tool and five
    // points. The spaces tried below are measured against it.
    const int64_t entrySize = kEntryHeadSize + kToolPrmsSize + 5 * kPointSize;
    // The room ends before the entry, inside its header, right after the header, and one byte
    // short of the whole entry.
    for (const int64_t space : {int64_t(0), int64_t(10), int64_t(kEntryHeadSize), entrySize - 1}) {
        TLibraryTest t;
        UsersLibrary().WriteTo(t.LibraryPath());
        // OpenOnDisk takes no path, so the engine must already point at the library that was
        // written.
        t.Engine().libraryPath = t.LibraryPath();
        platform::TFreeSpace disk(space);
        t.OpenOnDisk(&disk);
        const auto before = t.LibraryBytes();
        // Takes whatever opening the library reported, so that the comparison below sees the
        // append's messages and no others.
        t.Messages();

        EXPECT_FALSE(Append(t.Engine(), def)) << space;
        EXPECT_EQ(t.Messages(), std::vector<std::string>{kCannotSave}) << space;
        EXPECT_EQ(t.LibraryBytes(), before) << space;
        EXPECT_EQ(t.IndexedNames(kToolRow), (std::vector<std::string>{"A", "B"})) << space;
        // Entry 1 is B, the last of the row and so the one a new entry would be linked behind. It
        // must still be readable after the failed append.
        EXPECT_NE(t.Library().Read(kToolRow, 1, nullptr), nullptr) << space;
    }

    TLibraryTest t;
    UsersLibrary().WriteTo(t.LibraryPath());
    t.Engine().libraryPath = t.LibraryPath();
    // The boundary from the other side: exactly the size of the entry is enough. Linking it from B
    // and counting it in the row must therefore overwrite bytes the library already has, without
    // taking more space.
    platform::TFreeSpace enough(entrySize);
    t.OpenOnDisk(&enough);
    EXPECT_TRUE(Append(t.Engine(), def));
    EXPECT_EQ(ChainNames(t.LibraryBytes(), kToolRow), (std::vector<std::string>{"A", "B", "New"}));
}

TEST(LibraryFullDisk, ARebuildThatDoesNotFitLeavesTheLibraryAsItWas)
{
    const int64_t size = UsersLibrary().Size();
    const struct {
        const char* what;
        int64_t space;
    } cases[] = {
        {"no room for the backup", 0},
        {"room for half the backup", size / 2},
        {"room for the backup only", size},
        {"room for the backup and part of the new library", size + 1984 + 100},
    };
    for (const auto& c : cases) {
        TLibraryTest t;
        UsersLibrary().WriteTo(t.LibraryPath());
        t.Engine().libraryPath = t.LibraryPath();
        platform::TFreeSpace disk(c.space);
        t.OpenOnDisk(&disk);
        const auto before = t.LibraryBytes();

        EXPECT_FALSE(t.Library().Rebuild(1)) << c.what;
        EXPECT_EQ(t.LibraryBytes(), before) << c.what;
        EXPECT_FALSE(HasTempFiles(t.Folder())) << c.what;
        EXPECT_TRUE(t.Library().IsOpen()) << c.what;
        // The failed rebuild must also leave a usable library in memory: still open, with the same
        // names listed and its entries readable.
        EXPECT_EQ(t.IndexedNames(kToolRow), (std::vector<std::string>{"A", "B"})) << c.what;
        EXPECT_NE(t.Library().Read(kEffectRow, 0, nullptr), nullptr) << c.what;
    }
}

TEST(LibraryFullDisk, TheIndexIsWrittenInPlaceWithoutFreeSpace)
{
    TLibraryTest t;
    UsersLibrary().WriteTo(t.LibraryPath());
    t.Engine().libraryPath = t.LibraryPath();
    platform::TFreeSpace disk(0);
    t.OpenOnDisk(&disk);
    const auto before = t.LibraryBytes();
    t.Library().Row(kEffectRow).classOption = 4;
    t.Library().Row(kToolRow).presetBytes[3] = 0x77;
    // The rows were edited directly in memory. The mark is what tells WriteLibraryIndex that there
    // is something to write.
    t.Library().MarkIndexDirty();

    WriteLibraryIndex(t.Engine(), false);
    EXPECT_FALSE(t.Library().IndexDirty());
    const auto after = t.LibraryBytes();
    // Must stop the test on a mismatch, because the comparison of the entries below walks both
    // buffers by the length of the first.
    ASSERT_EQ(after.size(), before.size());
    EXPECT_EQ(RowIn(after, kEffectRow).classOption, 4);
    EXPECT_EQ(RowIn(after, kToolRow).presetBytes[3], 0x77);
    EXPECT_EQ(ChainNames(after, kToolRow), (std::vector<std::string>{"A", "B"}));
    // Compares from offset 1984 on, where the entries begin: writing the index may change the
    // header and rows, but no byte of an entry.
    EXPECT_TRUE(std::equal(before.begin() + kHeaderSize + kRowCount * kRowSize, before.end(),
                           after.begin() + kHeaderSize + kRowCount * kRowSize));
    EXPECT_FALSE(HasTempFiles(t.Folder()));
}

TEST(LibraryFullDisk, AMergeThatDoesNotFitAddsNothingAndSaysSo)
{
    TLibraryTest t;
    UsersLibrary().WriteTo(t.LibraryPath());
    t.Engine().libraryPath = t.LibraryPath();
    TLibraryBuilder other;
    other.AddAll({{1010, "C"}, {2020, "Fx2"}});
    ASSERT_TRUE(other.WriteTo(t.CommonFolder() + "Other.qlb"));
    // Room for the private copy of the other library, none for the backup.
    platform::TFreeSpace disk(other.Size());
    // The private copy uses up the space exactly, so the backup is the first write to fail, before
    // any entry has been added.
    t.OpenOnDisk(&disk);
    const auto before = t.LibraryBytes();
    t.Messages();

    MergeSequonLibrary(t.Engine(), 0, t.CommonFolder() + "Other.qlb", false);
    // Both entries have names the library lacks, yet the failure is reported once for the merge
    // and not once per entry.
    EXPECT_EQ(t.Messages(), std::vector<std::string>{kCannotSave});
    EXPECT_EQ(t.LibraryBytes(), before);
    EXPECT_FALSE(HasTempFiles(t.Folder()));
    EXPECT_EQ(t.IndexedNames(kToolRow), (std::vector<std::string>{"A", "B"}));
}

TEST(LibraryFullDisk, OnARealFullDiskTheIndexIsWrittenAndNothingElseIsLost)
{
    quoril_test::TSmallDisk disk;
    if (!disk.Mounted())
        GTEST_SKIP() << "no right to mount a small disk here";
    TLibraryTest t;
    const std::string path = disk.Folder() + "QuoLib.qlb";
    ASSERT_TRUE(UsersLibrary().WriteTo(path));
    t.OpenAt(path);
    ASSERT_TRUE(t.Library().IsOpen());
    // Filled after opening, so the library is complete and open when the space runs out.
    disk.Fill();
    const auto before = t.LibraryBytes();
    t.Messages();

    // A real disk hands out space in blocks, and a small entry might still fit in the unused end
    // of the file's last block. With 200 points the entry is far larger than those in the other
    // tests.
    EXPECT_FALSE(Append(t.Engine(), {1010, "New", 200}));
    EXPECT_EQ(t.Messages(), std::vector<std::string>{kCannotSave});
    EXPECT_EQ(t.LibraryBytes(), before);

    EXPECT_FALSE(t.Library().Rebuild(1));
    EXPECT_EQ(t.LibraryBytes(), before);
    EXPECT_FALSE(HasTempFiles(disk.Folder()));

    t.Library().Row(kEffectRow).classOption = 6;
    t.Library().MarkIndexDirty();
    // The rows already have their place in the file, so overwriting them succeeds on the same disk
    // that refused the append and the rebuild.
    WriteLibraryIndex(t.Engine(), false);
    EXPECT_FALSE(t.Library().IndexDirty());
    EXPECT_EQ(RowIn(t.LibraryBytes(), kEffectRow).classOption, 6);
    EXPECT_EQ(t.IndexedNames(kToolRow), (std::vector<std::string>{"A", "B"}));
    EXPECT_NE(t.Library().Read(kToolRow, 1, nullptr), nullptr);
}

}  // namespace
}  // namespace seqtest
