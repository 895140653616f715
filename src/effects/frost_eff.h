// FrostEff: the picture as seen through frosted or pebbled glass.
//
// The height field comes from the picture itself: the brightness of each pixel (or of one colour
// channel, or only of bright or dark pixels), posterised into steps and scaled by the event's
// strength, over the whole clip rectangle or inside soft circular patches. Each pixel is then
// replaced by the snapshot pixel displaced by the slope of that field, so that the borders between
// brightness steps break the picture into refracting facets; an optional relief tint lights the
// facets with the colours of a colour preset. Patches may drift and bounce; all fade.
#pragma once

#include <cstddef>
#include <cstdint>

#include "effects/slope_field.h"

#pragma pack(push, 1)
// FrstPrms: "d" fields for single events, "p" fields for trail events.
struct TFrstBlock {
    int16_t dRadius;
    int16_t dAmp;
    int16_t dFilter;
    int16_t dStep;
    int16_t pad8;
    int16_t dDriftOn;
    int16_t pRadius;
    int16_t pAmp;
    int16_t pFilter;
    int16_t pStep;
    int16_t pad20;
    int16_t pDriftOn;
    int16_t drift;  // both axes, random signs
    int16_t speed;
    uint8_t randomPrms;
    uint8_t colourOn;
    uint8_t colourMode;  // 0, 1 (cycling) or 100 + a colour preset
    uint8_t randomPreset;
    uint8_t edgeOpt;
    uint8_t pad33[15];
    uint8_t wholePicture;  // for StartAt
    uint8_t randomColours;
    uint8_t pad50[6];
    int16_t quality[4];
};

struct TFrostEvent {
    char kind;  // 'd' or 'p'
    uint8_t wholePicture;
    int16_t driftX;  // 0: no horizontal movement
    int16_t x, y;
    int16_t startFrame;
    int16_t filter;  // brightness filter 0..6
    int16_t radius;
    int16_t amplitude;
    int16_t driftY;
    int16_t step;  // posterise step (1 when below 1)
    uint8_t pad20[20];
    float strength;
    float radiusF;
    uint8_t pad48[4];
    float zero52;
    float driftXF, driftYF;
    int16_t curX, curY;
    uint8_t pad68[40];
};
#pragma pack(pop)

static_assert(sizeof(TFrstBlock) == 64);
static_assert(offsetof(TFrstBlock, dDriftOn) == 10 && offsetof(TFrstBlock, pDriftOn) == 22);
static_assert(offsetof(TFrstBlock, drift) == 24 && offsetof(TFrstBlock, randomPrms) == 28);
static_assert(offsetof(TFrstBlock, edgeOpt) == 32 && offsetof(TFrstBlock, wholePicture) == 48);
static_assert(offsetof(TFrstBlock, randomColours) == 49 && offsetof(TFrstBlock, quality) == 56);
static_assert(sizeof(TFrostEvent) == sizeof(TEffEvent));
static_assert(offsetof(TFrostEvent, driftY) == 16 && offsetof(TFrostEvent, step) == 18);
static_assert(offsetof(TFrostEvent, strength) == 40 && offsetof(TFrostEvent, radiusF) == 44);
static_assert(offsetof(TFrostEvent, driftXF) == 56 && offsetof(TFrostEvent, curX) == 64);

class FrostEff : public TSlopeFieldEff {
public:
    static constexpr int32_t kTypeCode = 2880;
    static constexpr int32_t kPresetCount = 3;
    static constexpr float kDeadStrength = 0.5f;

    FrostEff(TQuoEngine* engine, TCanvas* canvas, TScriptPlayer* player, int32_t typeCode = kTypeCode);

    void BeginRun(bool fromOptions) override;
    void StartAt(int16_t x, int16_t y, char kind) override;
    void ChoosePreset(int32_t preset, bool random, int32_t unused1, int32_t unused2,
                      int32_t unused3) override;
    bool StepRun() override;
    void PlaceStep() override;
    bool AnimateStep() override;
    void ReplayRecord(const TEffRunRec* record) override;
    void ScriptStep(int32_t code) override;
    void PrepareScriptRun() override;
    void ScaleScriptEvent() override;
    void RenderFrame() override;
    void RenderFine() override;

    void SetParams(char kind, bool random);
    TFrstBlock Block() const;

    // The brightness of a pixel (B, G, R) through a filter, posterised by `step`.
    static int32_t Posterised(const uint8_t* pixel, int16_t filter, int16_t step);

    bool RandomColours = false;
    bool WholePicture = false;  // free runs: single events cover the whole picture
    int16_t Started = 0;        // patterns 1 and 3: 1 once started; free runs: trail length
    int16_t Side = 0;           // pattern 1: 1 = right; pattern 3: start column range; free: trail index
    int16_t SavedRadius = 0;
    int16_t SavedAmp = 0;
    int16_t SavedDriftX = 0;
    int16_t SavedDriftY = 0;
    int16_t FallSpeed = 0;      // pattern 3

protected:
    void ScaleReplayedEvent() override;

private:
    void PlacePresetEvent();
    void PlaceFreeEvent();
    void AdvanceFree();
    template <class T>
    void Render();
};
