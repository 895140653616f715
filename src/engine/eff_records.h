// The parameter block of one effect run and the record of one event placed during it.
//
// Both are stored byte for byte in run records, Sequons of the library and script steps:
// little-endian, no gaps, every field at its fixed offset.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

struct TEffPrms {
    int16_t TypeCode = 0;     // 2020 to 2900
    int16_t Speed = 0;        // turned into the class's ageing factor
    uint8_t ColourOn = 0;
    uint8_t reserved5 = 0;
    int16_t ColourMode = 0;   // 0 neutral, 1 cycling, 100 to 123 a fixed preset, other >= 2 random
    int16_t Colour[3] = {0, 0, 0};
    int16_t ColourIndex = 0;  // 0 to 23
    int16_t Frame = 0;        // frames animated so far
    uint8_t reserved18 = 0;
    uint8_t EffectsArea = 0;  // the shared context's effects-area code when the run began
    uint32_t StartTick = 0;
    uint8_t EdgeOpt = 0;
    uint8_t reserved25[7] = {0, 0, 0, 0, 0, 0, 0};
};

static_assert(sizeof(TEffPrms) == 32);
static_assert(std::is_trivially_copyable_v<TEffPrms> && std::is_standard_layout_v<TEffPrms>);
static_assert(offsetof(TEffPrms, ColourMode) == 6);
static_assert(offsetof(TEffPrms, Colour) == 8);
static_assert(offsetof(TEffPrms, ColourIndex) == 14);
static_assert(offsetof(TEffPrms, Frame) == 16);
static_assert(offsetof(TEffPrms, EffectsArea) == 19);
static_assert(offsetof(TEffPrms, StartTick) == 20);
static_assert(offsetof(TEffPrms, EdgeOpt) == 24);

// One event of a run; the words after the common ones are laid out by each effect class, which
// reaches them by byte offset with At and SetAt.
struct TEffEvent {
    char Kind = 0;             // 'd' marks a placed event that new positions keep away from
    uint8_t classByte1 = 0;
    int16_t classWord2 = 0;    // often a sub-kind or shape number
    int16_t X = 0;             // frame pixels
    int16_t Y = 0;
    int16_t StartFrame = 0;    // the run's frame counter when the event was placed
    int16_t classWord10 = 0;   // often a shape number
    int16_t Size = 0;          // radius, wavelength or length in pixels
    uint8_t classArea14[26] = {};
    float Strength = 0.0f;     // aged every frame; 0 once the event has died
    uint8_t classArea44[64] = {};

    template <class T>
    T At(size_t offset) const
    {
        static_assert(std::is_trivially_copyable_v<T>);
        T value{};
        if (offset + sizeof(T) <= sizeof(TEffEvent))
            std::memcpy(&value, reinterpret_cast<const uint8_t*>(this) + offset, sizeof(T));
        return value;
    }
    template <class T>
    void SetAt(size_t offset, T value)
    {
        static_assert(std::is_trivially_copyable_v<T>);
        if (offset + sizeof(T) <= sizeof(TEffEvent))
            std::memcpy(reinterpret_cast<uint8_t*>(this) + offset, &value, sizeof(T));
    }
};

static_assert(sizeof(TEffEvent) == 108);
static_assert(std::is_trivially_copyable_v<TEffEvent> && std::is_standard_layout_v<TEffEvent>);
static_assert(offsetof(TEffEvent, X) == 4 && offsetof(TEffEvent, Y) == 6);
static_assert(offsetof(TEffEvent, StartFrame) == 8);
static_assert(offsetof(TEffEvent, Size) == 12);
static_assert(offsetof(TEffEvent, classArea14) == 14);
static_assert(offsetof(TEffEvent, Strength) == 40);
static_assert(offsetof(TEffEvent, classArea44) == 44);
