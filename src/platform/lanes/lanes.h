// The lanes the program's vector loops run on.
//
// Loops over lanes are written once with Highway (hwy/highway.h) in translation units of their
// own, compiled for each processor family's lane widths and dispatched at run time to the widest
// the processor has. Nothing outside this folder names an instruction set: a loop that needs a
// processor's own instruction beyond what Highway says keeps it here, beside a portable twin.
//
// Every target gives the same bytes: no loop may fuse a multiply and an add (Highway's MulAdd and
// its kin round once where the scalar code rounds twice), nor take an approximate reciprocal or
// square root, nor depend on the lane count for a value (only for how many pixels a step covers).
#pragma once

#include <string>
#include <vector>

namespace platform::lanes {

// The targets this build holds that this processor can run, widest first, by Highway's names
// ("AVX3", "AVX2", "SSE4", "SSSE3", "SCALAR", "NEON", ...; "EMU128" alone where
// the build has its vector lanes off).
std::vector<std::string> RunnableTargets();

// The target the loops dispatch to now.
std::string ChosenTarget();

// Tests and benchmarks: from now on every loop dispatches to `name` alone. False (and nothing
// changes) when this build or this processor cannot run it.
bool UseOnlyTarget(const std::string& name);

// Undoes UseOnlyTarget: the loops take the widest target again.
void UseBestTarget();

}  // namespace platform::lanes
