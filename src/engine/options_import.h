// Pieces of the options import (TQuoEngine::LoadOptions) that stand on their own.
#pragma once

#include <cstdint>

#include "engine/options_format.h"

// The interface size letter for a desktop work area: both sides must exceed a step's pair.
char UiSizeLetterFor(int width, int height);
// The letter for the primary screen's work area; 0 when there is no screen.
char DesktopSizeLetter();
// Brings an accepted QuoOpts block up to date by the version that wrote it. Each step stands on
// its own; the saver always starts with the default map settings.
void UpgradeQuoOpts(TQuoOptsRec& opts, bool saverFlag, int16_t engineVersion);
