// The stored record layouts and the stroke and run records with their growing arrays.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/eff_records.h"
#include "engine/history_records.h"
#include "engine/tool_prms.h"

namespace {

// Copies the value's own bytes, padding included, so a test can look at the stored layout apart
// from the C++ field names. The copy goes by memcpy, so T has to be trivially copyable.
template <class T>
std::vector<uint8_t> BytesOf(const T& value)
{
    std::vector<uint8_t> bytes(sizeof(T));
    std::memcpy(bytes.data(), &value, sizeof(T));
    return bytes;
}

// Copies by memcpy because an offset need not suit V's alignment. There is no bounds check: offset
// plus sizeof(V) must stay within the vector, which is why the layout tests assert the size before
// they read.
template <class V>
V ReadAt(const std::vector<uint8_t>& bytes, size_t offset)
{
    V value{};
    std::memcpy(&value, bytes.data() + offset, sizeof(V));
    return value;
}

TToolPrms SampleToolPrms()
{
    TToolPrms prms;
    prms.typeCode = 1010;
    prms.x = -5;
    prms.y = 300;
    prms.size = 44;
    prms.effectsArea = 11;
    prms.tick = 0xDEADBEEF;
    prms.colour = 0x00112233;
    prms.useCanvasWrap = 1;
    prms.valueM = -2;
    return prms;
}

}  // namespace

TEST(StoredRecords, ToolParameterBlockFieldsLieAtTheirOffsets)
{
    const std::vector<uint8_t> bytes = BytesOf(SampleToolPrms());
    // A shorter block would send the reads below past the vector, so a wrong size has to end the
    // test here. The last field, two bytes at 46, ends exactly at 48.
    ASSERT_EQ(bytes.size(), 48u);
    EXPECT_EQ(ReadAt<uint16_t>(bytes, 0), 1010);
    EXPECT_EQ(ReadAt<int16_t>(bytes, 2), -5);
    EXPECT_EQ(ReadAt<int16_t>(bytes, 4), 300);
    EXPECT_EQ(ReadAt<int16_t>(bytes, 6), 44);
    EXPECT_EQ(bytes[16], 11);
    EXPECT_EQ(ReadAt<uint32_t>(bytes, 20), 0xDEADBEEFu);
    EXPECT_EQ(ReadAt<uint32_t>(bytes, 28), 0x00112233u);
    EXPECT_EQ(bytes[32], 1);
    EXPECT_EQ(ReadAt<int16_t>(bytes, 46), -2);
}

TEST(StoredRecords, ByteAccessorsReachSingleBytesAndStopAtTheEnd)
{
    TToolPrms prms = SampleToolPrms();
    // Little-endian storage puts the low byte 0x33 of colour 0x00112233 at 28 and 0x11 two bytes
    // later.
    EXPECT_EQ(prms.At<uint8_t>(28), 0x33);
    EXPECT_EQ(prms.At<uint8_t>(30), 0x11);
    // Byte 25 is the high byte of colourMode, whose low byte is still zero, so the field reads 7
    // << 8 = 1792.
    prms.SetAt<uint8_t>(25, 7);
    EXPECT_EQ(prms.colourMode, 7 << 8);
    prms.SetAt<int32_t>(46, 99);  // would pass the end: ignored
    EXPECT_EQ(prms.valueM, -2);
    // Four bytes from 46 would end at 50, two past the block, so the read answers 0 and not the
    // two bytes that do exist.
    EXPECT_EQ(prms.At<int32_t>(46), 0);

    TEffEvent event;
    event.SetAt<float>(44, 2.5f);
    EXPECT_EQ(event.At<float>(44), 2.5f);
    // 105 + 4 = 109 is one more than the 108 bytes of an event.
    EXPECT_EQ(event.At<float>(105), 0.0f);
}

TEST(StoredRecords, StrokePointAndEffectRecordsLieAtTheirOffsets)
{
    const std::vector<uint8_t> point = BytesOf(TStrokePt{-3, 7, 0x01020304, -9});
    ASSERT_EQ(point.size(), 12u);
    EXPECT_EQ(ReadAt<int16_t>(point, 0), -3);
    EXPECT_EQ(ReadAt<int16_t>(point, 2), 7);
    EXPECT_EQ(ReadAt<uint32_t>(point, 4), 0x01020304u);
    EXPECT_EQ(ReadAt<int32_t>(point, 8), -9);

    TEffPrms prms;
    prms.TypeCode = 2020;
    prms.ColourMode = 105;
    prms.Colour[2] = 3;
    prms.Frame = 12;
    prms.EffectsArea = 10;
    prms.StartTick = 77;
    prms.EdgeOpt = 1;
    const std::vector<uint8_t> block = BytesOf(prms);
    ASSERT_EQ(block.size(), 32u);
    EXPECT_EQ(ReadAt<int16_t>(block, 0), 2020);
    EXPECT_EQ(ReadAt<int16_t>(block, 6), 105);
    EXPECT_EQ(ReadAt<int16_t>(block, 12), 3);
    EXPECT_EQ(ReadAt<int16_t>(block, 16), 12);
    EXPECT_EQ(block[19], 10);
    EXPECT_EQ(ReadAt<uint32_t>(block, 20), 77u);
    EXPECT_EQ(block[24], 1);
    // Reserved bytes of a block the program makes are zero.
    for (size_t offset : {5u, 18u, 25u, 26u, 27u, 28u, 29u, 30u, 31u})
        EXPECT_EQ(block[offset], 0) << offset;

    TEffEvent event;
    event.Kind = 'd';
    event.X = 10;
    event.Y = -20;
    event.StartFrame = 4;
    event.Size = 33;
    event.Strength = 1.5f;
    const std::vector<uint8_t> eventBytes = BytesOf(event);
    ASSERT_EQ(eventBytes.size(), 108u);
    EXPECT_EQ(eventBytes[0], 'd');
    EXPECT_EQ(ReadAt<int16_t>(eventBytes, 4), 10);
    EXPECT_EQ(ReadAt<int16_t>(eventBytes, 6), -20);
    EXPECT_EQ(ReadAt<int16_t>(eventBytes, 8), 4);
    EXPECT_EQ(ReadAt<int16_t>(eventBytes, 12), 33);
    EXPECT_EQ(ReadAt<float>(eventBytes, 40), 1.5f);
}

TEST(StoredRecords, MaskAndImageBlocksLieAtTheirOffsets)
{
    TMaskBlock mask;
    mask.code = 6655;
    mask.maskOn = 1;
    mask.shape = 3;
    mask.colour = 0x00333333;
    mask.threshold = 128;
    mask.mode = 2;
    mask.stamp = 0xAABBCCDD;
    const std::vector<uint8_t> maskBytes = BytesOf(mask);
    ASSERT_EQ(maskBytes.size(), 64u);
    EXPECT_EQ(ReadAt<int16_t>(maskBytes, 0), 6655);
    EXPECT_EQ(maskBytes[2], 1);
    EXPECT_EQ(ReadAt<int16_t>(maskBytes, 6), 3);
    EXPECT_EQ(ReadAt<uint32_t>(maskBytes, 8), 0x00333333u);
    EXPECT_EQ(maskBytes[15], 128);
    EXPECT_EQ(ReadAt<int16_t>(maskBytes, 16), 2);
    // The stamp is the last field: four bytes from 60 fill the block to 64.
    EXPECT_EQ(ReadAt<uint32_t>(maskBytes, 60), 0xAABBCCDDu);

    TImageBlock image;
    image.srcWidth = 640;
    image.mirrorMargins = 1;
    image.frameHeight = 480;
    image.placedTop = 12;
    image.scale = 0.5f;
    image.stretch = 1;
    image.panY = -4;
    const std::vector<uint8_t> imageBytes = BytesOf(image);
    ASSERT_EQ(imageBytes.size(), 32u);
    EXPECT_EQ(ReadAt<int16_t>(imageBytes, 2), 640);
    EXPECT_EQ(imageBytes[7], 1);
    EXPECT_EQ(ReadAt<int16_t>(imageBytes, 10), 480);
    EXPECT_EQ(ReadAt<int16_t>(imageBytes, 18), 12);
    EXPECT_EQ(ReadAt<float>(imageBytes, 20), 0.5f);
    EXPECT_EQ(imageBytes[26], 1);
    EXPECT_EQ(ReadAt<int16_t>(imageBytes, 30), -4);
}

// The sample block arrives with tick 0xDEADBEEF; the constructor has to replace it in each copy by
// the tick it is given, while the other fields come through unchanged.
TEST(StrokeRecord, StampsTheTickIntoTheHeadAndAllThreeCopies)
{
    const TStrokeRec record(SampleToolPrms(), 123456);
    EXPECT_EQ(record.kind, kHistStroke);
    EXPECT_EQ(record.code, 1010);
    EXPECT_EQ(record.tick, 123456u);
    for (const TToolPrms* copy : {&record.prms, &record.prms2, &record.prms3}) {
        EXPECT_EQ(copy->tick, 123456u);
        EXPECT_EQ(copy->x, -5);
        EXPECT_EQ(copy->colour, 0x00112233u);
    }
    EXPECT_EQ(record.pointSize, 12);
    EXPECT_EQ(record.capacity, 32);
    EXPECT_EQ(record.count, 0);
    EXPECT_NE(record.points, nullptr);
    EXPECT_EQ(record.finalBlock, 0);

    // The head's bytes 6 and 7 carry the block's bytes 2 and 3 (its start x).
    const std::vector<uint8_t> head = BytesOf(static_cast<const THistRec&>(record));
    // The cast makes BytesOf take its type as THistRec, so only the base part is copied and the
    // offset counts from the start of the head.
    EXPECT_EQ(ReadAt<int16_t>(head, 6), -5);
}

// Each point is handed over with tick 5, and AddStrokePoint overwrites that with its own last
// argument, here 1000 + i.
TEST(StrokeRecord, PointsTakeTheTickOfAppendingAndGrowBy32)
{
    TStrokeRec record(SampleToolPrms(), 10);
    for (int i = 0; i < 33; ++i) {
        AddStrokePoint(&record, TStrokePt{int16_t(i), int16_t(-i), 5, i * 3}, uint32_t(1000 + i));
        // The array grows when a point finds it full, not when it becomes full: the 32nd point (i
        // = 31) leaves the capacity at 32 and the 33rd makes it 64.
        EXPECT_EQ(record.capacity, i < 32 ? 32 : 64);
    }
    ASSERT_EQ(record.count, 33);
    EXPECT_EQ(record.points[32].x, 32);
    EXPECT_EQ(record.points[32].y, -32);
    EXPECT_EQ(record.points[32].aux, 96);
    EXPECT_EQ(record.points[32].tick, 1032u);
    EXPECT_EQ(record.points[0].tick, 1000u);
}

TEST(EffRunRecord, StampsTheStartTickAndStartsWith16Slots)
{
    TEffPrms prms;
    prms.TypeCode = 2900;
    prms.StartTick = 1;
    const TEffRunRec record(prms, 4242);
    EXPECT_EQ(record.kind, kHistEffRun);
    EXPECT_EQ(record.code, 2900);
    EXPECT_EQ(record.tick, 4242u);
    EXPECT_EQ(record.prms.StartTick, 4242u);
    EXPECT_EQ(record.eventSize, 108);
    EXPECT_EQ(record.capacity, 16);
    EXPECT_EQ(record.count, 0);
    EXPECT_NE(record.events, nullptr);
}

TEST(EffRunRecord, AddEventAnswersTheByteOffsetAndGrowsBy16)
{
    TEffRunRec record(TEffPrms{}, 0);
    struct Step {
        int events;
        int capacity;
    };
    // The same record runs on through the steps. 16 events just fill the first array, 17 need 32
    // slots, and 33 need 48, so the growth adds 16 and does not double.
    for (const Step& step : {Step{16, 16}, Step{17, 32}, Step{32, 32}, Step{33, 48}}) {
        while (record.count < step.events) {
            TEffEvent event;
            event.X = int16_t(record.count);
            const int32_t offset = AddEvent(&record, event);
            // AddEvent has already raised count, so the new event's index is count - 1; the third
            // event, for example, starts at byte 216.
            EXPECT_EQ(offset, (record.count - 1) * 108);
        }
        EXPECT_EQ(record.capacity, step.capacity) << step.events << " events";
    }
    // X was set to the index before each append, so a slot lost or moved by a growth would show
    // here.
    for (int i = 0; i < record.count; ++i)
        EXPECT_EQ(record.events[i].X, i);
}

TEST(RecordImages, StrokeAndRunImagesHoldTheFieldsAndNoPointer)
{
    TStrokeRec stroke(SampleToolPrms(), 99);
    AddStrokePoint(&stroke, TStrokePt{1, 2, 3, 4}, 99);
    stroke.prms3.size = 77;
    stroke.finalBlock = 1;
    const std::vector<uint8_t> image = BytesOf(ImageOf(stroke));
    ASSERT_EQ(image.size(), 188u);
    EXPECT_EQ(ReadAt<int32_t>(image, 0), 1000);
    EXPECT_EQ(ReadAt<int16_t>(image, 4), 1010);
    EXPECT_EQ(ReadAt<uint32_t>(image, 8), 99u);
    EXPECT_EQ(ReadAt<uint16_t>(image, 12), 1010);
    // The first parameter block starts at byte 12 of the image, and its tick lies 20 bytes into
    // it.
    EXPECT_EQ(ReadAt<uint32_t>(image, 12 + 20), 99u);
    EXPECT_EQ(ReadAt<int32_t>(image, 72), 12);
    EXPECT_EQ(ReadAt<int32_t>(image, 76), 32);
    EXPECT_EQ(ReadAt<int32_t>(image, 80), 1);
    // The place of the points pointer holds zero, although the record itself has an allocated
    // array.
    EXPECT_EQ(ReadAt<uint32_t>(image, 84), 0u);
    // The third block starts at 136 and is 48 bytes long, so finalBlock follows it at 184.
    EXPECT_EQ(ReadAt<int16_t>(image, 136 + 6), 77);
    EXPECT_EQ(image[184], 1);

    TEffPrms prms;
    prms.TypeCode = 2020;
    TEffRunRec run(prms, 99);
    AddEvent(&run, TEffEvent{});
    const std::vector<uint8_t> runImage = BytesOf(ImageOf(run));
    ASSERT_EQ(runImage.size(), 168u);
    EXPECT_EQ(ReadAt<int32_t>(runImage, 0), 2000);
    EXPECT_EQ(ReadAt<int16_t>(runImage, 12), 2020);
    EXPECT_EQ(ReadAt<uint32_t>(runImage, 12 + 20), 99u);
    EXPECT_EQ(ReadAt<int32_t>(runImage, 152), 108);
    EXPECT_EQ(ReadAt<int32_t>(runImage, 156), 16);
    EXPECT_EQ(ReadAt<int32_t>(runImage, 160), 1);
    EXPECT_EQ(ReadAt<uint32_t>(runImage, 164), 0u);
}
