// BeamEff: light beams across the picture.
//
// Straight bands of spectrum colour, each from a start point in a direction: a full line through
// the picture, a ray, or a short beam with soft ends. Across its width a beam is opaque in its
// core and fades to its edges; a wave term ripples its colours along and across it, the colours
// cycle through the spectrum, a pulse swells and shrinks the wave, and the beam fades out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "effects/quo_eff.h"
#include "effects/spectrum_colour.h"

#pragma pack(push, 1)
// The fields of one kind of event in BeamPrms.
struct TBeamKindFields {
    int16_t radius;
    int16_t lengthKind;  // 0 line, 1 ray, 2 and 3 short beams
    int16_t amplitude;
    int16_t shape;
    int16_t colourStep;  // the event takes its negative
    int16_t specStep;
    int16_t angleKind;   // 2 fixed, 1 drawn across the picture, else any
    int16_t angle;       // degrees
    int16_t colourMode;
    uint8_t profile;
    uint8_t pad19;
};

// BeamPrms: "d" fields for single events, "p" fields for trail events.
struct TBeamBlock {
    TBeamKindFields d;
    TBeamKindFields p;
    int16_t speed;
    uint8_t randomPrms, pad43;
    uint8_t edgeOpt, pad45;
    uint8_t dBand, dBandCount, pBand, pBandCount;
    uint8_t dClamp, pClamp;
    uint8_t pad52[8];
};

struct TBeamEvent {
    char kind;          // 'd' or 'p'
    uint8_t profile;    // ripple profile; strength x 1.8
    int16_t colourMode;  // 0..6
    int16_t x, y;       // start point
    int16_t startFrame;
    int16_t shape;      // wave style 0..3
    int16_t radius;     // half width
    int16_t amplitude;  // at least 10
    int16_t specIndex0;
    int16_t specIndex;  // current
    float angle;        // radians, 0..2 pi once placed
    float pulseInv;     // 1 - pulse / 100 + 0.5
    float lengthKind;
    float phase;        // 0..2 pi
    float phaseStep;
    float strength;
    float colourStep0, colourStep;
    float specStep0;    // spectrum entries per pixel at placement
    float pulseF;       // pulse / 100 + 0.5
    float specStep;     // current
    int16_t pulseStep;
    int16_t pulse;      // 1..99
    float startX, startY;
    float radiusF;
    float slope;        // dy/dx, +-1e8 when vertical
    uint8_t pad84[20];
    uint8_t band, bandCount, clamp, pad107;
};
#pragma pack(pop)

static_assert(sizeof(TBeamKindFields) == 20);
static_assert(sizeof(TBeamBlock) == 60);
static_assert(offsetof(TBeamBlock, speed) == 40 && offsetof(TBeamBlock, randomPrms) == 42);
static_assert(offsetof(TBeamBlock, edgeOpt) == 44 && offsetof(TBeamBlock, dBand) == 46);
static_assert(offsetof(TBeamBlock, dClamp) == 50);
static_assert(sizeof(TBeamEvent) == sizeof(TEffEvent));
static_assert(offsetof(TBeamEvent, specIndex0) == 16 && offsetof(TBeamEvent, angle) == 20);
static_assert(offsetof(TBeamEvent, strength) == 40 && offsetof(TBeamEvent, pulseF) == 56);
static_assert(offsetof(TBeamEvent, pulseStep) == 64 && offsetof(TBeamEvent, slope) == 80);
static_assert(offsetof(TBeamEvent, band) == 104);

// The drawing geometry of one beam, in frame pixels with rows counted downward.
struct TBeamGeom {
    float sx = 0.0f, sy = 0.0f;  // start (a line's entry into the clip rectangle)
    float dirX = 1.0f, dirY = 0.0f;  // along the beam
    float nX = 0.0f, nY = 1.0f;      // across it
    bool finite = true;
    bool horizontal = false, vertical = false;
    bool empty = false;  // a line that misses the clip rectangle
    float length = 0.0f;
    int32_t rowMin = 0, rowMax = -1;  // rows the band reaches
    float r = 2.0f, h = 1.0f, h2 = 1.0f, invH2 = 1.0f;
    float k1 = 0.0f, k2 = 0.0f, da = 0.0f, ca = 0.0f, invWave = 0.0f;
    int32_t tint[3] = {232, 242, 252};  // blue, green, red
};

struct TBeamRoom;

class BeamEff : public TQuoEff {
public:
    static constexpr int32_t kTypeCode = 2777;
    static constexpr int32_t kPresetCount = 3;
    static constexpr float kDeadStrength = 0.2f;

    BeamEff(TQuoEngine* engine, TCanvas* canvas, TScriptPlayer* player, int32_t typeCode = kTypeCode);
    ~BeamEff() override;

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

    void SetParams(char kind, bool random);
    // Builds the geometry of the newest event of the run.
    void BuildBeams(float scale);
    void RenderFrame();
    TBeamBlock Block() const;

    std::vector<TBeamGeom> Geoms;  // one per event of the run
    int16_t PatternState = 0;  // patterns 1 and 2: 0 not started (2: state 1 or 2); free: trail length
    int16_t StepCount = 0;     // pattern 1: w; pattern 2: n; pattern 3: vertical direction; free: trail index
    int16_t SavedRadius = 0, SavedAmp = 0, SavedShape = 0;
    int16_t SavedColourStep = 0, SavedSpecStep = 0, SavedColourMode = 0, SavedSpecIndex = 0;
    int16_t Angle = 0;  // pattern 1: degrees; pattern 3: 1 = moving left
    int16_t BeamX = 0, BeamY = 0;
    int16_t Spacing = 0;
    uint8_t SavedProfile = 0;

protected:
    void ScaleReplayedEvent() override;

private:
    void PlacePresetEvents();
    void PlaceFreeEvent();
    void PlaceBeam(int32_t x, int32_t y, float angle, int16_t lengthKind);

    std::unique_ptr<TBeamRoom> Room;  // the bands' scratch, kept between frames
};
