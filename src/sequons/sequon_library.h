// The Sequon library file: recorded tool strokes and effect runs.
#pragma once

class TQuoEngine;

// Closes the open library (writing its index first when it changed) and opens the one named by
// the engine's library path, creating or rebuilding it when needed.
void OpenSequonLibrary(TQuoEngine& engine);
