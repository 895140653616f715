// Saving the run configuration onto a disk that is full or fills up part-way.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/run_config.h"
#include "full_disk.h"
#include "platform/message.h"
#include "platform/whole_file.h"
#include "test_support.h"

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// Answers an empty array for a file that cannot be opened, so a missing file looks like an empty
// one; a test that compares with earlier contents has to know these are not empty.
QByteArray ReadBytes(const std::string& path)
{
    QFile file(Q(path));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A failed ASSERT leaves only this helper, not the calling test, which then goes on.
void WriteBytes(const std::string& path, const QByteArray& bytes)
{
    QFile file(Q(path));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

QStringList FilesIn(const std::string& folder) { return QDir(Q(folder)).entryList(QDir::Files, QDir::Name); }

// Gives each test an engine whose user and common folders lie in a temporary folder. The user
// folder is only named, not created, and both names end in a slash because file names are appended
// directly.
class RunConfigSave : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        engine_ = std::make_unique<TQuoEngine>(nullptr, 1);
        engine_->userFolder = Folder() + "user/";
        engine_->commonFolder = Folder() + "common/";
        QDir().mkpath(Q(engine_->commonFolder));
    }

    std::string Folder() const { return dir_.path().toStdString() + "/"; }
    // What the engine would have shown, oldest first.
    std::vector<std::string> Messages() { return engine_->ctx->messages.Take(); }

    // The user's configuration as a save of a record with a few settings of its own.
    QByteArray UsersConfiguration(const std::string& path, const std::string& galleryPicture)
    {
        TRunConfig config(*engine_);
        config.opts.tilingPercent = 41;
        config.galleryPaths = {galleryPicture};
        // SaveRunConfig takes the path by reference and may change it, so it gets a copy.
        std::string target = path;
        EXPECT_TRUE(SaveRunConfig(config, target));
        return ReadBytes(path);
    }

    quoril_test::ScopedSettings settings_;
    QTemporaryDir dir_;
    std::unique_ptr<TQuoEngine> engine_;
};

TEST_F(RunConfigSave, ADiskThatFillsUpAnywhereLeavesTheOldFileWhole)
{
    const std::string path = Folder() + "mine.quo";
    const QByteArray before = UsersConfiguration(path, "/pictures/a.jpg");
    // The loop below offers 100 bytes as one of its sizes; the file has to be longer for that save
    // to fail.
    ASSERT_GT(before.size(), 100);

    TRunConfig changed(*engine_);
    changed.opts.tilingPercent = 7;
    changed.galleryPaths = {"/pictures/b.jpg"};  // as long as the old file
    for (const int64_t space : {int64_t(0), int64_t(1), int64_t(12), int64_t(100), int64_t(before.size() - 1)}) {
        // Lives for one pass only, so freeSpace is pointed at a new one before each save.
        platform::TFreeSpace disk(space);
        changed.freeSpace = &disk;
        std::string target = path;
        EXPECT_FALSE(SaveRunConfig(changed, target)) << space;
        // Take empties the queue, so each pass sees only its own message.
        EXPECT_EQ(Messages(), std::vector<std::string>{"Save failure!"}) << space;
        EXPECT_EQ(ReadBytes(path), before) << space;
        EXPECT_EQ(FilesIn(Folder()), QStringList{"mine.quo"}) << space;  // no new file left behind
    }

    // Exactly the file's length is enough; one byte less failed above.
    platform::TFreeSpace enough(before.size());
    changed.freeSpace = &enough;
    std::string target = path;
    EXPECT_TRUE(SaveRunConfig(changed, target));
    EXPECT_TRUE(Messages().empty());
    TRunConfig back(*engine_);
    ASSERT_TRUE(LoadRunConfig(back, path));
    EXPECT_EQ(back.opts.tilingPercent, 7);
}

// The load succeeds with the repaired path in memory even though saving that repair fails; the
// failure shows only as a message, and the file keeps the old path.
TEST_F(RunConfigSave, ARepairingLoadOnAFullDiskKeepsTheUsersFile)
{
    // The picture has moved into the user data folder, so the load repairs its path and saves.
    QDir().mkpath(Q(engine_->userFolder));
    WriteBytes(engine_->userFolder + "moved.jpg", "jpg");
    const std::string path = Folder() + "mine.quo";
    const QByteArray before = UsersConfiguration(path, "/old/place/moved.jpg");

    TRunConfig config(*engine_);
    platform::TFreeSpace disk(0);
    config.freeSpace = &disk;
    EXPECT_TRUE(LoadRunConfig(config, path));
    EXPECT_EQ(config.galleryPaths, std::vector<std::string>{engine_->userFolder + "moved.jpg"});
    EXPECT_EQ(config.opts.tilingPercent, 41);
    EXPECT_EQ(Messages(), std::vector<std::string>{"Save failure!"});
    EXPECT_EQ(ReadBytes(path), before);

    // No limit is set on this record, so the load works from the file as the failed save left it.
    TRunConfig again(*engine_);
    EXPECT_TRUE(LoadRunConfig(again, path));
    EXPECT_EQ(again.opts.tilingPercent, 41);
}

TEST_F(RunConfigSave, ARealFullDiskFailsTheSaveInsteadOfEmptyingTheFile)
{
    quoril_test::TSmallDisk disk;
    if (!disk.Mounted())
        GTEST_SKIP() << "no right to mount a small disk here";
    const std::string path = disk.Folder() + "mine.quo";
    const QByteArray before = UsersConfiguration(path, "/pictures/a.jpg");
    ASSERT_FALSE(before.isEmpty());
    // Filled only after the first save, so that the old file exists and the second save is the one
    // that meets the full disk.
    disk.Fill();

    // Small enough to sit in the save file's buffer until it is flushed.
    TRunConfig changed(*engine_);
    changed.opts.tilingPercent = 7;
    std::string target = path;
    EXPECT_FALSE(SaveRunConfig(changed, target));
    EXPECT_EQ(Messages(), std::vector<std::string>{"Save failure!"});
    EXPECT_EQ(ReadBytes(path), before);

    TRunConfig back(*engine_);
    EXPECT_TRUE(LoadRunConfig(back, path));
    // 41 is the value from before the failed save, 7 the one that did not reach the disk.
    EXPECT_EQ(back.opts.tilingPercent, 41);
}

}  // namespace
