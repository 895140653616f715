#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>

#include "platform/data_folders.h"
#include "platform/help.h"
#include "platform/message.h"
#include "platform/program_names.h"
#include "platform/tick_clock.h"
#include "test_support.h"

namespace {

TEST(TickClock, Monotonic)
{
    const uint32_t a = platform::TickCount();
    const uint32_t b = platform::TickCount();
    EXPECT_LE(uint32_t(b - a), 1000u);
}

TEST(Message, RecordedByDefaultAndTakenOnce)
{
    platform::TMessages messages;
    EXPECT_EQ(messages.Mode(), platform::TMessageMode::Record);
    messages.Show("Map build failure!");
    messages.Show("x.quo is invalid!");
    EXPECT_EQ(messages.Take(), (std::vector<std::string>{"Map build failure!", "x.quo is invalid!"}));
    EXPECT_TRUE(messages.Take().empty());
}

// A run with a user gets the one-button box titled with the program's name, paragraphs split at
// "&"; nothing is recorded. The box is read and closed from the event loop it runs.
TEST(Message, ShownModeOpensTheOneButtonBox)
{
    platform::TMessages messages(platform::TMessageMode::Show);
    quoril_test::BoxAnswerer user;
    messages.Show("Save failure!&Try again");
    ASSERT_EQ(user.boxes.size(), 1u);
    EXPECT_EQ(user.boxes[0].title, "Quoril");
    EXPECT_EQ(user.boxes[0].text, "Save failure!\n\nTry again");
    EXPECT_EQ(user.boxes[0].buttons, 1);
    EXPECT_TRUE(messages.Take().empty());
}

// A box asked for on another thread (the saver's run) opens on the GUI thread, where a widget must
// live, and the caller waits until it is closed.
TEST(Message, ABoxAskedForOnAnotherThreadOpensOnTheGuiThread)
{
    platform::TMessages messages(platform::TMessageMode::Show);
    QThread* boxThread = nullptr;
    QString text;
    QTimer user;
    QObject::connect(&user, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || boxThread)
            return;
        boxThread = box->thread();
        text = box->text();
        box->buttons().front()->click();
    });
    user.start(10);
    std::atomic<bool> returned{false};
    std::thread caller([&] {
        messages.Show("Memory alloc failure");
        returned = true;
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return returned.load(); }, 10000));
    caller.join();
    EXPECT_EQ(boxThread, QThread::currentThread());
    EXPECT_EQ(text, "Memory alloc failure");
}

// The program ends: a message shown after closing, on the GUI thread or on another, opens no box
// and returns without waiting for the GUI thread; it goes to standard error, a line each.
TEST(Message, ClosedMessagesGoToStandardErrorWithoutABox)
{
    platform::TMessages messages(platform::TMessageMode::Show);
    quoril_test::BoxAnswerer user;
    messages.Close();
    testing::internal::CaptureStderr();
    messages.Show("Save failure!&Try again");
    std::atomic<bool> returned{false};
    std::thread caller([&] {
        messages.Show("Memory alloc failure");
        returned = true;
    });
    // The GUI thread runs no event meanwhile: a call waiting for it would never return.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!returned && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const bool returnedAlone = returned;
    EXPECT_TRUE(QTest::qWaitFor([&] { return returned.load(); }, 10000));
    caller.join();
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(returnedAlone);
    EXPECT_TRUE(user.boxes.empty());
    EXPECT_NE(errors.find("Quoril: Save failure! Try again\n"), std::string::npos) << errors;
    EXPECT_NE(errors.find("Quoril: Memory alloc failure\n"), std::string::npos) << errors;
}

// Closes the messages just before the GUI thread runs a call queued to the application.
class TCloseBeforeQueuedCall : public QObject {
public:
    explicit TCloseBeforeQueuedCall(platform::TMessages& messages) : messages_(messages)
    {
        qApp->installEventFilter(this);
    }
    bool closedBeforeCall = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == qApp && event->type() == QEvent::MetaCall && !closedBeforeCall) {
            messages_.Close();
            closedBeforeCall = true;
        }
        return false;
    }

private:
    platform::TMessages& messages_;
};

// A box asked for on another thread before closing, whose call comes to run after it, opens
// neither: the caller returns and the message goes to standard error.
TEST(Message, ABoxAskedForBeforeClosingAndRunAfterOpensNoBox)
{
    platform::TMessages messages(platform::TMessageMode::Show);
    quoril_test::BoxAnswerer user;
    TCloseBeforeQueuedCall closer(messages);
    testing::internal::CaptureStderr();
    std::atomic<bool> returned{false};
    std::thread caller([&] {
        messages.Show("Map build failure!");
        returned = true;
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return returned.load(); }, 10000));
    caller.join();
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(closer.closedBeforeCall);
    EXPECT_TRUE(user.boxes.empty());
    EXPECT_NE(errors.find("Quoril: Map build failure!\n"), std::string::npos) << errors;
}

// A box opens over the latest owner whose scope lives and who is shown, centred on it; a hidden
// owner is passed over, and once a scope ends the box goes back to the owner before it. A panel
// inside a window gets its boxes over itself, not in the middle of the window.
TEST(Message, ABoxOpensOverItsLatestShownOwner)
{
    QWidget window;
    window.setGeometry(0, 0, 600, 400);
    QWidget panel(&window);
    panel.setGeometry(360, 250, 220, 130);
    window.show();
    QDialog dialog(&window);
    dialog.setGeometry(100, 100, 300, 200);
    platform::TMessages messages(platform::TMessageMode::Show);
    quoril_test::BoxAnswerer user;
    std::vector<const QWidget*> expected;
    const auto show = [&](const QWidget* over) {
        messages.Show("Audio CD could not be opened!");
        expected.push_back(over);
    };

    show(nullptr);
    {
        const platform::TMessageOwnerScope overWindow(messages, &window);
        show(&window);
        {
            const platform::TMessageOwnerScope overPanel(messages, &panel);
            show(&panel);
            const platform::TMessageOwnerScope overDialog(messages, &dialog);
            show(&panel);  // the dialog is not shown yet
            dialog.show();
            show(&dialog);
        }
        show(&window);
    }
    show(nullptr);

    ASSERT_EQ(user.boxes.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(user.boxes[i].owner, expected[i]) << i;
        if (!expected[i])
            continue;
        const QPoint centre = expected[i]->mapToGlobal(expected[i]->rect().center());
        EXPECT_LE((user.boxes[i].geometry.center() - centre).manhattanLength(), 2) << i;
    }
}

// The start shows boxes only where a user can answer them.
TEST(Message, SessionModeFollowsTheEnvironment)
{
    const QByteArray kept = qgetenv("QUORIL_NONINTERACTIVE");
    qputenv("QUORIL_NONINTERACTIVE", "1");
    EXPECT_EQ(platform::SessionMessageMode(), platform::TMessageMode::Record);
    qunsetenv("QUORIL_NONINTERACTIVE");
    EXPECT_EQ(platform::SessionMessageMode(), platform::TMessageMode::Show);  // a QApplication runs
    qputenv("QUORIL_NONINTERACTIVE", kept);
}

TEST(Message, EachOwnerKeepsItsOwnRecord)
{
    platform::TMessages first;
    platform::TMessages second;
    first.Show("one");
    EXPECT_TRUE(second.Take().empty());
    EXPECT_EQ(first.Take(), std::vector<std::string>{"one"});
}

TEST(Message, SinkUsesTheOwnersMessagesOrItsOwn)
{
    platform::TMessages owners;
    platform::TMessageSink lent(&owners);
    platform::TMessageSink alone(nullptr);
    lent->Show("to the owner");
    alone->Show("kept here");
    EXPECT_EQ(owners.Take(), std::vector<std::string>{"to the owner"});
    EXPECT_EQ(alone->Take(), std::vector<std::string>{"kept here"});
    EXPECT_EQ(&*lent, &owners);
}

TEST(DataFolders, EndWithTheProgramsFolderName)
{
    EXPECT_EQ(platform::UserDataFolder().substr(platform::UserDataFolder().size() - 9), "QuorilSS/");
    EXPECT_EQ(platform::CommonDataFolder().substr(platform::CommonDataFolder().size() - 9), "QuorilSS/");
    const std::string temp = platform::TempFolder();
    EXPECT_EQ(temp.back(), '/');
    EXPECT_TRUE(QDir(QString::fromStdString(temp)).exists());
    EXPECT_EQ(platform::TempFolder(), temp);  // one private folder for the process
}

// The run's thread keeps asking for the private temporary folder while the ending removes it: no
// folder is made after the ending, neither for it nor for the window's thread.
TEST(DataFolders, NoPrivateFolderIsMadeAfterTheEndingRemovedIt)
{
    quoril_test::ExpectNothingWrongInOwnProcess([] {
        QTemporaryDir tmp;
        if (!tmp.isValid())
            return std::string("no test folder");
        qputenv("TMPDIR", tmp.path().toUtf8());
        const std::string made = platform::TempFolder();
        if (made.empty() || !QDir(QString::fromStdString(made)).exists())
            return std::string("no private folder was made before the ending");
        std::atomic<int> asked = 0;
        std::atomic<bool> ended = false;
        std::string givenAfterTheEnd;
        std::thread run([&] {
            for (int askedAfterTheEnd = 0; askedAfterTheEnd < 20;) {
                const bool late = ended;
                const std::string folder = platform::TempFolder();
                ++asked;
                if (late) {
                    ++askedAfterTheEnd;
                    if (!folder.empty())
                        givenAfterTheEnd = folder;
                }
            }
        });
        while (asked == 0)
            std::this_thread::yield();
        platform::RemoveTempFolder();
        ended = true;
        run.join();
        std::string wrong;
        if (!givenAfterTheEnd.empty())
            wrong += "the run's thread was given " + givenAfterTheEnd + "; ";
        if (!platform::TempFolder().empty())
            wrong += "the window's thread was given a folder; ";
        if (const std::string left = quoril_test::EntriesOf(tmp.path()); !left.empty())
            wrong += "left: " + left;
        return wrong;
    });
}

// The environment and the program's names as a test changes them, put back afterwards.
class MachineDataTest : public ::testing::Test {
protected:
    ~MachineDataTest() override
    {
        qputenv("XDG_DATA_DIRS", keptDirs_);
        platform::SetProgramNames(keptNames_);
    }
    void LookIn(const QStringList& places) { qputenv("XDG_DATA_DIRS", places.join(':').toUtf8()); }
    void LookBesideTheProgram()
    {
        platform::TProgramNames names = keptNames_;
        names.dataBesideProgram = true;
        platform::SetProgramNames(names);
    }
    std::string Place(const char* name) const { return dir_.filePath(name).toStdString() + "/QuorilSS/"; }
    void Fill(const char* name) const { ASSERT_TRUE(QDir().mkpath(QString::fromStdString(Place(name)))); }

    QTemporaryDir dir_;
    QStringList places_{dir_.filePath("a"), dir_.filePath("b"), dir_.filePath("c")};

private:
    QByteArray keptDirs_ = qgetenv("XDG_DATA_DIRS");
    platform::TProgramNames keptNames_ = platform::ProgramNames();
};

TEST_F(MachineDataTest, ComesFromTheFirstSystemLocationThatHoldsIt)
{
    Fill("b");
    Fill("c");
    LookIn(places_);
    EXPECT_EQ(platform::CommonDataFolder(), Place("b"));
    EXPECT_EQ(platform::CommonDataFolders(), (std::vector<std::string>{Place("b"), Place("c")}));
    // The user's own folder is never taken for the machine's.
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(platform::UserDataFolder())));
    const std::string userBase = platform::UserDataFolder().substr(0, platform::UserDataFolder().size() - 10);
    LookIn(QStringList{QString::fromStdString(userBase)} + places_);
    EXPECT_EQ(platform::CommonDataFolder(), Place("b"));
}

TEST_F(MachineDataTest, NoneHoldsItThenTheLastSystemLocationIsNamed)
{
    LookIn(places_);
    EXPECT_TRUE(platform::CommonDataFolders().empty());
    EXPECT_EQ(platform::CommonDataFolder(), Place("c"));
}

// An install under any prefix finds its own data beside the program: <bin>/../share, where the
// build keeps its staged copy for the programs in its folders too.
TEST_F(MachineDataTest, TheProgramsOwnInstallIsReadAfterTheSystemLocations)
{
    const std::string own = QDir::cleanPath(QCoreApplication::applicationDirPath() + "/../share").toStdString() + "/QuorilSS/";
    ASSERT_TRUE(QFileInfo(QString::fromStdString(own)).isDir()) << own;
    LookIn(places_);
    EXPECT_TRUE(platform::CommonDataFolders().empty());  // only where the program asks for it
    LookBesideTheProgram();
    EXPECT_EQ(platform::CommonDataFolder(), own);
    Fill("c");
    EXPECT_EQ(platform::CommonDataFolders(), (std::vector<std::string>{Place("c"), own}));
}

TEST(DataFolders, PathPiecesSplitOnBothSeparators)
{
    EXPECT_EQ(platform::JoinPath("/a/", "b"), "/a/b");
    EXPECT_EQ(platform::JoinPath("/a", "b"), "/a/b");
    EXPECT_EQ(platform::JoinPath("", "b"), "b");
    EXPECT_EQ(platform::NameOf("C:\\pics\\sea.jpg"), "sea.jpg");
    EXPECT_EQ(platform::FolderOf("C:\\pics\\sea.jpg"), "C:\\pics\\");
    EXPECT_EQ(platform::FolderOf("/home/u/x.quo"), "/home/u/");
    EXPECT_EQ(platform::FolderOf("x.quo"), "");
}

TEST(Help, OpensTheTopicPageBesideTheHelpFileOrNothing)
{
    QTemporaryDir dir;
    std::vector<QUrl> opened;
    const platform::TUrlOpener opener = [&](const QUrl& url) {
        opened.push_back(url);
        return true;
    };
    const std::string helpFile = dir.path().toStdString() + "/Quoril.chm";
    EXPECT_EQ(platform::OpenHelpTopic(helpFile, "Aef600.htm", "", opener), platform::THelpResult::NoFile);
    EXPECT_TRUE(opened.empty());

    QDir(dir.path()).mkpath("html");
    QFile page(dir.path() + "/html/Aef600.htm");
    ASSERT_TRUE(page.open(QIODevice::WriteOnly));
    page.close();
    EXPECT_EQ(platform::OpenHelpTopic(helpFile, "Aef600.htm", "configuration", opener),
              platform::THelpResult::Opened);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_TRUE(opened[0].toLocalFile().endsWith("/html/Aef600.htm"));
    EXPECT_FALSE(opened[0].hasFragment());
}

// An HTML help document opens at the topic's section; a help file of another kind opens whole.
// When the desktop has nothing to show it with, the caller learns so.
TEST(Help, AnHtmlDocumentOpensAtTheTopicsSection)
{
    QTemporaryDir dir;
    const std::string document = dir.path().toStdString() + "/Help.html";
    const std::string other = dir.path().toStdString() + "/Help.chm";
    for (const std::string& file : {document, other}) {
        QFile f(QString::fromStdString(file));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    const QUrl atSection = platform::HelpTopicUrl(document, "Aud000.htm", "audio-panel");
    EXPECT_EQ(atSection.toLocalFile().toStdString(), document);
    EXPECT_EQ(atSection.fragment(), "audio-panel");
    EXPECT_FALSE(platform::HelpTopicUrl(other, "Aud000.htm", "audio-panel").hasFragment());
    EXPECT_TRUE(platform::HelpTopicUrl("", "Aud000.htm", "audio-panel").isEmpty());

    const platform::TUrlOpener noViewer = [](const QUrl&) { return false; };
    EXPECT_EQ(platform::OpenHelpTopic(document, "Aud000.htm", "audio-panel", noViewer),
              platform::THelpResult::NoViewer);
}

}  // namespace
