// The audio CD in the audio panel: finding a drive with an audio disc, opening it and showing one
// of its tracks.
#include "audio/aud_play.h"
#include "platform/message.h"
#include "widgets/bx_button.h"
#include "widgets/bx_text.h"

namespace {

// The last track is cut this much short, so that its end is seen before the disc stops.
constexpr uint32_t kLastTrackCutMs = 100;

}  // namespace

void TAudPlay::OpenAudioCD()
{
    StopPlay();
    cdDevice.reset();
    trackCount = 0;
    track = 0;
    for (const std::string& drive : devices_.cdDrives->Drives()) {
        if (devices_.cdDrives->HoldsAudioTracks(drive)) {
            cdDevice = devices_.cdDrives->Open(drive);
            break;
        }
    }
    if (!cdDevice) {
        messages->Show("Audio CD could not be opened!");
        return;
    }
    curPath = cdDevice->ProductName();
    if (curPath.empty())
        curPath = "CD";
    trackCount = cdDevice->TrackCount();
    if (randomCd && trackCount > 0) {
        MarkLabel(*randomButton, false);
        track = uint32_t(Random(int(std::min<uint32_t>(trackCount, INT32_MAX)))) + 1;
    } else {
        PlainLabel(*randomButton);
        track = trackCount > 0 ? 1 : 0;
    }
    SetTitleInk(cdColour);
    title->setText(QString::fromStdString(curPath));
    MarkLabel(*cdButton, true);
    PlainLabel(*playDirButton);
    mode = 'C';
    ShowCDTrack();
    PlayCurrent();  // an opened disc always plays
    autoPlay = false;
}

void TAudPlay::ShowCDTrack()
{
    if (!CdOpen())
        return;
    trackStart = cdDevice->TrackStart(track);
    elapsedMs = 0;
    lengthMs = cdDevice->TrackLength(track);
    cdDevice->Seek(trackStart);
    lengthText->setText(QString::fromStdString(AudioTimeText(lengthMs)));
    positionText->setText(QStringLiteral("0:00"));
    SetSlider(0);
    ShowCdTitle();
    title->setToolTip(QString::fromStdString(curPath));
    if (track == trackCount && lengthMs > kLastTrackCutMs)
        lengthMs -= kLastTrackCutMs;
}

void TAudPlay::ShowCdTitle()
{
    SetTitleText(curPath + " - Track:  " + std::to_string(track) + " of " + std::to_string(trackCount));
}
