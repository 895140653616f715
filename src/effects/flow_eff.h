// FlowEff: waves running along straight channels.
//
// Each event lays a band along the line through itself and a reference point (the centre of the
// effect area for kind "d", the previous event for the other kinds). Inside the band the picture
// is pushed along the line by a wave whose fronts are circular arcs centred on the moving event,
// strongest on the band's axis and fading to nothing at its edges. Events travel along their
// line, turn at the clip rectangle and fade by the run's factor; with the colour flag the slope
// of the displacement also tints the picture.
#pragma once

#include <cstddef>
#include <cstdint>

#include "effects/quo_eff.h"

#pragma pack(push, 1)
// FlowPrms as the engine holds it.
struct TFlowBlock {
    int16_t dropWavelength;  // kind "d"
    int16_t dropAmp;
    int16_t dropWidth;
    int16_t dropBend;
    int16_t otherWavelength;  // the other kinds
    int16_t otherAmp;
    int16_t otherWidth;
    int16_t otherBend;
    int16_t eventSpeed;
    int16_t runSpeed;
    uint8_t subKind;  // 1: chirped waves
    uint8_t randomPrms;
    uint8_t colourOn;
    uint8_t colourMode;
    uint8_t randomPreset;  // colour preset of the last branch of the random colour draw
    uint8_t randomColours;
    uint8_t edgeOpt;
    uint8_t reserved27[5];
    int16_t quality[4];
};

// The words of an event as this class uses them.
struct TFlowEvent {
    char kind;
    uint8_t unused1;
    int16_t subKind;  // 1: chirped waves
    int16_t x, y;     // where it was placed
    int16_t startFrame;
    int16_t bend;  // non-zero turns the side factor
    int16_t size;  // wavelength
    int16_t amplitude;
    int16_t speed;
    int16_t sign;  // +1 when sine and cosine have the same sign
    float side;
    float intercept;
    float widthSq;
    float sine;
    float cosine;
    float strength;
    float invWavelength;
    float waveNumber;
    float halfBand;
    float norm;  // negated when the intercept is not negative
    float velocity;
    int16_t curX, curY;
    float posX, posY;
    float width;  // radius of the circular fronts
    float slope;
    uint8_t unused84[24];
};
#pragma pack(pop)

static_assert(sizeof(TFlowBlock) == 40);
static_assert(offsetof(TFlowBlock, subKind) == 20 && offsetof(TFlowBlock, randomColours) == 25);
static_assert(offsetof(TFlowBlock, edgeOpt) == 26 && offsetof(TFlowBlock, quality) == 32);
static_assert(sizeof(TFlowEvent) == sizeof(TEffEvent));
static_assert(offsetof(TFlowEvent, side) == 20 && offsetof(TFlowEvent, strength) == offsetof(TEffEvent, Strength));
static_assert(offsetof(TFlowEvent, halfBand) == 52 && offsetof(TFlowEvent, curX) == 64);
static_assert(offsetof(TFlowEvent, width) == 76 && offsetof(TFlowEvent, slope) == 80);

namespace flow_band {

// The span [firstX, lastX] of sample columns px within [minX, maxX] where a sample of a row
// (py within [pyLo, pyHi]) can lie inside the band of `e`, |g| < halfBand for the float g =
// (slope px + py + intercept) norm; false where no sample of the row can. A wave with fields that
// are no number or infinite reaches every sample.
bool ReachRow(const TFlowEvent& e, double minX, double maxX, double pyLo, double pyHi, float& firstX,
              float& lastX);

}  // namespace flow_band

class FlowEff : public TQuoEff {
public:
    static constexpr int32_t kTypeCode = 2550;
    static constexpr int32_t kPresetCount = 4;
    static constexpr float kSteepSlope = 1.0e8f;  // a vertical line's slope
    static constexpr float kStopStrength = 0.5f;

    FlowEff(TQuoEngine* engine, TCanvas* canvas, TScriptPlayer* player, int32_t typeCode = kTypeCode);

    void BeginRun(bool fromOptions) override;
    void StartAt(int16_t x, int16_t y, char kind) override;
    void RandomizeParams() override;
    void ChoosePreset(int32_t preset, bool random, int32_t unused1, int32_t unused2,
                      int32_t unused3) override;
    bool StepRun() override;
    void PlaceStep() override;
    bool AnimateStep() override;
    void ReleaseBuffers() override;
    void ReplayRecord(const TEffRunRec* record) override;
    void ScriptStep(int32_t code) override;
    void PrepareScriptRun() override;
    void AfterScriptBegin() override;
    void ScaleScriptEvent() override;
    bool SetQuality(bool set, uint8_t value, int32_t mode) override;

    // Fills the sub-kind, wavelength, amplitude, width, bend and speed of Event for the kind.
    void SetParams(char kind, bool random);
    // Draws the current waves of the run over the snapshot.
    void RenderFrame();

    TFlowBlock Block() const;
    TFlowEvent View() const { return EventAs<TFlowEvent>(Event); }
    void Store(const TFlowEvent& view) { StoreEvent(Event, view); }

    bool RandomColours = false;
    int16_t Toggle = 0;  // preset runs: the half of the pattern that comes next; free runs: burst length
    int16_t BurstDone = 0;
    int16_t SavedSize = 0;
    int16_t SavedAmp = 0;
    int16_t BurstSpeed = 0;

protected:
    void ScaleReplayedEvent() override;
    void PrepareSequonReplay() override;

private:
    void PlacePresetGroup();
    void PlaceRing();
    void PlaceRandomGroup();
    void PlaceAt(int32_t x, int32_t y);
};
