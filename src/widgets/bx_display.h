// BxDisplay: how a cell of a drop list or list is painted: text in its own font, in its own
// colours or in the list's, vertically centred.
#pragma once

#include <QFont>
#include <QStyledItemDelegate>
#include <utility>

#include "widgets/bx_common.h"

class BxDisplay : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit BxDisplay(const QFont& uiFont, QObject* parent = nullptr);

    // Own colours are used when `ownColours` is set, except that with `keepHighlight` the
    // selected, current and read-only cells keep the list's colours.
    std::pair<QColor, QColor> ChooseColours(const QColor& listInk, const QColor& listPaper,
                                            bool highlighted) const;  // ink, paper
    // Fills `cell` with the chosen paper and draws `text` at its left, centred vertically.
    void PaintCell(QPainter& painter, const QRect& cell, const QString& text,
                   const QColor& listInk, const QColor& listPaper, bool highlighted) const;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    TColourRef ink = kBxInk;
    TColourRef paper = 0;
    TColourRef designInk = kBxInk;
    TColourRef designPaper = 0;
    QFont font;  // the UI font unless the owner gives another
    bool ownColours = false;
    bool keepHighlight = false;
};
