/*
 * Reads two older file layouts into vectors; both readers clamp the stored count before looping
 * and stop at the first record that cannot be read whole, returning the ones before it.
 */
#include "sequons/legacy_list.h"

#include <algorithm>

#include "sequons/library_file.h"

namespace seqlib {

std::optional<std::vector<TSeqLibRow>> ReadLegacyRowList(const std::string& path, int maxRows)
{
    TLibFile list;
    if (!list.Open(path, false, LockMode::None))
        return std::nullopt;
    std::vector<TSeqLibRow> rows;
    int32_t version = 0;
    if (!list.Read(0, version) || version < kLegacyListRowsVersion)
        return rows;
    int16_t listed = 0;
    if (!list.Read(sizeof version, listed))
        return rows;
    // The inner max keeps the upper bound from falling below zero, which std::clamp does not
    // allow. A listed count of -3 gives 0, and 50 with a maxRows of 44 gives 44.
    const int count = std::clamp(int(listed), 0, std::max(maxRows, 0));
    const int64_t first = int64_t(sizeof version) + kLegacyListBlockSize;
    for (int i = 0; i < count; ++i) {
        TSeqLibRow row;
        if (!list.Read(first + int64_t(i) * kRowSize, row))
            break;
        rows.push_back(row);
    }
    return rows;
}

std::vector<TLegacySection> ReadLegacySections(const TLibFile& file)
{
    std::vector<TLegacySection> sections;
    int32_t count = 0;
    if (!file.Read(sizeof(int32_t), count))
        return sections;
    count = std::clamp(count, 0, kRowCount);
    for (int i = 0; i < count; ++i) {
        TLegacySection section;
        if (!file.Read(kLegacyFirstSection + int64_t(i) * int64_t(sizeof section), section))
            break;
        sections.push_back(section);
    }
    return sections;
}

}  // namespace seqlib
