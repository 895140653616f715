// The saver's side of the audio panel: making, showing and placing it, the audio keys, the pause
// key's audio part, and the audio at the start and stop of a run.
#include <QImage>

#include "audio/aud_play.h"
#include "engine/engine.h"
#include "engine/run_config.h"
#include "saver/quo_scr.h"

void TQuoScr::PauseOrResume()
{
    if (frameTimer_.isActive()) {
        StopTimer();
        if (audioPanel_) {
            audioPanel_->QueryPlayState();
            if (audioPanel_->playState == 'r')
                audioPanel_->TogglePlayPause();  // remembers that a key paused it
        }
        return;
    }
    const bool running = engine_->runActive || engine_->wandering || inProgress || engine_->scriptPlaying;
    if (running) {
        StartTimer();
        if (audioPanel_ && audioPanel_->keyPaused)
            audioPanel_->TogglePlayPause();
        return;
    }
    if (audioPanel_) {
        audioPanel_->QueryPlayState();
        if (audioPanel_->playState == 'r' || audioPanel_->keyPaused)
            audioPanel_->TogglePlayPause();
    }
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
        audioPanel_->move(windowWidth - audioPanel_->width(), windowHeight - audioPanel_->height());
}

void TQuoScr::MakeAudioPanel()
{
    if (audioPanel_)
        return;
    audioPanel_ = new TAudPlay(engine_.get(), config_.get(), uiLook_, audioDevices, this);
    const TRunConfig& cfg = *config_;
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
    const TRunOptsBlock& opts = config_->opts;
    if (mode_ != 'S' || !opts.playAudio)
        return;
    MakeAudioPanel();
    TAudPlay& panel = *audioPanel_;
    panel.saverMode = true;  // no questions over the running saver
    if ((opts.audioLoop != 0) != panel.loop)
        panel.ToggleLoop();
    if (opts.audioRandom && !panel.randomFiles)
        panel.ToggleRandom();
    panel.QueryPlayState();
    if (panel.playState != 'r') {
        if (opts.audioSource == 'P' && !config_->audioDir.empty()) {
            panel.SetAudioPath(config_->audioDir, opts.audioSubDirs != 0, opts.audioRandom != 0);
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
    if (!config_ || !config_->opts.playAudio || !audioPanel_)
        return;
    audioPanel_->QueryPlayState();
    if (audioPanel_->playState == 'r')
        audioPanel_->StopPlay();
}
