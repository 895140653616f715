// Fitting the program's layouts to the fonts of the machine.
#pragma once

class QWidget;

// The program's layouts were drawn for a narrow UI font: a label, check box or button whose
// text is wider than its place gets its font condensed until it fits (down to half width).
// The widgets in the cells of a table take their width from the table when it lays them out,
// which a hidden table does only once shown: the table fits those itself (BxArray).
void CondenseToFit(QWidget* root);

// Fits one widget's text to its present width, as CondenseToFit does for each of its widgets.
void CondenseWidgetToFit(QWidget& widget);
