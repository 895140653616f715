// AuraEff: glowing, spectrum-coloured halos over the picture.
//
// Discs, rings and twelve- or twenty-four-petalled flowers whose colour runs through the
// engine's spectrum table with the distance from their centre. The halos turn, their colours
// cycle, they may drift and bounce inside the clip rectangle, and they fade. Six colour modes
// decide how halo and picture combine, and bands may brighten and darken a halo in rings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "effects/quo_eff.h"
#include "effects/spectrum_colour.h"

#pragma pack(push, 1)
// AuraPrms: "d" fields for single events, "p" fields for trail events.
struct TAuraBlock {
    int16_t dRadius, dAmp, dShape, dColourStep, dSpecStep;
    uint8_t dMoving, pad11;
    int16_t dDrift, dColourMode;
    int16_t pRadius, pAmp, pShape, pColourStep, pSpecStep;
    uint8_t pMoving, pad27;
    int16_t pDrift, pColourMode;
    int16_t pad32;
    int16_t speed;
    uint8_t randomPrms, pad37;
    uint8_t edgeOpt, pad39;
    uint8_t dBand, dBandCount, pBand, pBandCount;
    uint8_t dClamp, pClamp;
    uint8_t pad46[8];
};

struct TAuraEvent {
    char kind;        // 'd' or 'p'
    uint8_t moving;   // 1: drifts and bounces
    int16_t colourMode;  // 0..5
    int16_t x, y;
    int16_t startFrame;
    int16_t shape;    // 0 disc, 1 ring, 2 flower of 12 petals, 3 of 24
    int16_t radius;   // at least 2
    int16_t amplitude;  // percent
    int16_t driftY;
    int16_t driftX;
    float startAngle;
    float colourStep;   // current spectrum entries per frame
    float specIndex0;   // at placement
    float colourStep0;
    float specStep0;    // spectrum entries per pixel at placement
    float strength;
    float specIndex;    // current
    float specStep;     // current
    float spin;
    float driftXF, driftYF;
    int16_t curX, curY;
    float angle;
    float spinCopy;
    float radiusF;
    uint8_t pad80[24];
    uint8_t band;
    uint8_t bandCount;
    uint8_t clamp;
    uint8_t pad107;
};
#pragma pack(pop)

static_assert(sizeof(TAuraBlock) == 54);
static_assert(offsetof(TAuraBlock, dMoving) == 10 && offsetof(TAuraBlock, dDrift) == 12);
static_assert(offsetof(TAuraBlock, pRadius) == 16 && offsetof(TAuraBlock, pMoving) == 26);
static_assert(offsetof(TAuraBlock, pDrift) == 28 && offsetof(TAuraBlock, speed) == 34);
static_assert(offsetof(TAuraBlock, randomPrms) == 36 && offsetof(TAuraBlock, edgeOpt) == 38);
static_assert(offsetof(TAuraBlock, dBand) == 40 && offsetof(TAuraBlock, dClamp) == 44);
static_assert(sizeof(TAuraEvent) == sizeof(TEffEvent));
static_assert(offsetof(TAuraEvent, driftY) == 16 && offsetof(TAuraEvent, startAngle) == 20);
static_assert(offsetof(TAuraEvent, strength) == 40 && offsetof(TAuraEvent, curX) == 64);
static_assert(offsetof(TAuraEvent, radiusF) == 76 && offsetof(TAuraEvent, band) == 104);

struct TAuraRoom;

class AuraEff : public TQuoEff {
public:
    static constexpr int32_t kTypeCode = 2770;
    static constexpr int32_t kPresetCount = 3;
    static constexpr float kDeadStrength = 0.1f;

    AuraEff(TQuoEngine* engine, TCanvas* canvas, TScriptPlayer* player, int32_t typeCode = kTypeCode);
    ~AuraEff() override;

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
    void ScaleScriptEvent() override;

    void SetParams(char kind, bool random);
    void RenderFrame();
    TAuraBlock Block() const;

    int16_t StepCounter = 0;  // pattern 2: step 0..12; pattern 3: direction 1..4; free: trail length
    int16_t TrailIndex = 0;   // free runs: trail events placed
    int16_t Radius = 0;       // pattern 2: radius of the next flowers; free runs: saved radius
    int16_t SavedAmp = 0;
    int16_t SavedShape = 0;
    int16_t SavedColourStep = 0;
    int16_t Offset = 0;       // pattern 2: diagonal offset; free runs: saved spectrum step
    int16_t SavedColourMode = 0;
    int16_t StepX = 0;        // pattern 3: horizontal spacing; free runs: saved drift x
    int16_t StepY = 0;        // pattern 3: vertical spacing; free runs: saved drift y
    int16_t SavedSpecIndex = 0;
    uint8_t Speed = 0;        // pattern 3: drift speed; free runs: saved moving flag

protected:
    void ScaleReplayedEvent() override;

private:
    std::vector<float> AngleTable;  // flowers' polar angles by offset, kept between frames
    int32_t AngleReach = 0;
    std::unique_ptr<TAuraRoom> Room;  // ring tables and the bands' scratch, kept between frames

    bool PlacePresetEvents();
    void PlaceFreeEvent();
    void PlaceAt(int32_t x, int32_t y);
    void SaveTrail();
};
