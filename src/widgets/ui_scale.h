// TUiLook: how the program's windows look on this screen: run-mode letter, size letter, dark
// flag, base font height, scale factors, the UI font and the framework colours they select.
// The window that reads the options makes one (MakeUiLook) and hands it to the widgets it
// builds; nothing here is shared between windows.
//
// Dialogs lay their widgets out in unscaled design pixels; ScaleRect and the scaled values
// below turn a design rectangle into the one in force.
#pragma once

#include <QFont>
#include <QRect>
#include <cstdint>
#include <functional>

#include "engine/engine_parts.h"

class TUiLook {
public:
    // The normal size in the own look: 'W', 'n', light.
    TUiLook();

    // 'W' own look, 'S' system colours, 'C' colour scheme.
    char runMode = 'W';
    // 'n' normal, or one of 'l', 'j', 'h', 'e', 'g', 'c', 's' (growing sizes).
    char size = 'n';
    bool dark = false;
    int32_t fontHeight;  // pixels
    float scaleX = 1.0f;
    float scaleY = 1.0f;
    // Font of every widget label, list and edit field: sans-serif at fontHeight pixels.
    QFont font;

    // Integer part of (v x factor + 0.5), worked out in single precision.
    int32_t ScaleX(int32_t value) const;
    int32_t ScaleY(int32_t value) const;
    // x and width scale with scaleX, y and height with scaleY.
    QRect ScaleRect(const QRect& design) const;
    // The UI font at another height.
    QFont FontOfHeight(int32_t pixelHeight) const;

    // Framework colours chosen by the run mode, as 0x00BBGGRR values.
    uint32_t PaperColour() const { return paper_; }
    uint32_t LightColour() const { return light_; }
    uint32_t FaceColour() const { return face_; }
    uint32_t HighlightColour() const;

private:
    friend TUiLook MakeUiLook(char runMode, char size, bool dark);

    uint32_t paper_;
    uint32_t light_;
    uint32_t face_;
};

// Picks font height and factors from the size table and the colours from the run mode.
TUiLook MakeUiLook(char runMode, char size, bool dark);

// The hook an engine's options import calls with the letters of the look: it makes `look` from
// them and tells `chosen` (when set). `look` must outlive the engine.
TUiScaleHook LookChoosingHook(TUiLook& look, std::function<void(const TUiLook&)> chosen);

// Makes `look`'s font and colours the application's standard font and palette, which Qt keeps
// for the whole process; only main does this, once the look is known.
void ApplyUiLookToApplication(const TUiLook& look);

// A 0x00BBGGRR colour as a Qt colour.
QColor QColorFromColourRef(uint32_t colour);

// Integer part of (v x factor + 0.5), worked out in single precision.
int32_t ScaledValue(int32_t value, float factor);
