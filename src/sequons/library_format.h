// Records of the Sequon library file (.qlb), of the legacy row list "Sequons.snl" and of the
// older Sequon files the library converts.
//
// Every record is stored exactly as laid out here: little-endian, no padding, fixed offsets.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>

static_assert(std::endian::native == std::endian::little, "the library records are stored as they lie in memory");

namespace seqlib {

inline constexpr int kRowCount = 44;       // rows in every library, one per tool or effect class
inline constexpr int kHeaderSize = 48;     // TSeqLibHeader
inline constexpr int kRowSize = 44;        // TSeqLibRow
inline constexpr int kEntryHeadSize = 92;  // TSequonHeader
inline constexpr int kToolPrmsSize = 48;   // payload of a tool entry: parameter block
inline constexpr int kPointSize = 12;      // then `count` points
inline constexpr int kEffPrmsSize = 32;    // payload of an effect entry: parameter block
inline constexpr int kEventSize = 108;     // then `count` events
inline constexpr int kFirstEffectCode = 2000;
inline constexpr int kNameSize = 32;

// Entry headers start with these five characters and a NUL.
inline constexpr char kSignature[6] = {'~', '<', '!', '>', 'H', '\0'};

inline constexpr char kLibraryExt[] = ".qlb";
inline constexpr char kLibraryName[] = "QuoLib.qlb";
inline constexpr char kStarterName[] = "BrxLib.qlb";
inline constexpr char kLegacyListName[] = "Sequons.snl";
inline constexpr char kMergeCopyName[] = "mrglib.tmp";
inline constexpr char kStarterMark = 'w';
inline constexpr int kLegacyListRowsVersion = 21;  // lists from this version on carry rows

// Offsets are int32 in the file; nothing may be placed beyond what they can address.
inline constexpr int64_t kMaxFileOffset = INT32_MAX;
inline constexpr int kMaxChainLength = INT16_MAX;  // `entryCount` is an int16

}  // namespace seqlib

// The library records; other layers name them without the namespace.
struct TSeqLibHeader {
    int32_t version = 0;           // version of the program that wrote the header
    int16_t rowCount = 0;          // always kRowCount
    uint8_t keepCurrentArea = 0;   // non-zero: a replayed Sequon takes the current effects area
    uint8_t reserved7[41] = {};
};

struct TSeqLibRow {
    int16_t code = 0;              // tool or effect type code; 0 = unused row
    int16_t presetChoice = 0;      // copied into every new tool or effect of the class
    uint8_t presetBytes[24] = {};  // per-class preset settings
    uint8_t initialised = 0;       // 0: the class constructor fills presetBytes with its defaults
    uint8_t classOption = 0;
    uint8_t reserved30[8] = {};    // written back as held
    int16_t entryCount = 0;        // entries in the row's chain
    int32_t firstEntry = 0;        // file offset of the first entry; below 1 = none

    bool HasEntries() const { return firstEntry > 0 && entryCount > 0; }
};

struct TSequonHeader {
    char signature[6] = {};        // seqlib::kSignature
    int16_t code = 0;              // seqlib::kFirstEffectCode and above: effect payload
    int32_t next = 0;              // next entry of the same row; below 1 = last
    int16_t startX = 0;            // recorded origin: the picture's left and top in the frame
    int16_t startY = 0;
    uint16_t imageWidth = 0;       // recorded picture size, 0 = unknown
    uint16_t imageHeight = 0;
    char name[seqlib::kNameSize] = {};     // NUL-terminated
    uint16_t interval = 0;         // frame interval in ms while replaying
    uint16_t runLength = 0;
    uint16_t replayFirst = 0;
    uint16_t replayLast = 0;
    uint16_t count = 0;            // points (tool) or events (effect) in the payload
    uint8_t dropped = 0;           // non-zero: every reader treats the entry as absent
    uint8_t rescale = 0;
    uint8_t placeAsRecorded = 0;
    uint8_t randomize = 0;
    uint8_t starterMark = 0;       // kStarterMark for entries merged from the starter library
    uint8_t reserved67[7] = {};
    int16_t version = 0;           // version of the program that stored the entry
    uint8_t reserved76[16] = {};

    bool IsEffect() const { return code >= seqlib::kFirstEffectCode; }
    // The name up to its NUL (all 32 bytes when a damaged entry has none).
    std::string Name() const { return std::string(name, strnlen(name, sizeof name)); }
    void SetName(const std::string& text)
    {
        std::memset(name, 0, sizeof name);
        std::memcpy(name, text.data(), std::min(text.size(), sizeof name - 1));
    }
    bool SignatureMatches() const { return std::memcmp(signature, seqlib::kSignature, sizeof seqlib::kSignature) == 0; }
    // A valid entry: signature and not dropped.
    bool Checks() const { return SignatureMatches() && dropped == 0; }
    void Sign() { std::memcpy(signature, seqlib::kSignature, sizeof seqlib::kSignature); }
};

namespace seqlib {

// One class section of an older Sequon file.
struct TLegacySection {
    int16_t code = 0;
    int16_t entryCount = 0;
    int32_t firstEntry = 0;
};

inline constexpr int kLegacyFirstSection = 8;  // after an unused int32 and the section count
inline constexpr int kLegacyListBlockSize = 44;

// Payload bytes that follow an entry header of `code` with `count` records.
inline int64_t PayloadSize(int code, int count)
{
    return code >= kFirstEffectCode ? kEffPrmsSize + int64_t(count) * kEventSize
                                    : kToolPrmsSize + int64_t(count) * kPointSize;
}

static_assert(sizeof(TSeqLibHeader) == kHeaderSize);
static_assert(offsetof(TSeqLibHeader, rowCount) == 4);
static_assert(offsetof(TSeqLibHeader, keepCurrentArea) == 6);

static_assert(sizeof(TSeqLibRow) == kRowSize);
static_assert(offsetof(TSeqLibRow, presetChoice) == 2);
static_assert(offsetof(TSeqLibRow, presetBytes) == 4);
static_assert(offsetof(TSeqLibRow, initialised) == 28);
static_assert(offsetof(TSeqLibRow, classOption) == 29);
static_assert(offsetof(TSeqLibRow, reserved30) == 30);
static_assert(offsetof(TSeqLibRow, entryCount) == 38);
static_assert(offsetof(TSeqLibRow, firstEntry) == 40);

static_assert(sizeof(TSequonHeader) == kEntryHeadSize);
static_assert(offsetof(TSequonHeader, code) == 6);
static_assert(offsetof(TSequonHeader, next) == 8);
static_assert(offsetof(TSequonHeader, startX) == 12);
static_assert(offsetof(TSequonHeader, startY) == 14);
static_assert(offsetof(TSequonHeader, imageWidth) == 16);
static_assert(offsetof(TSequonHeader, imageHeight) == 18);
static_assert(offsetof(TSequonHeader, name) == 20);
static_assert(offsetof(TSequonHeader, interval) == 52);
static_assert(offsetof(TSequonHeader, runLength) == 54);
static_assert(offsetof(TSequonHeader, replayFirst) == 56);
static_assert(offsetof(TSequonHeader, replayLast) == 58);
static_assert(offsetof(TSequonHeader, count) == 60);
static_assert(offsetof(TSequonHeader, dropped) == 62);
static_assert(offsetof(TSequonHeader, rescale) == 63);
static_assert(offsetof(TSequonHeader, placeAsRecorded) == 64);
static_assert(offsetof(TSequonHeader, randomize) == 65);
static_assert(offsetof(TSequonHeader, starterMark) == 66);
static_assert(offsetof(TSequonHeader, reserved67) == 67);
static_assert(offsetof(TSequonHeader, version) == 74);
static_assert(offsetof(TSequonHeader, reserved76) == 76);

static_assert(sizeof(TLegacySection) == 8);
static_assert(offsetof(TLegacySection, entryCount) == 2);
static_assert(offsetof(TLegacySection, firstEntry) == 4);

static_assert(std::has_unique_object_representations_v<TSeqLibHeader>);
static_assert(std::has_unique_object_representations_v<TSeqLibRow>);
static_assert(std::has_unique_object_representations_v<TSequonHeader>);
static_assert(std::has_unique_object_representations_v<TLegacySection>);

}  // namespace seqlib
