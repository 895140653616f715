// TAudPlay: the audio panel over the saver. It plays one audio file, the audio files of a folder
// (the play directory, in sorted or random order) or the tracks of an audio CD while the
// animation runs, and shows the title, the length and the position.
//
// The panel and its small handlers are in aud_play.cpp; file playback in aud_files.cpp, the CD
// in aud_cd.cpp, the play directory and play order in aud_play_dir.cpp, and the transport with
// the position timer in aud_transport.cpp.
#pragma once

#include <QTimer>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "audio/audio_devices.h"
#include "engine/random.h"
#include "platform/message.h"
#include "widgets/bx_panel.h"

class BxButton;
class BxSlider;
class BxText;
class TQuoEngine;
struct TRunConfig;

// The length and position text of a number of milliseconds: minutes, ":", two-digit seconds.
std::string AudioTimeText(uint32_t ms);
// The slider value (0 to 200) of a position within a length; 0 when the length is 0.
int32_t AudioSliderValue(uint32_t elapsedMs, uint32_t lengthMs);
// The audio file extensions a play directory is searched for, lower case with the dot.
const std::vector<std::string>& AudioExtensions();
// `folder` joined with the relative `entry`.
std::string JoinPlayDir(const std::string& folder, const std::string& entry);

// The audio folder and its options as the run's configuration names them.
struct TConfiguredAudio {
    std::string folder;
    bool subFolders = false;
    bool random = false;
};
TConfiguredAudio ConfiguredAudioOf(const TRunConfig& config);

// The panel lives on the window's thread beside a run that may work on a thread of its own: it
// reads nothing of the run's as it goes. Shuffled titles and tracks draw from a generator of the
// panel's own, which its owner may start where it likes (RandomSource); the configured folder is
// a copy its owner hands over (at the panel's making, a run's start, after the configuration
// dialog).
class TAudPlay : public BxPanel, public TRandomDraws {
    Q_OBJECT
public:
    static constexpr int kDesignWidth = 432;
    static constexpr int kDesignHeight = 62;
    static constexpr int kSliderMax = 200;
    static constexpr int kPositionTickMs = 500;
    static constexpr TColourRef kFileColour = 0x58BFBF;
    static constexpr TColourRef kDirColour = 0xDE8D65;
    static constexpr TColourRef kCdColour = 0x8DDE65;

    // Starts hidden with nothing loaded, built in `look` (its owner's). `devices` replaces the
    // system's players (tests). Of `engine` only where its messages go is taken here; `config` is
    // read here (a copy of a running run's).
    TAudPlay(TQuoEngine* engine, const TRunConfig* config, const TUiLook& look, TAudioDevices devices = {},
             QWidget* parent = nullptr);
    ~TAudPlay() override;

    virtual void RescalePlayer();

    // Buttons.
    void ToggleLoop();
    void ToggleRandom();
    void HidePlayer();
    void HelpAudio();

    // Transport.
    void QueryPlayState();
    void PlayCurrent();
    void StopPlay();
    void TogglePlayPause();
    void ResetTrack();
    void SeekFromSlider();
    void SetPositionTimer(bool on);
    void UpdatePosition();

    // Audio files.
    void SelectAudioFile();
    void PlayAudioFile(const std::string& path, bool autoplay);
    void PlayAudio();
    void ReleaseGraph();

    // Audio CD.
    void OpenAudioCD();
    void ShowCDTrack();

    // Play directory and order.
    void SetAudioPath(const std::string& path, bool includeSubFolders, bool random);
    void ChooseAudioDir();
    void StartPlayDir();
    void PickShuffled();
    void NextTrack();
    void PrevTrack();

    // The configured folder changed (the run waits while this is called).
    void SetConfiguredAudio(TConfiguredAudio audio) { configured = std::move(audio); }

    TQuoEngine* engine;  // not owned; only its saver flag, help and picture tools are used
    platform::TMessageSink messages;  // the engine's; the panel's own record without one
    platform::TMessageOwnerScope messageOwner{*messages, this};  // its boxes open over it while shown
    TConfiguredAudio configured;  // empty folder: none configured
    std::string curPath;   // the loaded file; in mode 'C' the CD's name
    std::string dispName;  // the title's name: full path ('F') or relative to the play directory ('P')
    std::string playDir;
    char mode = 'F';       // 'F' single file, 'P' play directory, 'C' audio CD
    char playState = 'x';  // 'r' playing, 'p' stopped or paused with media, 'x' nothing loaded
    bool autoPlay = false;
    bool randomFiles = false;
    bool timerOn = false;
    bool keyPaused = false;
    bool subFolders = false;
    bool listBuilt = false;
    bool loop = false;
    bool userStopped = true;
    bool saverMode = false;
    bool randomCd = false;
    int32_t dirIndex = 0;
    int32_t dirUnplayed = 0;
    uint32_t lengthMs = 0;
    uint32_t trackCount = 0;
    uint32_t track = 0;
    uint32_t trackStart = 0;
    uint32_t elapsedMs = 0;
    int64_t duration = 0;  // 100-nanosecond units
    TColourRef fileColour = kFileColour;
    TColourRef dirColour = kDirColour;
    TColourRef cdColour = kCdColour;
    std::vector<std::string> dirFiles;
    std::vector<int32_t> dirPlayed;

    // The position timer; ticks do nothing while `timerOn` is off.
    QTimer positionTimer;
    std::unique_ptr<TMediaPlayer> graph;  // the loaded file; null when none
    bool graphControl = false;            // the file rendered: it can run and stop
    std::unique_ptr<TCdDevice> cdDevice;  // the open CD; null when none

    // Controls, in the order of the layout.
    BxText* title = nullptr;
    BxText* dirLabel = nullptr;
    BxText* pathText = nullptr;
    BxButton* chooseButton = nullptr;
    BxButton* playButton = nullptr;
    BxButton* stopButton = nullptr;
    BxButton* resetButton = nullptr;
    BxButton* loopButton = nullptr;
    BxSlider* slider = nullptr;
    BxText* lengthText = nullptr;
    BxText* positionText = nullptr;
    BxButton* selectButton = nullptr;
    BxButton* helpButton = nullptr;
    BxButton* hideButton = nullptr;
    BxButton* playDirButton = nullptr;
    BxButton* randomButton = nullptr;
    BxButton* cdButton = nullptr;
    BxButton* prevButton = nullptr;
    BxButton* nextButton = nullptr;

private:
    void BuildControls();
    void SetSlider(int32_t value);
    void SetTitleInk(TColourRef colour);
    void SetTitleText(const std::string& text);
    // The label's font: the plain UI font, or with underline (and bold) added to its current font.
    static void PlainLabel(BxButton& button);
    static void MarkLabel(BxButton& button, bool bold);
    void ShowRandomFlag(bool on);
    bool CdOpen() const { return cdDevice != nullptr; }
    void ShowCdTitle();
    void TrackEnded(uint32_t position);
    void EndOfMedia();
    void PlayDirEntry();
    void StepCdTrack(bool forward);
    void StepDirEntry(bool forward);
    QWidget* DialogOwner() const;

    TAudioDevices devices_;
    std::unique_ptr<BrxImgUt::TFileDialogs> ownDialogs_;  // when no dialogs were given
    bool settingSlider_ = false;
};
