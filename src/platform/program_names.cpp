#include "platform/program_names.h"

#include <utility>

namespace platform {

namespace {
// Written once at the start, before any other thread runs; read-only afterwards.
TProgramNames& Names()
{
    static TProgramNames names;
    return names;
}
}  // namespace

void SetProgramNames(TProgramNames names) { Names() = std::move(names); }

const TProgramNames& ProgramNames() { return Names(); }

}  // namespace platform
