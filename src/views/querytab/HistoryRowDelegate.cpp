/*
 * Lays out and paints history rows from the item's roles. sizeHint adds padding, one SQL line
 * spacing per preview line, a gap and one detail line; paint fills that same stack top to bottom,
 * so the two agree. paint lets the style draw the background and selection with text and icon
 * removed. It then draws the SQL lines in a fixed-pitch font and, below them, an icon and the
 * detail text, each elided to the padded width.
 */
#include "views/querytab/HistoryRowDelegate.h"

#include "services/text/BidiText.h"
#include "views/style/ElidedText.h"
#include "views/style/SymbolIcon.h"
#include "views/style/ViewStyle.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QPainter>

using SymbolIcon::Symbol;

namespace {
// Inner padding on all sides; paint widens it by 2 more pixels to the left and right.
constexpr int kPadding = 5;
constexpr int kGap = 3;
constexpr int kIconSize = 9;

const QColor kGreen(0x34, 0xC7, 0x59);
const QColor kRed(0xFF, 0x3B, 0x30);
const QColor kOrange(0xFF, 0x95, 0x00);
} // namespace

QFont HistoryRowDelegate::sqlFont()
{
    // The SQL font ignores the item's font, so sizeHint and paint measure with the same 11 px
    // metrics.
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(11);
    return mono;
}

QFont HistoryRowDelegate::detailFont(const QFont &base)
{
    return ViewStyle::font(base, ViewStyle::captionSize);
}

QSize HistoryRowDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const QFontMetrics sql(sqlFont());
    const QFontMetrics detail(detailFont(option.font));
    // The line count is newlines plus one: a two-line preview with a line spacing of 14 and a
    // detail height of 13 gives 10 + 28 + 3 + 13 = 54 px.
    const int lines = qMax(1, int(index.data(PreviewRole).toString().count(QLatin1Char('\n'))) + 1);
    return QSize(option.rect.width(), 2 * kPadding + lines * sql.lineSpacing() + kGap + detail.height());
}

QString HistoryRowDelegate::shownLine(const QString &line, const QFontMetrics &metrics, int width)
{
    // Direction controls show as what they are, never applied.
    return ElidedText::elided(BidiText::sqlShownText(line), metrics, width);
}

void HistoryRowDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyleOptionViewItem background = option;
    initStyleOption(&background, index);
    // Without text and icon, the style draws only the background, selection and focus, and the
    // default text does not show under the custom lines.
    background.text.clear();
    background.icon = QIcon();
    const QStyle *style = option.widget ? option.widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &background, painter, option.widget);

    const bool selected = option.state & QStyle::State_Selected;
    const QPalette &palette = option.palette;
    // State_Active follows the window's activity and picks the Active or Inactive colour group, so
    // selected text keeps matching the highlight when the window loses focus.
    const bool focused = option.state & QStyle::State_Active;
    const QColor textColor = palette.color(
        focused ? QPalette::Active : QPalette::Inactive, selected ? QPalette::HighlightedText : QPalette::Text);
    const QColor secondary = selected ? ViewStyle::toneOnSelection(ViewStyle::Tone::Secondary, palette, focused)
                                      : ViewStyle::tone(ViewStyle::Tone::Secondary, palette);

    const QRect area = option.rect.adjusted(kPadding + 2, kPadding, -kPadding - 2, -kPadding);
    painter->save();
    // The clip keeps text and icon inside this row. save and restore undo the clip, font and pen
    // for the next item.
    painter->setClipRect(option.rect);

    const QFont sql = sqlFont();
    const QFontMetrics sqlMetrics(sql);
    painter->setFont(sql);
    painter->setPen(textColor);
    int y = area.top();
    const QStringList lines = index.data(PreviewRole).toString().split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        const QString shown = shownLine(line, sqlMetrics, area.width());
        painter->drawText(QRect(area.left(), y, area.width(), sqlMetrics.lineSpacing()),
            Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
        y += sqlMetrics.lineSpacing();
    }
    // The same gap that sizeHint counts between the SQL and the detail line.
    y += kGap;

    const QFont detail = detailFont(option.font);
    const QFontMetrics detailMetrics(detail);
    const bool ok = index.data(OkRole).toBool();
    const bool unknown = index.data(OutcomeUnknownRole).toBool();
    // ok wins over unknown, and neither gives the cross. Passing the device's pixel ratio keeps
    // the icon sharp on high-density screens.
    const QPixmap icon = SymbolIcon::pixmap(
        ok ? Symbol::CheckmarkCircle : unknown ? Symbol::ExclamationTriangle : Symbol::XMarkCircle, kIconSize,
        ok ? kGreen : unknown ? kOrange : kRed, painter->device()->devicePixelRatioF());
    const int lineHeight = detailMetrics.height();
    // The icon is centred on the detail line: for a line height of 13, (13 - 9) / 2 puts it 2 px
    // down.
    painter->drawPixmap(area.left(), y + (lineHeight - kIconSize) / 2, icon);
    painter->setFont(detail);
    painter->setPen(secondary);
    // The detail text starts 6 px after the icon and is elided to the width left to the padded
    // right edge.
    const int textLeft = area.left() + kIconSize + 6;
    const QString text = ElidedText::elided(index.data(DetailRole).toString(), detailMetrics, area.right() - textLeft);
    painter->drawText(QRect(textLeft, y, area.right() - textLeft, lineHeight),
        Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
    painter->restore();
}
