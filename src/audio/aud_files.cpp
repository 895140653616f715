// Audio files in the audio panel: choosing one file, loading a file into a fresh player with its
// length and title, and letting the player go.
#include "audio/aud_play.h"
#include "engine/engine.h"
#include "imgutil/img_util.h"
#include "platform/message.h"
#include "widgets/bx_button.h"
#include "widgets/bx_slider.h"
#include "widgets/bx_text.h"
#include "widgets/file_dialog_service.h"

namespace {

// The player reports its length in 100-nanosecond units, so 10000 of them make one millisecond: a
// duration of 25000000 becomes 2500 ms.
constexpr int64_t kUnitsPerMs = 10000;

// Keeps the final slash: "/music/a.mp3" gives "/music/". A path without a slash gives an empty
// folder.
std::string FolderOf(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The dialog takes one string with the patterns split by semicolons, which starts "*.wav;*.mp3".
std::string AudioPatterns()
{
    std::string patterns;
    for (const std::string& ext : AudioExtensions())
        patterns += (patterns.empty() ? "*" : ";*") + ext;
    return patterns;
}

}  // namespace

void TAudPlay::SelectAudioFile()
{
    if (!engine)
        return;
    std::string file;
    std::string folder;
    if (!curPath.empty() && mode != 'C') {  // in mode 'C' the name is the disc's
        file = curPath;
        folder = FolderOf(curPath);
    } else if (!playDir.empty()) {
        folder = playDir;
    } else if (!configured.folder.empty()) {
        folder = configured.folder;
    }
    // The flag stays 0 until PlayAudioFile has returned, so a message shown by that call also
    // comes while it is 0.
    const uint8_t saverFlag = engine->saverFlag;
    engine->saverFlag = 0;
    std::vector<std::string> files;
    const bool chosen = devices_.dialogs->OpenFiles(DialogOwner(), engine->imgUtil, file, files,
                                                    "Select Audio File", folder, "Audio Files",
                                                    AudioPatterns(), false);
    if (chosen)
        PlayAudioFile(file, true);
    engine->saverFlag = saverFlag;
}

void TAudPlay::PlayAudioFile(const std::string& path, bool autoplay)
{
    // A panel without a play directory takes the configured one here, before the path is checked,
    // so even a refused path leaves the folder set.
    if (playDir.empty())
        SetAudioPath(configured.folder, configured.subFolders, configured.random);
    // Choosing the file that is already loaded changes nothing; it does not start again from the
    // beginning.
    if (path.empty() || path == curPath)
        return;
    if (!BrxImgUt::FileExists(path)) {
        if (!saverMode)
            messages->Show("Audio File does not exist!  -  " + path);
        return;
    }
    StopPlay();
    curPath = path;
    dispName = path;
    autoPlay = autoplay;
    mode = 'F';
    SetTitleInk(fileColour);
    PlainLabel(*playDirButton);
    PlainLabel(*cdButton);
    PlayAudio();
}

void TAudPlay::PlayAudio()
{
    // The state has to be read before StopPlay, or a file that was running could no longer be told
    // from a stopped one.
    QueryPlayState();
    const bool wasPlaying = playState == 'r';
    StopPlay();
    // The old player goes before the early returns below, so an empty path or a failed player
    // leaves nothing of the last file loaded.
    ReleaseGraph();
    if (curPath.empty()) {
        title->setText(QString());
        return;
    }
    graph = devices_.makePlayer();
    if (!graph) {
        messages->Show("Audio Init failed!");
        SetTitleText(dispName);
        return;
    }
    if (!graph->Render(curPath)) {
        // The refused file stays loaded without control until the next file.
        messages->Show("Audio Render failed!");
        SetTitleText(dispName);
        return;
    }
    graphControl = true;
    graph->SetFullVolume();
    // A negative duration counts as 0, which keeps the unsigned length below from becoming a huge
    // number.
    duration = std::max<int64_t>(0, graph->Duration());
    lengthMs = uint32_t(duration / kUnitsPerMs);
    lengthText->setText(QString::fromStdString(AudioTimeText(lengthMs)));
    positionText->setText(QStringLiteral("0:00"));
    SetSlider(0);
    title->setToolTip(QString::fromStdString(curPath));
    std::string text = dispName;
    // `dirIndex` counts from 0 and the title from 1: index 0 of 12 files shows "(1 of 12)".
    if (mode == 'P' && !dirFiles.empty())
        text += "  (" + std::to_string(dirIndex + 1) + " of " + std::to_string(dirFiles.size()) + ")";
    SetTitleText(text);
    // PlayAudioFile and StartPlayDir stop playback before they get here, so they ask for a start
    // through `autoPlay`, which serves for one load only.
    if (autoPlay || wasPlaying) {
        PlayCurrent();
        autoPlay = false;
    }
}

void TAudPlay::ReleaseGraph()
{
    // The control flag falls together with the player, so it is never left on without one.
    graphControl = false;
    graph.reset();
}
