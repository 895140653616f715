// Scripts for tests, assembled step by step: the step table, then each step's payload in order,
// then the view track.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/eff_records.h"
#include "engine/tool_prms.h"
#include "sequons/script_format.h"

namespace script_test {

template <class T>
std::string Raw(const T& v) { return std::string(reinterpret_cast<const char*>(&v), sizeof v); }
inline std::string I32(int32_t v) { return Raw(v); }
// A counted string of the script files: int32 length and the bytes.
inline std::string Counted(const std::string& text) { return I32(int32_t(text.size())) + text; }

struct TScriptBuilder {
    int version = 31;
    struct TEntry {
        script::TScriptStep step;
        std::string payload;
    };
    std::vector<TEntry> entries;
    std::string track;
    int32_t trackCount = 0;

    void Add(int16_t code, std::string payload, int16_t first = 0, int16_t last = 0, uint8_t mode = 0,
             int16_t interval = 40)
    {
        script::TScriptStep s;
        s.code = code;
        s.interval = interval;
        s.first = first;
        s.last = last;
        s.mode = mode;
        entries.push_back({s, std::move(payload)});
    }
    std::string Bytes()
    {
        std::string sig = "Quoril0" + std::to_string(version / 10) + "." + std::to_string(version % 10);
        sig.resize(12, '\0');
        int64_t pos = 92 + 24 * int64_t(entries.size());
        std::string table, payloads;
        for (TEntry& e : entries) {
            e.step.payloadOffset = int32_t(pos + int64_t(payloads.size()));
            table.append(reinterpret_cast<const char*>(&e.step), sizeof e.step);
            payloads += e.payload;
        }
        script::TScriptHeader h;
        h.stepCount = int32_t(entries.size());
        h.trackCount = trackCount;
        h.trackOffset = trackCount ? int32_t(pos + int64_t(payloads.size())) : 0;
        h.version = int16_t(version);
        return sig + std::string(reinterpret_cast<const char*>(&h), sizeof h) + table + payloads + track;
    }
};

// A tool step's payload: the block starting at (10, 10) and n points from (10, 20) on, one pixel
// apart on both axes.
inline std::string ToolPayload(uint16_t code, int n, int blockSize = 48, int16_t size = 10)
{
    TToolPrms p;
    p.typeCode = code;
    p.x = 10;
    p.y = 10;
    p.size = size;
    std::string s = Raw(p).substr(0, size_t(blockSize)) + I32(n);
    for (int i = 0; i < n; ++i) {
        TStrokePt pt;
        pt.x = int16_t(10 + i);
        pt.y = int16_t(20 + i);
        s += Raw(pt);
    }
    return s;
}

// An effect step's payload: a run of `frames` frames with one event at (20, 20) per start frame.
inline std::string EffectPayload(int16_t code, int16_t frames, const std::vector<int16_t>& starts, int eventSize = 108)
{
    TEffPrms p;
    p.TypeCode = code;
    p.Frame = frames;
    std::string s = Raw(p) + I32(int32_t(starts.size()));
    for (int16_t f : starts) {
        TEffEvent e;
        e.X = 20;
        e.Y = 20;
        e.StartFrame = f;
        e.Size = 8;
        s += Raw(e).substr(0, size_t(eventSize));
    }
    return s;
}

// A picture step's payload: the block and the picture's path.
inline std::string PicturePayload(const std::string& path, script::TImageStepBlock block = {})
{
    return Raw(block) + Counted(path);
}

inline std::string MaskPayload(const script::TMaskStepBlock& block, const std::string& stencil = "")
{
    return Raw(block) + Counted(stencil);
}

}  // namespace script_test
