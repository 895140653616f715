#include "engine/engine.h"

#include "sequons/sequon_library.h"

void TQuoEngine::LoadOptions()
{
    OpenSequonLibrary(*this);
}
