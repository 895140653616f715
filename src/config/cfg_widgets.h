// Building blocks of the configuration dialog and its sub-dialogs: widgets made in the dialog's
// look and placed at their design rectangles in one call, and the one-column path lists.
#pragma once

#include <QFont>
#include <QRect>
#include <QString>
#include <initializer_list>
#include <string>
#include <vector>

#include "widgets/bx_common.h"
#include "widgets/condense_fit.h"

class BxArray;
class BxButton;
class BxDrop;
class BxOpt;
class BxPanel;
class BxText;
class QWidget;
class TUiLook;

// The look's UI font at `height` pixels with the styles added.
QFont StyledUiFont(const TUiLook& uiLook, int height, bool bold, bool underline);

BxPanel* MakePanel(const TUiLook& uiLook, QWidget* parent, QRect rect, TBxFrame frame = TBxFrame::None);
// A label with the alignment code (1 left, 2 right, 3 centred) and ink.
BxText* MakeLabel(const TUiLook& uiLook, QWidget* parent, const QString& text, QRect rect, int align, TColourRef ink,
                  const QFont& font);
// A button with the dialogs' usual face colours after its ink.
BxButton* MakeButton(const TUiLook& uiLook, QWidget* parent, const QString& text, QRect rect, TColourRef ink,
                     const QFont& font);
BxOpt* MakeOpt(const TUiLook& uiLook, QWidget* parent, const QString& text, QRect rect);
// A drop list in black on grey with an inset frame, its entries keyed 0, 1, 2, ...
BxDrop* MakeDrop(const TUiLook& uiLook, QWidget* parent, QRect rect, std::initializer_list<const char*> entries);
// A one-column list with a thin inset frame, several rows selectable.
BxArray* MakePathList(const TUiLook& uiLook, QWidget* parent, QRect rect);

// Shows the entry at `position`; a position outside the list shows the first entry.
void SelectDropPosition(BxDrop& drop, int position);
// Position of the entry shown, 0 when none.
int DropPosition(const BxDrop& drop);

// Appends a row showing `text`.
void AppendRow(BxArray& list, const QString& text);
bool RowSelected(const BxArray& list, int row);
bool AnyRowSelected(const BxArray& list);
// UTF-8 text of the standard string types as a QString and back.
QString ToQ(const std::string& text);
std::string FromQ(const QString& text);
