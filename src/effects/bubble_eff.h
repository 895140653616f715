// BubbleEff: circular lenses floating over the picture.
//
// Each event is a disc that magnifies (positive strength) or shrinks (negative) the picture under
// it, strongest near its rim, optionally with a coloured highlight. The discs drift at a constant
// velocity, bounce off the edges of the clip rectangle and fade by the run's factor.
#pragma once

#include <cstddef>
#include <cstdint>

#include "effects/quo_eff.h"

#pragma pack(push, 1)
// BublPrms as the engine holds it; int32 fields count through their low 16 bits.
struct TBubbleBlock {
    int32_t dropRadius;  // kind "d"
    int32_t dropAmp;
    int32_t otherRadius;  // the other kinds
    int32_t otherAmp;
    int32_t bubbleSpeed;  // both axes; each sign is drawn at random
    int32_t runSpeed;
    uint8_t randomPrms;
    uint8_t colourOn;
    uint8_t colourMode;
    uint8_t randomPreset;  // colour preset of the last branch of the random colour draw
    uint8_t edgeOpt;
    uint8_t reserved29[7];
    uint8_t randomColours;
    uint8_t reserved37[3];
    int16_t quality[4];
};

// The words of an event as this class uses them.
struct TBubbleEvent {
    char kind;
    uint8_t unused1;
    int16_t left;  // current x - size - 1
    int16_t x, y;  // where it was placed
    int16_t startFrame;
    int16_t vx;  // pixels per frame
    int16_t size;  // radius, at least 2
    int16_t amplitude;
    int16_t vy;
    int16_t top;  // current y - size - 1
    uint8_t unused20[4];
    float radiusSq;
    uint8_t unused28[12];
    float strength;
    float radius;
    uint8_t unused48[4];
    float zero52;
    float velX;  // turn at a bounce
    float velY;
    int16_t curX, curY;
    uint8_t unused68[24];
    int16_t right;  // current x + size + 1
    int16_t bottom;  // current y + size + 1
    uint8_t unused96[12];
};
#pragma pack(pop)

static_assert(sizeof(TBubbleBlock) == 48);
static_assert(offsetof(TBubbleBlock, randomPrms) == 24 && offsetof(TBubbleBlock, edgeOpt) == 28);
static_assert(offsetof(TBubbleBlock, randomColours) == 36 && offsetof(TBubbleBlock, quality) == 40);
static_assert(sizeof(TBubbleEvent) == sizeof(TEffEvent));
static_assert(offsetof(TBubbleEvent, vy) == 16 && offsetof(TBubbleEvent, radiusSq) == 24);
static_assert(offsetof(TBubbleEvent, strength) == offsetof(TEffEvent, Strength));
static_assert(offsetof(TBubbleEvent, velX) == 56 && offsetof(TBubbleEvent, curX) == 64);
static_assert(offsetof(TBubbleEvent, right) == 92 && offsetof(TBubbleEvent, bottom) == 94);

class BubbleEff : public TQuoEff {
public:
    static constexpr int32_t kTypeCode = 2120;
    static constexpr int32_t kPresetCount = 3;
    static constexpr float kStopStrength = 2.0f;

    BubbleEff(TQuoEngine* engine, TCanvas* canvas, TScriptPlayer* player, int32_t typeCode = kTypeCode);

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
    void PrepareScriptRun() override;
    void AfterScriptBegin() override;
    void ScaleScriptEvent() override;
    bool SetQuality(bool set, uint8_t value, int32_t mode) override;

    // Fills the radius, amplitude and velocities of Event for an event of the given kind.
    void SetParams(char kind, bool random);
    // Draws the current lenses of the run over the snapshot.
    void RenderFrame();

    TBubbleBlock Block() const;
    TBubbleEvent View() const { return EventAs<TBubbleEvent>(Event); }
    void Store(const TBubbleEvent& view) { StoreEvent(Event, view); }

    bool RandomColours = false;
    int16_t Phase = 0;  // preset 3: ring phase 0 (not started), 1 to 5; free runs: burst length
    int16_t BurstDone = 0;
    int16_t SavedSize = 0;
    int16_t SavedAmp = 0;
    int16_t SavedVX = 0;
    int16_t SavedVY = 0;
    int16_t RingX = 0;
    int16_t RingY = 0;
    int16_t RingR = 0;
    int16_t RingSpeed = 0;

protected:
    void ScaleReplayedEvent() override;
    void PrepareSequonReplay() override;

private:
    void PlacePresetGroup();
    void PlaceRing();
    void PlaceRandomGroup();
    void PlaceAt(int32_t x, int32_t y, int16_t vx, int16_t vy);
};
