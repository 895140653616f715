// The history operations of a canvas: adding, clearing and cloning records.
#pragma once

#include <cstdint>

#include "engine/canvas_geom.h"
#include "engine/history_records.h"

class TCanvas;

// Appends a record to the current geometry's history, dropping the oldest record when the list
// holds 512. With no record it makes the one the code asks for: display (8000 and above), map
// (7000 to 7999), mask (6000 to 6999) or picture (5000 to 5999); with no record and a code below
// 5000 nothing is added and nothing is dropped. Answers the record added, or none.
THistRec* AddHistory(TCanvas& canvas, THistRecPtr record, int32_t code);

void ClearHistory(TCanvasGeom& geom);

// A deep copy by kind; none for a missing record or a kind that is not kept in a history.
THistRecPtr CloneHistRec(int32_t kind, const THistRec* record);
