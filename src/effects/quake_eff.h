// QuakeEff: the picture shakes and wobbles as if seen through rippling glass.
//
// Each event is an oscillating bump of a signed height field that swings between hill and dip,
// fades, and may drift and bounce at the clip rectangle. Every frame the field is rebuilt from
// the events and each pixel is replaced by the snapshot pixel displaced by the local slope. A
// local event stays one bump; a whole-picture event repeats over the frame in a checkerboard of
// alternating hills and dips.
#pragma once

#include <cstddef>
#include <cstdint>

#include "effects/slope_field.h"

#pragma pack(push, 1)
// QuakPrms: "d" fields for single events, "p" fields for trail events.
struct TQuakBlock {
    int16_t dWidth;
    int16_t dHeight;
    int16_t dAmp;
    int16_t dPhaseSpeed;
    int16_t dShape;
    int16_t pWidth;
    int16_t pHeight;
    int16_t pAmp;
    int16_t pPhaseSpeed;
    int16_t pShape;
    int16_t drift;  // magnitude of both drifts, each with a random sign
    int16_t speed;
    int16_t dLocal;  // 0: single events cover the whole picture
    uint8_t randomPrms;
    uint8_t pad27;
    int16_t colourOn;
    int16_t colourMode;
    uint8_t edgeOpt;
    uint8_t pad33[7];
    int16_t quality[4];
};

// The event as this class fills it.
struct TQuakeEvent {
    char kind;  // 'd' single event, 'p' trail event
    uint8_t pad1;
    int16_t driftY;
    int16_t x, y;
    int16_t startFrame;
    int16_t shape;  // 0 cosine bump, 1 elliptic bell, 2 rectangular cone
    int16_t width;  // also the horizontal repeat of a whole-picture event
    int16_t amplitude;
    int16_t driftX;
    uint8_t pad18[2];
    float height;        // at least 2
    float piOverHeight;
    float phaseStep;
    float localFlag;     // below 0.5: a whole-picture event
    float phase;
    float strength;
    float widthF;        // at least 2
    float piOverWidth;
    float currentAmp;    // strength x phase
    float driftXF, driftYF;
    int16_t curX, curY;
    float placedX, placedY;
    float drawnHeight;   // as the parameter set-up drew it
    float phaseSpeed;
    uint8_t pad84[24];
};
#pragma pack(pop)

static_assert(sizeof(TQuakBlock) == 48);
static_assert(offsetof(TQuakBlock, drift) == 20 && offsetof(TQuakBlock, dLocal) == 24);
static_assert(offsetof(TQuakBlock, randomPrms) == 26 && offsetof(TQuakBlock, colourOn) == 28);
static_assert(offsetof(TQuakBlock, edgeOpt) == 32 && offsetof(TQuakBlock, quality) == 40);
static_assert(sizeof(TQuakeEvent) == sizeof(TEffEvent));
static_assert(offsetof(TQuakeEvent, width) == 12 && offsetof(TQuakeEvent, driftX) == 16);
static_assert(offsetof(TQuakeEvent, height) == 20 && offsetof(TQuakeEvent, strength) == 40);
static_assert(offsetof(TQuakeEvent, curX) == 64 && offsetof(TQuakeEvent, drawnHeight) == 76);
static_assert(offsetof(TQuakeEvent, phaseSpeed) == 80);

class QuakeEff : public TSlopeFieldEff {
public:
    static constexpr int32_t kTypeCode = 2660;
    static constexpr int32_t kPresetCount = 3;
    static constexpr float kDeadStrength = 2.0f;

    QuakeEff(TQuoEngine* engine, TCanvas* canvas, TScriptPlayer* player, int32_t typeCode = kTypeCode);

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

    // Fills the parameters of Event for a kind "d" or "p", drawn or from the block.
    void SetParams(char kind, bool random);
    TQuakBlock Block() const;

    int16_t GridRow = 0;  // pattern 2: row 1..4 of the grid (0 starts a new one); free: trail length
    int16_t GridCol = 0;  // pattern 2: column 0..3; free runs: trail events placed
    int16_t SavedShape = 0;
    int16_t SavedWidth = 0;
    int16_t SavedHeight = 0;
    int16_t SavedAmp = 0;
    int16_t SavedDriftX = 0;  // pattern 2: the grid's horizontal step
    int16_t SavedDriftY = 0;  // pattern 2: the grid's vertical step
    int32_t SavedPhaseSpeed = 0;
    // A whole-picture bump whose row patterns, one per row phase, would take more cells than this
    // gathers its pattern row by row instead.
    int64_t MaxPatternCells = int64_t(1) << 24;

protected:
    void ScaleReplayedEvent() override;

private:
    void PlacePresetEvent();
    void PlaceFreeEvent();
    void SaveParams();
    void UseSaved(char kind);
    void PlaceAt(int32_t x, int32_t y);
    template <class T>
    void Render(bool fine);
};
