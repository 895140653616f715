/*
 * Brings the bytes of an older script to the current layout by widening its tool blocks, effect
 * events, view blocks and track records in memory. An upgrade walks the steps, inserts bytes at a
 * payload and then shifts the offsets held in the other steps and the header, so file, header and
 * steps must go together from one upgrade to the next. WriteHead comes last, because it stores the
 * offsets the upgrades have changed. A false result can leave all three partly changed.
 */
#include "sequons/script_upgrade.h"

#include <cstring>
#include <limits>

namespace script {

namespace {

constexpr int32_t kToolBlockSize = 48;
constexpr int32_t kEffBlockSize = 32;
constexpr int32_t kEventSize = 108;
constexpr int32_t kViewBlockSize = 48;
constexpr int32_t kTrackRecSize = 16;
constexpr int32_t kEffEdgeOptAt = 24;
constexpr int32_t kDragFlagAt = 32;
constexpr int16_t kDroste = 1555, kMutate = 1565, kWarp = 1669, kMirage = 2440;

// Subtracting from the file size, instead of adding pos and size, keeps huge values from
// overflowing.
bool Inside(const QByteArray& file, int64_t pos, int64_t size)
{
    return pos >= 0 && size >= 0 && pos <= int64_t(file.size()) && size <= int64_t(file.size()) - pos;
}

bool InRange(int32_t code, int32_t first, int32_t end) { return code >= first && code < end; }

// Every payload after `pos` and the track move by `delta` bytes.
bool MoveOffsets(std::vector<TScriptStep>& steps, TScriptHeader& header, int64_t pos, int64_t delta)
{
    constexpr int64_t kMax = std::numeric_limits<int32_t>::max();
    for (TScriptStep& s : steps) {
        // The comparison is strict: the payload at pos is the one that grows, and its own start
        // stays.
        if (s.payloadOffset > pos) {
            if (s.payloadOffset + delta > kMax)
                return false;
            s.payloadOffset = int32_t(s.payloadOffset + delta);
        }
    }
    // The track moves here wherever it lies; callers that need it to stay put the old offset back.
    if (header.trackCount > 0) {
        if (header.trackOffset + delta > kMax)
            return false;
        header.trackOffset = int32_t(header.trackOffset + delta);
    }
    return true;
}

// The track follows a payload only when it lies after it; a track before the moved bytes stays.
bool MoveOffsetsAfter(std::vector<TScriptStep>& steps, TScriptHeader& header, int64_t pos, int64_t delta)
{
    const int32_t track = header.trackOffset;
    if (!MoveOffsets(steps, header, pos, delta))
        return false;
    // With a payload at 500 that grows by 16, a track at 300 has just become 316 and goes back to
    // 300, while one at 900 stays at 916.
    if (header.trackCount > 0 && track <= pos)
        header.trackOffset = track;
    return true;
}

}  // namespace

int32_t VersionOf(const char* signature, int64_t size)
{
    int32_t version = 0;
    // Characters other than digits are skipped, so the point in 03.1 drops out; no digits at all
    // gives 0, and five digits at most cannot overflow.
    for (int64_t i = 6; i <= 10 && i < size; ++i) {
        const char c = signature[i];
        if (c >= '0' && c <= '9')
            version = version * 10 + (c - '0');
    }
    return version;
}

bool UpgradeToolHeaders(QByteArray& file, TScriptHeader& header, std::vector<TScriptStep>& steps)
{
    for (size_t i = 0; i < steps.size(); ++i) {
        // Read afresh in each round, since widening an earlier block may have moved this payload.
        const TScriptStep s = steps[i];
        const int64_t pos = s.payloadOffset;
        if (InRange(s.code, 1000, kEffectFirst)) {
            if (!Inside(file, pos, kOldToolBlockSize))
                return false;
            QByteArray widening(kToolBlockSize - kOldToolBlockSize, '\0');
            if (s.code == kDroste || s.code == kMutate || s.code == kWarp)
                widening[0] = 1;  // byte 32 of the widened block
            file.insert(qsizetype(pos + kOldToolBlockSize), widening);
            if (!MoveOffsetsAfter(steps, header, pos, kToolBlockSize - kOldToolBlockSize))
                return false;
        } else if (InRange(s.code, kEffectFirst, kBlock3000First)) {
            if (!Inside(file, pos, kEffBlockSize))
                return false;
            file[qsizetype(pos + kEffEdgeOptAt)] = char(s.code == kMirage ? 1 : 0);
        }
    }
    return true;
}

bool UpgradeEffectEvents(QByteArray& file, TScriptHeader& header, std::vector<TScriptStep>& steps)
{
    for (size_t i = 0; i < steps.size(); ++i) {
        const TScriptStep s = steps[i];
        if (!InRange(s.code, kEffectFirst, kBlock3000First))
            continue;
        const int64_t pos = s.payloadOffset;
        if (!Inside(file, pos, kEffBlockSize + 4))
            return false;
        int32_t n = 0;
        std::memcpy(&n, file.constData() + pos + kEffBlockSize, sizeof n);
        const int64_t first = pos + kEffBlockSize + 4;
        // The count comes from the file, so it is checked before memory is reserved for it; the
        // 64-bit product cannot overflow.
        if (n < 0 || !Inside(file, first, int64_t(n) * kOldEventSize))
            return false;
        QByteArray events;
        events.reserve(qsizetype(int64_t(n) * kEventSize));
        for (int32_t k = 0; k < n; ++k) {
            events.append(file.constData() + first + int64_t(k) * kOldEventSize, kOldEventSize);
            events.append(QByteArray(kEventSize - kOldEventSize, '\0'));
        }
        file.replace(qsizetype(first), qsizetype(int64_t(n) * kOldEventSize), events);
        // Three events grow from 252 to 324 bytes, so what lies behind them moves by 72.
        if (!MoveOffsetsAfter(steps, header, pos, int64_t(n) * (kEventSize - kOldEventSize)))
            return false;
    }
    return true;
}

bool UpgradeWanderData(QByteArray& file, TScriptHeader& header, std::vector<TScriptStep>& steps)
{
    const bool widenTrack = header.trackCount != 0 && header.trackOffset != 0;
    if (widenTrack && (header.trackCount < 0 ||
                       !Inside(file, header.trackOffset, int64_t(header.trackCount) * kOldTrackRecSize)))
        return false;

    for (size_t i = 0; i < steps.size(); ++i) {
        const TScriptStep s = steps[i];
        if (!InRange(s.code, kViewFirst, kEndCode))
            continue;
        const int64_t pos = s.payloadOffset;
        if (!Inside(file, pos, kOldViewBlockSize))
            return false;
        TViewStepBlock v;
        std::memcpy(static_cast<void*>(&v), file.constData() + pos, kOldViewBlockSize);
        // The old mode also carries the track mode: 32 becomes track mode 2 with mode 2, and 25
        // becomes track mode 1 with mode 5. The test for 30 must come first, as such values also
        // pass the test for 20.
        if (v.legacyMode >= 30) {
            v.trackMode = 2;
            v.legacyMode = int16_t(v.legacyMode - 30);
        } else if (v.legacyMode >= 20) {
            v.trackMode = 1;
            v.legacyMode = int16_t(v.legacyMode - 20);
        } else {
            v.trackMode = v.wanderOn ? 3 : 0;
        }
        file.replace(qsizetype(pos), kOldViewBlockSize, reinterpret_cast<const char*>(&v), kViewBlockSize);
        if (!MoveOffsetsAfter(steps, header, pos, kViewBlockSize - kOldViewBlockSize))
            return false;
    }

    if (widenTrack) {
        // The widened track takes the place of the old one; whatever followed it moves along
        // instead of being overwritten.
        const int64_t pos = header.trackOffset;
        const int64_t oldSize = int64_t(header.trackCount) * kOldTrackRecSize;
        QByteArray track;
        track.reserve(qsizetype(int64_t(header.trackCount) * kTrackRecSize));
        for (int32_t k = 0; k < header.trackCount; ++k) {
            track.append(file.constData() + pos + int64_t(k) * kOldTrackRecSize, kOldTrackRecSize);
            track.append(QByteArray(kTrackRecSize - kOldTrackRecSize, '\0'));
        }
        file.replace(qsizetype(pos), qsizetype(oldSize), track);
        const int32_t keep = header.trackOffset;
        // The boundary is the last byte of the old track, so a payload starting directly behind it
        // moves too. Ten records grow from 40 to 160 bytes, a move of 120.
        if (!MoveOffsets(steps, header, pos + oldSize - 1, int64_t(header.trackCount) * (kTrackRecSize - kOldTrackRecSize)))
            return false;
        // MoveOffsets has shifted the track as well, but it grew in place and still starts where
        // it did.
        header.trackOffset = keep;
    }
    return true;
}

bool WriteHead(QByteArray& file, const char* versionText, TScriptHeader& header,
               const std::vector<TScriptStep>& steps)
{
    header.version = int16_t(kCurrentVersion);
    const int64_t size = kFirstStepOffset + int64_t(steps.size()) * int64_t(sizeof(TScriptStep));
    // The head overwrites bytes already there and inserts none, so the payload offsets stay right;
    // a file too short for it is refused.
    if (!Inside(file, 0, size))
        return false;
    char* out = file.data();
    std::memcpy(out, versionText, kSignatureSize);
    std::memcpy(out + kSignatureSize, &header, sizeof header);
    if (!steps.empty())
        std::memcpy(out + kFirstStepOffset, steps.data(), steps.size() * sizeof(TScriptStep));
    return true;
}

}  // namespace script
