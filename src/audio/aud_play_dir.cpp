// The play directory of the audio panel: its folder and options, the scan for audio files, the
// random order without repeats, and the next and previous steps over files and CD tracks.
#include <algorithm>

#include "audio/aud_play.h"
#include "engine/engine.h"
#include "imgutil/image_dir_scan.h"
#include "platform/message.h"
#include "widgets/bx_button.h"
#include "widgets/bx_text.h"
#include "widgets/file_dialog_service.h"
#include "widgets/fit_text.h"
#include "widgets/ui_scale.h"

namespace {

// Width taken off the path label before its text is fitted, so that the text stays clear of the
// frame.
constexpr int kTextInset = 4;

}  // namespace

// The list is made at the first call and lives until the program ends, so the reference may be
// kept. The folder scan and the file dialog's patterns both use it.
const std::vector<std::string>& AudioExtensions()
{
    static const std::vector<std::string> extensions{
        ".wav", ".mp3", ".mp2", ".wma", ".snd", ".au",  ".aif", ".aifc", ".aiff", ".mid",
        ".midi", ".rmi", ".ac3", ".aac", ".flac", ".mpc", ".mpp", ".asf", ".ogg"};
    return extensions;
}

// A slash is added only where the folder has none at its end: "/music" and "/music/" both give
// "/music/a.mp3".
std::string JoinPlayDir(const std::string& folder, const std::string& entry)
{
    if (!folder.empty() && folder.back() == '/')
        return folder + entry;
    return folder + "/" + entry;
}

void TAudPlay::SetAudioPath(const std::string& path, bool includeSubFolders, bool random)
{
    playDir = path;
    const QString full = QString::fromStdString(playDir);
    pathText->setText(FitTextToWidth(full, std::max(0, pathText->width() - kTextInset), UiLook().font));
    pathText->setToolTip(full);
    subFolders = includeSubFolders;
    const bool changed = randomFiles != random;
    randomFiles = random;
    // In mode 'C' the button shows `randomCd`, so a change to the file option must leave the label
    // alone.
    if (changed && mode != 'C')
        ShowRandomFlag(randomFiles);
    // The scan waits for the next StartPlayDir. Setting the same folder again also forces a new
    // scan.
    listBuilt = false;
}

void TAudPlay::ChooseAudioDir()
{
    const uint8_t saverFlag = engine ? engine->saverFlag.load() : uint8_t(0);
    if (engine)
        engine->saverFlag = 0;
    std::string folder = playDir;
    bool include = subFolders;
    const bool chosen = devices_.dialogs->SelectDir(DialogOwner(), engine ? engine->imgUtil : nullptr, folder,
                                                    "Audio Play Directory", true, &include);
    // Confirming the same folder and option changes nothing, so the list, the place in it and the
    // music are kept.
    if (chosen && (folder != playDir || include != subFolders)) {
        if (mode == 'P') {
            QueryPlayState();
            if (playState == 'r')
                StopPlay();
        }
        SetAudioPath(folder, include, randomFiles);
        // In mode 'P' the old list no longer fits the new folder, so it is scanned and started at
        // once; in other modes the choice waits for the Play Dir button.
        if (mode == 'P')
            StartPlayDir();
    }
    // Keys go on to the saver below the panel.
    if (QWidget* saver = parentWidget())
        saver->setFocus();
    if (engine)
        engine->saverFlag = saverFlag;
}

void TAudPlay::StartPlayDir()
{
    if (playDir.empty()) {
        if (!saverMode)
            messages->Show("Please choose a Play Directory");
        return;
    }
    StopPlay();
    // With a list already built, `dirIndex` and the played marks are kept, so sorted play takes up
    // at the file last reached and random play goes on with its round.
    if (!listBuilt) {
        dirFiles.clear();
        dirPlayed.clear();
        listBuilt = true;
        dirIndex = 0;
        dirUnplayed = 0;
        // A missing folder gives an empty list that counts as built.
        ScanDirFiles(dirFiles, playDir, subFolders, AudioExtensions());
        // `dirUnplayed` is the number of zeros in `dirPlayed`; PickShuffled relies on the two
        // agreeing.
        dirUnplayed = int32_t(dirFiles.size());
        dirPlayed.assign(dirFiles.size(), 0);
    }
    if (dirFiles.empty()) {
        if (!saverMode)
            messages->Show("No Audio Files were found in that Directory!");
        return;
    }
    SetTitleInk(dirColour);
    MarkLabel(*playDirButton, false);
    PlainLabel(*cdButton);
    mode = 'P';
    // Playback was stopped above, so PlayAudio would load the file without starting it if this
    // were not set.
    autoPlay = true;
    if (randomFiles) {
        MarkLabel(*randomButton, false);
        PickShuffled();
    } else {
        PlainLabel(*randomButton);
    }
    PlayDirEntry();
}

void TAudPlay::PlayDirEntry()
{
    // An index outside the list falls back to the first file; the empty list is caught next,
    // before anything is read from it.
    if (dirIndex < 0 || dirIndex >= int32_t(dirFiles.size()))
        dirIndex = 0;
    if (dirFiles.empty())
        return;
    dispName = dirFiles[size_t(dirIndex)];
    curPath = JoinPlayDir(playDir, dispName);
    PlayAudio();
}

// Gives each file once per round by drawing among the unplayed ones and walking to the one drawn.
// With marks 1,0,0,1,0 three are unplayed; a draw of 1 passes index 1 and takes index 2, leaving
// two.
void TAudPlay::PickShuffled()
{
    const int32_t count = int32_t(dirFiles.size());
    dirPlayed.resize(dirFiles.size(), 0);
    if (dirUnplayed > count)
        dirUnplayed = count;
    // When all files have been played, a new round starts with every mark cleared, so its first
    // file may be the one just heard.
    if (dirUnplayed < 1) {
        dirPlayed.assign(dirFiles.size(), 0);
        dirUnplayed = count;
    }
    dirIndex = 0;
    if (dirUnplayed < 1)
        return;
    int32_t skip = Random(dirUnplayed);
    --dirUnplayed;
    for (int32_t i = 0; i < count; ++i) {
        if (dirPlayed[size_t(i)] != 0)
            continue;
        if (skip-- == 0) {
            dirIndex = i;
            dirPlayed[size_t(i)] = 1;
            return;
        }
    }
}

void TAudPlay::NextTrack()
{
    // The step methods read `playState`, so it is brought up to date first. In mode 'F' there is
    // nothing to step through.
    QueryPlayState();
    if (mode == 'C')
        StepCdTrack(true);
    else if (mode == 'P')
        StepDirEntry(true);
}

void TAudPlay::PrevTrack()
{
    QueryPlayState();
    if (mode == 'C')
        StepCdTrack(false);
    else if (mode == 'P')
        StepDirEntry(false);
}

void TAudPlay::StepCdTrack(bool forward)
{
    if (!CdOpen())
        return;
    if (playState == 'r')
        StopPlay();
    if (trackCount == 0)
        return;
    // Tracks count from 1 and wrap round: on a disc of 12, track 12 is followed by 1, and 1 is
    // preceded by 12.
    const uint32_t after = track < trackCount ? track + 1 : 1;
    const uint32_t before = track > 1 ? track - 1 : trackCount;
    uint32_t t = forward ? after : before;
    if (randomCd) {
        // Unlike files, tracks are drawn without a record of those played, so they can come again.
        // Only the current track is avoided, by taking its neighbour; a disc with one track
        // repeats it. The cap keeps the count within a signed int.
        t = uint32_t(Random(int(std::min<uint32_t>(trackCount, INT32_MAX)))) + 1;
        if (t == track)
            t = forward ? after : before;
    }
    track = t;
    ShowCDTrack();
    PlayCurrent();  // a CD track step always plays
}

void TAudPlay::StepDirEntry(bool forward)
{
    // Remembered here because playback is stopped before PlayAudio looks at the state; PlayCurrent
    // at the end starts the new file only if the old one was running.
    const bool wasPlaying = playState == 'r';
    if (wasPlaying)
        StopPlay();
    const int32_t count = int32_t(dirFiles.size());
    if (count == 0)
        return;
    // In random order both directions draw a new file, so going back does not return to the one
    // heard before.
    if (randomFiles) {
        PickShuffled();
    } else {
        // The clamp brings a stale index into the list before the step, which then wraps: with 5
        // files, 4 goes forward to 0 and 0 goes back to 4.
        const int32_t index = std::clamp(dirIndex, 0, count - 1);
        if (forward)
            dirIndex = index < count - 1 ? index + 1 : 0;
        else
            dirIndex = index > 0 ? index - 1 : count - 1;
    }
    PlayDirEntry();
    if (wasPlaying)
        PlayCurrent();
}
