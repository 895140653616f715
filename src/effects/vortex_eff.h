// VortexEff: discs of the picture stirred into whirlpools.
//
// Inside each event's disc the picture is turned about the centre by an angle that grows toward
// the centre, and the distance from the centre is folded back and forth so that rings appear;
// the rim stays put. The twist of each event advances every frame and turns back after a full
// turn either way; the discs drift and bounce inside the clip rectangle and fade by the run's
// factor. Events are drawn one after another, each on the result of the ones before.
#pragma once

#include <cstddef>
#include <cstdint>

#include "effects/quo_eff.h"

#pragma pack(push, 1)
// VrtxPrms as the engine holds it; int32 fields count through their low 16 bits.
struct TVortexBlock {
    int32_t dropRadius;  // kind "d"
    int32_t dropAmp;
    int32_t otherRadius;  // the other kinds
    int32_t otherAmp;
    int32_t driftSpeed;  // both axes; each sign is drawn at random
    int32_t spin;        // degrees per frame; its sign is drawn at random
    int32_t runSpeed;
    uint8_t randomPrms;
    uint8_t edgeOpt;
    uint8_t reserved30[12];
    int16_t quality[4];
    uint8_t reserved50[2];
};

// The words of an event as this class uses them.
struct TVortexEvent {
    char kind;
    uint8_t unused1;
    int16_t spin;  // degrees per frame as placed
    int16_t x, y;  // where it was placed
    int16_t startFrame;
    int16_t vx;  // pixels per frame
    int16_t size;  // radius, at least 2
    int16_t amplitude;
    int16_t vy;
    int16_t unused18;
    float twist;  // the turn at the centre, radians
    uint8_t unused24[16];
    float strength;
    float radius;
    float spinRad;  // radians per frame; turns after a full turn
    float zero52;
    float velX;  // turn at a bounce
    float velY;
    int16_t curX, curY;
    uint8_t unused68[40];
};
#pragma pack(pop)

static_assert(sizeof(TVortexBlock) == 52);
static_assert(offsetof(TVortexBlock, randomPrms) == 28 && offsetof(TVortexBlock, edgeOpt) == 29);
static_assert(offsetof(TVortexBlock, quality) == 42);
static_assert(sizeof(TVortexEvent) == sizeof(TEffEvent));
static_assert(offsetof(TVortexEvent, vy) == 16 && offsetof(TVortexEvent, twist) == 20);
static_assert(offsetof(TVortexEvent, strength) == offsetof(TEffEvent, Strength));
static_assert(offsetof(TVortexEvent, spinRad) == 48 && offsetof(TVortexEvent, velX) == 56);
static_assert(offsetof(TVortexEvent, curX) == 64);

class VortexEff : public TQuoEff {
public:
    static constexpr int32_t kTypeCode = 2220;
    static constexpr int32_t kPresetCount = 3;
    static constexpr float kStopStrength = 0.8f;

    VortexEff(TQuoEngine* engine, TCanvas* canvas, TScriptPlayer* player, int32_t typeCode = kTypeCode);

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

    // Fills the radius, amplitude, drift and spin of Event for an event of the given kind.
    void SetParams(char kind, bool random);
    // Draws every event of the run in turn over the snapshot.
    void RenderFrame();
    // RenderFrame asking for each sample's displacement one by one, as the render's reference.
    void RenderFrameSampleBySample();

    TVortexBlock Block() const;
    TVortexEvent View() const { return EventAs<TVortexEvent>(Event); }
    void Store(const TVortexEvent& view) { StoreEvent(Event, view); }

    int16_t BurstLen = 0;
    int16_t BurstDone = 0;
    int16_t SavedSize = 0;
    int16_t SavedAmp = 0;
    int16_t SavedVX = 0;
    int16_t SavedVY = 0;
    int16_t SavedSpin = 0;

protected:
    void ScaleReplayedEvent() override;

private:
    void RenderFrameAs(bool sampleBySample);
    void PlacePresetGroup();
    void PlaceRandomGroup();
};
