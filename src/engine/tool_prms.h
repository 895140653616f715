// The parameter block of one tool stroke and the recorded stroke point.
//
// Both are stored byte for byte in stroke records, Sequons of the library and script steps:
// little-endian, no gaps, every field at its fixed offset.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

struct TToolPrms {
    uint16_t typeCode = 0;    // the tool's type code, 1010 to 1880
    int16_t x = 0;            // start point
    int16_t y = 0;
    int16_t size = 0;         // main size: brush size, radius, stamp size
    int16_t size2 = 0;        // second size or amount
    int16_t size3 = 0;        // third size or amount
    int16_t strength = 0;     // strength, step count or speed
    int16_t variant = 0;      // kind of warp, shape or mode
    uint8_t effectsArea = 0;  // the shared context's effects-area code when the block was made
    uint8_t flagA = 0;        // several classes: work on the whole picture
    uint8_t byteC = 0;
    uint8_t byteD = 0;
    uint32_t tick = 0;        // stamped by the stroke record into its copies; 0 in the tool
    int16_t colourMode = 0;   // some classes use bytes 24 and 25 apart
    int16_t option = 0;
    uint32_t colour = 0;      // 0x00BBGGRR; some classes use bytes 28 to 31 apart
    uint8_t useCanvasWrap = 0;
    uint8_t byteE = 0;
    uint8_t byteF = 0;
    uint8_t byteG = 0;
    int16_t valueH = 0;
    int16_t valueI = 0;
    int16_t valueJ = 0;
    int16_t valueK = 0;
    int16_t valueL = 0;
    int16_t valueM = 0;

    // A class's own names of the block's fields: a struct of the same 48 bytes with the same
    // alignment, declared [[gnu::may_alias]] so that it may be read and written in place of the
    // shared names.
    template <class View>
    View& As()
    {
        CheckView<View>();
        return *reinterpret_cast<View*>(this);
    }
    template <class View>
    const View& As() const
    {
        CheckView<View>();
        return *reinterpret_cast<const View*>(this);
    }
    template <class View>
    static constexpr void CheckView()
    {
        static_assert(sizeof(View) == 48 && alignof(View) <= 4);
        static_assert(std::is_trivially_copyable_v<View> && std::is_standard_layout_v<View>);
    }

    // Fields that classes read at other widths than the named ones (single bytes of
    // `colourMode` or `colour`, for instance), by byte offset in the block.
    template <class T>
    T At(size_t offset) const
    {
        static_assert(std::is_trivially_copyable_v<T>);
        T value{};
        if (offset + sizeof(T) <= sizeof(TToolPrms))
            std::memcpy(&value, reinterpret_cast<const uint8_t*>(this) + offset, sizeof(T));
        return value;
    }
    template <class T>
    void SetAt(size_t offset, T value)
    {
        static_assert(std::is_trivially_copyable_v<T>);
        if (offset + sizeof(T) <= sizeof(TToolPrms))
            std::memcpy(reinterpret_cast<uint8_t*>(this) + offset, &value, sizeof(T));
    }
};

static_assert(sizeof(TToolPrms) == 48);
static_assert(std::is_trivially_copyable_v<TToolPrms> && std::is_standard_layout_v<TToolPrms>);
static_assert(offsetof(TToolPrms, effectsArea) == 16);
static_assert(offsetof(TToolPrms, tick) == 20);
static_assert(offsetof(TToolPrms, colourMode) == 24);
static_assert(offsetof(TToolPrms, colour) == 28);
static_assert(offsetof(TToolPrms, useCanvasWrap) == 32);
static_assert(offsetof(TToolPrms, valueH) == 36);
static_assert(offsetof(TToolPrms, valueM) == 46);

// One drawn step of a stroke.
struct TStrokePt {
    int16_t x = 0;      // frame pixels
    int16_t y = 0;
    uint32_t tick = 0;  // tick count when the point was appended
    int32_t aux = 0;    // tools with modes: mode in the low 16 bits, pen state in the high 16 bits
};

static_assert(sizeof(TStrokePt) == 12);
static_assert(std::is_trivially_copyable_v<TStrokePt> && std::is_standard_layout_v<TStrokePt>);
static_assert(offsetof(TStrokePt, tick) == 4 && offsetof(TStrokePt, aux) == 8);
