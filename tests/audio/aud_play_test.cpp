// The audio panel over fake players: transport, position display, end-of-media rules, the play
// folder and its order, and the CD.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <set>

#include "audio/aud_play.h"
#include "audio_fakes.h"
#include "engine/random.h"
#include "platform/message.h"
#include "sequons/engine_with_parts.h"
#include "test_support.h"
#include "widgets/bx_button.h"
#include "widgets/bx_slider.h"
#include "widgets/bx_text.h"

namespace {

using namespace audio_test;

// 65 seconds shows both minutes and seconds ("1:05"), and its half, 32500 ms, falls on the
// slider's middle, 100.
constexpr int64_t kSongMs = 65000;

// A panel without an engine, built on fake players and fake drives. Tests act on the panel, then
// read its public state or look into the fakes through Player() and Disc() to see what reached the
// device.
class AudPlayTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        drives = std::make_shared<TFakeCdDrives>();
        TAudioDevices devices;
        // Runs when the panel wants a player, so a test can set `initFails` after the panel is
        // built. The null result is what the panel reports as "Audio Init failed!".
        devices.makePlayer = [this]() -> std::unique_ptr<TMediaPlayer> {
            if (files.initFails)
                return nullptr;
            return std::make_unique<TFakePlayer>(files);
        };
        devices.cdDrives = drives;
        panel = std::make_unique<TAudPlay>(nullptr, nullptr, TUiLook(), devices);
        panel->resize(TAudPlay::kDesignWidth, TAudPlay::kDesignHeight);
    }

    // EndOfMediaTable also calls this between its rows; a second reset of an empty pointer does
    // nothing.
    void TearDown() override
    {
        panel.reset();
    }

    std::string Folder() const { return dir.path().toStdString(); }
    // What the panel (made without an engine) would have shown, oldest first.
    std::vector<std::string> Messages() { return panel->messages->Take(); }

    // The panel's random draws.
    void SeedRandom(uint64_t seed) { panel->RandomSource().Seed(seed); }
    // The values are used in order, one for each draw, and count from 0: on a CD a 6 means track
    // 7.
    void ScriptRandom(std::vector<int> values) { panel->ScriptRandom(std::move(values)); }

    // An audio file below the test's folder; `lengthMs` below 0: a file no player can load.
    std::string MakeFile(const std::string& relative, int64_t lengthMs = kSongMs)
    {
        const std::string path = Folder() + "/" + relative;
        // Makes the sub-folders too, for names such as "Sub/Deeper/y.FLAC".
        QDir().mkpath(QFileInfo(QString::fromStdString(path)).path());
        QFile file(QString::fromStdString(path));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        // The file on disk stays empty; the fake player takes the length from this map, under the
        // full path. A length of 0 is entered as well: such a file loads, but its length is
        // unknown.
        if (lengthMs >= 0)
            files.lengthsMs[path] = lengthMs;
        return path;
    }

    // Three files in the folder, playing the first one from the folder.
    void StartFolderOfThree(bool random = false)
    {
        for (const char* name : {"a.mp3", "b.mp3", "c.mp3"})
            MakeFile(name);
        panel->saverMode = true;
        // The flags are sub-folders first, then random order.
        panel->SetAudioPath(Folder(), false, random);
        panel->StartPlayDir();
    }

    void StartDisc(TFakeDisc disc)
    {
        // The first flag says whether the drive holds an audio disc, the second whether that disc
        // can be opened.
        drives->drives.push_back({"/dev/sr0", true, true, std::move(disc)});
        panel->OpenAudioCD();
    }

    // The disc of the drive added last. It needs a drive in the list, so call StartDisc or add one
    // first.
    TFakeDisc& Disc() { return drives->drives.back().disc; }
    // The player the panel made last; it needs a file that got as far as a player, or the pointer
    // is null.
    TFakePlayer& Player() { return *files.current; }
    std::string Title() const { return panel->title->text().toStdString(); }
    bool Underlined(const BxButton* button) const { return button->font().underline(); }

    QTemporaryDir dir;
    TFakeFiles files;
    // Shared with the panel, so drives added after SetUp are found by the next search.
    std::shared_ptr<TFakeCdDrives> drives;
    std::unique_ptr<TAudPlay> panel;  // last: it lets its player go before the files
};

TEST(AudioTimeText, MinutesAndTwoDigitSeconds)
{
    // Seconds are cut and not rounded (999 ms is still "0:00"), and minutes run on past 60 without
    // hours. The largest 32-bit value is 4294967 whole seconds, which is 71582 minutes and 47
    // seconds.
    const struct {
        uint32_t ms;
        const char* text;
    } cases[] = {{0, "0:00"}, {999, "0:00"}, {9000, "0:09"}, {65000, "1:05"}, {3600000, "60:00"},
                 {4294967295u, "71582:47"}};
    for (const auto& c : cases)
        EXPECT_EQ(AudioTimeText(c.ms), c.text) << c.ms;
}

TEST(AudioSliderValue, SixtyFourBitAndClamped)
{
    // The value is elapsed x 200 / length, so 32500 of 65000 gives 100. A length of 0 gives 0 and
    // is never divided by, and a position past the end stays at 200.
    EXPECT_EQ(AudioSliderValue(0, 0), 0);
    EXPECT_EQ(AudioSliderValue(5000, 0), 0);
    EXPECT_EQ(AudioSliderValue(32500, 65000), 100);
    EXPECT_EQ(AudioSliderValue(65000, 65000), 200);
    // e x 200 does not fit 32 bits here.
    EXPECT_EQ(AudioSliderValue(3000000000u, 4000000000u), 150);
    EXPECT_EQ(AudioSliderValue(70000, 65000), 200);
}

TEST_F(AudPlayTest, StartsHiddenAndEmpty)
{
    EXPECT_TRUE(panel->isHidden());
    EXPECT_EQ(panel->mode, 'F');
    EXPECT_EQ(panel->playState, 'x');
    // A new panel counts as stopped by the user, although nothing has been played yet.
    EXPECT_TRUE(panel->userStopped);
    EXPECT_EQ(panel->size(), QSize(TAudPlay::kDesignWidth, TAudPlay::kDesignHeight));
    EXPECT_EQ(panel->slider->maximum(), 200);
}

// The panel is laid out, scaled and coloured in the look its owner hands it: the plain own
// look leaves the design; any other run mode takes the system colours.
TEST_F(AudPlayTest, PanelFollowsTheLookItIsGiven)
{
    // The sizes are the design's 432 x 62 times the factors of the size letter, rounded: for 'h'
    // 706.9 becomes 707 and 104.6 becomes 105. The help button's font is 7 pixels higher than the
    // base font.
    const struct {
        char mode, size;
        QSize panel;
        int helpFont;
        bool systemColours;
    } cases[] = {{'W', 'n', {432, 62}, 11 + 7, false},
                 {'C', 'c', {1296, 186}, 33 + 7, true},
                 {'S', 'h', {707, 105}, 18 + 7, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(1, c.mode) + c.size);
        TAudPlay other(nullptr, nullptr, MakeUiLook(c.mode, c.size, false),
                       {[] { return std::unique_ptr<TMediaPlayer>(); }, drives, nullptr});
        EXPECT_EQ(other.size(), c.panel);
        EXPECT_EQ(other.helpButton->font().pixelSize(), c.helpFont);
        const TColourRef labelInk = FromQColor(other.palette().color(QPalette::WindowText));
        // Compared both ways: in the own look the label's ink must differ from the palette's, in
        // the others it must be the same.
        EXPECT_EQ(other.dirLabel->Ink() == labelInk, c.systemColours);
    }
    // The fixture's panel, made in the plain look before, kept it.
    EXPECT_EQ(panel->UiLook().size, 'n');
    EXPECT_EQ(panel->helpButton->font().pixelSize(), 11 + 7);
}

TEST_F(AudPlayTest, LoopButtonReadsItsState)
{
    panel->ToggleLoop();
    EXPECT_TRUE(panel->loop);
    EXPECT_EQ(panel->loopButton->text(), "=Loop=");
    panel->ToggleLoop();
    EXPECT_FALSE(panel->loop);
    EXPECT_EQ(panel->loopButton->text(), "Loop");
}

TEST_F(AudPlayTest, RandomButtonTogglesTheFlagOfTheCurrentSource)
{
    panel->ToggleRandom();
    EXPECT_TRUE(panel->randomFiles);
    EXPECT_TRUE(Underlined(panel->randomButton));
    // One button serves two flags: with a CD as the source it changes randomCd and leaves
    // randomFiles alone.
    panel->mode = 'C';
    panel->ToggleRandom();
    EXPECT_TRUE(panel->randomCd);
    EXPECT_TRUE(panel->randomFiles);
    panel->ToggleRandom();
    EXPECT_FALSE(panel->randomCd);
    EXPECT_TRUE(panel->randomFiles);
    // randomFiles is still set here, but the underline follows the flag of the current source, the
    // CD.
    EXPECT_FALSE(Underlined(panel->randomButton));
}

TEST_F(AudPlayTest, FileLoadsWithLengthTitleAndPlays)
{
    const std::string path = MakeFile("song.wav");
    panel->PlayAudioFile(path, true);
    EXPECT_EQ(panel->mode, 'F');
    EXPECT_EQ(panel->lengthMs, 65000u);
    EXPECT_EQ(panel->lengthText->text(), "1:05");
    EXPECT_EQ(panel->positionText->text(), "0:00");
    EXPECT_EQ(Title(), path);
    EXPECT_TRUE(Player().fullVolume);
    // Brings playState up to date from the player, so it has to come before a check of the letter:
    // 'r' while playing, 'p' when halted with media loaded, 'x' without media.
    panel->QueryPlayState();
    EXPECT_EQ(panel->playState, 'r');
    EXPECT_TRUE(panel->timerOn);
    EXPECT_TRUE(panel->positionTimer.isActive());

    // The same file again does not start it anew.
    panel->PlayAudioFile(path, true);
    // The fake lists each file it loads, so a second entry would mean the song was loaded again.
    EXPECT_EQ(files.rendered.size(), 1u);
}

TEST_F(AudPlayTest, StopKeepsThePosition)
{
    panel->PlayAudioFile(MakeFile("song.wav"), true);
    // The player counts in finer units than the panel, which works in milliseconds.
    Player().position = 20000 * kUnitsPerMs;
    panel->StopPlay();
    EXPECT_EQ(Player().position, 20000 * kUnitsPerMs);
    panel->QueryPlayState();
    EXPECT_EQ(panel->playState, 'p');
    EXPECT_FALSE(panel->positionTimer.isActive());
    panel->PlayCurrent();
    EXPECT_EQ(Player().position, 20000 * kUnitsPerMs);
}

TEST_F(AudPlayTest, PositionTimerTicksTheDisplay)
{
    panel->PlayAudioFile(MakeFile("song.wav"), true);
    Player().position = 30000 * kUnitsPerMs;
    // Waits for the panel's own timer in the running event loop; elsewhere the tests call
    // UpdatePosition directly, which needs no waiting.
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel->positionText->text() == "0:30"; }, 3000));
    // 30000 x 200 / 65000 is 92.3, cut to 92.
    EXPECT_EQ(panel->slider->value(), 92);
}

TEST_F(AudPlayTest, FailuresOfThePlayerAreShownEvenOverTheSaver)
{
    panel->saverMode = true;
    // The file exists on disk but has no length in the fake, so the check for a missing file
    // passes and the failure comes from loading.
    const std::string bad = MakeFile("broken.mp3", -1);
    panel->PlayAudioFile(bad, true);
    EXPECT_EQ(Messages(), std::vector<std::string>{"Audio Render failed!"});
    // The title names the file even though it could not be loaded.
    EXPECT_EQ(Title(), bad);
    panel->QueryPlayState();
    EXPECT_EQ(panel->playState, 'x');
    EXPECT_TRUE(panel->userStopped);

    // The next file asks for a new player, and now gets none.
    files.initFails = true;
    panel->PlayAudioFile(MakeFile("other.mp3"), true);
    EXPECT_EQ(Messages(), std::vector<std::string>{"Audio Init failed!"});
}

TEST_F(AudPlayTest, MissingFileAsksOnlyOutsideTheSaver)
{
    const std::string missing = Folder() + "/none.mp3";
    panel->saverMode = true;
    panel->PlayAudioFile(missing, true);
    EXPECT_TRUE(Messages().empty());
    panel->saverMode = false;
    panel->PlayAudioFile(missing, true);
    EXPECT_EQ(Messages(),
              std::vector<std::string>{"Audio File does not exist!  -  " + missing});
    // A missing file never becomes the current one, whether or not it was reported.
    EXPECT_TRUE(panel->curPath.empty());
}

TEST_F(AudPlayTest, UnknownLengthIsNeverTheEnd)
{
    const std::string path = MakeFile("stream.mp3", 0);
    panel->PlayAudioFile(path, true);
    // At length 0 the position 0 is already as large as the length; a tick must not take that for
    // the end and stop the song.
    for (int tick = 0; tick < 3; ++tick)
        panel->UpdatePosition();
    panel->QueryPlayState();
    EXPECT_EQ(panel->playState, 'r');
    EXPECT_EQ(panel->curPath, path);
    EXPECT_EQ(panel->slider->value(), 0);

    // Once the player knows the length, the display takes it.
    Player().duration = 120000 * kUnitsPerMs;
    Player().position = 60000 * kUnitsPerMs;
    // The length is read again on a tick: 60000 of 120000 ms puts the slider at 100.
    panel->UpdatePosition();
    EXPECT_EQ(panel->lengthText->text(), "2:00");
    EXPECT_EQ(panel->slider->value(), 100);
}

TEST_F(AudPlayTest, FileEndShowsTheFullLengthBeforeItStops)
{
    panel->PlayAudioFile(MakeFile("song.wav"), true);
    Player().ReachEnd();
    // The tick that notices the end first shows the full 1:05 and then stops the timer; stopping
    // first would leave the display at the time of the tick before.
    panel->UpdatePosition();
    EXPECT_EQ(panel->positionText->text(), "1:05");
    EXPECT_EQ(panel->slider->value(), 200);
    EXPECT_FALSE(panel->timerOn);
    EXPECT_FALSE(panel->positionTimer.isActive());
}

TEST_F(AudPlayTest, SliderWithoutMediaGoesBackToZero)
{
    // Setting the value from code runs the same handler as a drag, and with nothing to seek in,
    // the handler puts the slider back.
    panel->slider->setValue(120);
    EXPECT_EQ(panel->slider->value(), 0);
}

TEST_F(AudPlayTest, SliderSeeksWithinTheFile)
{
    panel->PlayAudioFile(MakeFile("song.wav"), true);
    // 100 of 200 steps is half of 65000 ms, so 32500 ms, shown as "0:32" because the seconds are
    // cut.
    panel->slider->setValue(100);
    EXPECT_EQ(Player().position, 32500 * kUnitsPerMs);
    EXPECT_EQ(panel->positionText->text(), "0:32");
}

TEST_F(AudPlayTest, PauseKeyCycle)
{
    panel->PlayAudioFile(MakeFile("song.wav"), true);
    panel->TogglePlayPause();
    EXPECT_TRUE(panel->keyPaused);
    panel->QueryPlayState();
    EXPECT_EQ(panel->playState, 'p');
    panel->TogglePlayPause();
    EXPECT_FALSE(panel->keyPaused);
    panel->QueryPlayState();
    EXPECT_EQ(panel->playState, 'r');

    panel->TogglePlayPause();
    ASSERT_TRUE(panel->keyPaused);
    // Stopping also ends the pause made with the key; the flag must not outlive it.
    panel->StopPlay();
    EXPECT_FALSE(panel->keyPaused);

    // Without a file the key does nothing.
    TAudPlay empty(nullptr, nullptr, TUiLook(), {[] { return std::unique_ptr<TMediaPlayer>(); }, drives, nullptr});
    empty.TogglePlayPause();
    EXPECT_FALSE(empty.keyPaused);
    EXPECT_FALSE(empty.timerOn);
}

TEST_F(AudPlayTest, FolderScanSortsByByteValueAndListsSubFolders)
{
    for (const char* name : {"b.mp3", "A.WAV", "a.mp3", "Notes.txt", "Sub/x.mp3", "Sub/Deeper/y.FLAC"})
        MakeFile(name);
    // If links were followed, the files below Sub would be listed a second time under Link, and a
    // link to a parent folder could make the scan run in circles.
    ASSERT_TRUE(QFile::link(dir.path() + "/Sub", dir.path() + "/Link"));
    panel->saverMode = true;

    panel->SetAudioPath(Folder(), false, false);
    panel->StartPlayDir();
    // By byte value 'A' (65) comes before 'a' (97), so A.WAV leads. The extension is matched in
    // either case, and Notes.txt is left out.
    EXPECT_EQ(panel->dirFiles, (std::vector<std::string>{"A.WAV", "a.mp3", "b.mp3"}));
    EXPECT_EQ(panel->mode, 'P');
    EXPECT_EQ(panel->curPath, Folder() + "/A.WAV");
    EXPECT_EQ(Title(), "A.WAV  (1 of 3)");
    EXPECT_TRUE(Underlined(panel->playDirButton));

    // A link to a folder is not followed.
    panel->SetAudioPath(Folder() + "/", true, false);
    panel->StartPlayDir();
    EXPECT_EQ(panel->dirFiles,
              (std::vector<std::string>{"A.WAV", "Sub/Deeper/y.FLAC", "Sub/x.mp3", "a.mp3", "b.mp3"}));
    // The path was given with a slash at its end, and it must not be doubled when the file name is
    // added.
    EXPECT_EQ(panel->curPath, Folder() + "/A.WAV");
}

// A panel over the saver tells the saver's engine, whose owner decided whether boxes are shown.
TEST_F(AudPlayTest, APanelWithAnEngineTellsTheEngine)
{
    // Declared before the panel, so that it is destroyed after the panel that holds a pointer to
    // it.
    TEngineWithParts engine(nullptr, 1);
    TAudPlay over(&engine, nullptr, TUiLook(), {[] { return std::unique_ptr<TMediaPlayer>(); }, drives, nullptr});
    over.StartPlayDir();
    EXPECT_EQ(engine.ctx->messages.Take(), std::vector<std::string>{"Please choose a Play Directory"});
    EXPECT_TRUE(Messages().empty());  // the other panel heard nothing
}

// Over the saver the panel's boxes open over the panel while it is shown, not in the middle of
// the saver's screen.
TEST_F(AudPlayTest, ItsBoxesOpenOverThePanelWhileItIsShown)
{
    TEngineWithParts engine(nullptr, 1, nullptr, platform::TMessageMode::Show);
    QWidget saver;
    saver.setGeometry(0, 0, 800, 600);
    TAudPlay over(&engine, nullptr, TUiLook(), {[] { return std::unique_ptr<TMediaPlayer>(); }, drives, nullptr},
                  &saver);
    // Puts the panel in the lower right corner, away from the middle of the saver.
    over.move(saver.width() - over.width(), saver.height() - over.height());
    saver.show();
    over.show();
    quoril_test::BoxAnswerer user;
    over.StartPlayDir();
    // The same message again with the panel hidden; that box must have no owner, as it could not
    // open over a hidden widget.
    over.hide();
    over.StartPlayDir();
    ASSERT_EQ(user.boxes.size(), 2u);
    EXPECT_EQ(user.boxes[0].text, "Please choose a Play Directory");
    EXPECT_EQ(user.boxes[0].owner, &over);
    EXPECT_EQ(user.boxes[1].owner, nullptr);
}

TEST_F(AudPlayTest, FolderWithoutFilesOrWithoutFolder)
{
    panel->StartPlayDir();
    EXPECT_EQ(Messages(), std::vector<std::string>{"Please choose a Play Directory"});

    // The folder is not empty, so this tells a folder without audio files apart from one without
    // files.
    MakeFile("Notes.txt");
    panel->SetAudioPath(Folder(), false, false);
    panel->StartPlayDir();
    EXPECT_EQ(Messages(),
              std::vector<std::string>{"No Audio Files were found in that Directory!"});
    EXPECT_EQ(panel->mode, 'F');
    // An empty result still counts as a finished scan.
    EXPECT_TRUE(panel->listBuilt);

    // A missing folder is an empty list, silently; the next start reports it.
    panel->SetAudioPath(Folder() + "/gone", false, false);
    panel->saverMode = true;
    panel->StartPlayDir();
    EXPECT_TRUE(Messages().empty());
    panel->saverMode = false;
    panel->StartPlayDir();
    EXPECT_EQ(Messages(),
              std::vector<std::string>{"No Audio Files were found in that Directory!"});
}

TEST_F(AudPlayTest, RandomCycleHasNoRepeats)
{
    for (int i = 0; i < 10; ++i)
        MakeFile(quoril_test::NumberedName("f", i, ".ogg"));
    panel->SetAudioPath(Folder(), false, true);
    // A fixed seed makes the order the same on every run, though the checks hold for any order.
    SeedRandom(7);
    panel->StartPlayDir();
    // Starts with the entry picked by StartPlayDir; insert().second is false for an index that is
    // already there.
    std::set<int32_t> seen{panel->dirIndex};
    for (int i = 1; i < 10; ++i) {
        panel->NextTrack();
        EXPECT_TRUE(seen.insert(panel->dirIndex).second) << "repeat at pick " << i;
    }
    EXPECT_EQ(seen.size(), 10u);
    EXPECT_EQ(panel->dirUnplayed, 0);
    panel->NextTrack();  // a new cycle
    // With all ten played, the next pick marks them unplayed again and takes one, which leaves 9.
    EXPECT_EQ(panel->dirUnplayed, 9);
}

TEST_F(AudPlayTest, ShuffledPickSkipsPlayedEntries)
{
    panel->dirFiles = {"a", "b", "c"};
    panel->dirPlayed = {0, 0, 0};
    panel->dirUnplayed = 3;
    // A draw counts among the unplayed entries, not in the whole list. 1 takes b; 1 among a and c
    // takes c; 0 takes a, the last one; 2 then counts over all three again and takes c.
    ScriptRandom({1, 1, 0, 2});
    panel->PickShuffled();
    EXPECT_EQ(panel->dirIndex, 1);
    panel->PickShuffled();  // the second of a, c
    EXPECT_EQ(panel->dirIndex, 2);
    panel->PickShuffled();
    EXPECT_EQ(panel->dirIndex, 0);
    EXPECT_EQ(panel->dirUnplayed, 0);
    panel->PickShuffled();  // a new cycle over all three
    EXPECT_EQ(panel->dirIndex, 2);
    EXPECT_EQ(panel->dirPlayed, (std::vector<int32_t>{0, 0, 1}));
}

TEST_F(AudPlayTest, NextAndPreviousWrapAtBothEnds)
{
    StartFolderOfThree();
    // From the first entry back to the last, with loop off: loop matters at the end of a song, not
    // for these steps.
    panel->PrevTrack();
    EXPECT_EQ(panel->dirIndex, 2);
    EXPECT_EQ(Title(), "c.mp3  (3 of 3)");
    panel->QueryPlayState();
    EXPECT_EQ(panel->playState, 'r');
    panel->NextTrack();
    EXPECT_EQ(panel->dirIndex, 0);
    panel->NextTrack();
    EXPECT_EQ(panel->dirIndex, 1);

    // A stopped folder steps without playing.
    panel->StopPlay();
    panel->NextTrack();
    // The step changes the entry and the player is halted on it, hence 'p' below and not 'r'.
    EXPECT_EQ(panel->dirIndex, 2);
    panel->QueryPlayState();
    EXPECT_EQ(panel->playState, 'p');
}

TEST_F(AudPlayTest, CdTracksWrapAndRandomNeverRepeatsTheCurrentOne)
{
    StartDisc(AudioDisc(3));
    // The disc starts on track 1, so one step back wraps to the last of three.
    panel->PrevTrack();
    EXPECT_EQ(panel->track, 3u);
    panel->NextTrack();
    EXPECT_EQ(panel->track, 1u);

    panel->randomCd = true;
    ScriptRandom({0});  // the current track: the next one instead
    panel->NextTrack();
    EXPECT_EQ(panel->track, 2u);
    // A draw of 1 lands on track 2, which is the current one; going back, the track before it is
    // taken instead.
    ScriptRandom({1});
    panel->PrevTrack();
    EXPECT_EQ(panel->track, 1u);
    EXPECT_EQ(Disc().mode, TCdMode::Play);
}

TEST_F(AudPlayTest, CdOfOneTrackInRandomOrderStaysOnIt)
{
    StartDisc(AudioDisc(1));
    // With a single track there is no other to move to, so the rule against repeats has to give
    // way.
    panel->randomCd = true;
    panel->NextTrack();
    EXPECT_EQ(panel->track, 1u);
}

TEST_F(AudPlayTest, CdOpensWithTitleAndPlaysTheFirstTrack)
{
    StartDisc(AudioDisc(12));
    EXPECT_EQ(panel->mode, 'C');
    EXPECT_EQ(panel->track, 1u);
    // The track number is padded to two places, which explains the second space before the 1.
    EXPECT_EQ(Title(), "Fake Disc - Track:  1 of 12");
    EXPECT_EQ(panel->lengthText->text(), "1:00");
    EXPECT_EQ(Disc().mode, TCdMode::Play);
    // The fake disc's first track starts at 2000 ms and not at 0, so positions on the disc and in
    // the track differ by that much.
    EXPECT_EQ(Disc().seeks.back(), 2000u);
    EXPECT_TRUE(Underlined(panel->cdButton));
    EXPECT_TRUE(panel->cdButton->font().bold());
    EXPECT_FALSE(panel->autoPlay);
}

TEST_F(AudPlayTest, CdWithoutNameAndWithRandomStart)
{
    // An empty disc name makes the title begin with "CD".
    drives->drives.push_back({"/dev/sr0", true, true, AudioDisc(12, "")});
    panel->randomCd = true;
    ScriptRandom({6});
    panel->OpenAudioCD();
    EXPECT_EQ(panel->track, 7u);
    EXPECT_EQ(Title(), "CD - Track:  7 of 12");
    EXPECT_TRUE(Underlined(panel->randomButton));
}

TEST_F(AudPlayTest, LastCdTrackEndsAHundredMillisecondsEarly)
{
    StartDisc(AudioDisc(12));
    // Setting the track alone changes nothing on the display; ShowCDTrack then takes start, length
    // and title from it.
    panel->track = 12;
    panel->ShowCDTrack();
    // 60000 - 100 = 59900. The text still shows the full "1:00", while 59900 ms would read "0:59".
    EXPECT_EQ(panel->lengthMs, 59900u);
    EXPECT_EQ(panel->lengthText->text(), "1:00");

    Disc().tracks.back().length = 100;
    panel->ShowCDTrack();
    // Taking 100 ms from a track this short would leave a length of 0, so it is kept whole.
    EXPECT_EQ(panel->lengthMs, 100u);
}

TEST_F(AudPlayTest, CdSearchTakesTheFirstDriveWithAnAudioDisc)
{
    // A drive without an audio disc is passed over and the search goes on to the next one.
    drives->drives.push_back({"/dev/sr0", false, true, {}});
    drives->drives.push_back({"/dev/sr1", true, true, AudioDisc(2, "Second")});
    panel->OpenAudioCD();
    EXPECT_EQ(drives->searched, (std::vector<std::string>{"/dev/sr0", "/dev/sr1"}));
    EXPECT_EQ(panel->curPath, "Second");
}

TEST_F(AudPlayTest, NoCdLeavesTheFileLoaded)
{
    const std::string path = MakeFile("song.wav");
    panel->PlayAudioFile(path, true);
    drives->drives.push_back({"/dev/sr0", true, false, AudioDisc(2)});  // it does not open
    panel->OpenAudioCD();
    EXPECT_EQ(Messages(), std::vector<std::string>{"Audio CD could not be opened!"});
    // A failed opening must leave mode, path and track count as they were, so that the loaded song
    // can be played on.
    EXPECT_EQ(panel->mode, 'F');
    EXPECT_EQ(panel->curPath, path);
    EXPECT_EQ(panel->trackCount, 0u);
    panel->PlayCurrent();
    panel->QueryPlayState();
    EXPECT_EQ(panel->playState, 'r');
}

TEST_F(AudPlayTest, CdSliderAtTheEndRunsTheTrackEndRules)
{
    StartDisc(AudioDisc(3));
    panel->slider->setValue(200);
    // The track's start plus its whole length of 60000 ms. The seek does not change the track
    // itself; the next UpdatePosition sees the end and moves on to track 2.
    EXPECT_EQ(Disc().seeks.back(), 2000u + 60000u);
    panel->UpdatePosition();
    EXPECT_EQ(panel->track, 2u);
    EXPECT_EQ(Title(), "Fake Disc - Track:  2 of 3");
    EXPECT_EQ(Disc().mode, TCdMode::Play);

    // A position before the track's start counts as its start.
    Disc().position = 1000;
    panel->UpdatePosition();
    // The elapsed time stays at 0 and does not go below it, and track 2 is not taken as ended.
    EXPECT_EQ(panel->elapsedMs, 0u);
    EXPECT_EQ(panel->track, 2u);
}

TEST_F(AudPlayTest, ResetTwiceOnAFolder)
{
    StartFolderOfThree();
    panel->NextTrack();
    ASSERT_EQ(panel->dirIndex, 1);
    Player().position = 5000 * kUnitsPerMs;
    // The first reset rewinds the entry and halts it.
    panel->ResetTrack();
    EXPECT_EQ(Player().position, 0);
    EXPECT_EQ(panel->dirIndex, 1);
    EXPECT_EQ(panel->positionText->text(), "0:00");
    panel->QueryPlayState();
    EXPECT_EQ(panel->playState, 'p');

    panel->randomFiles = true;
    ScriptRandom({2});
    // A reset in random order starts a new cycle: the draw of 2 picks the third entry, which
    // leaves two of three unplayed. It stays halted.
    panel->ResetTrack();
    EXPECT_EQ(panel->dirIndex, 2);
    EXPECT_EQ(panel->dirUnplayed, 2);  // a new cycle
    panel->QueryPlayState();
    EXPECT_EQ(panel->playState, 'p');
}

TEST_F(AudPlayTest, ResetTwiceOnACd)
{
    StartDisc(AudioDisc(3));
    // Kept to show below that the two resets together start the disc just once.
    const int playsBefore = Disc().plays;
    Disc().position = 2000 + 7000;
    panel->UpdatePosition();
    EXPECT_EQ(panel->positionText->text(), "0:07");
    panel->ResetTrack();
    EXPECT_EQ(Disc().seeks.back(), 2000u);
    EXPECT_EQ(Disc().mode, TCdMode::Stop);
    EXPECT_EQ(panel->elapsedMs, 0u);
    // The first reset went to the track's start and stopped; from there the second one plays the
    // same track again.
    panel->ResetTrack();
    EXPECT_EQ(Disc().mode, TCdMode::Play);
    EXPECT_EQ(Disc().plays, playsBefore + 1);
    EXPECT_EQ(panel->track, 1u);
}

// What follows the end of one item, by source, loop and random order.
TEST_F(AudPlayTest, EndOfMediaTable)
{
    // One row: the state before the end of an item and what must follow it.
    struct TCase {
        char mode;
        bool loop;
        bool random;
        int32_t at;      // entry index or track when the end comes
        bool playsOn;    // something plays afterwards
        int32_t after;   // entry index or track afterwards
    };
    const TCase cases[] = {
        {'F', false, false, 0, false, 0}, {'F', true, false, 0, true, 0},
        {'P', false, false, 0, true, 1},  {'P', false, false, 2, false, 2},
        {'P', true, false, 2, true, 0},   {'P', false, true, 2, true, 1},
        {'C', false, false, 1, true, 2},  {'C', false, false, 3, false, 3},
        {'C', true, false, 3, true, 1},   {'C', false, true, 1, true, 3},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mode << " loop " << c.loop << " random " << c.random << " at "
                                        << c.at);
        // Builds the fixture anew for each row. The panel goes first, because its player uses
        // `files`, which is replaced next.
        TearDown();
        drives->drives.clear();
        files = TFakeFiles();
        SetUp();
        if (c.loop)
            panel->ToggleLoop();
        if (c.mode == 'F') {
            // The temporary folder is kept between rows, so this song lies in a sub-folder; beside
            // a.mp3 it would be a fourth entry for the folder rows.
            panel->PlayAudioFile(MakeFile("single/song.wav"), true);
            Player().ReachEnd();
        } else if (c.mode == 'P') {
            StartFolderOfThree();
            // Walks to the entry while random order is still off, so the steps go 0, 1, 2;
            // `random` is set afterwards.
            while (panel->dirIndex != c.at)
                panel->NextTrack();
            panel->randomFiles = c.random;
            // The random cycle has played all but the middle entry.
            panel->dirPlayed = {1, 0, 1};
            // Must equal the number of zeros in dirPlayed; the one entry left makes the random
            // pick certain.
            panel->dirUnplayed = 1;
            Player().ReachEnd();
        } else {
            StartDisc(AudioDisc(3));
            panel->randomCd = c.random;
            panel->track = uint32_t(c.at);
            // Sets trackStart and lengthMs for the chosen track, from which the end position below
            // is worked out.
            panel->ShowCDTrack();
            panel->PlayCurrent();
            Disc().position = panel->trackStart + panel->lengthMs;
            // Counted from 0, so track 3; the rows in plain order do not draw.
            ScriptRandom({2});
        }
        // Notices the end and applies the rules for what follows; the state is read from the
        // player afterwards.
        panel->UpdatePosition();
        panel->QueryPlayState();
        EXPECT_EQ(panel->playState == 'r', c.playsOn);
        EXPECT_EQ(panel->timerOn, c.playsOn);
        // A single file has no index to compare, so for 'F' the two checks above are enough.
        if (c.mode == 'P') {
            EXPECT_EQ(panel->dirIndex, c.after);
        } else if (c.mode == 'C') {
            EXPECT_EQ(panel->track, uint32_t(c.after));
        }
    }
}

TEST_F(AudPlayTest, PanelsOwnHideButtonHides)
{
    // The panel starts hidden, so without this the check would pass even if the button did
    // nothing.
    panel->show();
    panel->hideButton->click();
    EXPECT_TRUE(panel->isHidden());
}

}  // namespace
