// WaveEff: straight wave fronts running across the picture.
//
// Each event is a line through its position, perpendicular to the direction from the centre of
// the effect area to it. The picture is pushed back and forth along that direction with a cosine
// profile (kind "d", an endless train, optionally chirped) or with a sine confined to one
// wavelength on each side of the line (kind "p", a single packet). Fronts glide along their
// direction, turn at the clip rectangle and fade by the run's factor; with the colour flag the
// slope of the displacement also tints the picture.
#pragma once

#include <cstddef>
#include <cstdint>

#include "effects/quo_eff.h"

#pragma pack(push, 1)
// WavePrms as the engine holds it; int32 fields count through their low 16 bits.
struct TWaveBlock {
    int32_t dropSize;     // kind "d": wavelength
    int32_t dropAmp;
    int32_t otherSize;    // the other kinds
    int32_t otherAmp;
    int32_t eventSpeed;   // its sign is drawn at random
    int32_t runSpeed;
    uint8_t dropSubKind;  // 1: chirped trains
    uint8_t reserved25[3];
    int32_t reserved28;
    uint8_t randomPrms;
    uint8_t colourOn;
    uint8_t colourMode;
    uint8_t randomPreset;  // colour preset of the last branch of the random colour draw
    uint8_t edgeOpt;
    uint8_t reserved37[7];
    uint8_t randomColours;
    uint8_t reserved45[3];
    int16_t quality[4];
};

// The words of an event as this class uses them.
struct TWaveEvent {
    char kind;
    uint8_t unused1;
    int16_t subKind;  // "d": 1 = chirped train
    int16_t x, y;     // where it was placed
    int16_t startFrame;
    int16_t unused10;
    int16_t size;  // wavelength in pixels
    int16_t amplitude;
    int16_t speed;  // pixels per frame
    int16_t unused18;
    float angle;  // direction from the centre, [0, 2pi)
    float intercept;
    float slope;
    float sine;  // both negated below the centre
    float cosine;
    float strength;
    float wavelength;
    float waveNumber;
    float zero52;
    float norm;
    float velocity;  // turns at each bounce
    int16_t curX, curY;
    float posX, posY;
    float chirp;
    float sign;  // +1 when sine and cosine have the same sign
    uint8_t unused84[24];
};
#pragma pack(pop)

static_assert(sizeof(TWaveBlock) == 56);
static_assert(offsetof(TWaveBlock, dropSubKind) == 24 && offsetof(TWaveBlock, randomPrms) == 32);
static_assert(offsetof(TWaveBlock, edgeOpt) == 36 && offsetof(TWaveBlock, randomColours) == 44);
static_assert(offsetof(TWaveBlock, quality) == 48);
static_assert(sizeof(TWaveEvent) == sizeof(TEffEvent));
static_assert(offsetof(TWaveEvent, speed) == 16 && offsetof(TWaveEvent, angle) == 20);
static_assert(offsetof(TWaveEvent, strength) == offsetof(TEffEvent, Strength));
static_assert(offsetof(TWaveEvent, norm) == 56 && offsetof(TWaveEvent, curX) == 64);
static_assert(offsetof(TWaveEvent, posX) == 68 && offsetof(TWaveEvent, sign) == 80);

class WaveEff : public TQuoEff {
public:
    static constexpr int32_t kTypeCode = 2040;
    static constexpr int32_t kPresetCount = 3;
    static constexpr float kSteepSlope = 1.0e8f;  // a vertical line's slope
    static constexpr float kStopStrength = 0.25f;

    WaveEff(TQuoEngine* engine, TCanvas* canvas, TScriptPlayer* player, int32_t typeCode = kTypeCode);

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
    bool SetQuality(bool set, uint8_t value, int32_t mode) override;

    // Fills the sub-kind, wavelength, amplitude and speed of Event for an event of the kind.
    void SetParams(char kind, bool random);
    // Draws the current fronts of the run over the snapshot.
    void RenderFrame();

    TWaveBlock Block() const;
    TWaveEvent View() const { return EventAs<TWaveEvent>(Event); }
    void Store(const TWaveEvent& view) { StoreEvent(Event, view); }

    bool RandomColours = false;
    int16_t BurstLen = 0;
    int16_t BurstDone = 0;
    int16_t BurstSpeed = 0;

protected:
    void PrepareSequonReplay() override;

private:
    void PlacePresetGroup();
    void PlaceRandomGroup();
    void PlaceAt(int32_t x, int32_t y);
    void PlaceAt(int32_t x, int32_t y, int16_t speed);
};
