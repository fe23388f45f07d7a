#include "views/grid/DataGridDelegate.h"

#include "models/ExactText.h"
#include "views/common/ClipboardText.h"
#include "services/text/BidiText.h"
#include "views/style/ElidedText.h"
#include "views/style/MonospaceFont.h"
#include "views/style/SelectionColors.h"
#include "views/style/ViewStyle.h"

#include <QApplication>
#include <QLineEdit>
#include <QPainter>

#include <algorithm>
#include <limits>

namespace {

const char *const originalTextProperty = "tvrOriginalText";

// The window's tones, which keep contrast on the base and alternate rows of
// light and dark palettes.
QColor orange(const QPalette &palette)
{
    return ViewStyle::tone(ViewStyle::Tone::Orange, palette);
}

QColor red(const QPalette &palette)
{
    return ViewStyle::tone(ViewStyle::Tone::Red, palette);
}

QColor green(const QPalette &palette)
{
    return ViewStyle::tone(ViewStyle::Tone::Green, palette);
}

// Enough of the text to fill the widest cell, as one line. Large values
// never reach the text layout.
QString oneLinePrefix(const QString &text, int width, const QFontMetrics &metrics)
{
    const int perChar = std::max(1, metrics.horizontalAdvance(QLatin1Char(' ')) / 2);
    qsizetype keep = std::min<qsizetype>(text.size(), qsizetype(width / perChar) + 8);
    if (keep < text.size() && keep > 0 && text.at(keep - 1).isHighSurrogate())
        --keep;
    return ViewStyle::oneLine(text.left(keep));
}

} // namespace

DataGridDelegate::DataGridDelegate(std::function<double()> fontSize, QObject *parent)
    : QStyledItemDelegate(parent)
    , m_fontSize(std::move(fontSize))
{ }

QFont DataGridDelegate::cellFont(double fontSize)
{
    // Asked for every painted cell: the monospaced font is looked up once
    // per process, not per cell.
    QFont font = MonospaceFont::fixed();
    font.setPixelSize(std::max(1, qRound(fontSize)));
    return font;
}

DataGridDelegate::TextStyle DataGridDelegate::textStyle(
    const DataGridCell &cell, const QPalette &palette, double fontSize, bool selected)
{
    TextStyle style { cellFont(fontSize), palette.color(selected ? QPalette::HighlightedText : QPalette::Text) };
    if (cell.value && cell.isLink && !selected)
        style.color = palette.color(QPalette::Link);
    if (!cell.value) {
        // Dimmed, yet still readable: the faintest tone that reads; on a
        // selected row the selection's own text colour, the slant telling it.
        if (!selected)
            style.color = ViewStyle::tone(ViewStyle::Tone::Tertiary, palette);
        style.font.setItalic(true);
    }
    switch (cell.state) {
    case GridCellState::Normal:
        break;
    case GridCellState::Edited:
        style.color = orange(palette);
        style.font.setWeight(QFont::DemiBold);
        break;
    case GridCellState::Deleted:
        style.color = red(palette);
        style.font.setStrikeOut(true);
        break;
    case GridCellState::Inserted:
        style.color = green(palette);
        break;
    }
    // On a selected row a state colour must still read against the
    // selection; where it would not, the text takes the selection's own text
    // colour and the font alone tells the state (semibold, struck through).
    if (selected && cell.state != GridCellState::Normal
        && SelectionColors::contrastRatio(style.color, palette.color(QPalette::Highlight))
            < SelectionColors::minimumContrast)
        style.color = palette.color(QPalette::HighlightedText);
    return style;
}

void DataGridDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const auto *model = qobject_cast<const DataGridModel *>(index.model());
    if (!model) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    const DataGridCell cell = model->cell(index.row(), index.column());

    // The background (selection, alternating rows, focus) as the style draws
    // it, without asking the model again.
    QStyleOptionViewItem panel = option;
    panel.index = index;
    panel.text.clear();
    panel.features &= ~QStyleOptionViewItem::HasDisplay;
    QStyle *style = option.widget ? option.widget->style() : QApplication::style();
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &panel, painter, option.widget);

    const bool selected = option.state & QStyle::State_Selected;
    const TextStyle look = textStyle(cell, option.palette, m_fontSize(), selected);
    const QRect textRect = option.rect.adjusted(textInset, 0, -textInset, 0);
    if (textRect.width() <= 0)
        return;
    const QFontMetrics metrics(look.font);
    painter->save();
    painter->setFont(look.font);
    painter->setPen(look.color);
    painter->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
        shownLine(cell.shownText(), textRect.width(), metrics));
    painter->restore();
    if (option.state & QStyle::State_HasFocus)
        paintCurrentCellFrame(painter, option.rect, currentCellFrameColor(option.palette, selected));
}

QString DataGridDelegate::shownLine(const QString &text, int width, const QFontMetrics &metrics)
{
    return ElidedText::elided(BidiText::isolated(oneLinePrefix(text, width, metrics)), metrics, width);
}

int DataGridDelegate::wholeTextWidth(const QString &text, const QFontMetrics &metrics)
{
    // One more pixel each side: a text that ends on the last pixel of its
    // rectangle is elided by rounding.
    return metrics.horizontalAdvance(ViewStyle::oneLine(text)) + 2 * textInset + 2;
}

QColor DataGridDelegate::currentCellFrameColor(const QPalette &palette, bool selected)
{
    if (selected)
        return palette.color(QPalette::HighlightedText);
    const QColor highlight = palette.color(QPalette::Highlight);
    const QColor base = palette.color(QPalette::Base);
    const QColor alternate = palette.color(QPalette::AlternateBase);
    if (std::min(SelectionColors::contrastRatio(highlight, base), SelectionColors::contrastRatio(highlight, alternate))
        >= currentCellFrameContrast)
        return highlight;
    return palette.color(QPalette::Text);
}

void DataGridDelegate::paintCurrentCellFrame(QPainter *painter, const QRect &cell, const QColor &color)
{
    // Inside the cell, so neighbours painted later never cover it.
    const int w = std::min({ currentCellFrameWidth, cell.width() / 2, cell.height() / 2 });
    if (w <= 0)
        return;
    painter->fillRect(QRect(cell.left(), cell.top(), cell.width(), w), color);
    painter->fillRect(QRect(cell.left(), cell.bottom() - w + 1, cell.width(), w), color);
    painter->fillRect(QRect(cell.left(), cell.top() + w, w, cell.height() - 2 * w), color);
    painter->fillRect(QRect(cell.right() - w + 1, cell.top() + w, w, cell.height() - 2 * w), color);
}

QSize DataGridDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const
{
    // Widths and heights are the grid's own rules; never measure contents.
    const double size = m_fontSize();
    return { 60, int(size + 12) };
}

QWidget *DataGridDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &index) const
{
    // A line edit lays out its whole text on one line; a huge value would hold
    // the window for seconds. Such values are edited in the cell viewer.
    if (index.data(Qt::EditRole).toString().size() > maxInPlaceLength)
        return nullptr;
    auto *editor = new QLineEdit(parent);
    // The default limit of 32767 characters would cut a longer value short
    // and hand the cut text back as an edit.
    editor->setMaxLength(std::numeric_limits<int>::max());
    editor->setFrame(false);
    editor->setFont(cellFont(m_fontSize()));
    return editor;
}

void DataGridDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    auto *line = qobject_cast<QLineEdit *>(editor);
    if (!line)
        return;
    // Set once: a repaint of the cell while editing must not reset the typing.
    if (line->property(originalTextProperty).isValid())
        return;
    const QString text = index.data(Qt::EditRole).toString();
    line->setProperty(originalTextProperty, text);
    line->setText(text);
    if (ExactText::holdsRawBytes(text))
        ClipboardText::watchWhileOpen(line);
}

void DataGridDelegate::setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const
{
    auto *line = qobject_cast<QLineEdit *>(editor);
    auto *gridModel = qobject_cast<DataGridModel *>(model);
    if (!line || !gridModel)
        return;
    const QString text = line->text();
    gridModel->finishEdit(index, text, text != line->property(originalTextProperty).toString());
}

void DataGridDelegate::updateEditorGeometry(
    QWidget *editor, const QStyleOptionViewItem &option, const QModelIndex &) const
{
    editor->setGeometry(option.rect.adjusted(textInset - 2, 0, -(textInset - 2), 0));
}
