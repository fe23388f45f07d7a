#pragma once

#include "views/grid/DataGridModel.h"

#include <QColor>
#include <QFont>
#include <QStyledItemDelegate>

#include <functional>

// Paints the grid's cells by state (NULL dimmed and slanted, staged edit
// semibold orange, deleted red and struck through, inserted green, foreign
// keys in the link colour) and edits a cell in a line edit. Colours come from
// the palette, with accents picked for light or dark backgrounds. Asks the
// model for each painted cell once.
class DataGridDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    struct TextStyle
    {
        QFont font;
        QColor color;
    };

    // fontSize is asked at every paint: the grid's latest inputs decide it.
    DataGridDelegate(std::function<double()> fontSize, QObject *parent = nullptr);

    // The font and colour of a cell's text on the given palette.
    static TextStyle textStyle(const DataGridCell &cell, const QPalette &palette, double fontSize, bool selected);
    // The monospaced cell font at fontSize logical pixels.
    static QFont cellFont(double fontSize);
    // The frame around the current cell (the one F2 edits), drawn while the
    // grid has focus: the selection's text colour on a selected row, else
    // the highlight, or the text colour where the highlight would not stand
    // out from the row's background.
    static QColor currentCellFrameColor(const QPalette &palette, bool selected);
    static constexpr int currentCellFrameWidth = 2;
    // Against the background it is drawn on (a frame, not text).
    static constexpr double currentCellFrameContrast = 3.0;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;
    void updateEditorGeometry(
        QWidget *editor, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // Longer values (UTF-16 units) are not edited in place.
    static constexpr qsizetype maxInPlaceLength = 100'000;

    // The one line painted for a cell's text in width: its start, cut with an
    // ellipsis, its directional text isolated so that nothing it holds
    // reorders the ellipsis.
    static QString shownLine(const QString &text, int width, const QFontMetrics &metrics);

    // Horizontal room between a cell's edge and its text.
    static constexpr int textInset = 8;
    // The cell width that shows text whole on its one line as it is painted
    // (line breaks and tabs as blanks), insets included.
    static int wholeTextWidth(const QString &text, const QFontMetrics &metrics);

private:
    static void paintCurrentCellFrame(QPainter *painter, const QRect &cell, const QColor &color);

    std::function<double()> m_fontSize;
};
