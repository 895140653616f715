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

// The eight draws are shared out unevenly: 0 to 2 give 0, 3 gives 1, 4 to 6 give 2 and 7 gives 3.
// Variants 0 and 2 therefore come up three times as often as 1 and 3.
int16_t StampVariant()  // Bloom and Erupt
{
    const int r = Random(8);
    return int16_t(r <= 2 ? 0 : (r == 3 ? 1 : (r <= 6 ? 2 : 3)));
}

// Draws 0 to 2 all give variant 0, while 3, 4 and 5 give 1, 2 and 3. Half of the strokes get
// variant 0 and the other three values share the rest evenly.
int16_t SprayVariant()  // Spray and Clone
{
    const int r = Random(6);
    return int16_t(r < 3 ? 0 : r - 2);
}

// The first draw is the value itself up to 3. Only a 4 leads to a second draw, so 4 and 5 share
// the chance that each lower value has alone, and the number of Random calls depends on the
// result.
int16_t EruptValueH()
{
    const int r = Random(5);
    return r < 4 ? int16_t(r) : Draw(4, 5);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Stylus

// ---------------------------------------------------------------------------------------------
// Comb

// ---------------------------------------------------------------------------------------------
// Stretch, Shrink, Grow, Twist

// ---------------------------------------------------------------------------------------------
// Slash

// ---------------------------------------------------------------------------------------------
// Contort, Rumple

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
        // The smaller d is, the larger its factor, so size2 does not shrink in step with size3: d
        // = 4 gives 4 * 7 = 28, while d = 12 gives 12 * 4 = 48.
        const int k = d >= 12 ? 4 : (d >= 9 ? 5 : (d >= 6 ? 6 : 7));
        const bool minus = Random(2) == 0;
        const int change = Draw(0, 5);
        // Up to 5 is added or taken away. With d = 10 the factor is 5, and a change of 3 on the
        // minus side gives 50 - 3 = 47.
        p.size2 = int16_t(d * k + (minus ? -change : change));
        p.strength = Draw(10, 17);
        p.variant = SprayVariant();
        p.colourMode = OneIn(11) ? Draw(1, 24) : int16_t(0);
        p.option = int16_t(OneIn(22) ? 1 : 0);
        // The colour is drawn only for option 1; otherwise p.colour keeps the value it had before.
        if (p.option == 1)
            p.colour = OneIn(4) ? BlockU32(12) : RandomColour();
    } else {
        p.size = BlockI16(0);
        p.size3 = BlockI16(2);
        p.size2 = BlockI16(8);
        p.strength = BlockI16(6);
        p.variant = BlockI16(4);
        // The block only says whether a colour mode is wanted. Which one is drawn afresh, so even
        // a stroke with fixed parameters can make a Random call here.
        p.colourMode = BlockI16(16) != 0 ? Draw(1, 24) : int16_t(0);
        p.option = BlockI16(18);
        p.colour = BlockU32(12);
    }
    TakeAreaCode();
    TakeWrapByte(20);
    // Both sizes are held at 2 or more before the working copies below are taken from them, which
    // covers a zero or negative size in the block as well.
    p.size = std::max<int16_t>(p.size, 2);
    p.size2 = std::max<int16_t>(p.size2, 2);
    brushSize = p.size;
    brushSizeF = float(p.size);
    secondSizeF = float(p.size2);
    // This can come after the brush sizes are cached because it redraws only variant, colour mode,
    // option and colour. A redraw of size or size2 would leave the cached copies stale.
    RandomizeParams();
}

// Acts only in a preset stroke whose caller asked for random parameters. SetParams runs it as its
// last step, and LoadStoredSequon runs it on the parameters of a recorded stroke, so it must not
// rely on SetParams having run first.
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

// Fills the block from draws or from the option block, lets RandomizeParams redraw part of it, and
// only then settles the sizes, since they depend on the final flagA and option.
void CloneTool::SetParams(bool random)
{
    TToolPrms& p = prms;
    if (random) {
        p.size = Draw(88, 153);
        p.size3 = Draw(101, 188);
        p.strength = Draw(3, 14);
        p.variant = SprayVariant();
        p.flagA = uint8_t(OneIn(3) ? 0 : 1);
        // The option is drawn only when flagA is set; with flagA clear it is 0 and no Random call
        // is made for it.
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
    // Must follow RandomizeParams, which may change flagA and option. Both are tested because a
    // redraw that clears flagA leaves the old option standing. Sizes grow by half and are cut to
    // whole numbers: 153 becomes 229. Sizes from the option block are left as they are.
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
        // Draws 2 and 3 both give 2, and draws 4 and 5 lead to a second draw between 3 and 4. The
        // value 2 is thus twice as likely as 0 or 1.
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
    // Variant 1 takes the colours of the option block and variant 2 draws them; the other variants
    // use the block one time in three. This holds for fixed parameters too, so they can still end
    // with drawn colours.
    if (p.variant == 1)
        PickColours(1);
    else if (p.variant == 2)
        PickColours(0);
    else
        PickColours(OneIn(3) ? 1 : 0);
    RandomizeParams();
}

// The colours are picked again after the new variant, because the variant decides where they come
// from. Those picked earlier in SetParams are overwritten.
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

// Sets two colours: p.colour, and a second one kept in three separate bytes. A nonzero mode copies
// both from the option block without any Random call.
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
    // Each part of the first colour stays below 128, the lower half of the range, while the second
    // colour may use nearly the whole of it.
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
    // Drawn before the branch, so it costs one Random call with fixed parameters as well. Moving
    // it would shift every later draw of the stroke.
    SetByte25(p, uint8_t(Random(256)));
    if (random) {
        p.size3 = Draw(22, 43);
        p.strength = Draw(8, 9);
        p.variant = StampVariant();
        p.size2 = Draw(4, 9);
        // Needs size3 to be set already. The drawn size is always 11 to 21 larger: size3 = 30 and
        // a draw of 15 give 45. With fixed parameters both come from the block as they stand.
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

// Some odds differ from those in SetParams: byteE and byte 26 are even chances here, but are set
// three times in four and two times in three there. Sizes, strength and byteF are left alone, so a
// stored stroke keeps them.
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
    // Here the first colour is the bright one, with each part at 128 or more, and the second stays
    // below 88, so the two remain apart.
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

// ---------------------------------------------------------------------------------------------
// Shine, Mosaic, Lift, Tint

// ---------------------------------------------------------------------------------------------
// Mesh, Relief, Smear, Wipe

