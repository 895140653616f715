// The files that came before the library: the row list "Sequons.snl" and the older Sequon files
// whose class sections point at chains of entries laid out like the library's.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "sequons/library_file.h"
#include "sequons/library_format.h"

namespace seqlib {

// The rows of a row list, at most `maxRows`; none when the list cannot be opened. Lists older
// than version 21 hold no rows. Rows cut short are left out.
std::optional<std::vector<TSeqLibRow>> ReadLegacyRowList(const std::string& path, int maxRows);

// The class sections of an older Sequon file (at most 44); a section cut short ends the list.
std::vector<TLegacySection> ReadLegacySections(const TLibFile& file);

}  // namespace seqlib
