// Scripts in the saver window: the frame loop's choice of a script, starting and stopping one,
// and every kind of step as the frame tick plays it.
#include <QDir>
#include <QFile>
#include <QImage>
#include <array>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "effects/quo_eff.h"
#include "engine/dib.h"
#include "engine/history.h"
#include "engine/history_records.h"
#include "engine/random.h"
#include "engine/shared_ctx.h"
#include "saver/masks.h"
#include "saver/script_calls.h"
#include "saver_fixture.h"
#include "script_builder.h"
#include "sequons/script_player.h"
#include "tools/quo_tool.h"

namespace {

using saver_test::SaverFixture;
using script_test::EffectPayload;
using script_test::MaskPayload;
using script_test::PicturePayload;
using script_test::Raw;
using script_test::TScriptBuilder;
using script_test::ToolPayload;

constexpr int32_t kGrow = 1140;
constexpr int32_t kStylus = 1010;
constexpr int32_t kTint = 1707;
constexpr int32_t kDrop = 2020;
constexpr int kWidth = 64, kHeight = 48;
constexpr int kTickLimit = 400;

class ScriptPlayTest : public SaverFixture {
protected:
    void SetUp() override
    {
        SaverFixture::SetUp();
        TQuoEngine& e = Run().Engine();
        e.userFolder = folder.filePath("user/").toStdString();
        e.tempFolder = folder.filePath("tmp/").toStdString();
        QDir().mkpath(folder.filePath("tmp"));
        window->resize(kWidth, kHeight);
        Run().windowWidth = kWidth;
        Run().windowHeight = kHeight;
        pictureA = MakePattern("a.bmp", 0);
        pictureB = MakePattern("b.bmp", 90);
        Run().Config().galleryPaths = {pictureA, pictureB};
    }

    void TearDown() override
    {
        ScriptRandom({});
        SaverFixture::TearDown();
    }

    // A picture whose pixels differ from their neighbours, so that every tool and effect shows.
    std::string MakePattern(const std::string& name, int shift)
    {
        QImage picture(kWidth, kHeight, QImage::Format_RGB888);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                picture.setPixelColor(x, y, QColor((x * 9 + shift) % 256, (y * 11 + shift) % 256, ((x ^ y) * 5) % 256));
        const std::string path = folder.path().toStdString() + "/" + name;
        EXPECT_TRUE(picture.save(QString::fromStdString(path), "BMP"));
        return path;
    }

    void ShowPicture(const std::string& path)
    {
        Run().LoadImagePath(path);
        Run().PlacePendingPicture();
        ASSERT_TRUE(Canvas().source);
        ASSERT_TRUE(Canvas().work);
    }

    std::string WriteScript(const std::string& bytes, const std::string& name = "s.qrs")
    {
        const std::string path = folder.path().toStdString() + "/" + name;
        QFile f(QString::fromStdString(path));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        EXPECT_EQ(f.write(bytes.data(), qint64(bytes.size())), qint64(bytes.size()));
        return path;
    }

    // Loads the script and starts it as the frame loop does.
    void Start(TScriptBuilder& script)
    {
        ASSERT_TRUE(LoadScriptFile(Run(), WriteScript(script.Bytes())));
        ToggleScript(Run());
        ASSERT_EQ(Run().Engine().scriptPlaying, 1);
    }

    // Frame ticks until the script has ended; the number of ticks it took.
    int PlayToEnd()
    {
        int ticks = 0;
        while (Run().Engine().scriptPlaying && ticks < kTickLimit) {
            Run().FrameTick();
            ++ticks;
        }
        EXPECT_EQ(Run().Engine().scriptPlaying, 0) << "the script did not end";
        return ticks;
    }

    // The bytes of a picture file of the window's size as WorkBytes gives the work image: B, G, R,
    // rows from the top.
    std::vector<uint8_t> FileBytes(const std::string& path)
    {
        const QImage picture = QImage(QString::fromStdString(path)).convertToFormat(QImage::Format_RGB888);
        EXPECT_EQ(picture.size(), QSize(kWidth, kHeight));
        std::vector<uint8_t> bytes;
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x) {
                const QColor c = picture.pixelColor(x, y);
                bytes.insert(bytes.end(), {uint8_t(c.blue()), uint8_t(c.green()), uint8_t(c.red())});
            }
        return bytes;
    }

    TCanvas& Canvas() { return *Run().Engine().canvas; }
    TScriptPlayer& Player() { return *Run().ScriptPlayer(); }

    std::vector<uint8_t> WorkBytes()
    {
        const TDib& work = *Canvas().work;
        std::vector<uint8_t> bytes;
        for (int32_t y = 0; y < work.height; ++y)
            bytes.insert(bytes.end(), work.Row(y), work.Row(y) + 3 * work.width);
        return bytes;
    }

    // Scripts weigh 1 beside 6 random and 2 Sequon actions: a script for a draw of 8 in 9.
    void WeighScripts(std::vector<std::string> scripts, int16_t order)
    {
        TRunConfig& cfg = Run().Config();
        cfg.opts.randomActionsOn = 1;
        cfg.opts.randomWeight = 6;
        cfg.opts.sequonsOn = 1;
        cfg.opts.sequonWeight = 2;
        cfg.opts.scriptsOn = 1;
        cfg.opts.scriptWeight = 1;
        cfg.opts.scriptOrder = order;
        cfg.opts.randomMaskBackground = 0;  // no draw of a mask refresh before the script's
        cfg.opts.randomMaskStencils = 0;
        cfg.scriptPaths = std::move(scripts);
        ComputeWeights(cfg);
        Run().actionsPerPicture = 24;
        Run().actionsOnPicture = 24;  // the next action takes a new picture or a script
    }

    std::string pictureA, pictureB;
};

// ---- the frame loop's choice --------------------------------------------------------------------

TEST_F(ScriptPlayTest, ScriptIsChosenForTheTopDrawOnly)
{
    TScriptBuilder script;
    script.Add(kGrow, ToolPayload(kGrow, 4));
    const std::string path = WriteScript(script.Bytes());
    WeighScripts({path}, 0);
    ASSERT_EQ(Run().Config().actionWeights.total, 9);

    ScriptRandom({7});  // below the random and Sequon weights: a new picture
    Run().NextAction();
    EXPECT_EQ(Run().Engine().scriptPlaying, 0);
    EXPECT_EQ(Run().scriptChosen, 0);
    EXPECT_NE(Run().lastKind, 's');
    EXPECT_TRUE(Canvas().source);

    Run().actionsOnPicture = 24;
    Run().Engine().maskOn = 0;
    ToggleMask(Run());
    ASSERT_EQ(Run().Engine().maskOn, 1);
    ScriptRandom({8, 0});
    Run().NextAction();
    EXPECT_EQ(Run().Engine().scriptPlaying, 1);
    EXPECT_EQ(Run().scriptChosen, 1);
    EXPECT_EQ(Run().lastKind, 's');
    EXPECT_EQ(Run().Engine().maskOn, 0);  // a script starts with the mask off
    ASSERT_NE(Run().ScriptPlayer(), nullptr);
    EXPECT_EQ(Player().SlotPath(0), path);
}

TEST_F(ScriptPlayTest, ScriptOrderRandomOrInListOrder)
{
    TScriptBuilder script;
    script.Add(kGrow, ToolPayload(kGrow, 4));
    const std::vector<std::string> paths = {WriteScript(script.Bytes(), "0.qrs"), WriteScript(script.Bytes(), "1.qrs"),
                                            WriteScript(script.Bytes(), "2.qrs")};
    WeighScripts(paths, 0);
    ScriptRandom({8, 2});
    Run().NextAction();
    EXPECT_EQ(Run().scriptIndex, 2);
    EXPECT_EQ(Player().SlotPath(0), paths[2]);

    // In list order from the start index on, wrapping after the last; a chosen script is
    // followed by a new choice at the next action.
    WeighScripts(paths, 1);
    Run().scriptIndex = TQuoRun::kChooseStartIndex;
    for (int expected : {0, 1, 2, 0}) {
        ScriptRandom({8});
        Run().NextAction();
        EXPECT_EQ(Run().scriptIndex, expected);
        EXPECT_EQ(Player().SlotPath(0), paths[size_t(expected)]);
        EXPECT_EQ(Run().Engine().scriptPlaying, 1);
    }
    Run().scriptIndex = -1;  // counts from the end
    ScriptRandom({8});
    Run().NextAction();
    EXPECT_EQ(Run().scriptIndex, 0);
}

TEST_F(ScriptPlayTest, MissingOrDamagedScriptGivesANewPicture)
{
    const std::string damaged = WriteScript("Quoril03.1\0\0 and nothing more", "bad.qrs");
    for (const std::string& path : {folder.path().toStdString() + "/gone.qrs", damaged}) {
        WeighScripts({path}, 0);
        Run().scriptChosen = 1;
        ScriptRandom({8, 0});
        Run().NextAction();
        EXPECT_EQ(Run().Engine().scriptPlaying, 0) << path;
        EXPECT_EQ(Run().scriptChosen, 0) << path;
        EXPECT_TRUE(Canvas().source) << path;
        EXPECT_TRUE(Run().CurrentTool() || Run().CurrentEffect()) << path;
    }
}

// After the script's last step the run goes on with a choice of its own.
TEST_F(ScriptPlayTest, EndedScriptHandsTheRunBackToTheActionChoice)
{
    TScriptBuilder script;
    script.Add(kGrow, ToolPayload(kGrow, 3));
    WeighScripts({WriteScript(script.Bytes())}, 0);
    Run().Config().opts.randomActionsOn = 1;
    ShowAndStart(kWidth, kHeight);
    Run().frameTimer_.stop();  // the test ticks
    Run().actionsOnPicture = 24;
    ScriptRandom({8, 0});
    Run().NextAction();
    ASSERT_EQ(Run().Engine().scriptPlaying, 1);
    PlayToEnd();
    EXPECT_EQ(Run().scriptChosen, 1);

    ScriptRandom({0});  // the next choice is no script
    Run().FrameTick();
    EXPECT_EQ(Run().Engine().scriptPlaying, 0);
    EXPECT_EQ(Run().scriptChosen, 0);
    EXPECT_NE(Run().lastKind, 's');
    EXPECT_EQ(Run().inProgress, 1);
}

TEST_F(ScriptPlayTest, RunStartMakesThePlayerAndItsStartIndex)
{
    WeighScripts({"x.qrs", "y.qrs"}, 1);
    Run().Config().galleryPaths = {pictureA};
    Run().Config().opts.scriptsOn = 1;
    ScriptRandom({0});
    Run().ToggleRun();
    EXPECT_NE(Run().ScriptPlayer(), nullptr);
    Run().ToggleRun();
}

// ---- starting and stopping ------------------------------------------------------------------

TEST_F(ScriptPlayTest, ToggleScriptStartsAndStops)
{
    ShowPicture(pictureA);
    TQuoEngine& e = Run().Engine();
    ToggleScript(Run());  // no player: nothing
    EXPECT_EQ(e.scriptPlaying, 0);

    Run().CreateToolOrEffect(kDrop, false);
    ASSERT_NE(Run().CurrentEffect(), nullptr);
    Run().inProgress = 1;
    e.frameInterval = 33;
    TScriptBuilder script;
    script.Add(kGrow, ToolPayload(kGrow, 3));
    Start(script);
    EXPECT_EQ(Run().CurrentEffect(), nullptr);
    EXPECT_EQ(Run().CurrentTool(), nullptr);
    EXPECT_EQ(Run().inProgress, 0);
    EXPECT_EQ(e.frameInterval, e.defaultFrameInterval);
    EXPECT_TRUE(Run().FrameTimerActive());

    e.frameInterval = 33;
    ToggleScript(Run());
    EXPECT_EQ(e.scriptPlaying, 0);
    EXPECT_EQ(e.frameInterval, e.defaultFrameInterval);

    // A script without steps does not start.
    TScriptBuilder empty;
    ASSERT_FALSE(LoadScriptFile(Run(), WriteScript(empty.Bytes(), "empty.qrs")) &&
                 (ToggleScript(Run()), e.scriptPlaying != 0));
    EXPECT_EQ(e.scriptPlaying, 0);
}

// ---- picture steps ----------------------------------------------------------------------------

// What the user sees after each kind of picture step. The file of picture A changes on disk
// after A is shown: a revert shows A as it was placed, a load shows the file as it is now.
TEST_F(ScriptPlayTest, PictureSteps)
{
    struct Case {
        const char* what;
        int16_t code;
        bool shownIsA;       // picture A is shown before the step, else none
        std::string path;    // recorded in the step
        bool reverted;       // A as it was placed comes back, without reading a file
        std::string after;   // the picture shown after the step
    };
    const std::string missing = folder.path().toStdString() + "/missing.bmp";
    const Case cases[] = {
        {"100 names the shown picture", 100, true, pictureA, true, pictureA},
        {"100 names another picture", 100, true, pictureB, false, pictureB},
        {"100 names a missing picture", 100, true, missing, false, pictureB},
        {"120 names another picture", 120, true, pictureB, false, pictureB},
        {"120 names the shown picture", 120, true, pictureA, false, pictureA},
        {"101 reverts", 101, true, pictureB, true, pictureA},
        {"110 takes the next picture", 110, true, pictureA, false, pictureB},
        {"111 keeps a picture shown", 111, true, pictureB, true, pictureA},
        {"111 loads one when none is shown", 111, false, pictureB, false, pictureA},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Run().Engine().canvas->source.reset();
        Run().pictureIndex = TQuoRun::kBeginAtFirst;
        MakePattern("a.bmp", 0);
        std::vector<uint8_t> placedA;
        if (c.shownIsA) {
            ShowPicture(pictureA);
            Run().pictureIndex = 0;
            AddHistory(Canvas(), nullptr, 8000);  // something the revert clears
            placedA = WorkBytes();
        }
        MakePattern("a.bmp", 45);
        const int32_t counter = Canvas().Geom().pictureCounter;
        TScriptBuilder script;
        script.Add(c.code, PicturePayload(c.path));
        Start(script);
        Run().FrameTick();
        Run().PlacePendingPicture();  // as the next paint of a shown window would
        ASSERT_TRUE(Canvas().source);
        ASSERT_TRUE(Canvas().work);
        EXPECT_EQ(Canvas().Geom().Picture().path, c.after);
        if (c.code == 111 && c.shownIsA) {
            EXPECT_EQ(Canvas().Geom().pictureCounter, counter);  // nothing happened
        } else {
            EXPECT_NE(Canvas().Geom().pictureCounter, counter);
        }
        if (c.reverted) {
            EXPECT_TRUE(WorkBytes() == placedA) << "not the picture as it was placed";
            if (c.code != 111) {
                EXPECT_EQ(Canvas().Geom().HistoryCount(), 0);
            }
        } else {
            EXPECT_TRUE(WorkBytes() == FileBytes(c.after)) << "not the file as it is on disk";
        }
        EXPECT_TRUE(Run().FrameTimerActive());
        PlayToEnd();
    }
}

// A picture step shows its picture with the margins it was recorded with, unless the script
// options keep the saver's own setting; either way the saver's setting is back after the step.
TEST_F(ScriptPlayTest, APictureStepAppliesItsDisplayFlagUnlessTheOptionsKeepTheSaversOwn)
{
    QImage small(kWidth / 2, kHeight / 2, QImage::Format_RGB888);
    for (int y = 0; y < small.height(); ++y)
        for (int x = 0; x < small.width(); ++x)
            small.setPixelColor(x, y, QColor(100 + x, 150 + y, 200));
    const std::string smallPath = folder.path().toStdString() + "/small.bmp";
    ASSERT_TRUE(small.save(QString::fromStdString(smallPath), "BMP"));
    TSharedCtx& ctx = *Run().Engine().ctx;
    ctx.bgRed = 1;
    ctx.bgGreen = 2;
    ctx.bgBlue = 3;
    struct Case {
        int16_t keepDisplay;
        uint8_t displayFlag;
        bool mirrored;
    };
    for (const Case c : {Case{0, 0, false}, Case{0, 1, true}, Case{1, 0, true}}) {
        SCOPED_TRACE(testing::Message() << "keep " << c.keepDisplay << " flag " << int(c.displayFlag));
        ctx.mirrorMargins = 1;
        ShowPicture(pictureA);
        Run().EnsureScriptPlayer().opts.keepDisplay = c.keepDisplay;
        script::TImageStepBlock block;
        block.displayFlag = c.displayFlag;
        TScriptBuilder script;
        script.Add(120, PicturePayload(smallPath, block));
        Start(script);
        Run().FrameTick();
        ASSERT_EQ(Canvas().Geom().Picture().path, smallPath);
        ASSERT_EQ(Canvas().Geom().picLeft, kWidth / 4);
        EXPECT_EQ(Canvas().Geom().Picture().block.mirrorMargins, c.mirrored ? 1 : 0);
        const uint8_t* corner = Canvas().work->Row(0);  // a margin pixel, blue first
        const bool background = corner[0] == 3 && corner[1] == 2 && corner[2] == 1;
        EXPECT_EQ(background, !c.mirrored);
        EXPECT_EQ(ctx.mirrorMargins, 1);
        PlayToEnd();
    }
}

// ---- tool and effect steps ----------------------------------------------------------------------

TEST_F(ScriptPlayTest, ToolStepDrawsItsPointsOnePerTick)
{
    ShowPicture(pictureA);
    const std::vector<uint8_t> before = WorkBytes();
    TScriptBuilder script;
    script.Add(kGrow, ToolPayload(kGrow, 12, 48, 16), 0, 0, 0, 25);
    Start(script);

    Run().FrameTick();
    TQuoTool* tool = Run().CurrentTool();
    ASSERT_NE(tool, nullptr);
    EXPECT_EQ(int32_t(tool->prms.typeCode), kGrow);
    EXPECT_EQ(Run().Engine().frameInterval, 25);  // the step's own interval
    ASSERT_TRUE(Canvas().backup);
    int ticks = 1;
    while (Player().runActive && !Player().runDone && ticks < kTickLimit) {
        Run().FrameTick();
        EXPECT_EQ(Run().CurrentTool(), tool);
        ++ticks;
    }
    EXPECT_EQ(ticks, 13);  // the step and its 12 points
    EXPECT_NE(WorkBytes(), before);
    ASSERT_GE(Canvas().Geom().HistoryCount(), 1);
    EXPECT_EQ(Canvas().Geom().HistoryAt(Canvas().Geom().HistoryCount() - 1)->code, kGrow);

    PlayToEnd();
    EXPECT_EQ(Run().Engine().frameInterval, Run().Engine().defaultFrameInterval);
}

// A step without a run of its own takes the default interval, and the timer ticks at it.
TEST_F(ScriptPlayTest, TimerFollowsTheIntervalOfEachStep)
{
    ShowPicture(pictureA);
    TScriptBuilder script;
    script.Add(kGrow, ToolPayload(kGrow, 3), 0, 0, 0, 25);
    script.Add(kStylus, ToolPayload(kStylus, 0), 0, 0, 11, 60);
    script.Add(kGrow, ToolPayload(kGrow, 3), 0, 0, 0, 45);
    Start(script);
    TQuoEngine& e = Run().Engine();
    const std::vector<int32_t> wanted = {25, 25, 25, 25, e.defaultFrameInterval, 45};
    for (int32_t interval : wanted) {
        Run().FrameTick();
        EXPECT_EQ(e.frameInterval, interval);
        ASSERT_TRUE(Run().FrameTimerActive());
        EXPECT_EQ(Run().frameTimer_.interval(), interval);
    }
    PlayToEnd();
    EXPECT_EQ(e.frameInterval, e.defaultFrameInterval);
}

TEST_F(ScriptPlayTest, EffectStepPlacesItsEventsAndAnimates)
{
    ShowPicture(pictureA);
    TScriptBuilder script;
    script.Add(kDrop, EffectPayload(kDrop, 30, {0, 0, 12}), 0, 0, 0, 20);
    Start(script);
    Run().FrameTick();
    TQuoEff* effect = Run().CurrentEffect();
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(effect->Prms.TypeCode, kDrop);
    EXPECT_EQ(Run().Engine().frameInterval, 20);
    const int ticks = PlayToEnd();
    EXPECT_EQ(ticks, 29 + 1);  // the other 29 frames, then the tick that finds no further step
    EXPECT_EQ(Run().CurrentEffect(), effect);
    const TCanvasGeom& g = Canvas().Geom();
    ASSERT_GE(g.HistoryCount(), 1);
    const THistRec* last = g.HistoryAt(g.HistoryCount() - 1);
    ASSERT_EQ(last->kind, kHistEffRun);
    EXPECT_EQ(static_cast<const TEffRunRec*>(last)->count, 3);
    EXPECT_EQ(Run().Engine().frameInterval, Run().Engine().defaultFrameInterval);
}

// Steps whose code makes no object, or that carry nothing to play, pass without harm.
TEST_F(ScriptPlayTest, StepsWithoutObjectOrPayloadPass)
{
    ShowPicture(pictureA);
    TScriptBuilder script;
    script.Add(1999, ToolPayload(1999, 3));       // no class: a point for no tool
    script.Add(kGrow, ToolPayload(kGrow, 0));     // no points
    script.Add(kDrop, EffectPayload(kDrop, 10, {}));  // no events
    script.Add(kDrop, EffectPayload(kDrop, 10, {40}));  // none in its range
    script.Add(3000, std::string(48, '\0'));
    Start(script);
    PlayToEnd();
    EXPECT_EQ(Run().CurrentEffect(), nullptr);

    // Codes the player hands out itself, met as the steps of a script, after a finished stroke.
    TScriptBuilder own;
    own.Add(kGrow, ToolPayload(kGrow, 3));
    own.Add(1999, ToolPayload(1999, 3));
    own.Add(1998, ToolPayload(1998, 2));
    own.Add(2990, EffectPayload(2990, 5, {0}));
    own.Add(2999, EffectPayload(2999, 5, {0}));
    Start(own);
    PlayToEnd();
}

TEST_F(ScriptPlayTest, SharpenStepSharpensTheWorkAndRecordsIt)
{
    ShowPicture(pictureA);
    const std::vector<uint8_t> before = WorkBytes();
    TScriptBuilder script;
    script.Add(script::kSharpen, std::string(48, '\0'));
    Start(script);
    Run().FrameTick();
    EXPECT_NE(WorkBytes(), before);
    const TCanvasGeom& g = Canvas().Geom();
    ASSERT_GE(g.HistoryCount(), 1);
    EXPECT_EQ(g.HistoryAt(g.HistoryCount() - 1)->code, script::kSharpen);
    EXPECT_EQ(g.HistoryAt(g.HistoryCount() - 1)->kind, kHistPicture);
    PlayToEnd();
}

// ---- step 1998: the last stroke again with a new block -------------------------------------------

class ReapplyTest : public ScriptPlayTest {
protected:
    // A stroke of 6 points, then a re-apply step with a block of `code` and size 30.
    void PlayStrokeThenReapply(uint16_t code, uint16_t strokeCode = kGrow, bool recordBefore = false)
    {
        ShowPicture(pictureA);
        if (recordBefore)
            AddHistory(Canvas(), nullptr, 8000);
        TScriptBuilder script;
        script.Add(int16_t(strokeCode), ToolPayload(strokeCode, 6, 48, 12));
        script.Add(int16_t(code), ToolPayload(code, 0, 48, 30), 0, 0, 11);
        Start(script);
        for (int i = 0; i < 7; ++i)
            Run().FrameTick();
        ASSERT_NE(Run().CurrentTool(), nullptr);
        strokeTool = Run().CurrentTool();
    }
    TStrokeRec* LastStroke()
    {
        TCanvasGeom& g = Canvas().Geom();
        for (int32_t i = g.HistoryCount() - 1; i >= 0; --i)
            if (g.HistoryAt(i)->kind == kHistStroke)
                return static_cast<TStrokeRec*>(g.HistoryAt(i));
        return nullptr;
    }
    TQuoTool* strokeTool = nullptr;
};

// Tint, a drag tool, draws a replayed stroke from the block the step wrote into its record.
TEST_F(ReapplyTest, SameCodeRedrawsTheLastStrokeWithTheBlock)
{
    PlayStrokeThenReapply(kTint, kTint);
    const int32_t records = Canvas().Geom().HistoryCount();
    Run().FrameTick();
    TStrokeRec* stroke = LastStroke();
    ASSERT_NE(stroke, nullptr);
    EXPECT_EQ(stroke->finalBlock, 1);
    EXPECT_EQ(stroke->prms3.size, 30);
    EXPECT_EQ(Canvas().Geom().HistoryCount(), records);  // no new stroke
    EXPECT_EQ(Run().CurrentTool(), strokeTool);
    EXPECT_TRUE(Run().FrameTimerActive());
    PlayToEnd();
}

TEST_F(ReapplyTest, OtherCodeStartsANewStrokeOfThatCode)
{
    PlayStrokeThenReapply(kStylus);
    Run().FrameTick();
    ASSERT_NE(Run().CurrentTool(), nullptr);
    EXPECT_EQ(int32_t(Run().CurrentTool()->prms.typeCode), kStylus);
    EXPECT_EQ(LastStroke()->finalBlock, 0);
    PlayToEnd();
}

TEST_F(ReapplyTest, NoStrokeYetStartsANewStroke)
{
    ShowPicture(pictureA);
    TScriptBuilder script;
    script.Add(kStylus, ToolPayload(kStylus, 0, 48, 9), 0, 0, 11);
    Start(script);
    Run().FrameTick();
    ASSERT_NE(Run().CurrentTool(), nullptr);
    EXPECT_EQ(int32_t(Run().CurrentTool()->prms.typeCode), kStylus);
    PlayToEnd();
}

TEST_F(ReapplyTest, WithoutBackupOnlyTheFirstRecordIsReplayed)
{
    PlayStrokeThenReapply(kGrow);
    Canvas().backup.reset();
    TCanvasGeom& g = Canvas().Geom();
    ASSERT_EQ(g.HistoryCount(), 1);
    ASSERT_EQ(g.HistoryAt(0)->kind, kHistStroke);
    ASSERT_TRUE(Canvas().original);
    const std::vector<uint8_t> stroked = WorkBytes();
    Canvas().work->CopyFrom(*Canvas().original);
    Run().FrameTick();
    EXPECT_EQ(g.HistoryCount(), 1);  // replayed from the original, nothing added
    EXPECT_EQ(LastStroke()->finalBlock, 0);  // and the block not copied
    EXPECT_EQ(Run().CurrentTool(), strokeTool);
    EXPECT_NE(WorkBytes(), stroked);  // the stroke drawn again on the original
    std::vector<uint8_t> original;
    for (int32_t y = 0; y < Canvas().original->height; ++y)
        original.insert(original.end(), Canvas().original->Row(y), Canvas().original->Row(y) + 3 * Canvas().original->width);
    EXPECT_NE(WorkBytes(), original);
    PlayToEnd();
}

// Without a backup, a stroke after other records cannot be drawn again: a new stroke starts.
TEST_F(ReapplyTest, WithoutBackupALaterStrokeGivesANewStroke)
{
    PlayStrokeThenReapply(kGrow, kGrow, true);
    Canvas().backup.reset();
    TCanvasGeom& g = Canvas().Geom();
    ASSERT_EQ(g.HistoryCount(), 2);
    Run().FrameTick();
    EXPECT_EQ(g.HistoryCount(), 3);
    ASSERT_NE(Run().CurrentTool(), nullptr);
    EXPECT_EQ(Run().CurrentTool()->prms.size, 30);
    PlayToEnd();
}

// ---- mask and view steps --------------------------------------------------------------------------

TEST_F(ScriptPlayTest, MaskStepsSetTheMaskAndSwitchIt)
{
    ShowPicture(pictureA);
    TMaskStepBlock on;
    on.maskCode = 6001;
    on.maskOn = 1;
    on.backgroundMode = 1;
    on.shape = 2;
    on.colour = 0x112233;
    on.contrast = 40;
    on.threshold = 90;
    TMaskStepBlock off = on;
    off.maskOn = 0;
    TScriptBuilder script;
    script.Add(6001, MaskPayload(on));
    script.Add(6001, MaskPayload(off));
    Start(script);
    Run().FrameTick();
    const TCanvasGeom& g = Canvas().Geom();
    EXPECT_EQ(Run().Engine().maskOn, 1);
    EXPECT_EQ(g.maskBgMode, 1);
    EXPECT_EQ(g.maskShape, 2);
    EXPECT_EQ(g.maskColour, 0x112233u);
    EXPECT_EQ(g.shapeContrast, 40);
    EXPECT_EQ(g.shapeThreshold, 90);
    Run().FrameTick();
    EXPECT_EQ(Run().Engine().maskOn, 0);
    EXPECT_EQ(g.maskShape, 2);
    PlayToEnd();
}

TEST_F(ScriptPlayTest, ViewStepsSwitchTilingCentringAndWander)
{
    ShowPicture(pictureA);
    TViewStepBlock tiles;
    tiles.tilingOn = 1;
    tiles.centeringOn = 1;
    tiles.tileWidth = 20;
    tiles.tileHeight = 16;
    tiles.trackMode = 3;  // hold: wandering on
    TViewStepBlock plain;
    TScriptBuilder script;
    script.Add(8000, Raw(tiles));
    script.Add(8000, Raw(plain));
    Start(script);
    Run().FrameTick();
    TQuoEngine& e = Run().Engine();
    EXPECT_EQ(e.tiling, 1);
    EXPECT_EQ(Canvas().Geom().tileCentring, 1);
    EXPECT_EQ(e.wandering, 1);
    Run().FrameTick();
    EXPECT_EQ(e.tiling, 0);
    EXPECT_EQ(Canvas().Geom().tileCentring, 0);
    EXPECT_EQ(e.wandering, 0);
    PlayToEnd();
}

// A view track plays one record per tick beside the steps, from the first record read: the view
// step's own tick keeps the view the step placed and never shows a record that was not read.
TEST_F(ScriptPlayTest, ViewTrackMovesTheTilesFromItsFirstRecord)
{
    ShowPicture(pictureA);
    script::TImageStepBlock recorded;
    recorded.sizeMark = 0;  // the recorded offsets hold
    recorded.recWidth = kWidth;
    recorded.recHeight = kHeight;
    TViewStepBlock tiles;
    tiles.tilingOn = 1;
    tiles.tileWidth = 20;
    tiles.tileHeight = 16;
    tiles.imageOffsetX = 6;
    tiles.imageOffsetY = 5;
    tiles.tileOffsetX = 9;
    tiles.tileOffsetY = 4;
    tiles.trackFirst = 0;
    tiles.trackEnd = 3;
    TScriptBuilder script;
    script.Add(111, PicturePayload(pictureA, recorded));
    script.Add(8000, Raw(tiles));
    script.Add(8000, Raw(tiles));
    for (int16_t i = 0; i < 3; ++i) {
        TWanderRec r;
        r.imageOffsetX = int16_t(10 + i);
        r.imageOffsetY = int16_t(20 + i);
        r.tileOffsetX = int16_t(2 * i + 1);
        r.tileOffsetY = int16_t(i + 1);
        script.track += Raw(r);
    }
    script.trackCount = 3;
    Start(script);
    // The track is read from a file that has no name left: a saver that ends without closing it
    // (abandoned at the end of a run) leaves nothing in the temporary folder.
    EXPECT_EQ(QDir(folder.filePath("tmp")).entryList(QDir::Files | QDir::Hidden).join(' ').toStdString(), "");
    Run().FrameTick();  // the picture step
    ASSERT_EQ(Player().trackPlaying, 0);
    using TView = std::array<int32_t, 4>;
    std::vector<TView> shown;
    for (int i = 0; i < 4; ++i) {
        Run().FrameTick();
        const TCanvasGeom& g = Canvas().Geom();
        shown.push_back({g.centreLeft, g.centreTop, g.shiftX, g.shiftY});
    }
    const std::vector<TView> want{{6, 5, 9, 4}, {10, 20, 1, 1}, {11, 21, 3, 2}, {12, 22, 5, 3}};
    EXPECT_EQ(shown, want);
    PlayToEnd();
}

// ---- scripts that end early -----------------------------------------------------------------------

TEST_F(ScriptPlayTest, ShortOrDamagedScriptsEndTheRunCleanly)
{
    ShowPicture(pictureA);
    struct Case {
        const char* what;
        std::function<void(TScriptBuilder&, std::string&)> damage;
    };
    const Case cases[] = {
        {"fewer points than counted",
         [](TScriptBuilder& b, std::string& bytes) {
             b.Add(kGrow, ToolPayload(kGrow, 3));
             bytes = b.Bytes();
             const int32_t claimed = 50;
             std::memcpy(bytes.data() + b.entries[0].step.payloadOffset + 48, &claimed, 4);
         }},
        {"payload beyond the end",
         [](TScriptBuilder& b, std::string& bytes) {
             b.Add(kGrow, ToolPayload(kGrow, 3));
             b.Add(kDrop, EffectPayload(kDrop, 10, {0}));
             bytes = b.Bytes();
             const int32_t far = 1 << 30;
             std::memcpy(bytes.data() + 92 + 24 + 4, &far, 4);
         }},
        {"block of another code",
         [](TScriptBuilder& b, std::string& bytes) {
             b.Add(kGrow, ToolPayload(kStylus, 3));
             bytes = b.Bytes();
         }},
        {"cut inside the events",
         [](TScriptBuilder& b, std::string& bytes) {
             b.Add(kDrop, EffectPayload(kDrop, 10, {0, 5}));
             bytes = b.Bytes();
             bytes.resize(bytes.size() - 50);
         }},
        {"end code", [](TScriptBuilder& b, std::string& bytes) {
             b.Add(9000, "");
             b.Add(kGrow, ToolPayload(kGrow, 3));
             bytes = b.Bytes();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TScriptBuilder b;
        std::string bytes;
        c.damage(b, bytes);
        // Each loads: the damage shows only while the script plays.
        ASSERT_TRUE(LoadScriptFile(Run(), WriteScript(bytes, "damaged.qrs")));
        ToggleScript(Run());
        EXPECT_LE(PlayToEnd(), 6);
        EXPECT_EQ(Run().Engine().frameInterval, Run().Engine().defaultFrameInterval);
        ASSERT_TRUE(Canvas().source);
    }
}

// The seeds of the script fuzzer are real scripts: each plays to its end in the window.
TEST_F(ScriptPlayTest, SeedScriptsPlayToTheirEnd)
{
    ShowPicture(pictureA);
    const QDir seeds(QDir::cleanPath(QUORIL_TEST_DATA_DIR "/../../fuzz/corpus/script_fuzz"));
    const QStringList names = seeds.entryList(QDir::Files);
    ASSERT_FALSE(names.isEmpty());
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        QFile in(seeds.filePath(name));
        ASSERT_TRUE(in.open(QIODevice::ReadOnly));
        const QByteArray bytes = in.readAll();
        // Played from a copy: an old layout is upgraded where it lies.
        const std::string path = WriteScript(bytes.toStdString(), "seed.qrs");
        ASSERT_TRUE(LoadScriptFile(Run(), path));
        ToggleScript(Run());
        EXPECT_EQ(Run().Engine().scriptPlaying, 1);
        EXPECT_GT(PlayToEnd(), 1);
        ASSERT_TRUE(Canvas().source);
    }
}

}  // namespace
