// The saver's side of the audio panel: making, showing and placing it, the audio keys, the pause
// key's audio part, and the audio at the start and stop of a run.
#include <QEvent>
#include <QImage>
#include <QWindow>

#include "audio/aud_play.h"
#include "engine/engine.h"
#include "engine/run_config.h"
#include "saver/quo_scr.h"

void TQuoScr::PauseOrResume(const TSaverKey& key)
{
    // A press counts against the state the step under way leaves (a new picture turns the frames
    // off until its first action starts them again): the run decides after that step, and the
    // audio follows its answer.
    KeyToRun(key, [this] {
        if (run_->FramesOn()) {
            run_->StopTimer();
            ToWindow([this] { PauseAudioForKey(); });
            return;
        }
        const TQuoEngine& engine = run_->Engine();
        const bool running = engine.runActive || engine.wandering || run_->inProgress || engine.scriptPlaying;
        if (running)
            run_->StartTimer();
        ToWindow([this, running] { ResumeAudioForKey(running); });
    });
}

void TQuoScr::PauseAudioForKey()
{
    if (!audioPanel_)
        return;
    audioPanel_->QueryPlayState();
    if (audioPanel_->playState == 'r')
        audioPanel_->TogglePlayPause();  // remembers that a key paused it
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

bool TQuoScr::eventFilter(QObject* watched, QEvent* event)
{
    // The backing store holds the panel's pixels where it lay: the next paint of the frame
    // converts that area whole, whatever the frame changed. A button pressed on a panel that is
    // hidden (not only gone with the window) acts on nothing when it is let go.
    if (watched == audioPanel_ && event->type() == QEvent::Hide) {
        shownTrace_.Stale(audioPanel_->geometry());
        if (audioPanel_->isHidden())
            LetGoOfPanelButtons();
    }
    const bool button = event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonRelease;
    if (button && watched == windowHandle())
        FollowPanelButtons(*event);
    return QWidget::eventFilter(watched, event);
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
    if (audioPanel_)
        audioPanel_->removeEventFilter(this);  // it hides as it goes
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
    // Made at once, whatever step the run is in: from a copy of the run's configuration, and
    // drawing from a generator of its own.
    const TRunConfig cfg = run_->ConfigCopy();
    audioPanel_ = new TAudPlay(&run_->Engine(), &cfg, uiLook_, audioDevices, this);
    audioPanel_->RandomSource() = panelShuffle_;
    audioPanel_->SetAudioPath(cfg.audioDir, cfg.opts.audioSubDirs != 0, cfg.opts.audioRandom != 0);
    audioPanel_->installEventFilter(this);  // its hiding, whichever way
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
        // The frame under the panel as the window shows it now: the area shows it again as soon
        // as the panel leaves, however long the run's step under way takes.
        if (const QImage* store = storeHoldsFrame_ ? StoreImage() : nullptr)
            underPanel_.KeepStore(*store, audioPanel_->geometry() & rect());
        else
            underPanel_.Forget();
        audioPanel_->show();
        audioPanel_->raise();
        pointerImage = QImage();
    }
    SetPointerImage();
}

void TQuoScr::KeepFrameUnderPanel(const TDib* shown, int32_t w, int32_t h, const QColor& background)
{
    // Once the panel is hidden, the paint that drew the area it left holds the frame there.
    if (AudioPanelShown())
        underPanel_.KeepFrame(shown, w, h, audioPanel_->geometry() & rect(), background);
    else
        underPanel_.Forget();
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
