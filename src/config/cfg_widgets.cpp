/*
 * Builds the widgets of a dialog in one look and gives the dialog small helpers for reading and
 * filling its lists. Each maker constructs its widget with the given parent, places it by its
 * design rectangle, applies the look's fonts or colours and returns a plain pointer. The row
 * helpers work on the one-column lists made here, and the drop helpers turn a list's current entry
 * into a stored number and back.
 */
#include "config/cfg_widgets.h"

#include <QFontMetrics>
#include <QItemSelectionModel>
#include <algorithm>

#include "widgets/bx_array.h"
#include "widgets/bx_button.h"
#include "widgets/bx_drop.h"
#include "widgets/bx_opt.h"
#include "widgets/bx_panel.h"
#include "widgets/bx_text.h"
#include "widgets/ui_scale.h"

namespace {

constexpr TColourRef kDropInk = 0x000000;
constexpr TColourRef kDropPaper = 0xABABAB;
constexpr TColourRef kPressedFace = 0x2C2C6F;
constexpr TColourRef kHotFace = 0x654221;

}  // namespace

// Changes a copy of the look's font, so the shared one keeps its size and styles for other
// widgets.
QFont StyledUiFont(const TUiLook& uiLook, int height, bool bold, bool underline)
{
    QFont font = uiLook.font;
    font.setPixelSize(height);
    font.setBold(bold);
    font.setUnderline(underline);
    return font;
}

BxPanel* MakePanel(const TUiLook& uiLook, QWidget* parent, QRect rect, TBxFrame frame)
{
    auto* panel = new BxPanel(uiLook, parent);
    panel->SetDesignRect(rect.x(), rect.y(), rect.width(), rect.height(), true);
    panel->SetFrame(frame);
    return panel;
}

BxText* MakeLabel(const TUiLook& uiLook, QWidget* parent, const QString& text, QRect rect, int align, TColourRef ink,
                  const QFont& font)
{
    auto* label = new BxText(uiLook, text, parent);
    label->SetDesignRect(rect.x(), rect.y(), rect.width(), rect.height());
    label->SetDesignInk(ink);
    label->SetAlign(align);
    label->setFont(font);
    return label;
}

BxButton* MakeButton(const TUiLook& uiLook, QWidget* parent, const QString& text, QRect rect, TColourRef ink,
                     const QFont& font)
{
    auto* button = new BxButton(uiLook, text, parent);
    button->SetDesignRect(rect.x(), rect.y(), rect.width(), rect.height());
    button->setFont(font);
    button->SetColours(ink, 0, kPressedFace, kHotFace);
    return button;
}

BxOpt* MakeOpt(const TUiLook& uiLook, QWidget* parent, const QString& text, QRect rect)
{
    auto* opt = new BxOpt(uiLook, text, parent);
    opt->SetDesignRect(rect.x(), rect.y(), rect.width(), rect.height());
    opt->setFont(uiLook.font);
    return opt;
}

BxDrop* MakeDrop(const TUiLook& uiLook, QWidget* parent, QRect rect, std::initializer_list<const char*> entries)
{
    auto* drop = new BxDrop(uiLook, parent);
    drop->SetDesignRect(rect.x(), rect.y(), rect.width(), rect.height());
    drop->SetColours(kDropInk, kDropPaper, uiLook.font);
    drop->SetFrame(TBxFrame::Inset);
    // Keys count up in the order given, so an entry's key equals its position: three entries get
    // 0, 1 and 2. Reordering the entries changes what a stored position selects.
    int key = 0;
    for (const char* entry : entries)
        drop->AddItem(key++, QString::fromUtf8(entry));
    return drop;
}

BxArray* MakePathList(const TUiLook& uiLook, QWidget* parent, QRect rect)
{
    auto* list = new BxArray(uiLook, parent);
    list->SetDesignRect(rect.x(), rect.y(), rect.width(), rect.height());
    // AppendRow writes to column 0, so the column must exist before any row is added.
    list->setColumnCount(1);
    list->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    list->setLineWidth(1);
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Without a sideways scroll bar, callers have to shorten long paths to the viewport's width,
    // as RefillPathList does.
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    return list;
}

void SelectDropPosition(BxDrop& drop, int position)
{
    // Stored positions come from files: one outside the list falls back to the first entry.
    drop.setCurrentIndex(position >= 0 && position < drop.count() ? position : 0);
}

// Qt gives -1 when no entry is current; the lower bound turns that into 0.
int DropPosition(const BxDrop& drop) { return std::max(drop.currentIndex(), 0); }

void AppendRow(BxArray& list, const QString& text)
{
    // The count before the insertion is the new row's index: with 3 rows, the new one is row 3.
    // The table then owns the item.
    const int row = list.rowCount();
    list.insertRow(row);
    list.setItem(row, 0, new QTableWidgetItem(text));
}

bool RowSelected(const BxArray& list, int row)
{
    const QItemSelectionModel* selection = list.selectionModel();
    // isRowSelected asks for every column of the row, which here is a single cell.
    return selection && row >= 0 && row < list.rowCount() && selection->isRowSelected(row, QModelIndex());
}

bool AnyRowSelected(const BxArray& list)
{
    const QItemSelectionModel* selection = list.selectionModel();
    return selection && selection->hasSelection();
}

// Passing the length in bytes keeps text beyond an embedded null character.
QString ToQ(const std::string& text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

std::string FromQ(const QString& text) { return text.toUtf8().toStdString(); }
