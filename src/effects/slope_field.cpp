#include "effects/slope_field.h"

#include "engine/canvas.h"
#include "platform/message.h"

void ShowHeightFailure(platform::TMessages& messages, const char* failure)
{
    // Shown from the frame tick: the message box holds the frame timer while it is open, and the
    // frame stays as restored from the snapshot.
    messages.Show(failure);
}

void TSlopeFieldEff::TakeFrameSize()
{
    const TEffGeometry g = Geometry();
    BufW = g.frameWidth;
    BufH = g.frameHeight;
    BufArea = int64_t(BufW) * BufH;
    BufReady = true;
}

void TSlopeFieldEff::DrawAtQuality()
{
    if (CurQuality != 0)
        RenderFine();
    else
        RenderFrame();
}

void TSlopeFieldEff::EndRender(uint8_t quality)
{
    DrawnRows.NameBoxes([this](int32_t left, int32_t end, int32_t top, int32_t endY) {
        NoteDrawnBox(left, end, top, endY);
    });
    FinishRender();
    LastQuality = quality;
}

bool TSlopeFieldEff::SetQuality(bool set, uint8_t value, int32_t modeArg)
{
    const uint8_t mode = QualityMode(modeArg);
    if (set) {
        Quality[0] = value;
        CurQuality = value;
    }
    if (mode == 0 || !Run)
        return false;
    if (mode >= kAnswerOnlyMode)
        return true;
    if (!RestoreFromSnapshot() || !ReadyImages())
        return false;
    TrackDrawnBoxes();
    TakeFrameSize();
    CurQuality = value;
    DrawAtQuality();
    CurQuality = Quality[0];
    return true;
}
