// Drag adjustment of the centred tools (Droste, Lift, Mosaic, Mutate, Shine, Tint; Warp keeps
// its own in warp_tool.cpp).
//
// The first drawn step of a stroke places the figure at the stroke's start; every later step
// turns the motion since the previous step into a change of one or two parameters, or of the
// centre, chosen by the drag mode. A change is written three times: into the tool's working
// value, into the class parameter block held by the engine (so the next stroke of the class
// starts from it) and into the third block copy of the stroke record (so a replay ends with it).
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "engine/canvas_geom.h"
#include "tools/drag_rules.h"
#include "tools/droste_tool.h"
#include "tools/lift_tool.h"
#include "tools/mosaic_tool.h"
#include "tools/mutate_tool.h"
#include "tools/shine_tool.h"
#include "tools/stroke_paths.h"
#include "tools/tint_tool.h"

using namespace drag_rules;

namespace {

constexpr float kTwoPi = 6.2831855f;
constexpr float kDegToRad = 0.017453292f;


}  // namespace

// ---------------------------------------------------------------------------------------------
// Droste

// ---------------------------------------------------------------------------------------------
// Lift

// ---------------------------------------------------------------------------------------------
// Mosaic: strength is the cell size, the level the snap level, size 2 the bevel (cells) and
// bytes 26-27 the light angle.

// ---------------------------------------------------------------------------------------------
// Mutate

// ---------------------------------------------------------------------------------------------
// Shine

// ---------------------------------------------------------------------------------------------
// Tint: its working values come from PrepareStroke.

