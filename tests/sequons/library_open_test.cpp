// Opening the library: creation, the starter library, conversion of older files and repairs.
#include <gtest/gtest.h>

#include "library_fixture.h"
#include "platform/registry.h"
#include "sequons/library_backups.h"

namespace seqtest {
namespace {

using namespace seqlib;

// Reads the path remembered in the user's settings, which is where the next start would find it. A
// missing setting gives the fallback text, so a test comparing it with the expected path fails
// with a readable difference.
std::string StoredLibraryPath()
{
    return RegKey(RegScope::User, kRegKeyPath).String("QuoLibFl").value_or("");
}

TEST(LibraryOpen, NoLibraryAndNoStarterCreatesAnEmptyLibrary)
{
    TLibraryTest t;
    t.OpenAt(t.LibraryPath());
    ASSERT_TRUE(t.Library().IsOpen());
    const auto bytes = t.LibraryBytes();
    // An empty library is its header of 48 bytes and 44 rows of 44 bytes each: 48 + 1936 = 1984.
    // The test stops on another size, since the rows are read from these bytes next.
    ASSERT_EQ(bytes.size(), 1984u);
    EXPECT_EQ(HeaderIn(bytes).version, 31);
    EXPECT_EQ(HeaderIn(bytes).rowCount, 44);
    for (int i = 0; i < kRowCount; ++i) {
        const TSeqLibRow row = RowIn(bytes, i);
        // The engine's ten codes fill rows 0 to 9 in order; the other 34 rows stay at code 0.
        EXPECT_EQ(row.code, i < int(kCodes.size()) ? kCodes[size_t(i)] : 0) << "row " << i;
        EXPECT_EQ(row.entryCount, 0);
        EXPECT_EQ(row.firstEntry, 0);
    }
    EXPECT_EQ(StoredLibraryPath(), t.LibraryPath());
}

TEST(LibraryOpen, MissingPathWithAnotherExtensionBecomesQlb)
{
    const struct {
        // The last extension alone is replaced, so "My.Lib.old" keeps its inner dot, and a name
        // without an extension gains one.
        std::string given, made;
    } cases[] = {{"Mine.sqx", "Mine.qlb"}, {"Mine", "Mine.qlb"}, {"My.Lib.old", "My.Lib.qlb"}};
    for (const auto& c : cases) {
        TLibraryTest t;
        t.OpenAt(t.Folder() + c.given);
        // The engine itself must take over the changed path, or later writes would go to a file
        // that does not exist.
        EXPECT_EQ(t.Engine().libraryPath, t.Folder() + c.made) << c.given;
        EXPECT_EQ(ReadFile(t.Folder() + c.made).size(), 1984u) << c.given;
        EXPECT_FALSE(FileExists(t.Folder() + c.given)) << c.given;
        EXPECT_EQ(StoredLibraryPath(), t.Folder() + c.made) << c.given;
    }
}

TEST(LibraryOpen, ALibraryUnderTheSettledNameIsUsedNotOverwritten)
{
    TLibraryTest t;
    TLibraryBuilder library;
    library.AddAll({{1010, "Kept"}, {2020, "KeptFx", 3}});
    library.WriteTo(t.Folder() + "Mine.qlb");
    // "Mine.sqx" does not exist, so its name is changed to "Mine.qlb", where a library already
    // lies. The change of name must happen before the decision to create a library, or this one
    // would be replaced by an empty one.
    t.OpenAt(t.Folder() + "Mine.sqx");
    EXPECT_EQ(t.Engine().libraryPath, t.Folder() + "Mine.qlb");
    EXPECT_EQ(ReadFile(t.Folder() + "Mine.qlb"), library.Bytes());
    EXPECT_EQ(t.IndexedNames(kToolRow), std::vector<std::string>{"Kept"});
}

TEST(LibraryOpen, TheStarterIsCopiedToTheSettledPathAndNotMergedAgain)
{
    TLibraryTest t;
    TLibraryBuilder starter;
    starter.AddAll({{1010, "Starter1"}, {2020, "Starter2", 4}});
    starter.WriteTo(t.StarterPath());
    t.OpenAt(t.Folder() + "Mine.abc");
    EXPECT_EQ(t.Engine().libraryPath, t.Folder() + "Mine.qlb");
    // Equal byte for byte: the starter is copied as a file, not merged entry by entry, so its
    // entries carry no starter mark here.
    EXPECT_EQ(ReadFile(t.Folder() + "Mine.qlb"), starter.Bytes());
    // A merge would have rotated a backup; its absence shows that the copy was not followed by
    // one.
    EXPECT_FALSE(FileExists(BackupPath(t.Engine().libraryPath, 'x')));
    EXPECT_EQ(StoredLibraryPath(), t.Folder() + "Mine.qlb");

    t.OpenAt(t.Engine().libraryPath);  // the next start finds a library, not an older file
    EXPECT_EQ(t.IndexedNames(kEffectRow), std::vector<std::string>{"Starter2"});
    EXPECT_EQ(ReadFile(t.Folder() + "Mine.qlb"), starter.Bytes());
}

TEST(LibraryOpen, AnOldLibraryTakesTheStarterEntriesByVersionAndName)
{
    TLibraryTest t;
    TLibraryBuilder starter;
    // Measured against a library of version 28. 29 is newer and taken, 22 and 0 are taken and
    // restamped, 23 and 28 are refused. "Shared" is known in the tool row and skipped there, but
    // new in the effect row.
    starter.AddAll({{1010, "Shared", 2, 29}, {1010, "New29", 2, 29}, {1010, "New22", 2, 22}, {1010, "New0", 2, 0},
                    {1010, "Old23", 2, 23}, {1010, "Old28", 2, 28}, {2020, "Shared", 2, 29}});
    starter.WriteTo(t.StarterPath());
    // The header's version of 28 is what makes the library old and starts the merge; with the
    // builder's default of 31 the starter would be ignored.
    TLibraryBuilder library(kCodes, 28);
    library.Add({1010, "Shared", 3, 28});
    const auto before = library.Bytes();
    t.OpenWith(library);

    // The backup is made before the first starter entry goes in, so it equals the library as it
    // was written.
    EXPECT_EQ(ReadFile(BackupPath(t.LibraryPath(), 'x')), before);
    ASSERT_EQ(t.IndexedNames(kToolRow), (std::vector<std::string>{"Shared", "New29", "New22", "New0"}));
    EXPECT_EQ(t.IndexedNames(kEffectRow), std::vector<std::string>{"Shared"});
    const struct {
        int entry;
        int16_t version;
        uint8_t mark;
    } expected[] = {{0, 28, 0}, {1, 29, 'w'}, {2, 31, 'w'}, {3, 31, 'w'}};
    // Entry 0 is the user's own "Shared": it keeps its version 28 and gets no mark. The merged
    // ones carry 'w', and 22 and 0 have become 31.
    for (const auto& e : expected) {
        TSequonHeader head;
        ASSERT_NE(t.Library().Read(kToolRow, e.entry, &head), nullptr);
        EXPECT_EQ(head.version, e.version) << e.entry;
        EXPECT_EQ(head.starterMark, e.mark) << e.entry;
    }
}

TEST(LibraryOpen, ACurrentLibraryDoesNotMergeTheStarter)
{
    TLibraryTest t;
    TLibraryBuilder starter;
    // The name is new to the user's library, so a merge would show up as an added entry and a
    // backup.
    starter.Add({1010, "Fresh", 2, 31});
    starter.WriteTo(t.StarterPath());
    TLibraryBuilder library;
    library.Add({1010, "Mine"});
    t.OpenWith(library);
    EXPECT_EQ(t.LibraryBytes(), library.Bytes());
    EXPECT_FALSE(FileExists(BackupPath(t.LibraryPath(), 'x')));
}

TEST(LibraryOpen, ARowHoldingAnotherClassCodeIsRepairedByScanning)
{
    TLibraryTest t;
    TLibraryBuilder library;
    // The two entries for row 5 are kept apart by one of row 6, so a scan has to sort each entry
    // by its own code and keep the file's order within a row.
    library.AddAll({{kCodes[4], "Four"}, {kCodes[5], "FiveA"}, {kCodes[6], "Six"}, {kCodes[5], "FiveB"}});
    // Set after the entries are linked: row 5 now claims the code of row 6, while its entries
    // still carry their own code.
    library.Row(5).code = int16_t(kCodes[6]);
    const auto before = library.Bytes();
    t.OpenWith(library);
    ASSERT_TRUE(t.Library().IsOpen());
    // The backup holds the damaged library, so the repair can be traced back to what was there
    // before.
    EXPECT_EQ(ReadFile(BackupPath(t.LibraryPath(), 'x')), before);
    const auto after = t.LibraryBytes();
    for (int i = 0; i < int(kCodes.size()); ++i)
        EXPECT_EQ(RowIn(after, i).code, kCodes[size_t(i)]);
    EXPECT_EQ(t.IndexedNames(4), std::vector<std::string>{"Four"});
    EXPECT_EQ(t.IndexedNames(5), (std::vector<std::string>{"FiveA", "FiveB"}));
    EXPECT_EQ(t.IndexedNames(6), std::vector<std::string>{"Six"});
}

TEST(LibraryOpen, AShortOrWrongHeaderIsRepaired)
{
    // 44 is the one valid row count, tried here with 0 and 45. The 30 bytes of the last case end
    // inside the 48-byte header, so no row or entry is left to recover.
    const struct {
        const char* what;
        size_t keep;     // bytes of the file kept (0: all)
        int16_t rowCount;
    } cases[] = {{"row count 0", 0, 0}, {"row count 45", 0, 45}, {"cut inside the header", 30, 44}};
    for (const auto& c : cases) {
        TLibraryTest t;
        TLibraryBuilder library;
        library.AddAll({{1010, "A"}, {1010, "B"}});
        library.Header().rowCount = c.rowCount;
        auto bytes = library.Bytes();
        if (c.keep)
            bytes.resize(c.keep);
        WriteFile(t.LibraryPath(), bytes);
        t.OpenAt(t.LibraryPath());
        ASSERT_TRUE(t.Library().IsOpen()) << c.what;
        // Even a file of 30 bytes is backed up as it is before the repair replaces it.
        EXPECT_EQ(ReadFile(BackupPath(t.LibraryPath(), 'x')), bytes) << c.what;
        EXPECT_EQ(HeaderIn(t.LibraryBytes()).rowCount, 44) << c.what;
        // A row count of 0 no longer passes the walk with no entries: the scan keeps them.
        EXPECT_EQ(t.IndexedNames(kToolRow), (c.keep ? std::vector<std::string>{} : std::vector<std::string>{"A", "B"}))
            << c.what;
    }
}

// An older Sequon file: an unused int32, the section count, 8-byte sections, then entries.
struct TOlderFile {
    std::vector<char> bytes;
    std::vector<TLegacySection> sections;
    // Whole entries as raw bytes. Their links are absolute file offsets, so a test has to work
    // them out before it calls Build.
    std::vector<std::vector<char>> entries;

    // Puts the file together from the start on each call. The count is written as given and is not
    // taken from the sections, so the caller must keep the two in step. Entries begin at 8 + 8 *
    // sections: 16 with one section, 24 with two.
    std::vector<char> Build(int sectionCount)
    {
        bytes.assign(8, 0);
        std::memcpy(bytes.data() + 4, &sectionCount, 4);
        for (const auto& s : sections)
            bytes.insert(bytes.end(), reinterpret_cast<const char*>(&s), reinterpret_cast<const char*>(&s) + 8);
        for (const auto& e : entries)
            bytes.insert(bytes.end(), e.begin(), e.end());
        return bytes;
    }
};

TEST(LibraryOpen, AnOlderFileIsConvertedAndTheStarterMergedWithAnOldList)
{
    TLibraryTest t;
    TLibraryBuilder starter;
    // "Old1" is also in the older file and "Starter1" is not, so the result shows that the
    // converted entries come first and the starter then adds what is missing.
    starter.AddAll({{1010, "Old1", 2, 31}, {1010, "Starter1", 2, 31}});
    starter.WriteTo(t.StarterPath());
    const int32_t listVersion = 20;
    // The row list holds nothing but its version, 20, which makes it old enough for the starter to
    // be merged.
    WriteFile(t.Folder() + "Sequons.snl", std::vector<char>(reinterpret_cast<const char*>(&listVersion),
                                                           reinterpret_cast<const char*>(&listVersion) + 4));

    // sections at 8 and 16, entries from 24 on
    TOlderFile older;
    const TEntryDef old1{1010, "Old1", 2}, old2{1010, "Old2", 3}, oldFx{2020, "OldFx", 1};
    const int32_t first = 24;
    // Each offset is the one before plus the size of that entry. Old1 links to Old2 by it, and
    // Old2 ends the chain with 0.
    const int32_t second = first + int32_t(EntryBytesOf(old1, 0).size());
    const int32_t third = second + int32_t(EntryBytesOf(old2, 0).size());
    older.sections = {{1010, 2, first}, {2020, 1, third}};
    older.entries = {EntryBytesOf(old1, second), EntryBytesOf(old2, 0), EntryBytesOf(oldFx, 0)};
    const auto olderBytes = older.Build(2);
    WriteFile(t.Folder() + "Seqs.sqn", olderBytes);

    t.OpenAt(t.Folder() + "Seqs.sqn");
    // The converted library goes to the default name in the same folder and becomes the engine's
    // library; the older file stays as it was.
    EXPECT_EQ(t.Engine().libraryPath, t.LibraryPath());
    EXPECT_EQ(StoredLibraryPath(), t.LibraryPath());
    EXPECT_EQ(ReadFile(t.Folder() + "Seqs.sqn"), olderBytes);
    EXPECT_EQ(t.IndexedNames(kToolRow), (std::vector<std::string>{"Old1", "Old2", "Starter1"}));
    EXPECT_EQ(t.IndexedNames(kEffectRow), std::vector<std::string>{"OldFx"});
    // A list of version 20 passes on no presets, unlike the one of version 21 in the next test.
    EXPECT_EQ(RowIn(t.LibraryBytes(), kToolRow).presetChoice, 0);

    auto record = t.Library().Read(kToolRow, 1, nullptr);
    ASSERT_NE(record, nullptr);
    // The kind must be settled before the cast below, which does not check it.
    ASSERT_EQ(record->kind, kHistStroke);
    EXPECT_EQ(static_cast<TStrokeRec&>(*record).count, 3);
}

TEST(LibraryOpen, ARowListOfVersion21GivesThePresetsOfTheConvertedRows)
{
    TLibraryTest t;
    // The list starts with 48 bytes, holding the version at 0 and the row count at 4; rows of 44
    // bytes follow.
    std::vector<char> list(48, 0);
    const int32_t version = 21;
    const int16_t rows = 2;
    std::memcpy(list.data(), &version, 4);
    std::memcpy(list.data() + 4, &rows, 2);
    TSeqLibRow a, b;
    a.code = 1020;
    a.presetChoice = 5;
    // The count and offset belong to another file. They must not reach the new library, where they
    // would point at entries that do not exist.
    a.entryCount = 9;
    a.firstEntry = 12345;
    b.code = 1999;  // no such class
    b.presetChoice = 6;
    for (const TSeqLibRow& row : {a, b})
        list.insert(list.end(), reinterpret_cast<const char*>(&row), reinterpret_cast<const char*>(&row) + 44);
    WriteFile(t.Folder() + "Sequons.snl", list);
    TOlderFile older;
    // No sections and no entries, so whatever the converted rows hold beyond their codes can come
    // from the list alone.
    WriteFile(t.Folder() + "Seqs.sqn", older.Build(0));

    t.OpenAt(t.Folder() + "Seqs.sqn");
    // Row 1 is where the engine has code 1020, although the list has it as its first row: rows are
    // matched by code, not by position.
    const TSeqLibRow row = RowIn(t.LibraryBytes(), 1);
    EXPECT_EQ(row.code, 1020);
    EXPECT_EQ(row.presetChoice, 5);
    EXPECT_EQ(row.entryCount, 0);
    EXPECT_EQ(row.firstEntry, 0);
}

TEST(LibraryOpen, ConversionAddsToAnExistingLibraryInsteadOfReplacingIt)
{
    TLibraryTest t;
    TLibraryBuilder library;
    // Keeps the offset of the user's entry, to look for it at the same place after the conversion.
    const int32_t mine = library.Add({1010, "Mine", 4});
    // Written to the default path, which is also where the conversion puts its result.
    library.WriteTo(t.LibraryPath());

    TOlderFile older;
    // "Mine" has 2 points here and 4 in the user's library, so the count tells which of the two
    // survived.
    const TEntryDef same{1010, "Mine", 2}, other{1010, "Other", 2};
    const int32_t first = 16;
    const int32_t second = first + int32_t(EntryBytesOf(same, 0).size());
    older.sections = {{1010, 2, first}};
    older.entries = {EntryBytesOf(same, second), EntryBytesOf(other, 0)};
    WriteFile(t.Folder() + "Seqs.sqn", older.Build(1));

    t.OpenAt(t.Folder() + "Seqs.sqn");
    EXPECT_EQ(t.IndexedNames(kToolRow), (std::vector<std::string>{"Mine", "Other"}));
    const auto bytes = t.LibraryBytes();
    // Still at its old offset with its 4 points: the conversion appended to the library without
    // moving or replacing what was there.
    EXPECT_EQ(EntryIn(bytes, mine).Name(), "Mine");
    EXPECT_EQ(EntryIn(bytes, mine).count, 4);
}

TEST(LibraryOpen, ConversionStopsOnALoopAndSkipsAnEntryCutShort)
{
    TLibraryTest t;
    TOlderFile older;
    const TEntryDef a{1010, "A", 2}, broken{1010, "Broken", 2}, b{1010, "B", 2};
    const int32_t first = 16;
    const int32_t atBroken = first + int32_t(EntryBytesOf(a, 0).size());
    const int32_t atB = atBroken + int32_t(EntryBytesOf(broken, 0).size());
    // Its link to B is sound; the count alone is damaged. Skipping the entry therefore must not
    // end the walk, or B would be lost.
    auto brokenBytes = EntryBytesOf(broken, atB);
    const uint16_t tooMany = 60000;  // more points than the file holds
    std::memcpy(brokenBytes.data() + 60, &tooMany, 2);
    // The section claims 50 entries where the file has three, so the count would not stop the walk
    // before the loop had repeated A and B many times.
    older.sections = {{1010, 50, first}};
    older.entries = {EntryBytesOf(a, atBroken), brokenBytes, EntryBytesOf(b, first)};  // B leads back to A
    WriteFile(t.Folder() + "Seqs.sqn", older.Build(1));

    t.OpenAt(t.Folder() + "Seqs.sqn");
    // A and B appear once each: the broken entry is left out, and coming back to A ends the chain.
    EXPECT_EQ(t.IndexedNames(kToolRow), (std::vector<std::string>{"A", "B"}));
}

TEST(LibraryOpen, ReopeningWritesChangedRowsAndKeepsTheEntries)
{
    TLibraryTest t;
    TLibraryBuilder library;
    // A value from the header and not from a row, to show that writing the rows keeps the rest of
    // the index.
    library.Header().keepCurrentArea = 1;
    library.AddAll({{1010, "A"}, {2020, "B", 3}});
    t.OpenWith(library);
    t.Library().Row(kToolRow).presetChoice = 9;
    t.Library().Row(kToolRow).initialised = 1;
    // Without the mark the edited rows would count as unchanged, and reopening would read the old
    // ones back from the file.
    t.Library().MarkIndexDirty();
    // Opening again first writes the marked rows to the file and then reads it, so the edits must
    // survive in both places.
    t.OpenAt(t.LibraryPath());

    const auto bytes = t.LibraryBytes();
    // The same size shows that the rows were overwritten in place and nothing was appended.
    EXPECT_EQ(bytes.size(), library.Bytes().size());
    EXPECT_EQ(RowIn(bytes, kToolRow).presetChoice, 9);
    EXPECT_EQ(RowIn(bytes, kToolRow).initialised, 1);
    EXPECT_EQ(HeaderIn(bytes).keepCurrentArea, 1);
    EXPECT_TRUE(t.Library().KeepCurrentArea());
    EXPECT_EQ(t.IndexedNames(kToolRow), std::vector<std::string>{"A"});
    EXPECT_EQ(t.IndexedNames(kEffectRow), std::vector<std::string>{"B"});
    EXPECT_FALSE(t.Library().IndexDirty());
}

TEST(LibraryOpen, NoCodesOrNoPathLeaveTheLibraryClosed)
{
    TLibraryTest t;
    t.Engine().libraryPath = t.LibraryPath();
    // Without codes the engine cannot give the rows their classes, so the library must stay closed
    // and no file may be made, although a path is set.
    t.Engine().codeCount = 0;
    OpenSequonLibrary(t.Engine());
    EXPECT_FALSE(t.Library().IsOpen());
    EXPECT_FALSE(FileExists(t.LibraryPath()));

    // The codes are put back so that the path is the sole reason for the library to stay closed in
    // the second half.
    t.Engine().codeCount = int32_t(kCodes.size());
    t.OpenAt("");
    EXPECT_FALSE(t.Library().IsOpen());
    // Reading while the library is closed gives null, so callers can ask without first checking
    // whether it is open.
    EXPECT_EQ(ReadSequon(t.Engine(), 0, 0, nullptr), nullptr);
}

}  // namespace
}  // namespace seqtest
