// Reading, indexing, appending and overwriting stored Sequons.
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "library_fixture.h"
#include "platform/message.h"
#include "sequons/library_backups.h"

namespace seqtest {
namespace {

using namespace seqlib;

// Tests build a library's bytes with a builder, open them through the fixture, then read or save
// and compare both the index in memory and the raw bytes of the file. The entries of a row form a
// chain: the row holds the offset of the first one and a count, and each entry header holds the
// offset of the next, 0 at the end. Saving needs the file without other lock holders, so a second
// open file is enough to make it fail. Damage met while reading makes the library rebuild itself
// and keep the old bytes as backup "x".
constexpr char kCannotSave[] = "Custom Sequon could not be saved!&Close any other Quorils running.";

TEST(LibraryFormat, ANameOf31CharactersKeepsItsNul)
{
    // The name field has 32 bytes. Of the 34 characters passed in, 31 are kept, so that byte 31
    // can stay NUL.
    const std::string name(31, 'n');
    TSequonHeader head;
    head.SetName(name + "cut");
    EXPECT_EQ(head.name[31], '\0');
    EXPECT_EQ(head.Name(), name);
    std::memset(head.name, 'q', sizeof head.name);  // a damaged name without its NUL
    // Name() has to stop at the end of the field by itself; reading up to a NUL would run past it.
    EXPECT_EQ(head.Name(), std::string(32, 'q'));
}

TEST(LibraryFile, RangesOutsideTheFileAreNeverRead)
{
    QTemporaryDir dir;
    const std::string path = dir.path().toStdString() + "/f.bin";
    ASSERT_TRUE(WriteFile(path, std::vector<char>(100, 'a')));
    TLibFile file;
    ASSERT_TRUE(file.Open(path, false, LockMode::Shared));
    char buffer[8];
    // The file has 100 bytes: 92 + 8 ends exactly at 100 and is allowed, 93 + 8 = 101 is one byte
    // too far.
    EXPECT_TRUE(file.ReadAt(92, buffer, 8));
    EXPECT_FALSE(file.ReadAt(93, buffer, 8));
    EXPECT_FALSE(file.ReadAt(-1, buffer, 1));
    // Offset plus size would overflow int64_t here, so the range check cannot rely on that sum.
    EXPECT_FALSE(file.ReadAt(INT64_MAX - 2, buffer, 8));
    EXPECT_FALSE(file.Holds(0, -1));
    EXPECT_FALSE(file.WriteAt(0, buffer, 1));  // opened for reading

    const std::string pipe = dir.path().toStdString() + "/pipe";
    // A plain open of a FIFO for reading blocks until a writer comes. None comes here, so the test
    // would hang.
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    EXPECT_FALSE(file.Open(pipe, false, LockMode::Shared));  // refused, not waited on
    EXPECT_FALSE(file.Open(dir.path().toStdString(), false, LockMode::None));
}

TEST(LibraryRead, EntriesComeBackAsStrokeAndRunRecords)
{
    TLibraryTest t;
    TLibraryBuilder library;
    library.AddAll({{1010, "Stroke", 5}, {2020, "Run", 3}});
    t.OpenWith(library);
    // A record read back is a new record: it is stamped by the engine's clock, not by the file.
    t.Engine().ctx->tickSource = [] { return 31337u; };

    TSequonHeader head;
    auto stroke = t.Library().Read(kToolRow, 0, &head);
    ASSERT_NE(stroke, nullptr);
    ASSERT_EQ(stroke->kind, kHistStroke);
    const auto& s = static_cast<const TStrokeRec&>(*stroke);
    EXPECT_EQ(s.prms.typeCode, 1010);
    ASSERT_EQ(s.count, 5);
    // The last of the five points is checked because a wrong start or item size of the payload
    // shows most clearly there.
    EXPECT_EQ(s.points[4].x, 4);
    EXPECT_EQ(s.points[4].y, 8);
    EXPECT_EQ(s.points[4].aux, 4);
    EXPECT_EQ(s.tick, 31337u);
    EXPECT_EQ(s.prms3.tick, 31337u);
    for (int i = 0; i < s.count; ++i)
        EXPECT_EQ(s.points[i].tick, 31337u) << i;
    EXPECT_EQ(head.Name(), "Stroke");
    // Nothing called LoadIndex before: Read loads the row's index itself and leaves the row noted
    // in the engine.
    EXPECT_EQ(t.Engine().loadedLibRow, kToolRow);

    auto run = ReadSequon(t.Engine(), kEffectRow, 0, &head);
    ASSERT_NE(run, nullptr);
    ASSERT_EQ(run->kind, kHistEffRun);
    const auto& r = static_cast<const TEffRunRec&>(*run);
    EXPECT_EQ(r.prms.TypeCode, 2020);
    ASSERT_EQ(r.count, 3);
    EXPECT_EQ(r.events[2].Y, 6);
    EXPECT_EQ(r.tick, 31337u);
    EXPECT_EQ(r.prms.StartTick, 31337u);
    EXPECT_EQ(head.Name(), "Run");
}

TEST(LibraryRead, RowsAndEntriesOutOfRangeGiveNothingAndChangeNothing)
{
    TLibraryTest t;
    TLibraryBuilder library;
    library.AddAll({{1010, "A"}, {1010, "B"}, {1010, "C"}});
    t.OpenWith(library);
    const auto before = t.LibraryBytes();
    auto record = THistRecPtr();

    // Three entries have the numbers 0 to 2, so 3 is the first one past the end.
    EXPECT_EQ(t.Library().Read(kToolRow, 3, nullptr), nullptr);
    EXPECT_EQ(t.Library().Read(kToolRow, -1, nullptr), nullptr);
    for (const int row : {-1, -44, 44, 1000}) {
        t.Library().LoadIndex(row);
        EXPECT_FALSE(t.Library().IndexLoaded(row)) << row;
        EXPECT_EQ(t.Library().Read(row, 0, nullptr), nullptr) << row;
        const auto def = TEntryDef{1010, "X"};
        EXPECT_FALSE(t.Library().Save(row, -1, true, HeaderOf(def), RecordOf(def).get(), false)) << row;
        // Row() returns a reference even for a row out of range. Writing through it must reach
        // neither the file nor a real row, which the checks after the loop confirm.
        t.Library().Row(row).entryCount = 7;  // a scratch row
    }
    EXPECT_EQ(t.LibraryBytes(), before);
    // A bad number from the caller is not damage in the file, so it must not start a repair, which
    // would leave this backup.
    EXPECT_FALSE(FileExists(BackupPath(t.LibraryPath(), 'x')));
    EXPECT_EQ(t.IndexedNames(kToolRow), (std::vector<std::string>{"A", "B", "C"}));
}

TEST(LibraryWrite, AnAppendToAnEmptyRowStartsItsChainAtTheOldEnd)
{
    TLibraryTest t;
    TLibraryBuilder library;
    library.Add({1010, "A"});
    t.OpenWith(library);
    const int64_t oldEnd = library.Size();
    const TEntryDef def{1020, "New", 3};
    ASSERT_TRUE(SaveCustomSequon(t.Engine(), 1, -1, true, HeaderOf(def), RecordOf(def).get(), false));

    const auto bytes = t.LibraryBytes();
    // An entry header takes 92 bytes, the fixed part of a stroke 48 and each point 12, so three
    // points add 92 + 48 + 36 = 176 bytes.
    EXPECT_EQ(int64_t(bytes.size()), oldEnd + 92 + 48 + 3 * 12);
    EXPECT_EQ(RowIn(bytes, 1).firstEntry, oldEnd);
    EXPECT_EQ(RowIn(bytes, 1).entryCount, 1);
    // The new entry is first and last in its row: the row points at it, and its own link of 0 ends
    // the chain.
    EXPECT_EQ(EntryIn(bytes, oldEnd).next, 0);
    EXPECT_EQ(t.Library().EntryNames(1), std::vector<std::string>{"New"});
    EXPECT_TRUE(t.Library().IsOpen());
    EXPECT_FALSE(t.Library().Read(1, 0, nullptr) == nullptr);
}

TEST(LibraryWrite, AnAppendLinksTheNewEntryAfterTheLastOne)
{
    TLibraryTest t;
    TLibraryBuilder library;
    // "Fx" lies between "A" and "B" in the file but belongs to another row, so a row's chain has
    // to follow links and not file order.
    library.AddAll({{1010, "A"}, {2020, "Fx"}, {1010, "B"}});
    t.OpenWith(library);
    const TEntryDef def{1010, "C", 4};
    // With append set, entry number 2, one past "B", puts the entry last just as -1 does in the
    // other tests.
    ASSERT_TRUE(t.Library().Save(kToolRow, 2, true, HeaderOf(def), RecordOf(def).get(), false));
    const auto bytes = t.LibraryBytes();
    EXPECT_EQ(ChainNames(bytes, kToolRow), (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_EQ(RowIn(bytes, kToolRow).entryCount, 3);
    EXPECT_EQ(t.Library().EntryOffsets(kToolRow).back(), library.Size());
}

TEST(LibraryWrite, RunEventsOfKindXAreNotStored)
{
    TLibraryTest t;
    t.OpenWith(TLibraryBuilder());
    const int64_t oldEnd = ReadFile(t.LibraryPath()).size();
    const TEntryDef def{2020, "Run", 10};
    auto record = RecordOf(def);
    auto& run = static_cast<TEffRunRec&>(*record);
    run.events[3].Kind = 'x';
    run.events[7].Kind = 'x';
    ASSERT_TRUE(t.Library().Save(kEffectRow, -1, true, HeaderOf(def), record.get(), false));

    const auto bytes = t.LibraryBytes();
    // Ten events less the two of kind 'x' leave eight: 92 for the header, 32 for the fixed part
    // and 8 * 108 = 864 for the events.
    EXPECT_EQ(int64_t(bytes.size()), oldEnd + 92 + 32 + 8 * 108);
    // The stored count has to be that of the events written, not the record's 10, or a reader
    // would expect 216 bytes that are not there.
    EXPECT_EQ(EntryIn(bytes, oldEnd).count, 8);
    auto back = t.Library().Read(kEffectRow, 0, nullptr);
    ASSERT_NE(back, nullptr);
    const auto& stored = static_cast<const TEffRunRec&>(*back);
    ASSERT_EQ(stored.count, 8);
    for (int i = 0; i < stored.count; ++i)
        EXPECT_NE(stored.events[i].Kind, 'x');
    // With event 3 left out, the former event 4 moves up into its place and brings its X of 4
    // along.
    EXPECT_EQ(stored.events[3].X, 4);
}

TEST(LibraryWrite, AnInPlaceWriteNeedsRoomInTheStoredEntry)
{
    TLibraryTest t;
    TLibraryBuilder library;
    const int32_t first = library.Add({1010, "A", 2});
    library.Add({1010, "B", 2});
    t.OpenWith(library);
    const auto before = t.LibraryBytes();

    const TEntryDef more{1010, "Longer", 5};
    // Five points need 60 bytes where the stored entry has 24. Writing them would run over the
    // header of "B", which follows directly, so the save is refused before a byte changes.
    EXPECT_FALSE(t.Library().Save(kToolRow, 0, false, HeaderOf(more), RecordOf(more).get(), false));
    EXPECT_EQ(t.LibraryBytes(), before);

    const TEntryDef fewer{1010, "Shorter", 1};
    ASSERT_TRUE(t.Library().Save(kToolRow, 0, false, HeaderOf(fewer), RecordOf(fewer).get(), false));
    const auto after = t.LibraryBytes();
    EXPECT_EQ(after.size(), before.size());
    EXPECT_EQ(EntryIn(after, first).count, 1);
    // The header passed in is made from the definition alone and knows nothing of the file. The
    // link has to be kept from the stored entry, or "B" would drop out of the chain.
    EXPECT_EQ(EntryIn(after, first).next, EntryIn(before, first).next);
    EXPECT_EQ(ChainNames(after, kToolRow), (std::vector<std::string>{"Shorter", "B"}));
    EXPECT_EQ(t.Library().EntryNames(kToolRow), (std::vector<std::string>{"Shorter", "B"}));
}

TEST(LibraryWrite, RecordsThatDoNotFitTheRowAreRefused)
{
    TLibraryTest t;
    TLibraryBuilder library;
    library.Add({1010, "A", 2});
    t.OpenWith(library);
    const auto before = t.LibraryBytes();
    const TEntryDef tool{1010, "T"}, otherTool{1020, "U"}, effect{2020, "E"};
    struct {
        const char* what;
        // Header, record and row must agree on the class. Each case breaks one of these, so that
        // no check can hide behind another.
        TSequonHeader header;
        const TEntryDef& record;
        int row;
    } cases[] = {
        {"header of another class", HeaderOf(otherTool), tool, kToolRow},
        {"record of another class", HeaderOf(tool), otherTool, kToolRow},
        {"run record in a tool row", HeaderOf(tool), effect, kToolRow},
        {"row past the codes", HeaderOf(tool), tool, 20},
    };
    for (auto& c : cases)
        EXPECT_FALSE(t.Library().Save(c.row, -1, true, c.header, RecordOf(c.record).get(), false)) << c.what;
    EXPECT_FALSE(t.Library().Save(kToolRow, -1, true, HeaderOf(tool), nullptr, false));
    EXPECT_EQ(t.LibraryBytes(), before);
}

TEST(LibraryWrite, ALibraryHeldByAnotherInstanceIsNotWritten)
{
    TLibraryTest t;
    TLibraryBuilder library;
    library.Add({1010, "A"});
    t.OpenWith(library);
    // Taking the messages empties the list, so the check below sees just those of the refused
    // save.
    t.Messages();
    const auto before = t.LibraryBytes();
    {
        TLibFile other;  // another running instance reading the library
        // The lock belongs to the open file and not to the process, so a second TLibFile in this
        // test stands in for another program. Even its shared lock keeps a writer out.
        ASSERT_TRUE(other.Open(t.LibraryPath(), false, LockMode::Shared));
        const TEntryDef def{1010, "B"};
        EXPECT_FALSE(t.Library().Save(kToolRow, -1, true, HeaderOf(def), RecordOf(def).get(), false));
    }
    EXPECT_EQ(t.Messages(), std::vector<std::string>{kCannotSave});
    EXPECT_EQ(t.LibraryBytes(), before);
    EXPECT_TRUE(t.Library().IsOpen());
    EXPECT_EQ(t.IndexedNames(kToolRow), std::vector<std::string>{"A"});
}

TEST(LibraryWrite, TheIndexWriteKeepsHeaderByte6AndNeedsTheFileToItself)
{
    TLibraryTest t;
    TLibraryBuilder library;
    library.Header().keepCurrentArea = 1;
    library.Header().reserved7[5] = 0x5a;
    library.Add({1010, "A"});
    t.OpenWith(library);
    // Changed in memory only; the file keeps 0 until an index write succeeds.
    t.Library().Row(kToolRow).classOption = 3;
    {
        TLibFile other;
        ASSERT_TRUE(other.Open(t.LibraryPath(), false, LockMode::Shared));
        WriteLibraryIndex(t.Engine(), false);
        EXPECT_TRUE(t.Library().IsOpen());
        EXPECT_EQ(RowIn(t.LibraryBytes(), kToolRow).classOption, 0);
    }
    WriteLibraryIndex(t.Engine(), true);  // the library is not open for writing: nothing happens
    EXPECT_EQ(RowIn(t.LibraryBytes(), kToolRow).classOption, 0);
    WriteLibraryIndex(t.Engine(), false);
    const auto bytes = t.LibraryBytes();
    // The option was set once, before the two calls that wrote nothing, so a write that cannot be
    // made must not lose the pending change.
    EXPECT_EQ(RowIn(bytes, kToolRow).classOption, 3);
    EXPECT_EQ(HeaderIn(bytes).keepCurrentArea, 1);
    EXPECT_EQ(HeaderIn(bytes).reserved7[5], 0x5a);
    EXPECT_EQ(ChainNames(bytes, kToolRow), std::vector<std::string>{"A"});
}

TEST(LibraryRead, APayloadCutShortRepairsTheLibrary)
{
    TLibraryTest t;
    TLibraryBuilder library;
    library.Add({1010, "A"});
    const int32_t last = library.Add({1010, "B", 2});
    // The entry's point count is at byte 60 of its header. 500 points would need 6000 bytes, but
    // the file ends after the 24 of the two real ones.
    library.Patch(last + 60, uint16_t(500));  // more points than the file holds
    const auto before = library.Bytes();
    t.OpenWith(library);

    // The read still gives nothing, but on the way it rebuilds the library: "B" is left out, and
    // the old bytes remain in backup "x".
    EXPECT_EQ(t.Library().Read(kToolRow, 1, nullptr), nullptr);
    EXPECT_EQ(ReadFile(BackupPath(t.LibraryPath(), 'x')), before);
    EXPECT_EQ(t.IndexedNames(kToolRow), std::vector<std::string>{"A"});
    EXPECT_NE(t.Library().Read(kToolRow, 0, nullptr), nullptr);
}

TEST(LibraryRead, ABrokenChainRepairsTheLibraryByScanning)
{
    const struct {
        const char* what;
        // A plain function pointer, so the lambdas below can capture nothing and get the offsets
        // as arguments.
        int32_t (*target)(int32_t a, int32_t b, int32_t fx);
        std::vector<std::string> rowAfter;
    } cases[] = {
        {"into the middle of another entry", [](int32_t, int32_t, int32_t fx) { return fx + 20; },
         {"A", "B"}},
        {"back to itself", [](int32_t a, int32_t, int32_t) { return a; }, {"A", "B"}},
        {"into another class's entry", [](int32_t, int32_t, int32_t fx) { return fx; }, {"A", "B"}},
        {"past the end", [](int32_t, int32_t, int32_t) { return int32_t(1) << 30; }, {"A", "B"}},
    };
    for (const auto& c : cases) {
        // A new fixture for each case, so a backup left by one case cannot satisfy the check of
        // the next.
        TLibraryTest t;
        TLibraryBuilder library;
        const int32_t a = library.Add({1010, "A"});
        const int32_t fx = library.Add({2020, "Fx", 2});
        const int32_t b = library.Add({1010, "B"});
        // The link to the next entry is at byte 8 of the header; "A" should lead to "B".
        library.Patch(a + 8, c.target(a, b, fx));
        // The count does not end the walk after two entries. A count that is too large is accepted
        // by the index on its own, so it is the bad link that starts the repair.
        library.Row(kToolRow).entryCount = 5;
        t.OpenWith(library);
        t.Library().LoadIndex(kToolRow);
        // The load that meets the damage repairs the file but leaves the row unloaded; the next
        // access builds the index from the new file.
        EXPECT_FALSE(t.Library().IndexLoaded(kToolRow)) << c.what;
        EXPECT_EQ(t.Engine().loadedLibRow, -1) << c.what;
        EXPECT_TRUE(FileExists(BackupPath(t.LibraryPath(), 'x'))) << c.what;
        // "B" can no longer be reached from "A", so it can only come back by its header being
        // found in the file.
        EXPECT_EQ(t.IndexedNames(kToolRow), c.rowAfter) << c.what;
        EXPECT_EQ(t.IndexedNames(kEffectRow), std::vector<std::string>{"Fx"}) << c.what;
    }
}

}  // namespace
}  // namespace seqtest
