/*
 * Keeps one hook for the whole program; installing another replaces it.
 */
#include "engine/ui_scale_hook.h"

namespace {
UiScaleHook g_hook = nullptr;
}

void SetUiScaleHook(UiScaleHook hook) { g_hook = hook; }

void CallUiScaleHook(char style, char size, bool dark)
{
    if (g_hook)
        g_hook(style, size, dark);
}
