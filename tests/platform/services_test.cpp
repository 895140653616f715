#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>

#include "platform/data_folders.h"
#include "platform/help.h"
#include "platform/message.h"
#include "platform/tick_clock.h"

namespace {

TEST(TickClock, Monotonic)
{
    const uint32_t a = platform::TickCount();
    const uint32_t b = platform::TickCount();
    EXPECT_LE(uint32_t(b - a), 1000u);
}

TEST(Message, RecordedWhenNonInteractive)
{
    platform::TakeRecordedMessages();
    platform::ShowMessage("Map build failure!");
    platform::ShowMessage("x.quo is invalid!");
    const auto messages = platform::TakeRecordedMessages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0], "Map build failure!");
    EXPECT_TRUE(platform::TakeRecordedMessages().empty());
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
