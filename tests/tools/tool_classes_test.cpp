/*
 * Checks what a tool holds once it is constructed, and what its construction does to the class's
 * row in the sequon library. The factory tests compare many codes with tables, while the library
 * tests set up a row, build a tool and read the row again, since the constructor may seed or
 * repair it. Rows belong to the engine's library and outlive the tool, so a test can build a
 * second tool on the row the first one left. The last test covers the release of stroke buffers.
 */
#include <gtest/gtest.h>

#include "sequons/sequon_library.h"
#include "tool_fixture.h"
#include "tools/bloom_tool.h"
#include "tools/grow_tool.h"
#include "tools/slash_tool.h"
#include "tools/smear_tool.h"
#include "tools/stylus_tool.h"
#include "tools/tint_tool.h"
#include "tools/tool_factory.h"
#include "tools/warp_tool.h"

namespace {

using quoril_test::ToolCanvas;
using ToolClasses = ToolCanvas;

TEST_F(ToolClasses, TheFactoryMakesEveryToolOfTheTable)
{
    const int32_t codes[] = {1010, 1020, 1110, 1120, 1140, 1220, 1666, 1260, 1661, 1669, 1330, 1551, 1400,
                             1404, 1441, 1555, 1565, 1777, 1717, 1747, 1707, 1444, 1771, 1440, 1880};
    // Matches the codes above by position, so a code added there needs its preset count at the
    // same place here.
    const int32_t presets[] = {6, 7, 3, 2, 2, 3, 3, 8, 2, 7, 6, 3, 5, 6, 3, 5, 6, 8, 8, 4, 7, 6, 6, 6, 6};
    for (size_t i = 0; i < std::size(codes); ++i) {
        auto tool = MakeTool(engine.get(), nullptr, nullptr, codes[i]);
        ASSERT_NE(tool, nullptr) << codes[i];
        EXPECT_EQ(tool->prms.typeCode, codes[i]);
        EXPECT_EQ(tool->presetCount, presets[i]) << codes[i];
        EXPECT_EQ(tool->canvas, engine->canvas);
        EXPECT_EQ(tool->ClassInfo()->typeCode, codes[i]);
        EXPECT_EQ(tool->prms.effectsArea, engine->ctx->effectsArea);
        EXPECT_EQ(tool->qualityRender, (codes[i] == 1440 || codes[i] == 1707) ? 0 : 1) << codes[i];
    }
    // A code the tool factory does not make, such as the effect code 2020, gives null and not a
    // default tool.
    EXPECT_EQ(MakeTool(engine.get(), nullptr, nullptr, 2020), nullptr);
    EXPECT_EQ(MakeTool(engine.get(), nullptr, nullptr, 0), nullptr);
}

TEST_F(ToolClasses, QualityBytesComeFromTheDefaultBlocks)
{
    struct Case {
        int32_t code;
        uint8_t stroke, replay, final;
    };
    // StylPrms bytes 22, 24, 28; GrowPrms 22, 24, 28; WarpPrms 44, 46, 50; SmerPrms has none.
    for (const Case& c : {Case{1010, 1, 1, 0}, Case{1140, 0, 1, 1}, Case{1669, 0, 1, 1}, Case{1440, 0, 0, 0}}) {
        auto tool = MakeTool(engine.get(), nullptr, nullptr, c.code);
        EXPECT_EQ(tool->strokeQuality, c.stroke) << c.code;
        // The current quality starts out as the one for strokes, and renderedQuality is 0 on a new
        // tool.
        EXPECT_EQ(tool->quality, c.stroke) << c.code;
        EXPECT_EQ(tool->replayQuality, c.replay) << c.code;
        EXPECT_EQ(tool->finalQuality, c.final) << c.code;
        EXPECT_EQ(tool->renderedQuality, 0);
    }
}

TEST_F(ToolClasses, ACodeMissingFromTheEngineListHasNoRow)
{
    // Built directly, since the constructor accepts a code that is not in the engine's list. The
    // row index of -1 must then lead to a null row and not to an access before the first one.
    WarpTool tool(engine.get(), nullptr, nullptr, 1234);
    EXPECT_EQ(tool.rowIndex, -1);
    EXPECT_EQ(tool.curPreset, 0);
    EXPECT_EQ(tool.LibraryRow(), nullptr);
}

class LibraryRows : public ToolCanvas {
protected:
    // Finds the row by the code's place in the engine's list and returns a pointer into the
    // library itself, so writing through it changes what the next constructor reads. Null means
    // there is no library or the code is not listed.
    TSeqLibRow* RowOf(int32_t code)
    {
        TSeqLibrary* library = SequonLibraryOf(*engine);
        const int index = engine->CodeIndex(code);
        if (!library || index < 0)
            return nullptr;
        return &library->Row(index);
    }
};

TEST_F(LibraryRows, BloomIsReseededWhenByte9IsBelowItsRange)
{
    TSeqLibRow* row = RowOf(BloomTool::kTypeCode);
    ASSERT_NE(row, nullptr);
    row->initialised = 1;
    row->presetBytes[0] = 10;
    // presetBytes starts at byte 4 of the block, so byte n is at index n - 4 and byte 9 is at
    // index 5.
    row->presetBytes[9 - 4] = 15;
    // The 99 shows that the whole row is seeded again, not byte 9 alone: this entry must come back
    // as 10.
    row->presetBytes[6 - 4] = 99;
    BloomTool tool(engine.get(), nullptr, nullptr, BloomTool::kTypeCode);
    const uint8_t seeded[8] = {10, 10, 10, 10, 11, 20, 20, 21};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(row->presetBytes[i], seeded[i]) << i;
    EXPECT_EQ(row->initialised, 1);
    // The repaired row differs from the stored one, so the library has to be marked as changed.
    EXPECT_TRUE(SequonLibraryOf(*engine)->IndexDirty());
}

TEST_F(LibraryRows, SlashTurnsAnOlderByte4Into61AndAnEmptyRowInto60)
{
    TSeqLibRow* row = RowOf(SlashTool::kTypeCode);
    ASSERT_NE(row, nullptr);
    row->initialised = 1;
    row->presetBytes[0] = 11;
    { SlashTool tool(engine.get(), nullptr, nullptr, SlashTool::kTypeCode); }
    // The old 11 is replaced by 61, whereas an empty row gets 60 further down, so the two cases
    // stay distinguishable.
    EXPECT_EQ(row->presetBytes[0], 61);
    for (int n = 5; n <= 10; ++n)
        EXPECT_EQ(row->presetBytes[n - 4], 60) << n;

    row->initialised = 0;
    row->presetBytes[0] = 0;
    { SlashTool tool(engine.get(), nullptr, nullptr, SlashTool::kTypeCode); }
    EXPECT_EQ(row->presetBytes[0], 60);
    EXPECT_EQ(row->initialised, 1);
}

TEST_F(LibraryRows, AnInitialisedWarpRowIsNeverChanged)
{
    TSeqLibRow* row = RowOf(WarpTool::kTypeCode);
    ASSERT_NE(row, nullptr);
    row->initialised = 1;
    row->presetBytes[0] = 3;
    // The negative choice is passed on to curPreset as it stands, without being brought into a
    // range.
    row->presetChoice = -7;
    WarpTool tool(engine.get(), nullptr, nullptr, WarpTool::kTypeCode);
    EXPECT_EQ(row->presetBytes[0], 3);
    EXPECT_EQ(tool.libPresetChoice, -7);
    EXPECT_EQ(tool.curPreset, -7);

    // Clearing the flag is enough to have the row seeded: the 3 left in byte 4 is overwritten with
    // the default.
    row->initialised = 0;
    WarpTool seeded(engine.get(), nullptr, nullptr, WarpTool::kTypeCode);
    EXPECT_EQ(row->presetBytes[0], 0);  // WarpPrms byte 20
    EXPECT_EQ(row->initialised, 1);
}

TEST_F(ToolClasses, ReleaseBuffersTwiceLeavesThePathToolIdle)
{
    MakeGradient(64, 48);
    StylusTool tool(engine.get(), nullptr, nullptr, StylusTool::kTypeCode);
    tool.SetParams(false);
    tool.PrepareStroke();
    ASSERT_NE(tool.record, nullptr);
    EXPECT_NE(tool.trail, nullptr);
    tool.ReleaseBuffers();
    // The second call finds the pointers already null and must cope with that.
    tool.ReleaseBuffers();
    EXPECT_EQ(tool.record, nullptr);
    EXPECT_EQ(tool.trail, nullptr);
    EXPECT_EQ(tool.segs, nullptr);
    EXPECT_EQ(tool.segCount, 0);
    // The tool lets go of its record, but the stroke stays in the canvas history.
    EXPECT_EQ(engine->canvas->Geom().HistoryCount(), 1);
}

}  // namespace
