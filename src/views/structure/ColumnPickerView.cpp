/*
 * Builds a caption over a fixed-height scrolling list of ColumnPickerRow widgets and keeps each
 * row's shown number in step with an ordered selection. setColumns rebuilds every row from
 * scratch; setSelected and clicks only renumber the existing rows through showPositions. A click
 * toggles its name in m_selected and emits selectionChanged, while setSelected stays silent.
 * Numbers are indexes in m_selected, so selected names that are not offered still take up places.
 */
#include "views/structure/ColumnPickerView.h"

#include "views/style/ViewStyle.h"
#include "views/structure/ColumnPickerRow.h"
#include "views/structure/StructureCard.h"
#include "views/structure/StructureStyle.h"

#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

ColumnPickerView::ColumnPickerView(QWidget *parent)
    : QWidget(parent)
{
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(4);
    m_title = ViewStyle::plainLabel({}, this);
    m_title->setObjectName(QStringLiteral("pickerTitle"));
    m_title->setFont(StructureStyle::plain(ViewStyle::captionSize + 1));
    ViewStyle::setTextColor(m_title, StructureStyle::secondary());
    stack->addWidget(m_title);

    auto *box = new StructureCard(0.03, 0.12, this);
    box->setFixedHeight(listHeight);
    auto *boxLayout = new QVBoxLayout(box);
    boxLayout->setContentsMargins(1, 1, 1, 1);
    m_scroll = new QScrollArea(box);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    auto *list = new QWidget;
    m_rowsLayout = new QVBoxLayout(list);
    m_rowsLayout->setContentsMargins(0, 0, 0, 0);
    m_rowsLayout->setSpacing(0);
    // The trailing stretch keeps rows packed at the top; rebuild inserts each row before it at
    // count() - 1.
    m_rowsLayout->addStretch(1);
    m_scroll->setWidget(list);
    // With no fill on the viewport the card's own background shows through the list.
    m_scroll->viewport()->setAutoFillBackground(false);
    boxLayout->addWidget(m_scroll);
    stack->addWidget(box);
}

void ColumnPickerView::setTitle(const QString &title)
{
    m_title->setText(title);
}

QString ColumnPickerView::title() const
{
    return m_title->text();
}

void ColumnPickerView::setColumns(const QStringList &columns)
{
    m_columns = columns;
    rebuild();
}

void ColumnPickerView::setSelected(const QStringList &selected)
{
    m_selected = selected;
    showPositions();
}

QWidget *ColumnPickerView::rowFor(const QString &name) const
{
    // Linear search; the cast holds because m_rows only receives ColumnPickerRow objects from
    // rebuild. With duplicate names the first row wins.
    for (QWidget *row : m_rows) {
        if (static_cast<ColumnPickerRow *>(row)->name() == name)
            return row;
    }
    return nullptr;
}

std::optional<int> ColumnPickerView::shownPosition(const QString &name) const
{
    if (QWidget *row = rowFor(name))
        return static_cast<ColumnPickerRow *>(row)->position();
    return std::nullopt;
}

void ColumnPickerView::rebuild()
{
    for (QWidget *row : std::as_const(m_rows)) {
        // A row's own click may be what led here.
        row->hide();
        // Unparenting takes the row out of the layout at once, while deleteLater waits for the
        // event loop, so a row whose clicked handler is still running is not destroyed under it.
        row->setParent(nullptr);
        row->deleteLater();
    }
    m_rows.clear();
    for (const QString &name : std::as_const(m_columns)) {
        // New rows take their numbers from the current selection, so choices survive a rebuild for
        // every name still offered.
        auto *row = new ColumnPickerRow(name, positionOf(name), m_scroll->widget());
        // The name is captured by value, so the handler does not depend on m_columns later.
        QObject::connect(row, &ColumnPickerRow::clicked, this, [this, name] { toggle(name); });
        m_rowsLayout->insertWidget(m_rowsLayout->count() - 1, row);
        m_rows << row;
    }
}

void ColumnPickerView::toggle(const QString &name)
{
    const qsizetype index = m_selected.indexOf(name);
    // Toggling keeps click order: [a, b, c] with b clicked becomes [a, c] and c shows 2; clicking
    // b again gives [a, c, b] and b shows 3.
    if (index < 0)
        m_selected.append(name);
    else
        m_selected.removeAt(index);
    // Renumbering before the signal means slots that read shownPosition already see the new
    // numbers.
    showPositions();
    Q_EMIT selectionChanged(m_selected);
}

std::optional<int> ColumnPickerView::positionOf(const QString &name) const
{
    const qsizetype index = m_selected.indexOf(name);
    if (index < 0)
        return std::nullopt;
    // Places are 1-based: index 0 shows as 1.
    return int(index) + 1;
}

void ColumnPickerView::showPositions()
{
    for (QWidget *row : std::as_const(m_rows)) {
        auto *pickerRow = static_cast<ColumnPickerRow *>(row);
        pickerRow->setPosition(positionOf(pickerRow->name()));
    }
}
