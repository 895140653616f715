// Merging another library into the user's library.
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include "library_fixture.h"
#include "platform/data_folders.h"
#include "platform/message.h"
#include "sequons/library_backups.h"
#include "test_support.h"

namespace seqtest {
namespace {

using namespace seqlib;

// A library test with a second library beside the user's own. Merge writes the given builder to
// OtherPath() and merges from there, so a test must open the user's library first. A test that
// needs a damaged or missing other file skips Merge and calls MergeSequonLibrary itself.
struct TMergeTest : TLibraryTest {
    std::string OtherPath() const { return Folder() + "Other.qlb"; }
    void Merge(int version, const TLibraryBuilder& other, bool markStarter = false)
    {
        other.WriteTo(OtherPath());
        MergeSequonLibrary(Engine(), version, OtherPath(), markStarter);
    }
};

TLibraryBuilder UsersLibrary()
{
    TLibraryBuilder library;
    library.AddAll({{1010, "Mine"}, {2020, "MyFx", 3}});
    return library;
}

TEST(LibraryMerge, MergingTheLibraryIntoItselfDoesNothing)
{
    TMergeTest t;
    t.OpenWith(UsersLibrary());
    const auto before = t.LibraryBytes();
    // Three spellings of one file. Comparing the path texts would recognise just the first, so the
    // merge has to find out whether both paths lead to the same file.
    for (const std::string& path : {t.LibraryPath(), t.Folder() + "./QuoLib.qlb", t.Folder() + "../user/QuoLib.qlb"}) {
        MergeSequonLibrary(t.Engine(), 0, path, true);
        EXPECT_EQ(t.LibraryBytes(), before) << path;
        // No backup means the merge gave up before its first change to the folder, rather than
        // running and finding nothing new.
        EXPECT_FALSE(FileExists(BackupPath(t.LibraryPath(), 'x'))) << path;
    }
}

TEST(LibraryMerge, NewNamesAreMergedPerRowAndTheBackupHoldsTheLibraryBefore)
{
    TMergeTest t;
    t.OpenWith(UsersLibrary());
    const auto before = t.LibraryBytes();
    TLibraryBuilder other;
    // Names are compared within a row. "Mine" is known in the tool row and skipped there, but new
    // in the effect row and taken; "MyFx" is the reverse. Both Twins are taken, so a name added by
    // the merge itself does not keep out a second entry of that name.
    other.AddAll({{1010, "Mine"}, {1010, "Twin", 2}, {1010, "Twin", 4}, {2020, "Mine", 1}, {2020, "MyFx"}});
    t.Merge(0, other);

    EXPECT_EQ(ReadFile(BackupPath(t.LibraryPath(), 'x')), before);
    EXPECT_EQ(ChainNames(t.LibraryBytes(), kToolRow), (std::vector<std::string>{"Mine", "Twin", "Twin"}));
    EXPECT_EQ(ChainNames(t.LibraryBytes(), kEffectRow), (std::vector<std::string>{"MyFx", "Mine"}));
    TSequonHeader head;
    // Entry 2 is the second Twin, recognised by its 4 points where the first has 2, so the entries
    // keep the order of the other library.
    auto record = t.Library().Read(kToolRow, 2, &head);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(static_cast<TStrokeRec&>(*record).count, 4);
    // The merge ran without marking starter entries, so the mark stays 0; the next test covers the
    // marked case.
    EXPECT_EQ(head.starterMark, 0);
    // The merge's temporary copy must be gone once the merge has finished.
    EXPECT_FALSE(FileExists(platform::JoinPath(platform::TempFolder(), "mrglib.tmp")));
}

TEST(LibraryMerge, AVersionTakesOnlyNewerEntriesAndOldVersionsAreRestamped)
{
    // With version 28 given to the merge, 29 is newer and keeps its number. Versions 0 to 22 are
    // taken as well but stored as 31, which 0 and 22 check at both ends. 23 and 28 bound the range
    // that is refused, and a negative version is refused too. The stored version is not looked at
    // for entries that are not merged.
    const struct {
        int16_t entryVersion;
        bool merged;
        int16_t storedVersion;
    } cases[] = {{29, true, 29}, {22, true, 31}, {0, true, 31}, {23, false, 0}, {28, false, 0}, {-5, false, 0}};
    TMergeTest t;
    t.OpenWith(UsersLibrary());
    TLibraryBuilder other;
    // Each name is made from the version, so no entry can be skipped for its name and the version
    // alone decides.
    for (const auto& c : cases)
        other.Add({1010, quoril_test::NumberedName("v", c.entryVersion), 2, c.entryVersion});
    t.Merge(28, other, true);

    const auto names = t.IndexedNames(kToolRow);
    for (const auto& c : cases) {
        const std::string name = quoril_test::NumberedName("v", c.entryVersion);
        const auto at = std::find(names.begin(), names.end(), name);
        EXPECT_EQ(at != names.end(), c.merged) << name;
        if (at == names.end())
            continue;
        TSequonHeader head;
        // The position in the list of names is also the entry's index in the row, which is what
        // Read expects.
        ASSERT_NE(t.Library().Read(kToolRow, int(at - names.begin()), &head), nullptr);
        EXPECT_EQ(head.version, c.storedVersion) << name;
        EXPECT_EQ(head.starterMark, 'w') << name;
    }
}

TEST(LibraryMerge, RowsOfUnknownClassesAndBadEntriesAreSkipped)
{
    TMergeTest t;
    t.OpenWith(UsersLibrary());
    TLibraryBuilder other;
    other.AddAll({{1010, "Good"}, {1010, "Dropped", 2, 31, 1}, {1020, "Stray"}, {1010, "Last"}});
    // Has to follow AddAll, which finds the row for "Stray" by its code 1020. Changing the code
    // earlier would leave that entry without a row.
    other.Row(1).code = 1999;  // no such class: its row is passed over
    t.Merge(0, other);
    // "Last" stands behind the dropped entry, so a dropped entry is passed over without ending the
    // walk along the chain.
    EXPECT_EQ(t.IndexedNames(kToolRow), (std::vector<std::string>{"Mine", "Good", "Last"}));
    EXPECT_EQ(t.IndexedNames(1), std::vector<std::string>{});
}

TEST(LibraryMerge, ADamagedOtherFileMergesNothingAndRotatesNothing)
{
    // Row 0 with "New" is sound in the first case, yet nothing may be merged: a bad link in one
    // row rejects the whole file. 1000 bytes end among the rows, which reach to 1984, and 20 bytes
    // end inside the header.
    const struct {
        const char* what;
        int32_t firstEntryOfRow1;  // 0: as built
        size_t keep;               // bytes of the file kept, 0: all
    } cases[] = {{"link past the end", 1 << 30, 0}, {"rows cut short", 0, 1000}, {"header cut short", 0, 20}};
    for (const auto& c : cases) {
        TMergeTest t;
        t.OpenWith(UsersLibrary());
        WriteFile(BackupPath(t.LibraryPath(), 'x'), {'x'});
        const auto before = t.LibraryBytes();
        TLibraryBuilder other;
        other.AddAll({{1010, "New"}, {1020, "Also"}});
        if (c.firstEntryOfRow1)
            other.Row(1).firstEntry = c.firstEntryOfRow1;
        auto bytes = other.Bytes();
        if (c.keep)
            bytes.resize(c.keep);
        WriteFile(t.OtherPath(), bytes);
        MergeSequonLibrary(t.Engine(), 0, t.OtherPath(), false);
        EXPECT_EQ(t.LibraryBytes(), before) << c.what;
        EXPECT_EQ(ReadFile(BackupPath(t.LibraryPath(), 'x')), std::vector<char>{'x'}) << c.what;
        EXPECT_FALSE(FileExists(BackupPath(t.LibraryPath(), 'y'))) << c.what;
    }
}

TEST(LibraryMerge, AnEntryCutShortInTheOtherFileIsSkippedWithoutRepairingTheLibrary)
{
    TMergeTest t;
    t.OpenWith(UsersLibrary());
    TLibraryBuilder other;
    other.Add({1010, "First"});
    const int32_t last = other.Add({1010, "Cut", 2});
    // The entry's count lies 60 bytes into it. Raising it from 2 to 900 makes the last entry claim
    // points far beyond the end of the file, while its link and the rows stay valid.
    other.Patch(last + 60, uint16_t(900));
    t.Merge(0, other);
    // Unlike a bad link in the rows, a bad entry costs just itself: "First" is still merged.
    EXPECT_EQ(t.IndexedNames(kToolRow), (std::vector<std::string>{"Mine", "First"}));
    EXPECT_TRUE(FileExists(BackupPath(t.LibraryPath(), 'x')));
    EXPECT_FALSE(FileExists(BackupPath(t.LibraryPath(), 'y')));  // no rebuild ran
}

TEST(LibraryMerge, ALibraryHeldByAnotherInstanceShowsOneMessageAndTakesNothing)
{
    TMergeTest t;
    t.OpenWith(UsersLibrary());
    const auto before = t.LibraryBytes();
    TLibraryBuilder other;
    other.AddAll({{1010, "A"}, {1010, "B"}, {2020, "C"}});
    // Empties the record of messages, so that the count below belongs to the merge.
    t.Messages();
    {
        // Holds the library open with a shared lock, as a second running program would. The block
        // ends the hold before the library's bytes are read again.
        TLibFile instance;
        ASSERT_TRUE(instance.Open(t.LibraryPath(), false, LockMode::Shared));
        t.Merge(0, other);
    }
    // Three entries could have failed one by one; the user must see a single message.
    EXPECT_EQ(t.Messages().size(), 1u);
    EXPECT_EQ(t.LibraryBytes(), before);
    EXPECT_TRUE(t.Library().IsOpen());
}

TEST(LibraryMerge, AMissingOtherFileOrNoLibraryDoesNothing)
{
    TMergeTest t;
    t.OpenWith(UsersLibrary());
    const auto before = t.LibraryBytes();
    MergeSequonLibrary(t.Engine(), 0, t.Folder() + "Missing.qlb", false);
    // The path of a folder: something exists there, but it cannot be read as a library.
    MergeSequonLibrary(t.Engine(), 0, t.Folder(), false);
    EXPECT_EQ(t.LibraryBytes(), before);
    EXPECT_FALSE(FileExists(BackupPath(t.LibraryPath(), 'x')));
}

// A merge still under way when the ending has removed the private temporary folder takes nothing
// and leaves no copy anywhere.
TEST(LibraryMerge, AfterTheEndingNothingIsMergedAndNoCopyIsLeft)
{
    // The body changes the environment and the current folder and removes the temporary folder.
    // These belong to the whole process, so it runs in a process of its own. It returns what went
    // wrong as text.
    quoril_test::ExpectNothingWrongInOwnProcess([] {
        QTemporaryDir tmp;
        QTemporaryDir working;
        if (!tmp.isValid() || !working.isValid())
            return std::string("no test folder");
        // Must be set before the fixture is made, so that its folders and the private temporary
        // folder are created inside tmp and can be checked for remains.
        qputenv("TMPDIR", tmp.path().toUtf8());
        // A copy made under a name without a folder would land in the current folder, so that is
        // an empty one which is checked as well.
        QDir::setCurrent(working.path());
        std::string wrong;
        {
            TMergeTest t;
            t.OpenWith(UsersLibrary());
            const auto before = t.LibraryBytes();
            // Comes after opening and before the merge, so the merge finds no folder for its
            // private copy.
            platform::RemoveTempFolder();
            TLibraryBuilder other;
            other.AddAll({{1010, "Twin", 2}});
            t.Merge(0, other);
            if (t.LibraryBytes() != before)
                wrong += "the library changed; ";
            if (FileExists(BackupPath(t.LibraryPath(), 'x')))
                wrong += "a backup was rotated; ";
        }
        // The fixture has been destroyed with the block above, and its own folder with it.
        // Whatever is still in either folder was left behind.
        for (const QTemporaryDir* dir : {&tmp, &working})
            if (const std::string left = quoril_test::EntriesOf(dir->path()); !left.empty())
                wrong += "left: " + left;
        return wrong;
    });
}

}  // namespace
}  // namespace seqtest
