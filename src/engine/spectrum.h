// The spectrum table the effects and the tools colour by wavelength.
#pragma once

class TQuoEngine;

// Rebuilds the engine's spectrum table: one R, G, B entry per nanometre from 380 nm on. When the
// table cannot be had it stays empty.
void BuildSpectrum(TQuoEngine& engine);
