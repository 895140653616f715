// One library used by several running programs at once: locks, replaced files, rows changed
// by another program, a library held for a while, and what crashed writes leave behind.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "library_fixture.h"
#include "platform/message.h"
#include "sequons/library_backups.h"
#include "test_support.h"

namespace seqtest {
namespace {

using namespace seqlib;
using namespace std::chrono_literals;

constexpr char kCannotSave[] = "Custom Sequon could not be saved!&Close any other Quorils running.";

// The id of a process that has ended.
pid_t DeadProcessId()
{
    const pid_t child = fork();
    if (child == 0)
        _exit(0);
    int status = 0;
    waitpid(child, &status, 0);
    return child;
}

TEST(LibraryFile, TheLockIsTakenOnTheFileThePathNamesWhenItIsHeld)
{
    QTemporaryDir dir;
    const std::string path = dir.path().toStdString() + "/lib.qlb";
    const std::string replacement = path + ".rebuilt";
    ASSERT_TRUE(WriteFile(path, std::vector<char>(64, 'o')));
    ASSERT_TRUE(WriteFile(replacement, std::vector<char>(80, 'n')));

    // Another program holds the library while it renames its rebuilt file over it.
    TLibFile rebuilder;
    ASSERT_TRUE(rebuilder.Open(path, false, LockMode::Exclusive));
    // The old file tells when the reader has opened it: it then waits for its lock.
    const int oldFileOpened = inotify_init1(IN_CLOEXEC);
    ASSERT_GE(oldFileOpened, 0);
    ASSERT_GE(inotify_add_watch(oldFileOpened, path.c_str(), IN_OPEN), 0);
    TLibFile reader;
    bool opened = false;
    std::thread waiting([&] { opened = reader.Open(path, false, LockMode::Shared); });
    pollfd event{oldFileOpened, POLLIN, 0};
    const bool readerHasTheOldFile = poll(&event, 1, 10000) == 1;
    close(oldFileOpened);
    const bool renamed = RenameFile(replacement, path);
    rebuilder.Close();
    waiting.join();

    ASSERT_TRUE(readerHasTheOldFile);
    ASSERT_TRUE(renamed);
    ASSERT_TRUE(opened);
    EXPECT_TRUE(reader.IsFileAt(path));
    EXPECT_EQ(reader.Size(), 80);
}

TEST(LibraryShared, AnAppendAfterAnotherProgramsRebuildGoesIntoTheNewLibrary)
{
    TLibraryTest t;
    TLibraryBuilder library;
    library.AddAll({{1010, "A"}, {2020, "Fx"}, {1010, "B"}});
    library.Row(kToolRow).entryCount = 5;  // damaged: the other program's rebuild repairs it
    t.OpenWith(library);
    EXPECT_EQ(t.Library().Row(kToolRow).entryCount, 5);

    auto other = t.AnotherProgram();
    ASSERT_TRUE(RebuildSequonLibrary(*other, 1));

    ASSERT_TRUE(Append(t.Engine(), {1010, "C"}));
    EXPECT_EQ(t.Library().Row(kToolRow).entryCount, 3);
    const auto bytes = t.LibraryBytes();
    EXPECT_EQ(ChainNames(bytes, kToolRow), (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_EQ(RowIn(bytes, kToolRow).entryCount, 3);
    EXPECT_EQ(ChainNames(bytes, kEffectRow), std::vector<std::string>{"Fx"});
}

TEST(LibraryShared, AppendsAndIndexWritesOfTwoProgramsKeepEachOthersEntries)
{
    TLibraryTest t;
    TLibraryBuilder library;
    library.Add({1010, "A"});
    t.OpenWith(library);
    EXPECT_EQ(t.IndexedNames(kToolRow), std::vector<std::string>{"A"});
    auto other = t.AnotherProgram();

    // Each program writes in turn; neither holds the library between its operations.
    ASSERT_TRUE(Append(*other, {1010, "FromOther"}));
    ASSERT_TRUE(Append(*other, {2020, "FxFromOther"}));
    ASSERT_TRUE(Append(t.Engine(), {1010, "Mine"}));
    t.Library().Row(kEffectRow).classOption = 9;  // an unwritten class setting of this program
    t.Library().MarkIndexDirty();
    ASSERT_TRUE(Append(*other, {1010, "Later"}));
    WriteLibraryIndex(t.Engine(), false);

    const auto bytes = t.LibraryBytes();
    EXPECT_EQ(ChainNames(bytes, kToolRow), (std::vector<std::string>{"A", "FromOther", "Mine", "Later"}));
    EXPECT_EQ(ChainNames(bytes, kEffectRow), std::vector<std::string>{"FxFromOther"});
    EXPECT_EQ(RowIn(bytes, kEffectRow).classOption, 9);
    EXPECT_FALSE(t.Library().IndexDirty());
    EXPECT_EQ(t.IndexedNames(kToolRow), (std::vector<std::string>{"A", "FromOther", "Mine", "Later"}));
    EXPECT_NE(t.Library().Read(kToolRow, 3, nullptr), nullptr);
}

// A preview, a saver or the dialog may sit idle for hours with the library open: meanwhile
// every other program appends, rebuilds, merges and writes the index, and nothing is refused.
TEST(LibraryShared, AProgramIdleWithTheLibraryOpenHoldsNoOtherProgramsWrites)
{
    TLibraryTest t;
    TLibraryBuilder library;
    library.AddAll({{1010, "A"}, {2020, "Fx"}});
    t.OpenWith(library);
    EXPECT_EQ(t.IndexedNames(kToolRow), std::vector<std::string>{"A"});
    EXPECT_NE(t.Library().Read(kToolRow, 0, nullptr), nullptr);
    const std::string mergedPath = t.CommonFolder() + "Other.qlb";
    TLibraryBuilder merged;
    merged.AddAll({{1010, "M"}, {2020, "FxM"}});
    ASSERT_TRUE(merged.WriteTo(mergedPath));

    auto other = t.AnotherProgram();
    EXPECT_TRUE(Append(*other, {1010, "B"}));
    EXPECT_TRUE(RebuildSequonLibrary(*other, 0));
    EXPECT_TRUE(RebuildSequonLibrary(*other, 1));
    MergeSequonLibrary(*other, 0, mergedPath, false);
    SequonLibraryOf(*other)->Row(kToolRow).classOption = 7;
    WriteLibraryIndex(*other, false);
    EXPECT_TRUE(Append(*other, {2020, "Fx2"}));
    EXPECT_TRUE(other->ctx->messages.Take().empty());

    const auto bytes = t.LibraryBytes();
    EXPECT_EQ(ChainNames(bytes, kToolRow), (std::vector<std::string>{"A", "B", "M"}));
    EXPECT_EQ(ChainNames(bytes, kEffectRow), (std::vector<std::string>{"Fx", "FxM", "Fx2"}));
    EXPECT_EQ(RowIn(bytes, kToolRow).classOption, 7);
    EXPECT_FALSE(SequonLibraryOf(*other)->IndexDirty());

    // The idle program reads the library as it is now, and writes in turn while the other idles.
    EXPECT_EQ(t.IndexedNames(kToolRow), (std::vector<std::string>{"A", "B", "M"}));
    EXPECT_NE(t.Library().Read(kToolRow, 2, nullptr), nullptr);
    EXPECT_TRUE(Append(t.Engine(), {1010, "C"}));
    EXPECT_TRUE(t.Messages().empty());
    EXPECT_EQ(ChainNames(t.LibraryBytes(), kToolRow), (std::vector<std::string>{"A", "B", "M", "C"}));
}

TEST(LibraryShared, ALibraryHeldForAWhileIsOpenedAgainAtTheNextAccess)
{
    TLibraryTest t;
    TLibraryBuilder library;
    library.Add({1010, "A"});
    t.OpenWith(library);
    const auto before = t.LibraryBytes();
    t.Messages();
    {
        TLibFile holder;  // another program writing the library, longer than every retry
        ASSERT_TRUE(holder.Open(t.LibraryPath(), true, LockMode::Exclusive));
        EXPECT_FALSE(Append(t.Engine(), {1010, "B"}));
        EXPECT_TRUE(t.Library().IsOpen());  // still in use: the next access tries again
        EXPECT_EQ(t.Library().Read(kToolRow, 0, nullptr), nullptr);
        EXPECT_FALSE(Append(t.Engine(), {1010, "B"}));
    }
    EXPECT_EQ(t.Messages(), (std::vector<std::string>{kCannotSave, kCannotSave}));
    EXPECT_EQ(t.LibraryBytes(), before);

    EXPECT_NE(t.Library().Read(kToolRow, 0, nullptr), nullptr);
    EXPECT_TRUE(t.Library().IsOpen());
    ASSERT_TRUE(Append(t.Engine(), {1010, "B"}));
    EXPECT_TRUE(t.Messages().empty());
    EXPECT_EQ(ChainNames(t.LibraryBytes(), kToolRow), (std::vector<std::string>{"A", "B"}));
}

TEST(LibraryShared, ALibraryHeldByAnotherProcessFor1200MsTakesSavesAgainAfterwards)
{
    TLibraryTest t;
    t.OpenWith(TLibraryBuilder());
    // A lock belongs to the open file, which a child would share: nothing is open between
    // operations, so nothing is shared across the fork.
    int ready[2];
    int release[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(release), 0);
    const pid_t holder = fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        TLibFile held;
        const bool locked = held.Open(t.LibraryPath(), true, LockMode::Exclusive);
        const char mark = locked ? 'y' : 'n';
        [[maybe_unused]] const auto put = write(ready[1], &mark, 1);
        std::this_thread::sleep_for(1200ms);
        // Held on until the test has tried to save, however late that comes.
        pollfd released{release[0], POLLIN, 0};
        [[maybe_unused]] const int answered = locked ? poll(&released, 1, 20000) : 0;
        _exit(locked ? 0 : 1);
    }
    char mark = 0;
    ASSERT_EQ(read(ready[0], &mark, 1), 1);
    ASSERT_EQ(mark, 'y');
    t.Messages();
    EXPECT_FALSE(Append(t.Engine(), {1010, "During"}));
    EXPECT_EQ(t.Messages(), std::vector<std::string>{kCannotSave});
    EXPECT_EQ(write(release[1], &mark, 1), 1);

    int status = 0;
    ASSERT_EQ(waitpid(holder, &status, 0), holder);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    close(ready[0]);
    close(ready[1]);
    close(release[0]);
    close(release[1]);
    ASSERT_TRUE(Append(t.Engine(), {1010, "After"}));
    EXPECT_EQ(t.IndexedNames(kToolRow), std::vector<std::string>{"After"});
}

TEST(LibraryOpen, LeftoversOfCrashedWritesAreRemovedAndThoseOfRunningProgramsKept)
{
    TLibraryTest t;
    const std::string dead = std::to_string(DeadProcessId());
    const std::string live = std::to_string(getpid());
    const std::vector<std::string> removed = {
        "QuoLib.qlb.new" + dead + "-1",
        "QuoLib.qlb.new" + dead + "-17",
        "QuoLibx.qlb.new" + dead + "-2",
    };
    const std::vector<std::string> kept = {
        "QuoLib.qlb.new" + live + "-1",  // another running program's write in progress
        "QuoLib.qlb.new" + dead,         // not a name this program makes
        "QuoLib.qlb.new" + dead + "-",
        "QuoLib.qlb.newx-1",
        "Other.qlb.new" + dead + "-1",  // beside another file
        "QuoLib.qlb.old",
    };
    for (const auto& name : removed)
        ASSERT_TRUE(WriteFile(t.Folder() + name, std::vector<char>(3000, 'l')));
    for (const auto& name : kept)
        ASSERT_TRUE(WriteFile(t.Folder() + name, std::vector<char>(10, 'k')));

    TLibraryBuilder library;
    library.Add({1010, "A"});
    t.OpenWith(library);
    ASSERT_TRUE(t.Library().IsOpen());
    std::vector<std::string> expected = kept;
    expected.push_back("QuoLib.qlb");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(FilesIn(t.Folder()), expected);
}

TEST(LibraryOpen, LeftoversBesideANewLibraryAreRemovedBeforeItIsMade)
{
    TLibraryTest t;
    const std::string leftover = "QuoLib.qlb.new" + std::to_string(DeadProcessId()) + "-1";
    ASSERT_TRUE(WriteFile(t.Folder() + leftover, std::vector<char>(100, 'l')));
    t.OpenAt(t.LibraryPath());
    ASSERT_TRUE(t.Library().IsOpen());
    EXPECT_EQ(FilesIn(t.Folder()), std::vector<std::string>{"QuoLib.qlb"});
}

// One process appends, another rebuilds the library over and over; every append that was
// acknowledged must be in the library at the end.
TEST(LibraryShared, EveryAcknowledgedAppendSurvivesRebuildsOfAnotherProcess)
{
    constexpr int kAppends = 200;
    TLibraryTest t;
    TLibraryBuilder library;
    library.AddAll({{1010, "Old1"}, {2020, "OldFx"}, {1010, "Old2"}});
    t.OpenWith(library);
    auto rebuilder = t.AnotherProgram();
    // A lock belongs to the open file, which a child would share: nothing is open between
    // operations, so nothing is shared across the fork.
    const std::string stopFile = t.CommonFolder() + "stop";
    const std::string countFile = t.CommonFolder() + "rebuilds";
    int started[2];
    ASSERT_EQ(pipe(started), 0);

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int rebuilds = 0;
        for (int round = 0; !FileExists(stopFile) && round < 100000; ++round) {
            if (RebuildSequonLibrary(*rebuilder, round % 2) && ++rebuilds == 1) {
                const char mark = 'r';
                [[maybe_unused]] const auto put = write(started[1], &mark, 1);
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200 * (round % 5)));
        }
        const std::string count = std::to_string(rebuilds);
        _exit(WriteFile(countFile, std::vector<char>(count.begin(), count.end())) ? 0 : 1);
    }

    char mark = 0;
    ASSERT_EQ(read(started[0], &mark, 1), 1);
    close(started[0]);
    close(started[1]);
    std::vector<std::string> acknowledged;
    for (int i = 0; i < kAppends; ++i) {
        std::this_thread::sleep_for(std::chrono::microseconds(500 + 300 * (i % 4)));
        const TEntryDef def{i % 3 == 0 ? 2020 : 1010, quoril_test::NumberedName("E", i), 1 + i % 4};
        for (int attempt = 0; attempt < 100; ++attempt) {
            const bool saved = Append(t.Engine(), def);
            if (saved) {
                acknowledged.push_back(def.name);
                break;
            }
            std::this_thread::sleep_for(1ms);
        }
    }
    ASSERT_TRUE(WriteFile(stopFile, {'s'}));
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const auto count = ReadFile(countFile);
    const int rebuilds = std::stoi(std::string(count.begin(), count.end()));
    EXPECT_GT(rebuilds, 5);
    EXPECT_EQ(int(acknowledged.size()), kAppends);

    TLibraryTest check;
    check.OpenAt(t.LibraryPath());
    std::vector<std::string> stored = check.IndexedNames(kToolRow);
    const auto effects = check.IndexedNames(kEffectRow);
    stored.insert(stored.end(), effects.begin(), effects.end());
    for (const auto& name : acknowledged)
        EXPECT_NE(std::find(stored.begin(), stored.end(), name), stored.end()) << name << " after " << rebuilds << " rebuilds";
    for (const char* name : {"Old1", "Old2", "OldFx"})
        EXPECT_NE(std::find(stored.begin(), stored.end(), name), stored.end()) << name;
    EXPECT_EQ(stored.size(), acknowledged.size() + 3);  // each once
    for (int row : {kToolRow, kEffectRow})
        for (int n = 0; n < check.Library().EntryCount(row); ++n)
            EXPECT_NE(check.Library().Read(row, n, nullptr), nullptr) << row << " " << n;
}

}  // namespace
}  // namespace seqtest
