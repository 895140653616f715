// Script files: loading, the upgrades of older layouts, and the event codes the player hands
// out, on scripts built here byte by byte.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "effects/bubble_eff.h"
#include "effects/eff_factory.h"
#include "effects/plop_eff.h"
#include "engine/canvas.h"
#include "engine/dib.h"
#include "engine/engine.h"
#include "sequons/engine_with_parts.h"
#include "engine/shared_ctx.h"
#include "sequons/script_player.h"
#include "sequons/script_upgrade.h"
#include "script_builder.h"
#include "test_support.h"
#include "tools/quo_tool.h"
#include "tools/tool_factory.h"

namespace {

using script::TScriptStep;

using script_test::EffectPayload;
using script_test::I32;
using script_test::Raw;
using script_test::TScriptBuilder;
using script_test::ToolPayload;

// The fixture gives a test its own temporary folder and an engine whose user and temp folders lie
// inside it, so upgrades and user copies stay out of the real profile. Scripts are written there
// as raw bytes and loaded through a player the test makes itself.
class ScriptPlayerTest : public ::testing::Test {
protected:
    ScriptPlayerTest()
    {
        // Both paths end in a slash because the tests append names to them directly, as in
        // userFolder + "Scripts/". The tmp folder is created here, while the user folder is left
        // to the code or test that needs it.
        engine.userFolder = dir.filePath("user/").toStdString();
        engine.tempFolder = dir.filePath("tmp/").toStdString();
        QDir().mkpath(dir.filePath("tmp"));
    }
    // Writes the bytes under the test's folder and returns the full path. The QFile closes on
    // return, so the bytes are on disk before a player opens them. A second call with the same
    // name replaces the file, and a subfolder in the name must exist already.
    std::string Write(const std::string& bytes, const char* name = "s.qrs")
    {
        const std::string path = dir.filePath(name).toStdString();
        QFile f(QString::fromStdString(path));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes.data(), qint64(bytes.size()));
        return path;
    }
    // Drains the player into a list of codes. It does not call ReadNextEvent, so effect steps,
    // whose events the caller must take, need a loop of their own.
    std::vector<int16_t> Codes(TScriptPlayer& player, int limit = 200)
    {
        std::vector<int16_t> codes;
        int16_t code = 0;
        // The size is tested first, so once the limit is reached no further step is drawn from the
        // player. The limit also keeps a script that does not end from hanging the test.
        while (int(codes.size()) < limit && player.NextScriptStep(code))
            codes.push_back(code);
        return codes;
    }

    // Members are destroyed in reverse order, so the engine goes while its temporary folder still
    // exists.
    quoril_test::ScopedSettings settings;
    QTemporaryDir dir;
    TEngineWithParts engine{nullptr, 1};
};

TEST(ScriptFormat, VersionFromSignatureDigits)
{
    // The expected numbers are the digits after the six letters read as one decimal, with other
    // characters skipped: 0, 3, 1 gives 31, and X9.Z1 gives 91. No digits at all gives 0.
    struct { const char* sig; int32_t version; } cases[] = {
        {"Quoril03.1\0\0", 31}, {"Quoril02.0\0\0", 20}, {"Quoril01.0\0\0", 10}, {"QuorilX9.Z1\0", 91}, {"Quoril", 0},
    };
    // The longer literals are padded with zeros to 12 bytes, but strlen stops at the first zero
    // and would report 10 or 11. The bare name is passed with its true length of 6, so nothing
    // past it may be read.
    for (const auto& c : cases)
        EXPECT_EQ(script::VersionOf(c.sig, int64_t(std::strlen(c.sig) > 6 ? 12 : 6)), c.version) << c.sig;
}

TEST(ScriptFormat, TimeStampPutsOneZeroBeforeEarlyTimes)
{
    // Nine o'clock makes the time 90507, and one zero in front gives 090507. In the next case hour
    // 0 leaves 507, which becomes 0507, so that stamp has 12 characters instead of 14.
    EXPECT_EQ(TScriptPlayer::MakeTimeStamp(2024, 3, 7, 9, 5, 7), "20240307090507");
    EXPECT_EQ(TScriptPlayer::MakeTimeStamp(2024, 3, 7, 0, 5, 7), "202403070507");
    EXPECT_EQ(TScriptPlayer::MakeTimeStamp(2024, 12, 31, 23, 59, 59), "20241231235959");
}

TEST_F(ScriptPlayerTest, RefusesOldOrDamagedScripts)
{
    TScriptBuilder old;
    old.version = 10;
    old.Add(1010, ToolPayload(1010, 3));
    TScriptPlayer player(&engine);
    EXPECT_FALSE(player.LoadScript(Write(old.Bytes(), "old.qrs")));
    // A refused script must not leave its path in the slot.
    EXPECT_TRUE(player.SlotPath(0).empty());
    // These 10 bytes end before the step count at byte 12, so a valid version alone is not enough
    // to load.
    EXPECT_FALSE(player.LoadScript(Write("Quoril03.1", "short.qrs")));

    // Counts that the file cannot hold fail the load.
    for (int32_t badCount : {-1, 1000000, INT32_MAX}) {
        // One count is damaged at a time in an otherwise sound file, the step count at byte 12 and
        // then the track count at byte 20. INT32_MAX also catches a size check that multiplies in
        // 32 bits and wraps round to something that seems to fit.
        TScriptBuilder b;
        b.Add(1010, ToolPayload(1010, 3));
        std::string bytes = b.Bytes();
        std::memcpy(bytes.data() + 12, &badCount, 4);
        EXPECT_FALSE(player.LoadScript(Write(bytes, "steps.qrs"))) << badCount;
        TScriptBuilder t;
        t.Add(1010, ToolPayload(1010, 3));
        t.trackCount = 2;
        // Two track points of 16 bytes make up these 32 bytes, so the count patched in below is
        // the one thing wrong with the file.
        t.track = std::string(32, '\0');
        bytes = t.Bytes();
        std::memcpy(bytes.data() + 20, &badCount, 4);
        EXPECT_FALSE(player.LoadScript(Write(bytes, "track.qrs"))) << badCount;
    }
    EXPECT_FALSE(player.LoadScript(dir.filePath("missing.qrs").toStdString()));
}

TEST_F(ScriptPlayerTest, Version20ScriptIsUpgradedOnTheDisk)
{
    TScriptBuilder b;
    b.version = 20;
    // The last argument asks for the older 32-byte tool block. The upgrade makes it 48 bytes,
    // which is where the 16 in the sums below comes from.
    b.Add(1669, ToolPayload(1669, 2, 32));
    b.Add(1111, ToolPayload(1111, 1, 32));
    b.Add(2040, EffectPayload(2040, 10, {0, 3}, 84));
    std::string viewBlock(28, '\0');
    viewBlock[0] = 1;
    const int16_t legacy = 23;
    std::memcpy(viewBlock.data() + 10, &legacy, 2);
    b.Add(8000, viewBlock);
    b.trackCount = 3;
    // An old track point takes 4 bytes, so three of them fill 12. Upgraded they take 16 bytes
    // apiece, 48 in all, which explains the final 36 in the file size.
    b.track = std::string(12, '\1');
    const std::string original = b.Bytes();
    const std::string path = Write(original);
    // Offsets of the old layout are kept here so that the moves can be checked. The track is the
    // last thing in the file, so it starts 12 bytes before the end.
    const int32_t oldSecond = b.entries[1].step.payloadOffset;
    const int32_t oldTrack = int32_t(original.size()) - 12;

    TScriptPlayer player(&engine);
    ASSERT_TRUE(player.LoadScript(path));
    EXPECT_EQ(int(player.Header(0).version), 31);
    const auto& steps = player.Steps(0);
    ASSERT_EQ(steps.size(), 4u);
    EXPECT_EQ(int(steps[1].code), 1260);  // 1111 plays as Contort
    // A payload moves by the growth of what lies before it. Only the first tool block precedes
    // this one, hence 16 and not 32.
    EXPECT_EQ(int(steps[1].payloadOffset), oldSecond + 16);
    // tool blocks +16 each, two events +24 each, the view block +20
    EXPECT_EQ(int(player.Header(0).trackOffset), oldTrack + 16 + 16 + 48 + 20);
    EXPECT_EQ(player.TrackCount(0), 3);
    EXPECT_FALSE(player.TrackFileName(0).empty());

    // Reading the file itself, not the player's memory, shows that the upgrade was written back to
    // the path that was loaded.
    QFile f(QString::fromStdString(path));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray disk = f.readAll();
    EXPECT_EQ(disk.left(10), QByteArray("Quoril03.1"));
    EXPECT_EQ(disk[steps[0].payloadOffset + 32], char(1));  // Warp's new byte 32
    script::TViewStepBlock v;
    // The block is copied out because a payload offset inside the byte array need not be aligned
    // for the struct.
    std::memcpy(static_cast<void*>(&v), disk.constData() + steps[3].payloadOffset, sizeof v);
    EXPECT_EQ(int(v.trackMode), 1);
    EXPECT_EQ(int(v.legacyMode), 3);
    EXPECT_EQ(disk.size(), qsizetype(original.size()) + 16 + 16 + 48 + 20 + 36);

    // Loaded again, the script needs no upgrade and reads the same.
    TScriptPlayer again(&engine);
    ASSERT_TRUE(again.LoadScript(path));
    EXPECT_EQ(int(again.Steps(0)[3].payloadOffset), int(steps[3].payloadOffset));
}

// A script that cannot be rewritten where it lies, whatever the rights of the user (root
// included): it is reached through a link to an open file whose folder is gone, so no new file
// can be made beside it.
TEST_F(ScriptPlayerTest, ReadOnlyScriptIsUpgradedAsTheUsersCopy)
{
    TScriptBuilder b;
    b.version = 20;
    b.Add(1669, ToolPayload(1669, 2, 32));
    QDir().mkpath(dir.filePath("common"));
    const std::string written = Write(b.Bytes(), "common/ro.qrs");
    QFile held(QString::fromStdString(written));
    // On Linux an open handle keeps the file's contents alive after its name is removed. It must
    // therefore be opened before the folder is deleted, and stay open until the end of the test.
    ASSERT_TRUE(held.open(QIODevice::ReadOnly));
    ASSERT_TRUE(QDir(dir.filePath("common")).removeRecursively());
    const std::string fd = std::to_string(held.handle());
    // The last part of this path is the handle's number, and the user's copy takes that as its
    // file name: handle 7 would give Scripts/7.
    const std::string path = "/proc/self/fd/" + fd;

    TScriptPlayer player(&engine);
    ASSERT_TRUE(player.LoadScript(path));
    const std::string copy = engine.userFolder + "Scripts/" + fd;
    EXPECT_EQ(player.SlotPath(0), copy);
    EXPECT_EQ(int(player.Header(0).version), 31);
    QFile upgraded(QString::fromStdString(copy));
    ASSERT_TRUE(upgraded.open(QIODevice::ReadOnly));
    EXPECT_EQ(upgraded.readAll().left(10), QByteArray("Quoril03.1"));
    // The original is as it was.
    ASSERT_TRUE(held.seek(0));
    EXPECT_EQ(held.readAll(), QByteArray::fromStdString(b.Bytes()));
}

// The original is newer than the user's copy but cannot be read (a folder stands in its
// place): the load fails and the user's copy stays as it was.
TEST_F(ScriptPlayerTest, AnOriginalThatCannotBeReadLeavesTheUsersCopy)
{
    TScriptBuilder mine;
    mine.Add(1010, ToolPayload(1010, 3));
    QDir().mkpath(QString::fromStdString(engine.userFolder + "Scripts"));
    const std::string copy = engine.userFolder + "Scripts/s.qrs";
    {
        QFile f(QString::fromStdString(copy));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(mine.Bytes().data(), qint64(mine.Bytes().size())), qint64(mine.Bytes().size()));
        ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTime().addDays(-2), QFileDevice::FileModificationTime));
    }
    // Opening a folder as a file fails even for root, so the read error does not depend on who
    // runs the test. The name matches the user's copy, which ties the two together.
    ASSERT_TRUE(QDir().mkpath(dir.filePath("common/s.qrs")));
    const std::string original = dir.filePath("common/s.qrs").toStdString();

    TScriptPlayer player(&engine);
    EXPECT_FALSE(player.LoadScript(original));
    QFile kept(QString::fromStdString(copy));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray::fromStdString(mine.Bytes()));
    // A replacement begun before the failure would show up here as a second file name.
    EXPECT_EQ(QDir(QString::fromStdString(engine.userFolder + "Scripts")).entryList(QDir::Files),
              QStringList{"s.qrs"});
}

TEST_F(ScriptPlayerTest, ToolRangeSkipsPointsAndShortPointsEndTheRun)
{
    TScriptBuilder b;
    // The last two arguments limit the step to points 5 to 20 of the 30, counted from 1. Point n
    // lies at (9 + n, 19 + n), so the run goes from (14, 24) to (29, 39).
    b.Add(1010, ToolPayload(1010, 30), 5, 20);
    TScriptPlayer player(&engine);
    ASSERT_TRUE(player.LoadScript(Write(b.Bytes())));
    ASSERT_TRUE(player.StartPlayback());
    int16_t code = 0;
    ASSERT_TRUE(player.NextScriptStep(code));
    EXPECT_EQ(code, 1010);
    EXPECT_EQ(player.toolBlock.x, 14);  // the 5th point
    EXPECT_EQ(player.toolBlock.y, 24);
    std::vector<int16_t> codes = Codes(player);
    // Sixteen points are in the range. The first came with the step's own code 1010, leaving 15
    // ticks of 1999.
    EXPECT_EQ(codes, std::vector<int16_t>(15, 1999));
    EXPECT_EQ(player.point.x, 10 + 19);
    EXPECT_TRUE(player.runDone);

    // A point count larger than the points present ends the run at the last point.
    TScriptBuilder s;
    std::string payload = ToolPayload(1010, 3);
    const int32_t claimed = 9;
    // In the current layout the point count follows the 48-byte tool block. It now claims 9 while
    // 3 points are present, and the expected codes stop well short of nine.
    std::memcpy(payload.data() + 48, &claimed, 4);
    s.Add(1010, payload);
    ASSERT_TRUE(player.LoadScript(Write(s.Bytes(), "short.qrs")));
    ASSERT_TRUE(player.StartPlayback());
    codes = Codes(player);
    EXPECT_EQ(codes, (std::vector<int16_t>{1010, 1999, 1999, 1999, 9000}));
}

TEST_F(ScriptPlayerTest, EffectEventsComeInBurstsByFrame)
{
    TScriptBuilder b;
    // The step lasts 100 frames, with two events on frame 0 and one on frame 40.
    b.Add(2040, EffectPayload(2040, 100, {0, 0, 40}));
    b.Add(9000, "");
    TScriptPlayer player(&engine);
    ASSERT_TRUE(player.LoadScript(Write(b.Bytes())));
    ASSERT_TRUE(player.StartPlayback());
    // The effect takes the events of each burst as the saver plays it.
    std::vector<int16_t> codes;
    int placed = 0;
    int16_t code = 0;
    while (codes.size() < 200 && player.NextScriptStep(code)) {
        codes.push_back(code);
        // A tick of 2999 brings no events. On the other codes ReadNextEvent is called until it
        // returns false, which takes the whole burst before the next frame.
        if (code != 2999)
            while (player.ReadNextEvent())
                ++placed;
    }
    EXPECT_EQ(placed, 3);
    ASSERT_EQ(codes.size(), 100u);  // the step's own tick and 99 frames; then 9000 ends it
    EXPECT_EQ(codes[0], 2040);
    // The step's own code stands for frame 0, so an index in the list is also a frame number, and
    // the event of frame 40 shows as 2990 at index 40.
    for (size_t i = 1; i < codes.size(); ++i)
        EXPECT_EQ(codes[i], i == 40 ? 2990 : 2999) << i;
}

TEST_F(ScriptPlayerTest, FirstTickPlacesTheEventsOfFrameZero)
{
    TScriptBuilder b;
    b.Add(2040, EffectPayload(2040, 100, {0, 0, 40}));
    TScriptPlayer player(&engine);
    ASSERT_TRUE(player.LoadScript(Write(b.Bytes())));
    ASSERT_TRUE(player.StartPlayback());
    int16_t code = 0;
    ASSERT_TRUE(player.NextScriptStep(code));
    int placed = 0;
    while (player.ReadNextEvent())
        ++placed;
    // The events of frame 0 come with the step's own code, without waiting for a 2990. The third
    // belongs to frame 40 and must not be handed out yet.
    EXPECT_EQ(placed, 2);
}

TEST_F(ScriptPlayerTest, StepIntervalsFollowTheOption)
{
    TScriptBuilder b;
    b.Add(1010, ToolPayload(1010, 2));
    TScriptPlayer player(&engine);
    ASSERT_TRUE(player.LoadScript(Write(b.Bytes())));
    for (int16_t keep : {0, 1}) {
        player.opts.keepSaverInterval = keep;
        // Without this reset the 40 set in the first pass would still be there in the second,
        // where the option must leave the interval untouched. StartPlayback restarts the loaded
        // script, so both passes see its first tick.
        player.stepInterval = 0;
        ASSERT_TRUE(player.StartPlayback());
        int16_t code = 0;
        ASSERT_TRUE(player.NextScriptStep(code));
        EXPECT_EQ(player.stepInterval, keep ? 0 : 40);
    }
}

// An engine whose canvas holds a picture of 100 x 80 filling the frame.
class ScriptStepTest : public ScriptPlayerTest {
protected:
    ScriptStepTest()
    {
        // The picture fills the frame exactly, so a scale depends on the recorded size alone: a
        // picture recorded 50 wide gives 100 / 50 = 2.
        engine.ctx->frameWidth = 100;
        engine.ctx->frameHeight = 80;
        engine.ctx->effectsArea = 1;
        TCanvas& c = *engine.canvas;
        for (auto* pic : {&c.source, &c.work, &c.snapshot, &c.original}) {
            *pic = std::make_unique<TDib>();
            (*pic)->Create(100, 80, 0, 0);
        }
        TCanvasGeom& g = c.Geom();
        g.picLeft = 0;
        g.picTop = 0;
        g.picWidth = 100;
        g.picHeight = 80;
        g.picEndX = 100;
        g.picEndY = 80;
        // Called last, once the picture's place and size are set, so that the geometry is rebuilt
        // from the new values.
        c.RebuildGeometry();
    }
    // A picture step recorded at w x h, read by the player.
    void RecordedAt(TScriptPlayer& player, int16_t w, int16_t h)
    {
        // A mark of 1 stands for a picture step that has been read. With -1 the recorded size is
        // ignored.
        player.picture.sizeMark = 1;
        player.picture.recWidth = w;
        player.picture.recHeight = h;
    }
};

TEST_F(ScriptStepTest, ScalesFollowTheRecordedPicture)
{
    TScriptPlayer player(&engine);
    RecordedAt(player, 50, 40);
    player.MapScriptCoords(100, 80, 0, 0);
    EXPECT_FLOAT_EQ(player.scaleX, 2.0f);
    EXPECT_FLOAT_EQ(player.scaleSize, 2.0f);
    player.picture.sizeMark = -1;  // no picture step read yet: nothing scales
    player.MapScriptCoords(100, 80, 0, 0);
    EXPECT_FLOAT_EQ(player.scaleX, 1.0f);
}

TEST_F(ScriptStepTest, ToolStepMapsSizesAndPoints)
{
    struct Case {
        uint16_t code;
        int16_t recW, size, wantSize;
    } cases[] = {
        {1880, 50, 10, 21},   // Wipe: size x 2 + 1, truncated
        {1880, 100, 10, 10},  // unscaled
        {1010, 100, 1, 2},    // Stylus raises its size to 2
        {1440, 50, 30000, 32767},  // Smear: a scaled size stays an int16
    };
    for (const Case& c : cases) {
        TScriptPlayer player(&engine);
        // Keeps the recorded picture at 5:4 like the canvas, 50 x 40 or 100 x 80, so both axes get
        // the same scale.
        RecordedAt(player, c.recW, int16_t(c.recW * 4 / 5));
        player.toolBlock = TToolPrms{};
        player.toolBlock.typeCode = c.code;
        player.toolBlock.x = 10;
        player.toolBlock.y = 20;
        player.toolBlock.size = c.size;
        std::unique_ptr<TQuoTool> tool = MakeTool(&engine, nullptr, &player, c.code);
        ASSERT_TRUE(tool);
        // The tool's own code starts the stroke from the player's block, and 1999 further down
        // continues it from the player's point. For the Smear case 30000 x 2 = 60000 would not fit
        // the field, hence the limit of 32767.
        tool->ScriptStep(c.code);
        EXPECT_EQ(tool->prms.size, c.wantSize) << c.code;
        const int scale = 100 / c.recW;
        EXPECT_EQ(tool->prms.x, 10 * scale) << c.code;
        // A recorded point arrives moved by the same mapping.
        player.point.x = 30;
        player.point.y = 20;
        tool->ScriptStep(1999);
        // Only Wipe is checked for the new position: at scale 2 the recorded 30 becomes 60.
        if (c.code == 1880) {
            EXPECT_EQ(tool->lastX, 30 * scale) << c.code;
        }
        tool->ReleaseBuffers();
    }
}

// The first tick of an effect step opens a run of that class, whatever the class.
TEST_F(ScriptStepTest, EveryEffectClassOpensItsRunOnItsFirstTick)
{
    const int32_t codes[] = {2020, 2040, 2120, 2220, 2330, 2550, 2660, 2770, 2777,
                             2880, 2900, 2440, 2400, 2444, 2332, 2500, 2606};
    for (int32_t code : codes) {
        TScriptPlayer player(&engine);
        // The recorded size is half the canvas on purpose, since Rescale is expected to be set for
        // all these classes.
        RecordedAt(player, 50, 40);
        player.effectBlock = TEffPrms{};
        player.effectBlock.TypeCode = int16_t(code);
        std::unique_ptr<TQuoEff> effect = MakeEffect(&engine, nullptr, &player, code);
        ASSERT_TRUE(effect) << code;
        effect->ScriptStep(code);
        EXPECT_NE(effect->Run, nullptr) << code;
        EXPECT_TRUE(effect->Rescale) << code;
        effect->ReleaseBuffers();
    }
}

TEST_F(ScriptStepTest, PlopReachFollowsTheRecordedSize)
{
    TScriptPlayer player(&engine);
    RecordedAt(player, 50, 40);
    player.effectBlock = TEffPrms{};
    player.effectBlock.TypeCode = 2500;
    PlopEff plop(&engine, nullptr, &player, 2500);
    plop.ScriptStep(2500);
    // 100 / 50 = 2, so the reach grows along with the picture.
    EXPECT_FLOAT_EQ(plop.ExtentFactor, 2.0f);
    plop.ReleaseBuffers();
}

TEST_F(ScriptStepTest, BubbleStepCompensatesForTwiceTheSize)
{
    TScriptPlayer player(&engine);
    RecordedAt(player, 50, 40);
    player.effectBlock = TEffPrms{};
    player.effectBlock.TypeCode = BubbleEff::kTypeCode;
    BubbleEff bubble(&engine, nullptr, &player);
    bubble.ScriptStep(BubbleEff::kTypeCode);
    // The compensation is the inverse of the scale, 1 / 2, where Plop's factor above is the scale
    // itself.
    EXPECT_FLOAT_EQ(bubble.SizeComp, 0.5f);
    EXPECT_TRUE(bubble.Rescale);
    bubble.ReleaseBuffers();
}

}  // namespace
