/*
 * Checks how drawing tools fill their parameter block, prms. A test first prepares what the tool
 * will read: the class block held by the engine, which SetParams(false) copies from, or a script
 * of random draws, which SetParams(true) uses. It then calls the tool and compares single fields
 * of prms. Two further tests cover SetPresetColour, and RandomizeParams as a call that must leave
 * prms alone.
 */
#include <gtest/gtest.h>

#include <vector>

#include "engine/class_blocks.h"
#include "tool_fixture.h"
#include "tools/bloom_tool.h"
#include "tools/comb_tool.h"
#include "tools/grow_tool.h"
#include "tools/shine_tool.h"
#include "tools/slash_tool.h"
#include "tools/stylus_tool.h"
#include "tools/twist_tool.h"
#include "tools/warp_tool.h"

namespace {

using quoril_test::ToolCanvas;

class ToolParams : public ToolCanvas {
protected:
    // Fills the class block with bytes 1, 2, 3, ... so that every field reads a different value.
    void DistinctBlock(int32_t code)
    {
        // Writes through block reach the engine's own bytes, so a later SetParams(false) sees
        // them. The values repeat after 256 bytes.
        auto block = engine->ClassBlockBytes(ClassBlockIndexOfCode(code));
        for (size_t i = 0; i < block.size(); ++i)
            block[i] = uint8_t(i + 1);
    }
    // Low byte first, matching DistinctBlock: offset 22 holds 23 and offset 23 holds 24, so
    // I16(22) is 23 + 24 x 256 = 6167.
    static int16_t I16(int offset) { return int16_t((offset + 1) | (offset + 2) << 8); }
    static uint8_t U8(int offset) { return uint8_t(offset + 1); }
    void Lowest() { ScriptRandom(std::vector<int>(64, 0)); }
    // A scripted -1 gives the top of a range. Repeating one value keeps the tests independent of
    // the order in which a tool draws.
    void Highest() { ScriptRandom(std::vector<int>(64, -1)); }
};

TEST_F(ToolParams, FixedModeCopiesTheBlockFields)
{
    MakeGradient(64, 48);
    engine->ctx->effectsArea = 11;
    DistinctBlock(WarpTool::kTypeCode);
    WarpTool warp(engine.get(), nullptr, nullptr, WarpTool::kTypeCode);
    // x and y do not come from the block: SetParams must leave them as they are.
    warp.prms.x = 17;
    warp.prms.y = 19;
    warp.SetParams(false);
    const TToolPrms& p = warp.prms;
    EXPECT_EQ(p.typeCode, WarpTool::kTypeCode);
    EXPECT_EQ(p.x, 17);
    EXPECT_EQ(p.y, 19);
    EXPECT_EQ(p.byteC, U8(24));
    EXPECT_EQ(warp.dragMode, I16(22));
    EXPECT_EQ(p.flagA, U8(20));
    EXPECT_EQ(p.variant, I16(2));
    EXPECT_EQ(p.option, I16(4));
    EXPECT_EQ(p.size, I16(0));
    EXPECT_EQ(p.size3, I16(0));
    EXPECT_EQ(p.strength, I16(6));
    EXPECT_EQ(p.size2, I16(8));
    EXPECT_EQ(p.colourMode, I16(10));
    // The colour is gathered from every second byte, 12 to 18, lowest first: 13, 15, 17 and 19
    // give 0x13110F0D.
    EXPECT_EQ(p.colour, uint32_t(U8(12)) | uint32_t(U8(14)) << 8 | uint32_t(U8(16)) << 16 | uint32_t(U8(18)) << 24);
    EXPECT_EQ(p.useCanvasWrap, U8(28));
    EXPECT_EQ(p.effectsArea, 11);

    DistinctBlock(StylusTool::kTypeCode);
    StylusTool stylus(engine.get(), nullptr, nullptr, StylusTool::kTypeCode);
    stylus.SetParams(false);
    // The stylus lays out its block differently: size2 sits at offset 4, where the warp keeps
    // option, and strength is a copy of size.
    EXPECT_EQ(stylus.prms.size, I16(0));
    EXPECT_EQ(stylus.prms.size2, I16(4));
    EXPECT_EQ(stylus.prms.variant, I16(8));
    EXPECT_EQ(stylus.prms.option, I16(14));
    EXPECT_EQ(stylus.prms.colourMode, I16(12));
    EXPECT_EQ(stylus.prms.strength, stylus.prms.size);
    EXPECT_EQ(stylus.prms.size3, 1);
    EXPECT_EQ(stylus.prms.useCanvasWrap, U8(16));
    EXPECT_EQ(stylus.brushSize, I16(0));
}

TEST_F(ToolParams, RandomModeReachesBothEndsOfEveryRange)
{
    MakeGradient(200, 100);
    StylusTool stylus(engine.get(), nullptr, nullptr, StylusTool::kTypeCode);
    Lowest();
    stylus.SetParams(true);
    EXPECT_EQ(stylus.prms.size, 30);
    EXPECT_EQ(stylus.prms.size2, 40);
    EXPECT_EQ(stylus.prms.variant, 0);
    EXPECT_EQ(stylus.prms.option, 0);
    Highest();
    stylus.SetParams(true);
    EXPECT_EQ(stylus.prms.size, 69);
    EXPECT_EQ(stylus.prms.size2, 59);
    EXPECT_EQ(stylus.prms.variant, 6);
    EXPECT_EQ(stylus.prms.option, 8);

    WarpTool warp(engine.get(), nullptr, nullptr, WarpTool::kTypeCode);
    Lowest();
    warp.SetParams(true);
    // flagA runs against the draw: 0 gives 1 and the top draw gives 0. The grow tool's variant
    // below does the same.
    EXPECT_EQ(warp.prms.flagA, 1);
    EXPECT_EQ(warp.prms.variant, 0);
    EXPECT_EQ(warp.prms.option, 0);
    EXPECT_EQ(warp.prms.size, 222);
    EXPECT_EQ(warp.prms.size3, 222);
    EXPECT_EQ(warp.prms.strength, 6);
    EXPECT_EQ(warp.prms.size2, 16);
    EXPECT_EQ(warp.prms.colour, 0u);
    Highest();
    warp.SetParams(true);
    EXPECT_EQ(warp.prms.flagA, 0);
    EXPECT_EQ(warp.prms.variant, 1);
    EXPECT_EQ(warp.prms.option, 255);
    EXPECT_EQ(warp.prms.size, 423);
    EXPECT_EQ(warp.prms.strength, 27);
    EXPECT_EQ(warp.prms.size2, 59);

    BloomTool bloom(engine.get(), nullptr, nullptr, BloomTool::kTypeCode);
    Lowest();
    bloom.SetParams(true);
    EXPECT_EQ(bloom.prms.size, 33);
    EXPECT_EQ(bloom.prms.size3, 66);
    EXPECT_EQ(bloom.prms.strength, 4);
    EXPECT_EQ(bloom.prms.variant, 0);
    EXPECT_EQ(bloom.prms.valueH, 0);
    EXPECT_EQ(bloom.prms.valueI, 5);
    EXPECT_EQ(bloom.prms.colour, 0x00322421u);  // the stored colours of BlomPrms
    Highest();
    bloom.SetParams(true);
    EXPECT_EQ(bloom.prms.size, 76);
    EXPECT_EQ(bloom.prms.size3, 131);
    EXPECT_EQ(bloom.prms.strength, 6);
    EXPECT_EQ(bloom.prms.variant, 3);
    EXPECT_EQ(bloom.prms.valueH, 4);
    EXPECT_EQ(bloom.prms.valueI, 12);
    EXPECT_EQ(bloom.prms.byteE, 1);
    EXPECT_EQ(bloom.prms.colour, 0x007F7F7Fu);  // random colours
    EXPECT_EQ(bloom.prms.byteC, 255);
    EXPECT_EQ(bloom.prms.byteD, 221);
    EXPECT_EQ(bloom.prms.At<uint8_t>(24), 255);

    GrowTool grow(engine.get(), nullptr, nullptr, GrowTool::kTypeCode);
    Lowest();
    grow.SetParams(true);
    EXPECT_EQ(grow.prms.size, 60);
    EXPECT_EQ(grow.prms.variant, 1);
    EXPECT_EQ(grow.prms.strength, 3);
    Highest();
    grow.SetParams(true);
    EXPECT_EQ(grow.prms.size, 199);
    EXPECT_EQ(grow.prms.variant, 0);
    EXPECT_EQ(grow.prms.strength, 4);
}

TEST_F(ToolParams, ARandomTwistMayBeCentredOnTheTile)
{
    MakeGradient(1000, 600);
    TCanvasGeom& g = engine->canvas->Geom();
    g.tileLeft = 100;
    g.tileTop = 50;
    g.tileWidth = 1000;
    g.tileHeight = 600;
    TwistTool twist(engine.get(), nullptr, nullptr, TwistTool::kTypeCode);
    // Only the third draw differs between the two halves. With 0 the centre is the middle of the
    // tile, 100 + 1000 / 2 = 600 and 50 + 600 / 2 = 350; with 1 the tool keeps the x it had.
    ScriptRandom({0, 0, 0});
    twist.SetParams(true);
    EXPECT_EQ(twist.prms.size, 150);
    EXPECT_EQ(twist.prms.x, 600);
    EXPECT_EQ(twist.prms.y, 350);
    ScriptRandom({0, 0, 1});
    twist.prms.x = 5;
    twist.SetParams(true);
    EXPECT_EQ(twist.prms.size, 30);
    EXPECT_EQ(twist.prms.x, 5);
}

TEST_F(ToolParams, CombVariant6FitsTheSizeToTheStrength)
{
    auto block = engine->ClassBlockBytes(ClassBlockIndexOfCode(CombTool::kTypeCode));
    // At strength 30 a size of 25 is cut to 20, while 15 passes unchanged. The second write needs
    // no new tool, since SetParams reads the block on each call.
    block[16] = 6;
    block[12] = 30;
    block[0] = 25;
    CombTool comb(engine.get(), nullptr, nullptr, CombTool::kTypeCode);
    comb.SetParams(false);
    EXPECT_EQ(comb.prms.size, 20);
    block[0] = 15;
    comb.SetParams(false);
    EXPECT_EQ(comb.prms.size, 15);
}

TEST_F(ToolParams, PresetColours)
{
    ShineTool shine(engine.get(), nullptr, nullptr, ShineTool::kTypeCode);
    shine.SetPresetColour(0);
    EXPECT_EQ(shine.prms.colour, 0x002197CAu);
    shine.SetPresetColour(8);
    EXPECT_EQ(shine.prms.colour, 0x004D2F1Bu);
    // 111 selects the colour in the tool's class block, at offset 8; 222 asks for random channels,
    // drawn in the order blue, green, red.
    shine.SetPresetColour(111);
    EXPECT_EQ(shine.prms.colour, shine.BlockU32(8));
    ScriptRandom({140, 0, 7});
    shine.SetPresetColour(222);
    EXPECT_EQ(shine.prms.colour, 0x008C0007u);  // blue 140, green 0, red 7

    SlashTool slash(engine.get(), nullptr, nullptr, SlashTool::kTypeCode);
    for (int i = 0; i < 200; ++i) {
        // The second argument picks the field that receives the choice: byteC when true, option
        // when false. A request for 222 must be resolved to 111 or to a preset from 0 to 4.
        slash.SetPresetColour(222, (i % 2) != 0);
        const int kept = (i % 2) ? slash.prms.byteC : slash.prms.option;
        EXPECT_TRUE(kept == 111 || (kept >= 0 && kept <= 4)) << kept;
    }
    slash.SetPresetColour(2, true);
    EXPECT_EQ(slash.prms.byteC, 2);
    EXPECT_EQ(slash.prms.byteD, 0x77);
    EXPECT_EQ(slash.prms.At<uint8_t>(24), 0x11);
}

TEST_F(ToolParams, RandomizeParamsWithoutPresetModeChangesNothing)
{
    WarpTool warp(engine.get(), nullptr, nullptr, WarpTool::kTypeCode);
    warp.SetParams(false);
    const TToolPrms before = warp.prms;
    warp.askedRandom = 1;
    warp.presetMode = 0;
    warp.RandomizeParams();
    // Compares all bytes, so a change in a field without a check of its own shows too.
    EXPECT_EQ(std::memcmp(&before, &warp.prms, sizeof before), 0);
}

}  // namespace
