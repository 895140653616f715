// Process-wide UI settings: run-mode letter, size letter, dark flag, base font height, scale
// factors, the UI font and the framework colours they select. Written once by SetUiScale at
// start-up (before any dialog exists) and only read afterwards.
//
// Dialogs lay their widgets out in unscaled design pixels; ScaleRect and the scaled values
// below turn a design rectangle into the one in force.
#pragma once

#include <QFont>
#include <QRect>
#include <cstdint>

// 'W' own look, 'S' system colours, 'C' colour scheme.
extern char UiRunMode;
// 'n' normal, or one of 'l', 'j', 'h', 'e', 'g', 'c', 's' (growing sizes).
extern char UiSize;
extern bool UiDark;
extern int32_t UiFontHeight;  // pixels
extern float UiScaleX;
extern float UiScaleY;
// Font of every widget label, list and edit field: sans-serif at UiFontHeight pixels.
extern QFont UiFont;

// Stores the letters and the flag, picks font height and factors from the size table, and sets
// the application's standard font and colours from them.
void SetUiScale(char runMode, char size, bool dark);

// Framework colours chosen by the run mode, as 0x00BBGGRR values.
uint32_t UiPaperColour();
uint32_t UiLightColour();
uint32_t UiFaceColour();
uint32_t UiHighlightColour();
// A 0x00BBGGRR colour as a Qt colour.
QColor QColorFromColourRef(uint32_t colour);

// Integer part of (v x factor + 0.5), worked out in single precision.
int32_t ScaledValue(int32_t value, float factor);
inline int32_t ScaleX(int32_t value) { return ScaledValue(value, UiScaleX); }
inline int32_t ScaleY(int32_t value) { return ScaledValue(value, UiScaleY); }
// x and width scale with UiScaleX, y and height with UiScaleY.
QRect ScaleRect(const QRect& design);
