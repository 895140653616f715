// Parameter drawing of the tool classes: the parameter block of a stroke comes either from the
// fixed values of the class option block or from ranges drawn at random, one Random call per
// draw in the order given here.
#include <algorithm>

#include "engine/canvas.h"
#include "engine/dib.h"
#include "engine/engine.h"
#include "engine/random.h"
#include "tools/bloom_tool.h"
#include "tools/clone_tool.h"
#include "tools/comb_tool.h"
#include "tools/contort_tool.h"
#include "tools/droste_tool.h"
#include "tools/erupt_tool.h"
#include "tools/lift_tool.h"
#include "tools/mesh_tool.h"
#include "tools/mosaic_tool.h"
#include "tools/mutate_tool.h"
#include "tools/param_draws.h"
#include "tools/relief_tool.h"
#include "tools/rumple_tool.h"
#include "tools/scale_warp_tool.h"
#include "tools/shine_tool.h"
#include "tools/slash_tool.h"
#include "tools/smear_tool.h"
#include "tools/spray_tool.h"
#include "tools/stretch_tool.h"
#include "tools/stylus_tool.h"
#include "tools/tint_tool.h"
#include "tools/twist_tool.h"
#include "tools/warp_tool.h"
#include "tools/whisk_tool.h"
#include "tools/wipe_tool.h"

using namespace param_draws;

namespace {

int16_t StylusVariant()
{
    const int r = Random(11);
    return int16_t(r < 4 ? 0 : (r <= 8 ? r - 3 : 6));
}

int16_t CombVariant()
{
    const int r = Random(10);
    return int16_t(r < 4 ? 0 : r - 3);
}

int16_t StampVariant()  // Bloom and Erupt
{
    const int r = Random(8);
    return int16_t(r <= 2 ? 0 : (r == 3 ? 1 : (r <= 6 ? 2 : 3)));
}

int16_t SprayVariant()  // Spray and Clone
{
    const int r = Random(6);
    return int16_t(r < 3 ? 0 : r - 2);
}

int16_t RumpleSize3()
{
    return int16_t(Random(4) == 0 ? 0 : 1);
}

int16_t EruptValueH()
{
    const int r = Random(5);
    return r < 4 ? int16_t(r) : Draw(4, 5);
}

int16_t MeshVariantFromNine()
{
    const int r = Random(9);
    return int16_t(r <= 1 ? 0 : (r == 2 ? 1 : 2));
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Stylus

void StylusTool::SetParams(bool random)
{
    TToolPrms& p = prms;
    if (random) {
        p.size = Draw(30, 69);
        p.size2 = Draw(40, 59);
        p.variant = StylusVariant();
        p.option = Draw(0, 8);
    } else {
        p.size = BlockI16(0);
        p.size2 = BlockI16(4);
        p.variant = BlockI16(8);
        p.option = BlockI16(14);
    }
    p.size3 = 1;
    p.strength = p.size;
    p.colourMode = BlockI16(12);
    TakeAreaCode();
    TakeWrapByte(16);
    brushSize = std::max<int32_t>(p.size, 2);
    p.size2 = std::max<int16_t>(p.size2, 2);
    brushSizeF = float(brushSize);
    secondSizeF = float(p.size2);
    RandomizeParams();
}

void StylusTool::RandomizeParams()
{
    if (!presetMode || !askedRandom)
        return;
    prms.variant = StylusVariant();
    prms.colourMode = int16_t(OneInByte(33) + (BlockI16(12) > 99 ? 100 : 0));
}

// ---------------------------------------------------------------------------------------------
// Comb

void CombTool::SetParams(bool random)
{
    TToolPrms& p = prms;
    if (random) {
        p.strength = Draw(20, 39);
        p.size2 = Draw(40, 59);
        p.size3 = Draw(4, 11);
        p.variant = CombVariant();
        const int s = p.strength;
        const int spread = (2 * s) / 3 - s / 2;
        p.size = int16_t(std::max(1, s / 2 + Random(spread)));
        p.option = Draw(0, 8);
    } else {
        p.strength = BlockI16(12);
        p.size2 = BlockI16(4);
        p.size3 = BlockI16(8);
        p.variant = BlockI16(16);
        p.size = BlockI16(0);
        if (p.variant == 6) {
            const int fitted = int(float(p.strength) * 0.6666667f + 0.5f);
            if (fitted < p.size)
                p.size = int16_t(fitted);
        }
        p.option = BlockI16(22);
    }
    p.colourMode = BlockI16(20);
    TakeAreaCode();
    TakeWrapByte(24);
    p.size = std::max<int16_t>(p.size, 2);
    p.size2 = std::max<int16_t>(p.size2, 2);
    p.size3 = std::max<int16_t>(p.size3, 2);
    p.strength = std::max<int16_t>(p.strength, 2);
    TakeToothSizes();
    RandomizeParams();
}

void CombTool::RandomizeParams()
{
    if (!presetMode || !askedRandom)
        return;
    prms.variant = CombVariant();
    prms.colourMode = int16_t(OneInByte(33) + (BlockI16(20) > 99 ? 100 : 0));
}

// ---------------------------------------------------------------------------------------------
// Stretch, Shrink, Grow, Twist

void StretchTool::SetParams(bool random)
{
    TToolPrms& p = prms;
    if (random) {
        p.size = Draw(4, 15);
        p.variant = Draw(0, 2);
    } else {
        p.size = std::max<int16_t>(BlockI16(0), 2);
        p.variant = BlockI16(4);
    }
    p.size2 = 0;
    p.size3 = 0;
    p.strength = 0;
    TakeAreaCode();
    TakeWrapByte(8);
}

void TScaleWarpTool::SetParams(bool random)
{
    TToolPrms& p = prms;
    if (random) {
        p.size = Draw(60, 199);
        p.variant = OneInByte(3);
        p.strength = Draw(3, MaxRandomStrength());
    } else {
        p.size = BlockI16(0);
        p.variant = BlockI16(4);
        p.strength = BlockI16(8);
    }
    p.size2 = 0;
    p.size3 = 0;
    TakeAreaCode();
    TakeWrapByte(12);
}

void TwistTool::SetParams(bool random)
{
    TToolPrms& p = prms;
    if (random) {
        p.size = Draw(30, 109);
        p.variant = Draw(0, 5);
        if (OneIn(16))
            CentreOnTile(p, Geom());
    } else {
        p.size = BlockI16(0);
        p.variant = BlockI16(4);
    }
    p.size2 = 0;
    p.size3 = 0;
    p.strength = 0;
    TakeAreaCode();
    TakeWrapByte(8);
    RandomizeParams();
}

void TwistTool::RandomizeParams()
{
    if (!presetMode || !askedRandom)
        return;
    prms.variant = Draw(0, 5);
    if (OneIn(11))
        CentreOnTile(prms, Geom());
}

// ---------------------------------------------------------------------------------------------
// Slash

void SlashTool::SetParams(bool random)
{
    TToolPrms& p = prms;
    if (random) {
        p.size = Draw(8, 15);
        p.size2 = Draw(80, 119);
        p.size3 = Draw(150, 249);
        p.strength = int16_t(OneIn(6) ? 0 : 1);
        if (Random(3) < 2)
            p.variant = Draw(2, 7);
        else
            p.variant = int16_t(OneIn(3) ? 0 : 1);
        if (OneIn(4))
            p.flagA = uint8_t(Random(2) == 0 ? 2 : 0);
        else
            p.flagA = 1;
        SetPresetColour(222, false);
        SetPresetColour(222, true);
    } else {
        p.size = BlockI16(0);
        p.size2 = BlockI16(4);
        p.size3 = BlockI16(6);
        p.strength = BlockI16(24);
        p.variant = BlockI16(2);
        p.flagA = BlockU8(20);
        p.option = BlockI16(18);
        p.colour = BlockU32(8);
        p.byteC = BlockU8(22);
        const uint32_t second = BlockU32(12);
        p.byteD = ByteOf(second, 0);
        SetByte24(p, ByteOf(second, 1));
        SetByte25(p, ByteOf(second, 2));
    }
    TakeAreaCode();
    TakeWrapByte(26);
    p.size = std::max<int16_t>(p.size, 2);
    brushSize = p.size;
    const float f = float(p.size);
    brushSizeF = f;
    secondSizeF = float(p.size2) / 100.0f * f + f;
    RandomizeParams();
}

void SlashTool::RandomizeParams()
{
    if (!presetMode || !askedRandom)
        return;
    TToolPrms& p = prms;
    if (p.variant == 0 || p.variant == 1 || OneIn(12)) {
        if (p.variant > 1)
            p.variant = int16_t(OneIn(3) ? 0 : 1);
        if (Random(9) <= 6) {
            const int s = Random(8);
            p.flagA = uint8_t(s <= 1 ? 2 : (s <= 3 ? 0 : 1));
            SetPresetColour(222, false);
            SetPresetColour(222, true);
        } else {
            SetPresetColour(0, false);
            SetPresetColour(2, true);
            p.flagA = 1;
        }
    } else {
        p.strength = int16_t(OneIn(6) ? 0 : 1);
    }
}

void SlashTool::SetPresetColour(int16_t preset, bool second)
{
    constexpr int16_t kKeepColour = 111;
    TToolPrms& p = prms;
    int16_t number = preset;
    if (number > kKeepColour) {
        if (Random(8) < 6) {
            const int s = Random(11);
            const TCanvasGeom* geom = Geom();
            const bool maskOn = geom && geom->maskOn;
            number = int16_t(s >= 9 ? kKeepColour : (s >= 7 ? (maskOn ? 4 : 3) : (s >= 5 ? 2 : (s == 4 ? 1 : 0))));
        } else {
            const int r = Draw(22, 122);
            const int g = Draw(22, 109);
            const int b = Draw(22, 122);
            if (second) {
                p.byteD = uint8_t(r);
                SetByte24(p, uint8_t(g));
                SetByte25(p, uint8_t(b));
            } else {
                p.colour = Rgb(r, g, b);
            }
            number = kKeepColour;
        }
    }

    uint32_t rgb = 0;  // 0x00BBGGRR
    switch (number) {
    case 1: rgb = Rgb(255, 255, 255); break;
    case 2: rgb = Rgb(0x77, 0x11, 0x11); break;
    case 3: rgb = ctx ? ctx->BackgroundColour() : 0; break;
    case 4: rgb = engine ? uint32_t(engine->maskOpts.colour) : 0; break;
    case kKeepColour:
        rgb = second ? Rgb(p.byteD, p.At<uint8_t>(24), p.At<uint8_t>(25)) : (p.colour & 0xFFFFFF);
        break;
    default: rgb = 0; break;
    }

    uint8_t* keep = second ? secondRgb : firstRgb;
    keep[0] = ByteOf(rgb, 0);
    keep[1] = ByteOf(rgb, 1);
    keep[2] = ByteOf(rgb, 2);
    if (second) {
        p.byteC = uint8_t(number);
        p.byteD = keep[0];
        SetByte24(p, keep[1]);
        SetByte25(p, keep[2]);
    } else {
        p.option = number;
        p.colour = rgb;
    }
}

// ---------------------------------------------------------------------------------------------
// Contort, Rumple

void ContortTool::SetParams(bool random)
{
    TToolPrms& p = prms;
    if (random) {
        p.size = Draw(66, 120);
        const int r = Random(5);
        p.variant = int16_t(r <= 1 ? 0 : r - 1);
        p.size2 = Draw(44, 98);
        p.strength = Draw(33, 54);
    } else {
        p.size = BlockI16(0);
        p.variant = BlockI16(4);
        p.size2 = BlockI16(2);
        p.strength = BlockI16(6);
    }
    p.size3 = 0;
    p.colourMode = 0;
    TakeAreaCode();
    TakeWrapByte(8);
}

void RumpleTool::SetParams(bool random)
{
    TToolPrms& p = prms;
    if (random) {
        p.size = Draw(111, 198);
        const int r = Random(7);
        p.variant = int16_t(r <= 2 ? r : ((r == 3 || r == 5) ? 0 : 1));
        p.size2 = Draw(66, 98);
        p.strength = Draw(1, 4);
        if (p.strength == 1)
            p.size2 = int16_t(p.size2 + 11);
        else if (p.strength == 4)
            p.size2 = int16_t(p.size2 - 11);
        p.size3 = RumpleSize3();
        const int c = Random(4);
        SetI16At18(p, int16_t(c <= 1 ? c : 0));
    } else {
        p.size = BlockI16(0);
        p.variant = BlockI16(4);
        p.size2 = BlockI16(10);
        p.strength = BlockI16(8);
        p.size3 = BlockI16(6);
        SetI16At18(p, BlockI16(12));
    }
    TakeAreaCode();
    p.strength = std::max<int16_t>(p.strength, 1);
    p.colourMode = 0;
    TakeWrapByte(14);
    RandomizeParams();
}

void RumpleTool::RandomizeParams()
{
    if (!presetMode || !askedRandom)
        return;
    TToolPrms& p = prms;
    const int r = Random(8);
    const int k = r <= 4 ? 0 : (r <= 6 ? 1 : 2);
    SetI16At18(p, int16_t(OneInByte(5)));
    p.size3 = RumpleSize3();
    if (k == 0) {
        const int s = Random(7);
        p.strength = int16_t(s == 0 ? 1 : (s <= 3 ? 2 : 3));
    } else if (k == 1) {
        const int s = Random(6);
        p.strength = int16_t(s <= 2 ? 4 : (s <= 4 ? 5 : 6));
    } else {
        const int s = Random(7);
        p.strength = int16_t(s <= 2 ? 7 : (s <= 4 ? 8 : (s == 5 ? 9 : 10)));
    }
}

// ---------------------------------------------------------------------------------------------
// Warp

// ---------------------------------------------------------------------------------------------
// Spray, Clone

void SprayTool::SetParams(bool random)
{
    TToolPrms& p = prms;
    if (random) {
        p.size = Draw(50, 109);
        const int d = Draw(4, 31);
        p.size3 = int16_t(d);
        const int k = d >= 12 ? 4 : (d >= 9 ? 5 : (d >= 6 ? 6 : 7));
        const bool minus = Random(2) == 0;
        const int change = Draw(0, 5);
        p.size2 = int16_t(d * k + (minus ? -change : change));
        p.strength = Draw(10, 17);
        p.variant = SprayVariant();
        p.colourMode = OneIn(11) ? Draw(1, 24) : int16_t(0);
        p.option = int16_t(OneIn(22) ? 1 : 0);
        if (p.option == 1)
            p.colour = OneIn(4) ? BlockU32(12) : RandomColour();
    } else {
        p.size = BlockI16(0);
        p.size3 = BlockI16(2);
        p.size2 = BlockI16(8);
        p.strength = BlockI16(6);
        p.variant = BlockI16(4);
        p.colourMode = BlockI16(16) != 0 ? Draw(1, 24) : int16_t(0);
        p.option = BlockI16(18);
        p.colour = BlockU32(12);
    }
    TakeAreaCode();
    TakeWrapByte(20);
    p.size = std::max<int16_t>(p.size, 2);
    p.size2 = std::max<int16_t>(p.size2, 2);
    brushSize = p.size;
    brushSizeF = float(p.size);
    secondSizeF = float(p.size2);
    RandomizeParams();
}

void SprayTool::RandomizeParams()
{
    if (!presetMode || !askedRandom)
        return;
    TToolPrms& p = prms;
    p.variant = SprayVariant();
    p.colourMode = OneIn(11) ? Draw(1, 24) : int16_t(0);
    p.option = int16_t(OneIn(22) ? 1 : 0);
    if (p.option == 1)
        p.colour = OneIn(8) ? BlockU32(12) : RandomColour();
}

void CloneTool::SetParams(bool random)
{
    TToolPrms& p = prms;
    if (random) {
        p.size = Draw(88, 153);
        p.size3 = Draw(101, 188);
        p.strength = Draw(3, 14);
        p.variant = SprayVariant();
        p.flagA = uint8_t(OneIn(3) ? 0 : 1);
        p.option = int16_t(p.flagA == 1 ? OneInByte(4) : 0);
        SetI16At18(p, int16_t(OneInByte(4)));
    } else {
        p.size = BlockI16(0);
        p.size3 = BlockI16(2);
        p.strength = BlockI16(8);
        p.variant = BlockI16(6);
        p.flagA = BlockU8(27);
        p.option = BlockI16(10);
        SetI16At18(p, BlockI16(12));
    }
    TakeAreaCode();
    TakeWrapByte(14);
    RandomizeParams();
    if (random && p.flagA != 0 && p.option != 0) {
        p.size = int16_t(float(p.size) * 1.5f);
        p.size3 = int16_t(float(p.size3) * 1.5f);
    }
}

void CloneTool::RandomizeParams()
{
    if (!presetMode || !askedRandom)
        return;
    TToolPrms& p = prms;
    p.variant = SprayVariant();
    SetI16At18(p, int16_t(OneInByte(4)));
    p.flagA = uint8_t(OneIn(6) ? 0 : 1);
    if (p.flagA == 1)
        p.option = int16_t(OneInByte(4));
}

// ---------------------------------------------------------------------------------------------
// Bloom, Erupt

void BloomTool::SetParams(bool random)
{
    TToolPrms& p = prms;
    if (random) {
        p.size = Draw(33, 76);
        p.size3 = Draw(66, 131);
        p.strength = Draw(4, 6);
        p.variant = StampVariant();
        p.size2 = 0;
        const int r = Random(6);
        p.valueH = r <= 2 ? int16_t(r) : (r == 3 ? int16_t(2) : Draw(3, 4));
        p.valueI = Draw(5, 12);
        p.byteE = uint8_t(Random(2));
    } else {
        p.size = BlockI16(0);
        p.size3 = BlockI16(2);
        p.strength = BlockI16(26);
        p.variant = BlockI16(4);
        p.size2 = BlockI16(8);
        p.valueH = BlockI16(6);
        p.valueI = BlockI16(10);
        p.byteE = BlockU8(12);
    }
    TakeAreaCode();
    TakeWrapByte(32);
    if (p.variant == 1)
        PickColours(1);
    else if (p.variant == 2)
        PickColours(0);
    else
        PickColours(OneIn(3) ? 1 : 0);
    RandomizeParams();
}

void BloomTool::RandomizeParams()
{
    if (!presetMode || !askedRandom)
        return;
    TToolPrms& p = prms;
    p.variant = StampVariant();
    p.byteE = uint8_t(Random(2));
    if (p.variant == 1)
        PickColours(1);
    else if (p.variant == 2)
        PickColours(0);
    else
        PickColours(OneIn(3) ? 1 : 0);
}

void BloomTool::PickColours(int mode)
{
    TToolPrms& p = prms;
    if (mode != 0) {
        p.colour = BlockU32(16);
        const uint32_t second = BlockU32(20);
        p.byteC = ByteOf(second, 0);
        p.byteD = ByteOf(second, 1);
        SetByte24(p, BlockU8(22));
        return;
    }
    const int r = Random(128);
    const int g = Random(128);
    const int b = Random(128);
    p.colour = Rgb(r, g, b);
    p.byteC = uint8_t(Random(256));
    p.byteD = uint8_t(Random(222));
    SetByte24(p, uint8_t(Random(256)));
}

void EruptTool::SetParams(bool random)
{
    TToolPrms& p = prms;
    SetByte25(p, uint8_t(Random(256)));
    if (random) {
        p.size3 = Draw(22, 43);
        p.strength = Draw(8, 9);
        p.variant = StampVariant();
        p.size2 = Draw(4, 9);
        p.size = int16_t(p.size3 + Draw(11, 21));
        p.valueH = EruptValueH();
        p.byteF = uint8_t(Random(3));
        SetByte26(p, uint8_t(OneIn(3) ? 0 : 1));
        SetByte27(p, uint8_t(OneIn(3) ? 0 : 1));
        p.byteE = uint8_t(OneIn(4) ? 0 : 1);
    } else {
        p.size3 = BlockI16(0);
        p.strength = BlockI16(18);
        p.variant = BlockI16(2);
        p.size2 = BlockI16(16);
        p.size = BlockI16(22);
        p.valueH = BlockI16(4);
        p.byteF = BlockU8(6);
        SetByte26(p, BlockU8(42));
        SetByte27(p, BlockU8(43));
        p.byteE = BlockU8(24);
    }
    TakeAreaCode();
    TakeWrapByte(26);
    if (p.variant == 1)
        PickColours(1);
    else if (p.variant == 2)
        PickColours(0);
    else
        PickColours(OneIn(5) ? 1 : 0);
    RandomizeParams();
}

void EruptTool::RandomizeParams()
{
    if (!presetMode || !askedRandom)
        return;
    TToolPrms& p = prms;
    p.valueH = EruptValueH();
    p.variant = StampVariant();
    p.byteE = uint8_t(Random(2));
    SetByte26(p, uint8_t(Random(2) != 0 ? 1 : 0));
    if (p.variant == 1)
        PickColours(1);
    else if (p.variant == 2)
        PickColours(0);
    else
        PickColours(OneIn(5) ? 1 : 0);
}

void EruptTool::PickColours(int pickMode)
{
    TToolPrms& p = prms;
    if (pickMode != 0) {
        p.colour = BlockU32(8);
        const uint32_t second = BlockU32(12);
        p.byteC = ByteOf(second, 0);
        p.byteD = ByteOf(second, 1);
        SetByte24(p, BlockU8(14));
        return;
    }
    const int r = Draw(128, 255);
    const int g = Draw(128, 228);
    const int b = Draw(128, 255);
    p.colour = Rgb(r, g, b);
    p.byteC = uint8_t(Random(88));
    p.byteD = uint8_t(Random(88));
    SetByte24(p, uint8_t(Random(88)));
}

// ---------------------------------------------------------------------------------------------
// Whisk, Droste, Mutate

void WhiskTool::SetParams(bool random)
{
    TToolPrms& p = prms;
    if (random) {
        p.size = Draw(88, 164);
        p.size3 = Draw(77, 142);
        const int r = Random(10);
        p.variant = int16_t(r <= 1 ? 0 : (r <= 3 ? 1 : (r <= 5 ? 2 : (r <= 7 ? 3 : (r == 8 ? 4 : 5)))));
        p.size2 = Draw(0, 1);
        p.strength = Draw(6, 7);
    } else {
        p.size = BlockI16(0);
        p.size3 = BlockI16(2);
        p.variant = BlockI16(4);
        p.size2 = BlockI16(6);
        p.strength = BlockI16(12);
    }
    TakeAreaCode();
    TakeWrapByte(32);
    RandomizeParams();
}

void WhiskTool::RandomizeParams()
{
    if (!presetMode || !askedRandom)
        return;
    prms.size2 = Draw(0, 1);
}

// ---------------------------------------------------------------------------------------------
// Shine, Mosaic, Lift, Tint

// ---------------------------------------------------------------------------------------------
// Mesh, Relief, Smear, Wipe

void MeshTool::SetParams(bool random)
{
    TToolPrms& p = prms;
    p.colour = BlockU32(8);
    const uint32_t second = BlockU32(12);
    p.byteC = ByteOf(second, 0);
    p.byteD = ByteOf(second, 1);
    SetByte24(p, ByteOf(second, 2));
    p.valueI = Draw(0, 255);
    p.valueJ = Draw(0, 255);
    if (random) {
        p.size3 = Draw(4, 11);
        p.variant = MeshVariantFromNine();
        p.strength = Draw(6, 13);
        p.size = Draw(77, 142);
        p.size2 = Draw(0, 4);
    } else {
        p.size3 = BlockI16(0);
        p.variant = BlockI16(2);
        p.strength = BlockI16(16);
        p.valueH = BlockI16(4);
        p.size = BlockI16(22);
        p.size2 = BlockI16(6);
    }
    TakeAreaCode();
    TakeWrapByte(26);
    meshI = p.valueI;
    meshJ = p.valueJ;
    meshSize3 = p.size3;
    p.strength = std::max<int16_t>(p.strength, 2);
    meshStrength = p.strength;
    PickColours(p.variant);
    RandomizeParams();
    colours[0] = ByteOf(p.colour, 0);
    colours[1] = ByteOf(p.colour, 1);
    colours[2] = ByteOf(p.colour, 2);
    colours[3] = p.byteC;
    colours[4] = p.byteD;
    colours[5] = p.At<uint8_t>(24);
}

void MeshTool::RandomizeParams()
{
    if (!presetMode || !askedRandom)
        return;
    const int r = Random(8);
    prms.variant = int16_t(r > 2 ? 2 : (r == 2 ? 1 : 0));
    PickColours(prms.variant);
}

void MeshTool::PickColours(int mode)
{
    TToolPrms& p = prms;
    if (mode == 1) {
        p.colour = BlockU32(8);
        const uint32_t second = BlockU32(12);
        p.byteC = ByteOf(second, 0);
        p.byteD = ByteOf(second, 1);
        SetByte24(p, BlockU8(14));
        return;
    }
    if (mode == 0) {
        const TDib* snap = canvas ? canvas->snapshot.get() : nullptr;
        const int32_t x = p.x, y = p.y;
        if (snap && snap->HasPixels() && x >= 0 && y >= 0 && x < snap->width && y < snap->height) {
            const uint8_t* at = snap->Row(y) + int64_t(x) * 3;
            p.colour = Rgb(at[2], at[1], at[0]);
            const int32_t size = p.size;
            const uint8_t* second = at;
            if (x + size >= 0 && x + size < snap->width)
                second = snap->Row(y) + int64_t(x + size) * 3;
            else if (x - size >= 0 && x - size < snap->width)
                second = snap->Row(y) + int64_t(x - size) * 3;
            p.byteC = second[2];
            p.byteD = second[1];
            SetByte24(p, second[0]);
            return;
        }
    }
    const int r = Draw(111, 211);
    const int g = Draw(111, 211);
    const int b = Draw(111, 211);
    p.colour = Rgb(r, g, b);
    p.byteC = uint8_t(Random(111));
    p.byteD = uint8_t(Random(111));
    SetByte24(p, uint8_t(Random(111)));
}

