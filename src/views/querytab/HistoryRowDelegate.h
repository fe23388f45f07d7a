#pragma once

#include <QFontMetrics>
#include <QStyledItemDelegate>

// Paints one history entry of the history popover: up to two lines of SQL in
// a monospaced 11 px font, and below them, in 10 px secondary text, the
// status icon (green check circle, red cross circle, or an orange warning
// triangle for a COMMIT of unknown outcome), the time, "·" and the
// connection name. Reads the item's data under the roles below.
class HistoryRowDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    enum Role {
        SqlRole = Qt::UserRole, // the whole SQL (QString)
        PreviewRole, // the lines shown (QString, at most two lines)
        DetailRole, // time, " · " and connection name (QString)
        OkRole, // the statement succeeded (bool)
        OutcomeUnknownRole, // a COMMIT cut off before its answer (bool)
    };

    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // One line of a row's SQL as it is drawn in width: direction controls
    // as visible substitutes (BidiText::sqlShown), cut with an ellipsis.
    static QString shownLine(const QString &line, const QFontMetrics &metrics, int width);

private:
    static QFont sqlFont();
    static QFont detailFont(const QFont &base);
};
