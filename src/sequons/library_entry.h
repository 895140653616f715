// Reading and writing one stored Sequon: its header and its payload (a tool stroke's parameter
// block and points, or an effect run's parameter block and events).
#pragma once

#include <cstdint>
#include <vector>

#include "engine/history_records.h"
#include "sequons/library_file.h"
#include "sequons/library_format.h"

namespace seqlib {

// Reads a whole entry header; false when it does not lie inside the file.
bool ReadEntryHead(const TLibFile& file, int64_t offset, TSequonHeader& head);
// Reads a header whose signature matches and which is not dropped.
bool ReadValidHead(const TLibFile& file, int64_t offset, TSequonHeader& head);

enum class EntryRead {
    NoEntry,  // the header is missing, cut short or does not check: nothing was read
    Record,   // a record was read
    Broken,   // the header checks but the payload is cut short
};

// Reads the entry at `offset` into a new stroke or run record stamped with `tick` (the record,
// its block and its points). `head` receives whatever part of the header the file holds (zeros
// for the rest).
EntryRead ReadEntry(const TLibFile& file, int64_t offset, TSequonHeader& head, THistRecPtr& record, uint32_t tick);

// Points of a stroke, or every event of a run (kind 'x' included); -1 for other records.
int RecordCount(const THistRec& record);
// What a write stores: points, or the events whose kind is not 'x'.
int StoredCount(const THistRec& record);
// The parameter block's type code of a stroke or run record.
int BlockCode(const THistRec& record);

// The bytes of an entry: `head` with its count set, the parameter block and the stored records.
// False when the record is neither a stroke nor a run or holds more than a header can count.
bool EntryBytes(TSequonHeader head, const THistRec& record, std::vector<char>& bytes);

// The whole entry at `offset` as stored (header and payload), for copying it unchanged.
// False when the header does not check or the payload does not lie inside the file.
bool ReadRawEntry(const TLibFile& file, int64_t offset, TSequonHeader& head, std::vector<char>& bytes);

}  // namespace seqlib
