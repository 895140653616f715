#include "sequons/sequon_library.h"

#include "engine/engine.h"

void OpenSequonLibrary(TQuoEngine& /*engine*/) {}
