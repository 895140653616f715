#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

#include "platform/data_folders.h"
#include "platform/help.h"
#include "platform/message.h"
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
    EXPECT_FALSE(platform::OpenHelpTopic(helpFile, "Aef600.htm", opener));
    EXPECT_TRUE(opened.empty());

    QDir(dir.path()).mkpath("html");
    QFile page(dir.path() + "/html/Aef600.htm");
    ASSERT_TRUE(page.open(QIODevice::WriteOnly));
    page.close();
    EXPECT_TRUE(platform::OpenHelpTopic(helpFile, "Aef600.htm", opener));
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_TRUE(opened[0].toLocalFile().endsWith("/html/Aef600.htm"));
}

}  // namespace
