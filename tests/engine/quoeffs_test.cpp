// The QUOEFFS table: its column rules, its limits and the table the program carries.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/class_blocks.h"
#include "engine/engine.h"
#include "engine/quoeffs.h"
#include "test_support.h"

namespace {

// Feeds fixed-width text to ParseQuoEffs and checks which columns land in which arrays of
// TQuoEffsTable. A row is four characters of kind, four of code, seven of hot key, then the name
// up to the line end. Some tests use the resource text the program carries and compare it with the
// class blocks and a constructed engine; the others use small hand-made rows for column rules,
// limits and early ends. This helper starts from a fresh table on each call, which matters because
// parsing adds to what a table already holds.
TQuoEffsTable Parse(const std::string& text)
{
    TQuoEffsTable table;
    ParseQuoEffs(text, table);
    return table;
}

// The code is not padded, so it must have four digits or the hot key and name shift column.
// ToolLine(1010, "A") gives 100010100000049A, read as kind 1000, code 1010, hot key 49, name A.
std::string ToolLine(int code, const std::string& name) { return "1000" + std::to_string(code) + "0000049" + name + "\r\n"; }
std::string WanderLine(int code) { return "6000" + std::to_string(code) + "0000000Pattern\r\n"; }

TEST(QuoEffsTable, ShippedTableHoldsEveryToolEffectPatternAndMap)
{
    const std::string text = QuoEffsResourceText();
    ASSERT_FALSE(text.empty());
    const TQuoEffsTable t = Parse(text);

    ASSERT_EQ(t.codeCount, 42);
    int tools = 0, effects = 0;
    // The split goes by the code, not by the row's kind, which the table does not show here: below
    // 2000 counts as a tool.
    for (int i = 0; i < t.codeCount; ++i)
        (t.codes[size_t(i)] < 2000 ? tools : effects)++;
    EXPECT_EQ(tools, 25);
    EXPECT_EQ(effects, 17);
    EXPECT_EQ(t.wanderCount, 11);
    EXPECT_EQ(t.mapCodes.size(), 14u);
    EXPECT_EQ(t.mapNames.size(), 14u);

    // Indexes 0 and 24 are the first and last of the 25 tools, and 41 is the last of the 17
    // effects, so a row moved across these borders shows up here.
    EXPECT_EQ(t.codes[0], 1010);
    EXPECT_EQ(t.codeNames[0], "Stylus");
    EXPECT_EQ(t.hotKeys[0], 49);
    EXPECT_EQ(t.codes[24], 1880);
    EXPECT_EQ(t.codeNames[24], "Wipe");
    EXPECT_EQ(t.hotKeys[24], 10053);
    EXPECT_EQ(t.codes[41], 2606);
    EXPECT_EQ(t.codeNames[41], "Crater");
    EXPECT_EQ(t.hotKeys[41], 10114);
    EXPECT_EQ(t.wanderCodes[0], 8100);
    EXPECT_EQ(t.wanderNames[0], "Horizontal Bounce");
    EXPECT_EQ(t.wanderCodes[10], 8999);
    EXPECT_EQ(t.wanderNames[10], "Constant Rotation");
    EXPECT_EQ(t.mapCodes[1], 7011);
    EXPECT_EQ(t.mapNames[1], "z*z-1");
    EXPECT_EQ(t.mapCodes[13], 7066);
    EXPECT_EQ(t.mapNames[13], "(z+i)/(z-i)");

    // The class blocks are read in the table's order.
    for (int i = 0; i < kClassBlockCount; ++i)
        EXPECT_EQ(kClassBlocks[size_t(i)].typeCode, t.codes[size_t(i)]) << kClassBlocks[size_t(i)].valueName;
}

TEST(QuoEffsTable, ShippedTableEndsEveryLineWithCrLf)
{
    const std::string text = QuoEffsResourceText();
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    // The parser also accepts a bare line feed, so the parsing tests would not notice a lost
    // carriage return.
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n') {
            ASSERT_TRUE(i > 0 && text[i - 1] == '\r') << "line end at " << i;
        }
    }
    EXPECT_NE(text.find("99999999xx\r\n"), std::string::npos);
}

TEST(QuoEffsTable, EngineHoldsTheShippedTable)
{
    // Declared before the engine so that it is destroyed after it.
    quoril_test::ScopedSettings settings;
    TQuoEngine engine(nullptr, 1);
    const TQuoEffsTable t = Parse(QuoEffsResourceText());
    EXPECT_EQ(engine.codeCount, 42);
    EXPECT_EQ(engine.codes, t.codes);
    EXPECT_EQ(engine.codeNames, t.codeNames);
    EXPECT_EQ(engine.ctx->wanderCount, 11);
    EXPECT_EQ(engine.ctx->wanderCodes, t.wanderCodes);
    EXPECT_EQ(engine.wanderNames.size(), 11u);
    EXPECT_EQ(engine.MapCount(), 14);
    EXPECT_EQ(engine.mapNames, t.mapNames);
    EXPECT_EQ(engine.CodeIndex(1020), 1);
    EXPECT_EQ(engine.CodeIndex(2020), 25);
    // 7011 is in the table, but as a map code, and CodeIndex searches only tools and effects.
    EXPECT_EQ(engine.CodeIndex(7011), -1);
}

TEST(QuoEffsTable, ColumnRules)
{
    const struct {
        const char* label;
        std::string line;
        int count;  // tool-and-effect entries made
        int code, hotKey;
        std::string name;
    } cases[] = {
        {"nine characters", "100010100\r\n", 1, 1010, 0, ""},
        {"eight characters are skipped", "10001010\r\n", 0, 0, 0, ""},
        {"eight characters at the end", "10001010", 0, 0, 0, ""},
        {"without CR", "100010200000050Comb\n", 1, 1020, 50, "Comb"},
        {"short hot-key field", "100010300012\r\n", 1, 1030, 12, ""},
        {"non-digits are skipped", "10001x40a000051Name with spaces \r\n", 1, 140, 51, "Name with spaces "},
        {"kind 1500 is a tool or effect", "150015000000001Odd\r\n", 1, 1500, 1, "Odd"},
        {"effect kind", "200029990010114Last\r\n", 1, 2999, 10114, "Last"},
        {"code of 3000 is ignored", "200030000000001Big\r\n", 0, 0, 0, ""},
        {"code of 9999 is ignored", "100099990000001Big\r\n", 0, 0, 0, ""},
        {"kind 3000 is ignored", "300020200000001Other\r\n", 0, 0, 0, ""},
        {"closing line", "99999999xx\r\n", 0, 0, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const TQuoEffsTable t = Parse(c.line);
        // Must stop the test on a mismatch, because the entries at index 0 are read next.
        ASSERT_EQ(t.codeCount, c.count);
        EXPECT_EQ(t.wanderCount, 0);
        EXPECT_TRUE(t.mapCodes.empty());
        if (c.count == 1) {
            EXPECT_EQ(t.codes[0], c.code);
            EXPECT_EQ(t.hotKeys[0], c.hotKey);
            EXPECT_EQ(t.codeNames[0], c.name);
        }
    }
}

TEST(QuoEffsTable, KindsFillTheirTables)
{
    const TQuoEffsTable t = Parse("600085500000000Spirals\r\n700070220000000cos(z)\r\n100014400010052Smear\r\n");
    EXPECT_EQ(t.wanderCount, 1);
    EXPECT_EQ(t.wanderCodes[0], 8550);
    EXPECT_EQ(t.wanderNames[0], "Spirals");
    ASSERT_EQ(t.mapCodes.size(), 1u);
    EXPECT_EQ(t.mapCodes[0], 7022);
    EXPECT_EQ(t.mapNames[0], "cos(z)");
    EXPECT_EQ(t.codeCount, 1);
    EXPECT_EQ(t.codeNames[0], "Smear");
}

TEST(QuoEffsTable, AnEmptyLineEndsTheTable)
{
    // The second tool comes after the empty line and is never stored.
    const TQuoEffsTable t = Parse(ToolLine(1010, "A") + "\r\n" + ToolLine(1020, "B"));
    EXPECT_EQ(t.codeCount, 1);
    EXPECT_EQ(Parse("\r\n" + ToolLine(1010, "A")).codeCount, 0);
}

TEST(QuoEffsTable, The45thToolLineIsIgnored)
{
    std::string text;
    for (int i = 0; i < 45; ++i)
        text += ToolLine(1000 + i, quoril_test::NumberedName("T", i));
    const TQuoEffsTable t = Parse(text);
    EXPECT_EQ(t.codeCount, 44);
    EXPECT_EQ(t.codes[43], 1043);
    // The names must stop at 44 too, or they would no longer pair with the codes by index.
    EXPECT_EQ(t.codeNames.size(), 44u);
}

TEST(QuoEffsTable, The12thWanderLineIsIgnoredButMapsHaveNoLimit)
{
    std::string text;
    for (int i = 0; i < 12; ++i)
        text += WanderLine(8100 + i);
    // These rows follow the surplus wander row 8111, so they also show that a full wander table
    // does not end parsing.
    for (int i = 0; i < 30; ++i)
        text += "7000" + std::to_string(7001 + i) + "0000000f\r\n";
    const TQuoEffsTable t = Parse(text);
    EXPECT_EQ(t.wanderCount, 11);
    EXPECT_EQ(t.wanderCodes[10], 8110);
    EXPECT_EQ(t.wanderNames.size(), 11u);
    EXPECT_EQ(t.mapCodes.size(), 30u);
}

TEST(QuoEffsTable, ParsingAppends)
{
    TQuoEffsTable t;
    ParseQuoEffs(ToolLine(1010, "A"), t);
    // The second call continues at index 1 instead of overwriting the first entry.
    ParseQuoEffs(ToolLine(1020, "B"), t);
    EXPECT_EQ(t.codeCount, 2);
    EXPECT_EQ(t.codes[1], 1020);
}

}  // namespace
