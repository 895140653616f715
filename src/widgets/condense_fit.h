// Fitting the program's layouts to the fonts of the machine.
#pragma once

class QWidget;

// The program's layouts were drawn for a narrow UI font: a label, check box or button whose
// text is wider than its place gets its font condensed until it fits (down to half width).
void CondenseToFit(QWidget* root);
