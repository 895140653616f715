// MirageEff: heat-haze mirages.
//
// A band of the picture next to a horizontal mirror line is replaced by a squeezed, shimmering
// reflection of the picture on the other side of the line, displaced by the gradient of simplex
// noise whose pattern may turn and breathe. A mirage spans the effect area's width or is a local
// patch that may drift and bounce; the shimmer fades with the run while the reflection stays.
#pragma once

#include <cstddef>
#include <cstdint>

#include "effects/quo_eff.h"

#pragma pack(push, 1)
// MirgPrms: "d" fields for single mirages, "p" fields for trail mirages.
struct TMirageBlock {
    int16_t dWidth, dBand, dSide, dScale, dAmp, dSqueeze, dOffset, dMode, dDrift;
    int16_t pad18;
    uint8_t dWholeWidth, pad21;
    int16_t pWidth, pBand, pSide, pScale, pAmp, pSqueeze, pOffset, pMode, pDrift;
    int16_t pad40;
    int16_t speed;
    uint8_t randomPrms, pad45;
    int16_t quality[4];
    uint8_t edgeOpt;
    uint8_t pad55[13];
};

struct TMirageEvent {
    char kind;           // 'd' or 'p'
    uint8_t wholeWidth;  // spans the effect area's width
    int16_t driftY;      // also the breathing speed
    int16_t x, y;        // a local mirage's mirror line is at y
    int16_t startFrame;
    int16_t side;        // 0: reflection below the line, 1: above
    int16_t width;       // of a local mirage
    int16_t amplitude;
    int16_t driftX;      // also the turning speed
    int16_t seed;        // 0..255
    float angle0;
    float scale;         // wave scale
    uint8_t pad28[4];
    float angle;         // noise angle, degrees
    float turn;          // degrees per frame
    float strength;
    float bandOffset;    // x 0.005 of the band fraction
    float squeeze;       // 1, or 2..3
    float phaseStep;
    float driftXF, driftYF;
    int16_t curX, curY;
    uint8_t pad68[4];
    float phase;         // -1..1
    float bandHeight;    // of a local mirage
    float modeCode;      // 100 drifts + 10 turns + 1 breathes
    uint8_t pad84[24];
};
#pragma pack(pop)

static_assert(sizeof(TMirageBlock) == 68);
static_assert(offsetof(TMirageBlock, dWholeWidth) == 20 && offsetof(TMirageBlock, pWidth) == 22);
static_assert(offsetof(TMirageBlock, pDrift) == 38 && offsetof(TMirageBlock, speed) == 42);
static_assert(offsetof(TMirageBlock, randomPrms) == 44 && offsetof(TMirageBlock, quality) == 46);
static_assert(offsetof(TMirageBlock, edgeOpt) == 54);
static_assert(sizeof(TMirageEvent) == sizeof(TEffEvent));
static_assert(offsetof(TMirageEvent, seed) == 18 && offsetof(TMirageEvent, scale) == 24);
static_assert(offsetof(TMirageEvent, angle) == 32 && offsetof(TMirageEvent, strength) == 40);
static_assert(offsetof(TMirageEvent, driftXF) == 56 && offsetof(TMirageEvent, curX) == 64);
static_assert(offsetof(TMirageEvent, phase) == 72 && offsetof(TMirageEvent, modeCode) == 80);

class MirageEff : public TQuoEff {
public:
    static constexpr int32_t kTypeCode = 2440;
    static constexpr int32_t kPresetCount = 3;
    static constexpr float kLiveStrength = 0.2f;

    MirageEff(TQuoEngine* engine, TCanvas* canvas, TScriptPlayer* player, int32_t typeCode = kTypeCode);

    void BeginRun(bool fromOptions) override;
    void StartAt(int16_t x, int16_t y, char kind) override;
    void ChoosePreset(int32_t preset, bool random, int32_t unused1, int32_t unused2,
                      int32_t unused3) override;
    bool StepRun() override;
    void PlaceStep() override;
    bool AnimateStep() override;
    void ReleaseBuffers() override;
    void ReplayRecord(const TEffRunRec* record) override;
    void ScriptStep(int32_t code) override;
    void ScaleScriptEvent() override;
    bool SetQuality(bool set, uint8_t value, int32_t mode) override;

    void SetParams(char kind, bool random);
    void RenderFrame();
    // RenderFrame asking for each sample's displacement one by one, as the render's reference.
    void RenderFrameSampleBySample();
    TMirageBlock Block() const;

    // The fraction of the band height that the reflection fills.
    static float BandFraction(float bandOffset, float squeeze);

    bool WholeNext = false;
    int16_t Stage = 0;    // pattern 3: pyramid row 1..4; free runs: trail length
    int16_t CentreX = 0;  // pattern 3: centre; free runs: trail events placed
    int16_t SavedSide = 0, SavedMode = 0, SavedWidth = 0, SavedBand = 0, SavedScale = 0;
    int16_t SavedAmp = 0, SavedDriftX = 0, SavedDriftY = 0;

private:
    void PlacePresetEvents();
    void PlaceFreeEvent();
    void PlaceAt(int32_t x, int32_t y);
    void TakeSaved(TMirageEvent& e) const;
    void RenderFrameAs(bool sampleBySample);
};
