// The saver's side of the audio panel: making, showing and placing it, the audio keys, the pause
// key's audio part, and the audio at the start and stop of a run.
#include <QImage>

#include "audio/aud_play.h"
#include "engine/engine.h"
#include "engine/run_config.h"
#include "saver/quo_scr.h"

void TQuoScr::PauseOrResume()
{
    // The audio answers the key at once; the frames stop or start on the run's thread, after the
    // step under way.
    if (run_->FramesOn()) {
        ToRun([this] { run_->StopTimer(); });
        if (audioPanel_) {
            audioPanel_->QueryPlayState();
            if (audioPanel_->playState == 'r')
                audioPanel_->TogglePlayPause();  // remembers that a key paused it
        }
        return;
    }
    ToRun([this] {
        const TQuoEngine& engine = run_->Engine();
        const bool running = engine.runActive || engine.wandering || run_->inProgress || engine.scriptPlaying;
        if (running)
            run_->StartTimer();
        ToWindow([this, running] { ResumeAudioForKey(running); });
    });
}

void TQuoScr::ResumeAudioForKey(bool framesResumed)
{
    if (!audioPanel_)
        return;
    if (framesResumed) {
        if (audioPanel_->keyPaused)
            audioPanel_->TogglePlayPause();
        return;
    }
    audioPanel_->QueryPlayState();
    if (audioPanel_->playState == 'r' || audioPanel_->keyPaused)
        audioPanel_->TogglePlayPause();
}

void TQuoScr::AudioKey(int key)
{
    if (!audioPanel_)
        ToggleAudioPanel();  // made and shown
    TAudPlay& panel = *audioPanel_;
    panel.QueryPlayState();
    if (panel.playState == 'x' && !panel.playDir.empty() && !panel.listBuilt) {
        panel.StartPlayDir();
        return;
    }
    if (key == Qt::Key_Right)
        panel.NextTrack();
    else if (key == Qt::Key_Left)
        panel.PrevTrack();
    else
        panel.TogglePlayPause();
}

bool TQuoScr::AudioPanelShown() const
{
    return audioPanel_ && !audioPanel_->isHidden();
}

bool TQuoScr::InsideAudioPanel(const QPoint& p) const
{
    // Edges included, the right and bottom ones too.
    const QRect r = audioPanel_ ? audioPanel_->geometry() : QRect();
    return audioPanel_ && p.x() >= r.left() && p.x() <= r.left() + r.width() && p.y() >= r.top() &&
           p.y() <= r.top() + r.height();
}

void TQuoScr::DeleteAudioPanel()
{
    delete audioPanel_;
    audioPanel_ = nullptr;
}

void TQuoScr::PlaceAudioPanel()
{
    // Anchored to the bottom-right corner at its own size.
    if (audioPanel_)
        audioPanel_->move(width() - audioPanel_->width(), height() - audioPanel_->height());
}

void TQuoScr::MakeAudioPanel()
{
    if (audioPanel_)
        return;
    audioPanel_ = new TAudPlay(&run_->Engine(), &run_->Config(), uiLook_, audioDevices, this);
    const TRunConfig& cfg = run_->Config();
    audioPanel_->SetAudioPath(cfg.audioDir, cfg.opts.audioSubDirs != 0, cfg.opts.audioRandom != 0);
    Layout();
}

void TQuoScr::ToggleAudioPanel()
{
    MakeAudioPanel();
    if (AudioPanelShown()) {
        audioPanel_->hide();
        // Moving away from where the panel was does not close the saver at once.
        pointerOrigin = PointerNow();
        InstallBlankPointer();
    } else {
        audioPanel_->show();
        audioPanel_->raise();
        pointerImage = QImage();
    }
    SetPointerImage();
}

void TQuoScr::StartRunAudio()
{
    ForRun([this] { StartAudioOfRun(); });
}

void TQuoScr::StartAudioOfRun()
{
    const TRunConfig& cfg = run_->Config();
    const TRunOptsBlock& opts = cfg.opts;
    if (mode_ != 'S' || !opts.playAudio)
        return;
    MakeAudioPanel();
    TAudPlay& panel = *audioPanel_;
    panel.SetConfiguredAudio(ConfiguredAudioOf(cfg));
    panel.saverMode = true;  // no questions over the running saver
    if ((opts.audioLoop != 0) != panel.loop)
        panel.ToggleLoop();
    if (opts.audioRandom && !panel.randomFiles)
        panel.ToggleRandom();
    panel.QueryPlayState();
    if (panel.playState != 'r') {
        if (opts.audioSource == 'P' && !cfg.audioDir.empty()) {
            panel.SetAudioPath(cfg.audioDir, opts.audioSubDirs != 0, opts.audioRandom != 0);
            panel.autoPlay = true;
            panel.StartPlayDir();
        } else if (opts.audioSource == 'C') {
            panel.autoPlay = true;
            if (opts.audioRandom && !panel.randomCd) {
                panel.mode = 'C';
                panel.ToggleRandom();
            }
            panel.OpenAudioCD();
        }
    }
    if (AudioPanelShown() != (opts.showPlayer != 0))
        ToggleAudioPanel();
}

void TQuoScr::StopRunAudio()
{
    ForRun([this] { StopAudioOfRun(); });
}

void TQuoScr::StopAudioOfRun()
{
    if (!run_ || !run_->Config().opts.playAudio || !audioPanel_)
        return;
    audioPanel_->QueryPlayState();
    if (audioPanel_->playState == 'r')
        audioPanel_->StopPlay();
}
