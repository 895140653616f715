// The transport of the audio panel for every source: play, stop, pause by key, reset, seek, the
// play-state query, and the position tick with what follows the end of a file, track or list.
#include <algorithm>
#include <cmath>
#include <limits>

#include "audio/aud_play.h"
#include "widgets/bx_button.h"
#include "widgets/bx_slider.h"
#include "widgets/bx_text.h"

namespace {

constexpr int64_t kUnitsPerMs = 10000;  // the file player's 100-nanosecond units
constexpr float kSliderFraction = 0.005f;

// Truncates a non-negative single-precision value into the range of T.
template <typename T>
T TruncateClamped(float value)
{
    if (!(value > 0.0f))
        return 0;
    if (value >= float(std::numeric_limits<T>::max()))
        return std::numeric_limits<T>::max();
    return T(value);
}

}  // namespace

void TAudPlay::QueryPlayState()
{
    if (mode == 'C') {
        if (!CdOpen()) {
            playState = 'x';
            return;
        }
        switch (cdDevice->Mode()) {
        case TCdMode::Play:
            playState = 'r';
            break;
        case TCdMode::Pause:
        case TCdMode::Stop:
            playState = 'p';
            break;
        default:
            playState = 'x';
        }
        return;
    }
    if (!graph || !graphControl) {
        playState = 'x';
        return;
    }
    switch (graph->State()) {
    case TMediaState::Running:
        playState = 'r';
        break;
    case TMediaState::Paused:
        playState = 'p';
        break;
    default:
        playState = 'x';
    }
}

void TAudPlay::PlayCurrent()
{
    if (mode == 'C' && CdOpen()) {
        if (track >= 1 && track <= trackCount && elapsedMs < lengthMs) {
            cdDevice->Seek(trackStart + elapsedMs);
            cdDevice->Play();
        }
    } else {
        if (!graph || !graphControl)
            return;
        graph->Run();
    }
    playButton->SetImage("VidPlyOn");
    userStopped = false;
    keyPaused = false;
    SetPositionTimer(true);
}

void TAudPlay::StopPlay()
{
    positionTimer.stop();
    timerOn = false;
    if (mode == 'C' && CdOpen())
        cdDevice->Stop();
    if (graph && graphControl)
        graph->Stop();
    playButton->SetImage("VidPlyOf");
    userStopped = true;
    keyPaused = false;
}

void TAudPlay::TogglePlayPause()
{
    keyPaused = false;
    if (curPath.empty())
        return;
    QueryPlayState();
    if (playState == 'r' || (playState == 'p' && timerOn)) {
        StopPlay();
        keyPaused = true;
    } else {
        PlayCurrent();
    }
}

void TAudPlay::ResetTrack()
{
    StopPlay();
    if (curPath.empty())
        return;
    positionText->setText(QStringLiteral("0:00"));
    SetSlider(0);
    if (mode == 'C' && CdOpen()) {
        if (elapsedMs > 0) {
            elapsedMs = 0;
            cdDevice->Seek(trackStart);
            return;
        }
        OpenAudioCD();  // already at the start: back to the start of the disc
        return;
    }
    if (graph && graphControl && graph->Position() > 1) {
        graph->SetPosition(0);
        return;
    }
    if (mode == 'P' && !dirFiles.empty()) {
        dirIndex = 0;
        dirUnplayed = 0;  // the next random pick starts a new cycle
        if (randomFiles)
            PickShuffled();
        PlayDirEntry();
    }
}

void TAudPlay::SeekFromSlider()
{
    QueryPlayState();
    if (playState == 'x') {
        SetSlider(0);
        return;
    }
    const float fraction = float(slider->value()) * kSliderFraction;
    if (mode == 'C') {
        if (CdOpen()) {
            const uint32_t target = TruncateClamped<uint32_t>(float(trackStart) + float(lengthMs) * fraction);
            cdDevice->Seek(target);
            if (playState == 'r')
                cdDevice->Play();
        }
    } else if (graph && graphControl) {
        graph->SetPosition(TruncateClamped<int64_t>(float(duration) * fraction));
    }
    UpdatePosition();
}

void TAudPlay::SetPositionTimer(bool on)
{
    positionTimer.stop();
    timerOn = on;
    if (on)
        positionTimer.start();
}

void TAudPlay::UpdatePosition()
{
    QueryPlayState();
    if (playState != 'x') {
        uint32_t e = 0;
        if (mode == 'C') {
            if (!CdOpen())
                return;
            const uint32_t pos = cdDevice->Position();
            // A position before the track's start is its start, never a wrapped huge time.
            e = pos >= trackStart ? pos - trackStart : 0;
            // A length of 0 is one the drive did not tell: the track cannot be over by it.
            if (lengthMs != 0 && e >= lengthMs) {
                if (randomCd) {
                    StopPlay();
                    NextTrack();
                    return;
                }
                if (track >= trackCount) {
                    StopPlay();
                    if (loop)
                        OpenAudioCD();
                    return;
                }
                // The disc plays on into the next track.
                ++track;
                trackStart = cdDevice->TrackStart(track);
                lengthMs = cdDevice->TrackLength(track);
                lengthText->setText(QString::fromStdString(AudioTimeText(lengthMs)));
                ShowCdTitle();
                e = pos >= trackStart ? pos - trackStart : 0;
            }
            elapsedMs = e;
        } else if (graph && graphControl) {
            if (duration <= 0) {
                // The length may become known only after loading.
                duration = std::max<int64_t>(0, graph->Duration());
                lengthMs = uint32_t(duration / kUnitsPerMs);
                lengthText->setText(QString::fromStdString(AudioTimeText(lengthMs)));
            }
            const int64_t p = std::max<int64_t>(0, graph->Position());
            e = uint32_t(p / kUnitsPerMs);
            // An unknown length (0) is never the end; the player's own state tells that.
            if (duration > 0 && p >= duration) {
                StopPlay();
                userStopped = false;
                playState = 'x';
                e = lengthMs;
            }
        }
        positionText->setText(QString::fromStdString(AudioTimeText(e)));
        SetSlider(AudioSliderValue(e, lengthMs));
    }
    if (playState != 'r')
        EndOfMedia();
}

void TAudPlay::EndOfMedia()
{
    timerOn = false;
    bool keep = false;
    if (!userStopped) {
        userStopped = true;
        switch (mode) {
        case 'C':
            StopPlay();
            if (loop || randomCd)
                NextTrack();
            return;
        case 'F':
            if (loop)
                PlayCurrent();
            keep = loop;
            break;
        case 'P': {
            const int32_t count = int32_t(dirFiles.size());
            if (loop || randomFiles || dirIndex < count - 1) {
                NextTrack();
                PlayCurrent();
                keep = true;
            }
            break;
        }
        default:
            break;
        }
    }
    if (!curPath.empty() && keep)
        timerOn = true;
    else
        SetPositionTimer(false);
}
