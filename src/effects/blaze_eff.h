// BlazeEff: flames licking up over the picture.
//
// Drawn with the Cloud effect's machinery: each event is a patch of fractal noise texture cut
// out by a flame-like envelope (a noisy dome stronger toward its foot, a tongue widest at
// mid-height, a ring or a ragged fireball) and coloured between two colours. The texture rises
// through the envelope while it sways from side to side; a fireball's texture moves outward.
#pragma once

#include <cstddef>
#include <cstdint>

#include "effects/cloud_eff.h"

#pragma pack(push, 1)
// BlazPrms: "d" fields for single flames, "p" fields for chain points and every other kind.
struct TBlazeBlock {
    int16_t dWidth, dHeight, dShape, dDensity, dStrength, dSpin, dRise, dColourPreset;
    uint32_t dColour1, dColour2;
    int16_t pad24;
    int16_t pWidth, pHeight, pShape, pDensity, pStrength, pSpin, pRise;
    int16_t pad40;
    int16_t pColourPreset;
    uint32_t pColour1, pColour2;
    int16_t speed;
    int16_t randomPrms;
    uint8_t pad56[8];
    uint8_t edgeOpt;
    uint8_t pad65[15];
};

// The event words of a flame; the render reads it through TCloudEvent, whose places it keeps.
struct TBlazeEvent {
    char kind;  // 'd' single flame, 'p' chain point or stream flame; ' ' and 'x' start a chain
    uint8_t pad1;
    int16_t rise;  // made non-negative when placed
    int16_t x, y;
    int16_t startFrame;
    int16_t shape;  // 0..4
    int16_t width;
    int16_t strength0;
    int16_t spin;  // degrees per frame
    int16_t seed;
    float angle0;
    uint8_t pad24[8];
    float angle;
    float spinPerFrame;
    float strength;
    uint8_t pad44[8];
    float risePerFrame;  // rise / 400
    uint32_t zero56;
    float swayPerFrame;  // turns every 12 aged frames
    int16_t placedX, placedY;
    float sway;  // texture offsets
    float risen;
    uint8_t pad76[8];
    uint32_t colour1;
    uint32_t colour2;
    int16_t height;
    int16_t density;
    int16_t six;
    uint8_t pad98[6];
    uint8_t aged;  // frames aged since the sway turned, 0..11
    uint8_t pad105[3];
};
#pragma pack(pop)

static_assert(sizeof(TBlazeBlock) == 80);
static_assert(offsetof(TBlazeBlock, dColourPreset) == 14 && offsetof(TBlazeBlock, dColour1) == 16);
static_assert(offsetof(TBlazeBlock, pWidth) == 26 && offsetof(TBlazeBlock, pColourPreset) == 42);
static_assert(offsetof(TBlazeBlock, pColour1) == 44 && offsetof(TBlazeBlock, speed) == 52);
static_assert(offsetof(TBlazeBlock, randomPrms) == 54 && offsetof(TBlazeBlock, edgeOpt) == 64);
static_assert(sizeof(TBlazeEvent) == sizeof(TEffEvent));
static_assert(offsetof(TBlazeEvent, risePerFrame) == offsetof(TCloudEvent, driftPerFrame));
static_assert(offsetof(TBlazeEvent, swayPerFrame) == 60 && offsetof(TBlazeEvent, sway) == 68);
static_assert(offsetof(TBlazeEvent, risen) == offsetof(TCloudEvent, scroll2));
static_assert(offsetof(TBlazeEvent, colour1) == offsetof(TCloudEvent, colour1));
static_assert(offsetof(TBlazeEvent, height) == offsetof(TCloudEvent, height));
static_assert(offsetof(TBlazeEvent, aged) == offsetof(TCloudEvent, swap));

// A flame's record has the fields of a cloud's; its colours are never swapped.
using BlazeShape = CloudShape;

class BlazeEff : public CloudEff {
public:
    static constexpr int32_t kTypeCode = 2444;
    static constexpr int32_t kPresetCount = 5;
    static constexpr int kSwayFlip = 12;

    BlazeEff(TQuoEngine* engine, TCanvas* canvas, TScriptPlayer* player, int32_t typeCode = kTypeCode);

    void RandomizeParams() override;
    bool StepRun() override;

    void SetParams(char kind, bool random) override;
    void PickColours(int32_t preset, bool random, bool forceRandom) override;
    TBlazeBlock BlazeBlock() const;

    int16_t SizeX = 0;  // preset 2: flame width; 3: tongue width; 5: band width
    int16_t SizeY = 0;
    int16_t CentreX = 0;
    int16_t CentreY = 0;
    int16_t StepX = 0;  // preset 3: step; preset 5: band left
    int16_t StepY = 0;  // preset 3: step; preset 5: band top

protected:
    TRunOptions RunOptions() const override;
    TLook LookOf(const TCloudEvent& e) const override;
    void BuildShape(BlazeShape& shape, const TCloudEvent& e) override;
    void AgeEvent(TCloudEvent& e) override;
    void SetMotion(TCloudEvent& e) override;

private:
    void PlacePresetEvents();
    void BuildEnvelope(BlazeShape& shape, const TBlazeEvent& e) const;
};
