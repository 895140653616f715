// The QUOEFFS table: the tools, effects, wander patterns and map functions the program offers,
// carried as a text resource, one entry per line (CR LF line ends).
//
// Columns of a line: 1-4 kind, 5-8 type code, 9-15 hot-key number, 16 to the end the name. Within
// the three number fields only decimal digits count. Kinds: 1000-2999 tools and effects,
// 6000 wander patterns, 7000 map functions; any other kind (the closing "9999" line) adds nothing.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class TQuoEngine;

struct TQuoEffsTable {
    static constexpr int kMaxCodes = 44;
    static constexpr int kMaxWander = 11;

    int32_t codeCount = 0;  // tools and effects
    std::array<int32_t, kMaxCodes> codes{};
    std::array<int32_t, kMaxCodes> hotKeys{};  // read and kept; nothing uses them
    std::vector<std::string> codeNames;
    int32_t wanderCount = 0;
    std::array<int32_t, kMaxWander> wanderCodes{};
    std::vector<std::string> wanderNames;
    std::vector<int16_t> mapCodes;
    std::vector<std::string> mapNames;
};

// Appends the entries of `text` to `table`, line by line until an empty line or the end.
void ParseQuoEffs(std::string_view text, TQuoEffsTable& table);

// The table the program carries; empty when the resource is missing.
std::string QuoEffsResourceText();

// Puts the tables into the engine and its shared context.
void InstallQuoEffs(TQuoEngine& engine, const TQuoEffsTable& table);
