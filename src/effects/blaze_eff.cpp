#include "effects/blaze_eff.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "effects/cloud_shapes.h"
#include "effects/eff_noise.h"
#include "effects/eff_presets.h"
#include "engine/class_blocks.h"
#include "engine/random.h"
#include "platform/math_consts.h"
#include "platform/parallel_rows.h"

namespace {

constexpr int16_t kOctaves = 6;
constexpr float kSlopeWeight = 0.8f;
constexpr float kRiseDivisor = 400.0f;
constexpr float kSwayShare = 0.05f;
constexpr float kFireballSize = 1.1f;
constexpr float kRimReach = 3.8197186f;  // the fireball rim samples a circle of this radius

// Library row defaults.
constexpr uint8_t kRowPresetMark = 10;
constexpr std::array<uint8_t, 12> kRowDefaults{10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 11};

// Preset patterns.
constexpr int16_t kEvery = 11;
constexpr int kRingStages = 7;
constexpr int kStarGroups = 4;

constexpr int16_t kDome = 0, kSlimDome = 1, kTongue = 2, kRing = 3, kFireball = 4;

using cloud_shapes::EdgeWeight;
using cloud_shapes::Rgb;
using cloud_shapes::Taper;

}  // namespace

BlazeEff::BlazeEff(TQuoEngine* engine, TCanvas* canvas, TScriptPlayer* player, int32_t typeCode)
    : CloudEff(engine, canvas, player, typeCode, true)
{
    PresetCount = kPresetCount;
    if (TSeqLibRow* row = LibraryRow())
        SeedLibraryRow(*row, row->presetBytes[0] < kRowPresetMark, kRowDefaults);
}

TBlazeBlock BlazeEff::BlazeBlock() const
{
    return BlockAs<TBlazeBlock>(class_block_defaults::kBlazPrms);
}

CloudEff::TRunOptions BlazeEff::RunOptions() const
{
    const TBlazeBlock b = BlazeBlock();
    return {b.speed, b.edgeOpt, b.randomPrms != 0};
}

void BlazeEff::SetParams(char kind, bool random)
{
    TBlazeEvent e = EventAs<TBlazeEvent>(Event);
    const bool continued = kind == 'p' && e.kind == 'p';
    e.kind = kind;
    const bool single = kind == 'd';
    int16_t preset = 0;
    if (random) {
        e.spin = SignedDraw(int16_t(Random(6) + 4));
        e.rise = SignedDraw(int16_t(Random(10) + 4));
        static constexpr int16_t kShapeOfDraw[9] = {kDome,  kDome, kSlimDome, kSlimDome, kTongue,
                                                    kTongue, kRing, kFireball, kFireball};
        e.shape = kShapeOfDraw[Random(9)];
        if (e.shape == kRing) {
            e.width = int16_t(single ? Random(300) + 250 : Random(90) + 120);
            e.height = e.width;
        } else if (e.shape == kTongue) {
            e.width = int16_t(single ? Random(160) + 160 : Random(60) + 80);
            e.height = int16_t(single ? Random(300) + 350 : Random(100) + 160);
        } else {
            e.width = int16_t(single ? Random(300) + 350 : Random(120) + 160);
            e.height = int16_t(single ? Random(250) + 250 : Random(100) + 120);
        }
        e.density = int16_t(Random(22) + 33);
        e.strength0 = int16_t(Random(14) + 16);
    } else {
        const TBlazeBlock b = BlazeBlock();
        e.shape = single ? b.dShape : b.pShape;
        e.width = single ? b.dWidth : b.pWidth;
        e.height = single ? b.dHeight : b.pHeight;
        e.density = single ? b.dDensity : b.pDensity;
        e.strength0 = single ? b.dStrength : b.pStrength;
        e.spin = SignedDraw(single ? b.dSpin : b.pSpin);
        e.rise = single ? b.dRise : b.pRise;
        preset = single ? b.dColourPreset : b.pColourPreset;
    }
    e.seed = int16_t(Random(256));
    e.angle0 = 0.0f;
    e.six = kOctaves;
    StoreEvent(Event, e);
    PickColours(preset, random, false);
    RandomizeParams();
    if (kind != 'p')
        return;
    e = EventAs<TBlazeEvent>(Event);
    if (continued) {
        e.colour1 = SavedColour1;
        e.colour2 = SavedColour2;
        e.shape = SavedShape;
    } else {
        SavedColour1 = e.colour1;
        SavedColour2 = e.colour2;
        SavedShape = e.shape;
    }
    StoreEvent(Event, e);
}

void BlazeEff::PickColours(int32_t preset, bool random, bool forceRandom)
{
    TBlazeEvent e = EventAs<TBlazeEvent>(Event);
    bool randomColours = forceRandom;
    if (random) {
        if (Random(12) >= 10) {
            randomColours = true;
        } else {
            const int c = Random(16);
            preset = c <= 3 ? 0 : c <= 5 ? 1 : c <= 7 ? 2 : c <= 9 ? 3 : 4 + Random(5);
        }
    }
    if (randomColours) {
        const int b1 = 22 + Random(66), g1 = 22 + Random(44), r1 = 22 + Random(66);
        const int b2 = 88 + Random(131), g2 = 88 + Random(111), r2 = 88 + Random(131);
        e.colour1 = Rgb(r1, g1, b1);
        e.colour2 = Rgb(r2, g2, b2);
    } else if (preset >= 111) {
        const TBlazeBlock b = BlazeBlock();
        e.colour1 = e.kind == 'd' ? b.dColour1 : b.pColour1;
        e.colour2 = e.kind == 'd' ? b.dColour2 : b.pColour2;
    } else {
        static constexpr uint32_t kColours[9][2] = {
            {0x00DEFF, 0x0000E0}, {0x0000B5, 0x0097FC}, {0x0016F2, 0x00D4FC},
            {0xDDB1A4, 0x993C25}, {0x162137, 0x000BF2}, {0x162137, 0x0079FC},
            {0x000000, 0x0000FF}, {0x000000, 0x0066FF}, {0x008DF2, 0x000000},
        };
        const int32_t i = preset >= 1 && preset <= 8 ? preset : 0;
        e.colour1 = kColours[i][0];
        e.colour2 = kColours[i][1];
    }
    StoreEvent(Event, e);
}

void BlazeEff::RandomizeParams()
{
    if (PresetRun && RandomEvents)
        PickColours(0, true, false);
}

// ---- the run ----------------------------------------------------------------------------------

bool BlazeEff::StepRun()
{
    if (!PresetRun || ReplayReady())
        return CloudEff::StepRun();
    if (!Run) {
        BeginRun(true);
        EndFrame = int16_t(Preset == 2 ? Random(22) + 101 : Random(44) + 121);
        NextFrame = 0;
    }
    if (!FrameSized())
        return true;
    if (Prms.Frame >= NextFrame)
        PlacePresetEvents();
    // A run with no live event left would never reach its end frame.
    if (AnimateStep())
        return true;
    return Prms.Frame >= EndFrame || CannotDraw;
}

void BlazeEff::PlacePresetEvents()
{
    const TEffGeometry g = Geometry();
    auto shaped = [this](int16_t shape, int32_t width, int32_t height) {
        TBlazeEvent e = EventAs<TBlazeEvent>(Event);
        e.shape = shape;
        e.width = int16_t(width);
        e.height = int16_t(height);
        StoreEvent(Event, e);
    };
    switch (Preset) {
    case 1: {
        Event.Kind = ' ';
        SetParams('p', RandomPrms);
        const TBlazeEvent e = EventAs<TBlazeEvent>(Event);
        PickPosition(e.width, e.height, true, false);
        PlaceStep();
        NextFrame = int16_t(NextFrame + 2);
        break;
    }
    case 2:
        if (Stage == 0) {
            SizeX = int16_t(g.areaWidth);
            SizeY = int16_t(g.areaHeight);
            CentreX = int16_t(g.areaLeft + g.areaWidth / 2);
            CentreY = int16_t(g.areaTop + g.areaHeight / 2);
            Stage = 1;
        }
        SetParams('d', RandomPrms);
        if (Stage < kRingStages) {
            shaped(kRing, SizeX, SizeY);
            PlaceAt(CentreX, CentreY);
            SizeX = int16_t(SizeX * 3 / 4);
            SizeY = int16_t(SizeY * 3 / 4);
            ++Stage;
            NextFrame = int16_t(NextFrame + kEvery);
        } else {
            shaped(kTongue, SizeX * 3 / 4, SizeY);
            PlaceAt(CentreX, CentreY - SizeY / 5);
            NextFrame = int16_t(EndFrame + 1);
        }
        break;
    case 3: {
        if (Stage == 0) {
            SizeY = int16_t(g.areaHeight / 3);
            SizeX = int16_t(SizeY / 2);
            CentreX = int16_t(g.areaLeft + g.areaWidth / 2);
            CentreY = int16_t(g.areaTop + g.areaHeight / 2 - g.areaHeight / 16);
            StepX = int16_t(g.areaWidth / 8);
            StepY = int16_t(g.areaHeight / 8);
            Stage = 1;
        }
        SetParams('d', RandomPrms);
        shaped(kTongue, SizeX, SizeY);
        const int32_t cx = CentreX, cy = CentreY, sx = StepX, sy = StepY;
        static constexpr int kAt[kStarGroups][4][2] = {
            {{-1, 0}, {1, 0}, {0, -1}, {0, 1}},
            {{-2, -1}, {-2, 1}, {2, 1}, {2, -1}},
            {{-1, -2}, {1, -2}, {1, 2}, {-1, 2}},
            {{-3, 0}, {3, 0}, {0, -3}, {0, 3}},
        };
        const int group = std::clamp<int>(Stage, 1, kStarGroups) - 1;
        for (const auto& at : kAt[group])
            PlaceAt(cx + at[0] * sx, cy + at[1] * sy);
        NextFrame = int16_t(Stage >= kStarGroups ? EndFrame + 1 : NextFrame + kEvery);
        ++Stage;
        break;
    }
    case 4:
        if (Stage == 0) {
            SetParams('d', RandomPrms);
            shaped(kFireball, int32_t(std::floor(kFireballSize * float(g.areaWidth))),
                   int32_t(std::floor(kFireballSize * float(g.areaHeight))));
            PlaceAt(g.areaLeft + g.areaWidth / 2, g.areaTop + g.areaHeight / 2);
            NextFrame = int16_t(EndFrame + 1);
        }
        Stage = int16_t(Stage + 2);
        break;
    default: {
        if (Stage == 0) {
            StepX = int16_t(g.areaLeft + g.areaWidth / 8);
            StepY = int16_t(g.areaTop + (g.areaHeight / 2) / 3);
            Stage = 1;
        }
        Event.Kind = 'x';
        if (Random(3) == 0) {
            SetParams('d', RandomPrms);
            NextFrame = int16_t(NextFrame + 8);
        } else {
            SetParams('p', RandomPrms);
            NextFrame = int16_t(NextFrame + 2);
        }
        const TBlazeEvent e = EventAs<TBlazeEvent>(Event);
        shaped(kFireball, e.width, e.height);
        SizeY = int16_t(std::max(g.areaHeight / 2, 2));
        SizeX = int16_t(std::max(g.areaWidth - g.areaWidth / 4, 2));
        const int32_t x = StepX + Random(SizeX);
        PlaceAt(x, StepY + Random(SizeY));
        break;
    }
    }
}

void BlazeEff::SetMotion(TCloudEvent& cloud)
{
    TEffEvent raw;
    StoreEvent(raw, cloud);
    TBlazeEvent e = EventAs<TBlazeEvent>(raw);
    e.spinPerFrame = float(e.spin);
    e.zero56 = 0;
    // Flames always rise (fireballs always burn outward).
    if (e.rise < 0)
        e.rise = e.rise == std::numeric_limits<int16_t>::min() ? std::numeric_limits<int16_t>::max()
                                                                : int16_t(-e.rise);
    e.risePerFrame = float(e.rise) / kRiseDivisor;
    e.swayPerFrame = e.risePerFrame * kSwayShare;
    e.aged = 0;
    e.sway = 0.0f;
    e.risen = 0.0f;
    StoreEvent(raw, e);
    cloud = EventAs<TCloudEvent>(raw);
}

void BlazeEff::AgeEvent(TCloudEvent& cloud)
{
    TEffEvent raw;
    StoreEvent(raw, cloud);
    TBlazeEvent e = EventAs<TBlazeEvent>(raw);
    e.risen += e.risePerFrame;
    e.sway += e.swayPerFrame;
    if (++e.aged >= kSwayFlip) {
        e.swayPerFrame = -e.swayPerFrame;
        e.aged = 0;
    }
    StoreEvent(raw, e);
    cloud = EventAs<TCloudEvent>(raw);
}

// ---- shapes and render ------------------------------------------------------------------------

CloudEff::TLook BlazeEff::LookOf(const TCloudEvent& e) const
{
    TLook look;
    look.edge = 0.44f;
    look.biasSlope = 0.8f;
    look.biasOffset = 0.4f;
    look.octaveSign = -1.0f;
    look.fullWidth = false;
    if (e.shape == kFireball) {
        look.flatBias = true;
        look.texture = TTexture::kRadial;
    }
    return look;
}

void BlazeEff::BuildShape(BlazeShape& shape, const TCloudEvent& cloud)
{
    TEffEvent raw;
    StoreEvent(raw, cloud);
    const TBlazeEvent e = EventAs<TBlazeEvent>(raw);
    shape.W = e.width;
    shape.H = e.height;
    shape.x = e.x;
    shape.y = e.y;
    if (shape.W <= 0 || shape.H <= 0)
        return;
    static constexpr float kDivisors[5][2] = {{3.0f, 7.0f}, {4.0f, 8.0f}, {8.0f, 11.0f}, {1.5f, 3.5f}, {6.0f, 6.0f}};
    const int32_t s = e.shape >= kDome && e.shape <= kFireball ? e.shape : kDome;
    const float m = float(std::min(shape.W, shape.H));
    const float a = m + float(shape.W - m) / 4.0f;
    const float b = m + float(shape.H - m) / 4.0f;
    shape.fx = float(e.density) / (kDivisors[s][0] * a);
    shape.fy = float(e.density) / (kDivisors[s][1] * b);
    shape.colourA = e.colour2;
    shape.colourB = e.colour1;
    if (!AllocShape(shape))
        return;
    BuildOctaves(shape, cloud, kOctaves, kSlopeWeight, true);
    FollowEvent(shape, cloud);
    BuildEnvelope(shape, e);
}

void BlazeEff::BuildEnvelope(BlazeShape& shape, const TBlazeEvent& e) const
{
    const int32_t W = shape.W;
    const int32_t H = shape.H;
    const int16_t kind = e.shape >= kDome && e.shape <= kFireball ? e.shape : kDome;
    const bool point = e.kind == 'p';
    const int32_t t = kind == kFireball ? (point ? 6 : 20) : (point ? 10 : 20);
    const float q = kHalfPi / float(t);
    const float A = std::min(6.0f, float(e.strength0) / 6.0f + 0.1f);
    const float m = float(std::min(W, H));
    // Ring
    const float Ro = m / 2.0f;
    const float Ri = Ro / 2.0f;
    float t3 = (Ro - Ri) / 8.0f;
    if (t3 >= 10.0f || !(t3 > 0.0f))
        t3 = 10.0f;
    // Fireball
    const float fa = float(W) / 2.0f;
    const float fb = float(H) / 2.0f;
    const float Rb = float(std::max(W, H)) / 2.0f;
    const float f = kind == kDome ? 9.0f : 5.0f;
    const TNoiseState base = eff_noise::Seeded(e.seed);

    platform::ParallelRows(0, H, [&](int32_t y0, int32_t y1) {
        TNoiseState n = base;
        for (int32_t i = y0; i < y1; ++i) {
            float* env = shape.envelope.data() + int64_t(i) * W;
            const int32_t dy = H / 2 - i;
            switch (kind) {
            case kDome:
            case kSlimDome: {
                const float g = 0.1f + float(i) / float(H);
                const float r = EdgeWeight(i, H, t, q) * g;
                for (int32_t j = 0; j < W; ++j) {
                    const float s = std::sin(float(j) * kPi / float(W));
                    const float v = eff_noise::At(n, f / float(W) * float(j), f / float(H) * float(i));
                    float c = (s * r - v * s * r * 0.6f) * A * g;
                    if (j > W - t - 1)
                        c *= Taper(q, float(W - 1 - j));
                    else if (j < t)
                        c *= Taper(q, float(j));
                    env[j] = c;
                }
                break;
            }
            case kTongue: {
                const float g = 0.1f + float(i) * 1.09f / float(H);
                const float r = EdgeWeight(i, H, t, q) * g;
                const float w = 0.2f * m * (1.0f + 2.0f * std::sin(float(i) * kPi / float(H)));
                const int32_t L = int32_t(std::floor(float(W) / 2.0f - w / 2.0f));
                const int32_t R = int32_t(std::floor(w)) + L;
                for (int32_t j = std::max(L, 0); j <= std::min(R, W - 1); ++j) {
                    float c = std::sin(float(j - L) * kPi / w) * r * g * A;
                    if (j > R - t)
                        c *= Taper(q, float(R - 1 - j));
                    else if (j - L < t)
                        c *= Taper(q, float(j - L));
                    env[j] = c;
                }
                break;
            }
            case kRing:
                for (int32_t j = 0; j < W; ++j) {
                    const float dx = float(j - W / 2);
                    const float rho = std::sqrt(dx * dx + float(dy) * float(dy));
                    if (rho < Ri || rho > Ro)
                        continue;
                    float c = std::sin((rho - Ri) * kPi / (Ro - Ri)) * A * 0.38f;
                    if (rho < Ri + t3)
                        c *= Taper(kHalfPi / t3, rho - Ri);
                    else if (rho > Ro - t3)
                        c *= Taper(kHalfPi / t3, Ro - rho);
                    env[j] = c;
                }
                break;
            default:
                for (int32_t j = 0; j < W; ++j) {
                    const int32_t dx = j - W / 2;
                    float theta = 0.0f;
                    if (dx == 0) {
                        theta = dy >= 0 ? kHalfPi : 3.0f * kHalfPi;
                    } else {
                        theta = std::atan2(float(dy), float(dx));
                        if (theta < 0.0f)
                            theta += kTwoPi;
                    }
                    const float cosT = std::cos(theta);
                    const float sinT = std::sin(theta);
                    float root = std::sqrt((fb * cosT) * (fb * cosT) + (fa * sinT) * (fa * sinT));
                    if (root == 0.0f)
                        root = 0.1f;
                    const float R0 = fa * fb / root;
                    const float n1 = eff_noise::At(n, kRimReach * cosT, kRimReach * sinT);
                    const float R = std::max(1.0f, (0.5f * n1 + 0.7f) * R0);
                    const float rho = std::sqrt(float(dx) * float(dx) + float(dy) * float(dy));
                    if (rho > R)
                        continue;
                    const float d = R - rho;
                    const float b0 = std::sin(d / R * kHalfPi);
                    const float n2 = std::fabs(eff_noise::At(n, 4.0f * float(dy) / Rb, 4.0f * float(dx) / Rb));
                    float c = (b0 - 0.7f * n2 * b0) * A * 0.6f;
                    if (d < float(t))
                        c *= Taper(q, d);
                    env[j] = c;
                }
                break;
            }
        }
    });
}
