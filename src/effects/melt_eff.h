// MeltEff: patches of the picture running downward like melting wax.
//
// Each event is a column band centred on its position. Inside a region whose lower edge slides
// down every frame (and whose upper edge creeps up a little), each pixel shows the picture from
// higher up in the band, so the picture stretches downward, most at the band's centre and not at
// all at its sides. Events are drawn one after another, each on the result of the ones before.
#pragma once

#include <cstddef>
#include <cstdint>

#include "effects/quo_eff.h"

#pragma pack(push, 1)
// MeltPrms as the engine holds it; int32 fields count through their low 16 bits.
struct TMeltBlock {
    int32_t dropHalfWidth;  // kind "d"
    int32_t dropAmp;
    int32_t otherHalfWidth;  // the other kinds
    int32_t otherAmp;
    int32_t dropProfile;
    int32_t otherProfile;
    int32_t runSpeed;
    uint8_t randomPrms;
    uint8_t edgeOpt;
    uint8_t reserved30[12];
    int16_t quality[4];
    uint8_t reserved50[2];
};

// The words of an event as this class uses them.
struct TMeltEvent {
    char kind;
    uint8_t unused1;
    int16_t active;  // 1 once placed
    int16_t x, y;    // centre column and start row
    int16_t startFrame;
    int16_t profile;  // 0 linear, 1 square, 2 cube
    int16_t size;     // half-width of the band, at least 2
    int16_t amplitude;  // melt speed in pixels per frame
    uint8_t unused16[24];
    float strength;
    float halfWidth;
    uint8_t unused48[4];
    float zero52;
    uint8_t unused56[8];
    int16_t top;  // upper edge of the melt region
    int16_t bottom;  // lower edge
    uint8_t unused68[40];
};
#pragma pack(pop)

static_assert(sizeof(TMeltBlock) == 52);
static_assert(offsetof(TMeltBlock, randomPrms) == 28 && offsetof(TMeltBlock, edgeOpt) == 29);
static_assert(offsetof(TMeltBlock, quality) == 42);
static_assert(sizeof(TMeltEvent) == sizeof(TEffEvent));
static_assert(offsetof(TMeltEvent, profile) == 10 && offsetof(TMeltEvent, amplitude) == 14);
static_assert(offsetof(TMeltEvent, strength) == offsetof(TEffEvent, Strength));
static_assert(offsetof(TMeltEvent, halfWidth) == 44 && offsetof(TMeltEvent, top) == 64);

class MeltEff : public TQuoEff {
public:
    static constexpr int32_t kTypeCode = 2330;
    static constexpr int32_t kPresetCount = 4;
    static constexpr float kStopStrength = 0.2f;

    MeltEff(TQuoEngine* engine, TCanvas* canvas, TScriptPlayer* player, int32_t typeCode = kTypeCode);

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
    bool SetQuality(bool set, uint8_t value, int32_t mode) override;

    // Fills the half-width, amplitude and profile of Event for an event of the given kind.
    void SetParams(char kind, bool random);
    // Draws every melt of the run in turn over the snapshot.
    void RenderFrame();
    // RenderFrame asking for each sample's displacement one by one, as the render's reference.
    void RenderFrameSampleBySample();

    TMeltBlock Block() const;
    TMeltEvent View() const { return EventAs<TMeltEvent>(Event); }
    void Store(const TMeltEvent& view) { StoreEvent(Event, view); }

    int16_t PatternMode = 0;  // preset 3: 1 = "p" series, 0 = "d" series; free runs: burst length
    int16_t SeriesPos = 0;    // preset 4: position along the arc; free runs: melts of the burst
    int16_t Dir = 0;
    int16_t SavedAmp = 0;
    int16_t SavedProfile = 0;
    int16_t Step = 0;
    int16_t StepSize = 0;
    int16_t SeriesX = 0;
    int16_t SeriesY = 0;
    float ArcPhase = 0.0f;
    float ArcSpan = 0.0f;
    float ArcLen = 0.0f;

private:
    void RenderFrameAs(bool sampleBySample);
    void PlacePresetGroup();
    void PlaceRows();
    void PlaceZigzag();
    void PlaceColumn();
    void PlaceArc();
    void PlaceRandomGroup();
    void PlaceAt(int32_t x, int32_t y);
    void UseSaved();
};
