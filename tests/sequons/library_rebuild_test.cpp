// Rebuilding the library and rotating its backups.
#include <QDir>
#include <gtest/gtest.h>

#include "library_fixture.h"
#include "sequons/library_backups.h"

namespace seqtest {
namespace {

using namespace seqlib;

// Covers how a library is rebuilt into a new file and how the file it replaces becomes backup "x",
// with older backups moving on to "y" and "z". The tests damage or pad a built library, call
// Rebuild or let opening do it, then compare the chains in the new bytes, the index and the files
// left in the folder. A rebuild that cannot finish, because a backup cannot be placed or another
// program holds the file, has to leave the library and its backups unchanged.
TEST(LibraryBackups, BackupsAreNamedAfterThePathWithoutItsExtension)
{
    EXPECT_EQ(BackupPath("/a/b/QuoLib.qlb", 'x'), "/a/b/QuoLibx.qlb");
    // A dot in a folder name does not start an extension.
    EXPECT_EQ(BackupPath("/a/b.c/lib", 'y'), "/a/b.c/liby.qlb");
    // Only the last extension is taken off, so "lib.old" stays whole.
    EXPECT_EQ(BackupPath("lib.old.qlb", 'z'), "lib.oldz.qlb");
}

TEST(LibraryRebuild, ThreeRebuildsLeaveThreeGenerations)
{
    TLibraryTest t;
    TLibraryBuilder library;
    library.Add({1010, "A"});
    t.OpenWith(library);
    std::vector<std::vector<char>> states;
    for (const char* name : {"B", "C", "D"}) {
        // Taken right before the rebuild, since the backup must equal the replaced file byte for
        // byte. The third rebuild moves states[0] to "z" and states[1] to "y", and puts states[2]
        // in "x".
        states.push_back(t.LibraryBytes());
        ASSERT_TRUE(t.Library().Rebuild(1));
        const TEntryDef def{1010, name};
        ASSERT_TRUE(t.Library().Save(kToolRow, -1, true, HeaderOf(def), RecordOf(def).get(), false));
    }
    EXPECT_EQ(ReadFile(BackupPath(t.LibraryPath(), 'x')), states[2]);
    EXPECT_EQ(ReadFile(BackupPath(t.LibraryPath(), 'y')), states[1]);
    EXPECT_EQ(ReadFile(BackupPath(t.LibraryPath(), 'z')), states[0]);
    EXPECT_EQ(t.IndexedNames(kToolRow), (std::vector<std::string>{"A", "B", "C", "D"}));
    // no temporary files are left beside the library
    EXPECT_EQ(QDir(QString::fromStdString(t.Folder())).entryList(QDir::Files).size(), 4);
}

TEST(LibraryRebuild, TheRebuiltLibraryHoldsTheValidEntriesInFreshChains)
{
    TLibraryTest t;
    TLibraryBuilder library;
    library.Header().keepCurrentArea = 1;
    library.Add({1010, "A", 3});
    library.Pad(17, '~');  // stray signature starts
    library.Add({2020, "Fx", 2});
    library.Add({1010, "B", 1});
    library.Row(kToolRow).presetChoice = 4;
    t.OpenWith(library);
    ASSERT_TRUE(t.Library().Rebuild(0));

    const auto bytes = t.LibraryBytes();
    // Entries are copied without the gap between them: 1984 + 176 + 340 + 152 = 2652 bytes, 17
    // fewer than before.
    EXPECT_EQ(int64_t(bytes.size()), library.Size() - 17);
    EXPECT_EQ(HeaderIn(bytes).version, 31);
    EXPECT_EQ(HeaderIn(bytes).keepCurrentArea, 1);
    // Settings in the header and rows are carried over, while the offsets and counts of the chains
    // are made anew.
    EXPECT_EQ(RowIn(bytes, kToolRow).presetChoice, 4);
    EXPECT_EQ(RowIn(bytes, kToolRow).firstEntry, 1984);
    EXPECT_EQ(ChainNames(bytes, kToolRow), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(ChainNames(bytes, kEffectRow), std::vector<std::string>{"Fx"});
    auto record = t.Library().Read(kToolRow, 1, nullptr);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(static_cast<TStrokeRec&>(*record).count, 1);
}

TEST(LibraryRebuild, AnEntryCountLargerThanTheLinksFailsTheWalkAndTheScanKeepsTheEntries)
{
    TLibraryTest t;
    TLibraryBuilder library;
    library.AddAll({{1010, "A"}, {1010, "B"}});
    library.Row(kToolRow).entryCount = 3;
    t.OpenWith(library);
    EXPECT_EQ(t.IndexedNames(kToolRow), (std::vector<std::string>{"A", "B"}));  // the index stops at the last link
    ASSERT_TRUE(t.Library().Rebuild(0));
    // The index accepted the two linked entries without touching the count of 3 in the file; the
    // rebuild writes the true number.
    EXPECT_EQ(RowIn(t.LibraryBytes(), kToolRow).entryCount, 2);
    EXPECT_EQ(ChainNames(t.LibraryBytes(), kToolRow), (std::vector<std::string>{"A", "B"}));
}

TEST(LibraryRebuild, TheScanFindsHeadersAcrossItsReadBlocks)
{
    TLibraryTest t;
    TLibraryBuilder library;
    library.Add({1010, "A"});  // 1984 to 2148
    // The '~' bytes run right up to the header of "B", so the scan has to give up many false
    // starts without skipping the real one.
    library.Pad(size_t(3050 - library.Size()), '~');
    ASSERT_EQ(library.Add({1010, "B"}), 3050);  // its header lies across 3072
    library.Pad(size_t(4080 - library.Size()));
    ASSERT_EQ(library.Add({2020, "Fx", 1}), 4080);  // across 4096
    // 1990 lies 6 bytes inside the header of "A", so the entries of this row can only be found by
    // scanning.
    library.Row(kToolRow).firstEntry = 1990;  // a chain that leads nowhere
    t.OpenWith(library);
    ASSERT_TRUE(t.Library().Rebuild(1));
    EXPECT_EQ(t.IndexedNames(kToolRow), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(t.IndexedNames(kEffectRow), std::vector<std::string>{"Fx"});
}

TEST(LibraryRebuild, ADroppedEntryIsLeftOutButKeptInTheBackup)
{
    TLibraryTest t;
    TLibraryBuilder library;
    library.AddAll({{1010, "A"}, {1010, "Gone", 2, 31, 1}, {1010, "C"}});
    t.OpenWith(library);
    ASSERT_TRUE(t.Library().Rebuild(0));
    EXPECT_EQ(t.IndexedNames(kToolRow), (std::vector<std::string>{"A", "C"}));
    // The backup is the old file itself, so the dropped entry is still linked there and can be
    // recovered.
    EXPECT_EQ(ChainNames(ReadFile(BackupPath(t.LibraryPath(), 'x')), kToolRow),
              (std::vector<std::string>{"A", "Gone", "C"}));
}

TEST(LibraryRebuild, AFailedRebuildLeavesTheLibraryAndItsBackupsAsTheyWere)
{
    TLibraryTest t;
    TLibraryBuilder library;
    library.AddAll({{1010, "A"}, {1010, "B"}});
    t.OpenWith(library);
    WriteFile(BackupPath(t.LibraryPath(), 'y'), {'y'});
    WriteFile(BackupPath(t.LibraryPath(), 'z'), {'z'});
    // The new "x" cannot be put in place.
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(BackupPath(t.LibraryPath(), 'x'))));
    // A folder with something in it cannot be replaced by renaming a file over it, which makes the
    // rebuild fail at its backup step.
    QDir(QString::fromStdString(BackupPath(t.LibraryPath(), 'x'))).mkpath("inside");
    const auto before = t.LibraryBytes();
    ASSERT_EQ(t.IndexedNames(kToolRow), (std::vector<std::string>{"A", "B"}));

    EXPECT_FALSE(t.Library().Rebuild(1));
    EXPECT_EQ(t.LibraryBytes(), before);
    // "y" and "z" must hold their own bytes again, whatever the rotation had done before it
    // failed.
    EXPECT_EQ(ReadFile(BackupPath(t.LibraryPath(), 'y')), std::vector<char>{'y'});
    EXPECT_EQ(ReadFile(BackupPath(t.LibraryPath(), 'z')), std::vector<char>{'z'});
    EXPECT_TRUE(t.Library().IsOpen());
    EXPECT_EQ(t.Library().Row(kToolRow).entryCount, 2);
    EXPECT_EQ(t.IndexedNames(kToolRow), (std::vector<std::string>{"A", "B"}));
    // The library, "y" and "z"; "x" is a folder and not counted, so a fourth file would be a
    // leftover temporary one.
    EXPECT_EQ(QDir(QString::fromStdString(t.Folder())).entryList(QDir::Files).size(), 3);
}

TEST(LibraryRebuild, ARepairThatCannotBeMadeAtOpenLeavesTheFileUnused)
{
    TLibraryTest t;
    TLibraryBuilder library;
    library.AddAll({{1010, "A"}, {1010, "B"}});
    // A class code that does not belong in row 3 makes opening attempt a repair.
    library.Row(3).code = 999;
    // Has to exist before OpenWith, because the repair runs during opening.
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(BackupPath(t.LibraryPath(), 'x') + "/inside")));
    t.OpenWith(library);
    EXPECT_FALSE(t.Library().IsOpen());
    EXPECT_EQ(t.LibraryBytes(), library.Bytes());
    const TEntryDef def{1010, "C"};
    // With the library unopened the save has to fail, or it would write into a file whose rows are
    // known to be damaged.
    EXPECT_FALSE(SaveCustomSequon(t.Engine(), kToolRow, -1, true, HeaderOf(def), RecordOf(def).get(), false));
    EXPECT_EQ(t.LibraryBytes(), library.Bytes());
}

TEST(LibraryRebuild, ALibraryHeldByAnotherInstanceIsNotRebuilt)
{
    TLibraryTest t;
    TLibraryBuilder library;
    library.Add({1010, "A"});
    t.OpenWith(library);
    TLibFile other;
    ASSERT_TRUE(other.Open(t.LibraryPath(), false, LockMode::Shared));
    EXPECT_FALSE(t.Library().Rebuild(1));
    // The lock is refused before any backup is made, so a failed attempt does not use up a
    // generation.
    EXPECT_FALSE(FileExists(BackupPath(t.LibraryPath(), 'x')));
    EXPECT_TRUE(t.Library().IsOpen());
}

}  // namespace
}  // namespace seqtest
