/*
 * Starts TQuoEngine with lent parts or on its own and checks its start values, what it leaves in
 * the temporary folder and when it opens and closes the lent library. FakeParts counts those
 * library calls. Settings and parts are declared before the engine that uses them, so C++ destroys
 * the engine first and it can still call its parts while it ends.
 */
#include "engine/engine.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "engine/canvas.h"
#include "engine_parts_fake.h"
#include "platform/data_folders.h"
#include "test_support.h"

namespace {

TEST(Engine, ConstructionGivesTheStartValues)
{
    quoril_test::ScopedSettings settings;
    engine_test::FakeParts parts;
    TQuoEngine engine(nullptr, 1, &parts);
    EXPECT_STREQ(engine.versionText.data(), "Quoril03.1");
    EXPECT_EQ(engine.version, 31);
    EXPECT_EQ(engine.regKeyPath, "software\\Brindlex\\Quoril");
    EXPECT_EQ(engine.frameInterval, 100);
    EXPECT_EQ(engine.defaultFrameInterval, 100);
    EXPECT_EQ(engine.saverFlag, 1);
    EXPECT_EQ(engine.spectrumCount, 360);
    // The count is set from the start, while the table itself is still empty.
    EXPECT_TRUE(engine.spectrum.empty());
    EXPECT_EQ(engine.stopFlag, 0);
    // Only compared with null: FakeParts lends the address of a plain char, which must not be used
    // as a real image utility.
    EXPECT_NE(engine.imgUtil, nullptr);
    ASSERT_NE(engine.canvas, nullptr);
    EXPECT_EQ(engine.ctx->canvases.size(), 1u);
    EXPECT_EQ(engine.ctx->CurrentCanvas(), engine.canvas);
    // The closing slash lets a file name be appended directly.
    EXPECT_EQ(engine.userFolder.back(), '/');
}

// A saver starts many times a day and may end without running a destructor: its engine makes
// nothing in the temporary folder unless a file must go there. The ending removes the private
// folder for the process's life, so the test has a process of its own.
TEST(Engine, StartsAndEndsWithoutMakingAnythingInTheTemporaryFolder)
{
    // The function returns a text of all that went wrong, and an empty text means success.
    quoril_test::ExpectNothingWrongInOwnProcess([] {
        quoril_test::ScopedSettings settings;
        engine_test::FakeParts parts;
        QTemporaryDir temp;
        if (!temp.isValid())
            return std::string("no test folder");
        // Must come before the engine is made, so that whatever looks up the temporary folder
        // finds this empty one.
        qputenv("TMPDIR", temp.path().toUtf8());
        std::string wrong;
        {
            TQuoEngine engine(nullptr, 1, &parts);
            if (!engine.tempFolder.empty())
                wrong += "the engine names a temporary folder; ";
            if (const std::string left = quoril_test::EntriesOf(temp.path()); !left.empty())
                wrong += "made with the engine: " + left;
        }
        // The inner block has ended, so this looks at the folder after the engine's destructor has
        // run.
        if (const std::string left = quoril_test::EntriesOf(temp.path()); !left.empty())
            wrong += "left by the engine: " + left;
        // Where a file must go, the folder is made on demand and removed again before an abrupt end.
        const QString made = QString::fromStdString(platform::TempFolder());
        // The slash after the path keeps a neighbouring folder whose name merely begins alike from
        // passing.
        if (!made.startsWith(temp.path() + "/") || !QDir(made).exists())
            wrong += "the private folder is not made on demand; ";
        // The unnamed QFile closes at once but leaves left.tmp behind, so RemoveTempFolder below
        // has to remove a folder that is not empty.
        if (!QFile(made + "left.tmp").open(QIODevice::WriteOnly))
            wrong += "no file can be made in the private folder; ";
        platform::RemoveTempFolder();
        if (const std::string left = quoril_test::EntriesOf(temp.path()); !left.empty())
            wrong += "left at the end: " + left;
        return wrong;
    });
}

TEST(Engine, OpensTheLentLibraryWithItsOptionsAndClosesItAtItsEnd)
{
    quoril_test::ScopedSettings settings;
    engine_test::FakeParts parts;
    {
        TQuoEngine engine(nullptr, 1, &parts);
        EXPECT_EQ(parts.libraryOpens, 1);
        engine.LoadOptions();
        // LoadOptions opens the library again without closing it first, so an implementation of
        // OpenSequonLibrary must cope with a second call. The single close comes from the
        // destructor.
        EXPECT_EQ(parts.libraryOpens, 2);
        EXPECT_EQ(parts.libraryCloses, 0);
    }
    EXPECT_EQ(parts.libraryCloses, 1);

    TQuoEngine alone(nullptr, 1);
    // Without parts there is nothing to borrow, and both pointers stay null; code that uses them
    // has to allow for that.
    EXPECT_EQ(alone.imgUtil, nullptr);
    EXPECT_EQ(alone.seqLibrary, nullptr);
}

TEST(SharedCtx, ConstantsOfTheSamplingScheme)
{
    TSharedCtx ctx;
    EXPECT_EQ(ctx.colourThreshold, 30);
    EXPECT_EQ(ctx.subX[1], -0.33333334f);
    EXPECT_EQ(ctx.subX[2], 0.33333334f);
    const float expectedY[9] = {0, -kThird, -kThird, kThird, kThird, -kThird, 0, 0, kThird};
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(ctx.subY[size_t(i)], expectedY[i]);
    // Entry n holds 1 / n, except that entry 0 is 1, since 1 / 0 has no finite value.
    EXPECT_EQ(ctx.recip[0], 1.0f);
    EXPECT_EQ(ctx.recip[1], 1.0f);
    EXPECT_EQ(ctx.recip[9], 1.0f / 9.0f);
}

TEST(Engine, TwoEnginesStartAlike)
{
    quoril_test::ScopedSettings settings;
    // Both engines live at the same time, so a start value that the first one changed in shared
    // state would show up in the second.
    TQuoEngine saver(nullptr, 1);
    TQuoEngine dialog(nullptr, 1);
    EXPECT_EQ(saver.frameInterval, dialog.frameInterval);
    EXPECT_EQ(saver.codeCount, dialog.codeCount);
    EXPECT_EQ(saver.ctx->speedCode, dialog.ctx->speedCode);
}

}  // namespace
