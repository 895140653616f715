/*
 * Pins down the byte layout of TToolPrms and the growth of a stroke's point array. The block is
 * copied as raw bytes, so a moved or resized field would change what an offset refers to.
 */
#include "engine/tool_prms.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "engine/history_records.h"

namespace {

// The stored image of a block: every field at its offset, little-endian.
TEST(ToolPrms, FieldsLieAtTheirOffsetsAndSurviveAByteRoundTrip)
{
    TToolPrms p;
    p.typeCode = 1669;
    p.x = -300;
    p.y = 0x1234;
    p.size = 0x0506;
    p.size2 = -2;
    p.size3 = 0x0708;
    p.strength = 0x090A;
    p.variant = 0x0B0C;
    p.effectsArea = 11;
    p.flagA = 0x11;
    p.byteC = 0x12;
    p.byteD = 0x13;
    p.tick = 0xA1B2C3D4;
    p.colourMode = 0x1516;
    p.option = 0x1718;
    p.colour = 0x0019293A;
    p.useCanvasWrap = 1;
    p.byteE = 0x21;
    p.byteF = 0x22;
    p.byteG = 0x23;
    p.valueH = 0x2425;
    p.valueI = 0x2627;
    p.valueJ = 0x2829;
    p.valueK = 0x2A2B;
    p.valueL = 0x2C2D;
    p.valueM = -1;

    std::array<uint8_t, 48> b{};
    std::memcpy(b.data(), &p, sizeof p);
    // Fields of several bytes appear low byte first: 1669 is 0x0685 and gives 85 06, and -300 is
    // 0xFED4 and gives D4 FE.
    const std::array<uint8_t, 48> expected{
        0x85, 0x06, 0xD4, 0xFE, 0x34, 0x12, 0x06, 0x05, 0xFE, 0xFF, 0x08, 0x07, 0x0A, 0x09, 0x0C, 0x0B,
        11,   0x11, 0x12, 0x13, 0xD4, 0xC3, 0xB2, 0xA1, 0x16, 0x15, 0x18, 0x17, 0x3A, 0x29, 0x19, 0x00,
        1,    0x21, 0x22, 0x23, 0x25, 0x24, 0x27, 0x26, 0x29, 0x28, 0x2B, 0x2A, 0x2D, 0x2C, 0xFF, 0xFF};
    EXPECT_EQ(b, expected);

    TToolPrms back;
    std::memcpy(&back, b.data(), sizeof back);
    EXPECT_EQ(std::memcmp(&back, &p, sizeof p), 0);
    // At and SetAt can address bytes inside a field: 25 is the high byte of colourMode 0x1516, and
    // writing 26 replaces only the low byte of option, turning 0x1718 into 0x1799.
    EXPECT_EQ(back.At<uint8_t>(25), 0x15);
    EXPECT_EQ(back.At<int8_t>(28), 0x3A);
    back.SetAt<uint8_t>(26, 0x99);
    EXPECT_EQ(back.option, int16_t(0x1799));
}

TEST(StrokePoints, AddStrokePointGrowsBy32AndStampsTheTick)
{
    TStrokeRec rec(TToolPrms{}, 0);
    EXPECT_EQ(rec.capacity, 32);
    // The 33rd point no longer fits in 32 places, so capacity moves to 64. Each point arrives with
    // tick 7, which the call's own 4242 replaces.
    for (int i = 0; i < 33; ++i)
        AddStrokePoint(&rec, TStrokePt{int16_t(i), int16_t(-i), 7u, i * 3}, 4242u);
    EXPECT_EQ(rec.count, 33);
    EXPECT_EQ(rec.capacity, 64);
    EXPECT_EQ(rec.points[32].x, 32);
    EXPECT_EQ(rec.points[32].y, -32);
    EXPECT_EQ(rec.points[32].aux, 96);
    EXPECT_EQ(rec.points[0].tick, 4242u);
}

}  // namespace
