// The options import hands the interface style, size and dark flag to the windows' scaling
// through this hook; the windows live above the engine, so the program installs it at start.
#pragma once

using UiScaleHook = void (*)(char style, char size, bool dark);

// Installs the hook (nullptr removes it); the options import calls it once per engine.
void SetUiScaleHook(UiScaleHook hook);
// Calls the installed hook; nothing happens without one.
void CallUiScaleHook(char style, char size, bool dark);
