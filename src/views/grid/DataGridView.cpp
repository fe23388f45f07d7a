#include "views/grid/DataGridView.h"

#include "services/text/BidiText.h"
#include "views/style/SymbolIcon.h"
#include "views/style/ViewStyle.h"
#include "views/grid/DataGridDelegate.h"
#include "views/grid/DataGridModel.h"
#include "views/grid/GridColumnWidths.h"
#include "views/grid/GridHeaderView.h"
#include "views/grid/UniformRowTableView.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QHeaderView>
#include <QHelpEvent>
#include <QToolTip>
#include <QKeyEvent>
#include <QMenu>
#include <QScrollBar>
#include <QStyle>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>
#include <initializer_list>

namespace {

// Paging asks when less than this much content remains below the visible area.
constexpr int nearBottomDistance = 800;
constexpr qint64 nearBottomIntervalMs = 300;

const QString nullText = QStringLiteral("NULL");

} // namespace

DataGridView::DataGridView(QWidget *parent)
    : QWidget(parent)
    , m_table(new UniformRowTableView(this))
    , m_model(new DataGridModel(&m_inputs, this))
{
    m_clock.start();
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_table);

    // The count is in step before the table hears of a change: its answer
    // can scroll, a scroll to the bottom reads the next page, and that page's
    // start hands the inputs back with the count they hold. Connected before
    // the table's own handlers, so these run first.
    connect(m_model, &QAbstractItemModel::rowsAboutToBeInserted, this,
            [this](const QModelIndex &, int first, int last) {
                m_inputs.rowCount = m_model->rowCount() + (last - first + 1);
            });
    connect(m_model, &QAbstractItemModel::rowsAboutToBeRemoved, this,
            [this](const QModelIndex &, int first, int last) {
                m_inputs.rowCount = m_model->rowCount() - (last - first + 1);
            });

    auto *gridHeader = new GridHeaderView(m_table);
    gridHeader->setSortRefused([this] { return sortRefusal().has_value(); });
    m_table->setHorizontalHeader(gridHeader);
    m_table->setModel(m_model);
    m_table->setItemDelegate(new DataGridDelegate([this] { return m_inputs.fontSize; }, m_table));
    m_table->setAlternatingRowColors(true);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_table->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
    m_table->setShowGrid(false);
    m_table->setWordWrap(false);
    m_table->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_table->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_table->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_table->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_table->setContextMenuPolicy(Qt::CustomContextMenu);
    m_table->setSortingEnabled(false);
    // Tab goes on to the next control of the window instead of walking every
    // cell, so the keyboard can leave the grid; inside an open editor it still
    // ends the edit and moves to the next cell.
    m_table->setTabKeyNavigation(false);

    QHeaderView *header = m_table->horizontalHeader();
    header->setSectionsMovable(false);
    header->setSectionsClickable(true);
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setStretchLastSection(false);
    header->setMinimumSectionSize(GridColumnWidths::minimumWidth);
    header->setSortIndicatorShown(false);
    header->setHighlightSections(false);

    // The row height lives in the (hidden, model-less) vertical header.
    QHeaderView *rows = m_table->verticalHeader();
    rows->setMinimumSectionSize(1);
    rows->setDefaultSectionSize(24);

    connect(header, &QHeaderView::sectionClicked, this, &DataGridView::headerClicked);
    // The header flips its own indicator on a click; the caller's sort decides.
    connect(header, &QHeaderView::sortIndicatorChanged, this, [this] { applySortIndicator(); });
    connect(m_table->selectionModel(), &QItemSelectionModel::selectionChanged, this, &DataGridView::reportSelection);
    connect(m_table->verticalScrollBar(), &QScrollBar::valueChanged, this, &DataGridView::checkNearBottom);
    connect(m_table, &QWidget::customContextMenuRequested, this, &DataGridView::showContextMenu);
    connect(m_model, &QAbstractItemModel::modelReset, this, &DataGridView::rowsWereReset);

    // Keys reach the table itself; clicks and the wheel its viewport, its
    // scroll bars and the header.
    m_table->installEventFilter(this);
    for (QObject *watched : std::initializer_list<QObject *> { m_table->viewport(), m_table->verticalScrollBar(),
             m_table->horizontalScrollBar(), header->viewport() })
        watched->installEventFilter(this);
}

DataGridView::~DataGridView()
{
    // The table, its delegate and the model read m_inputs; they go before it.
    delete m_table;
    delete m_model;
}

void DataGridView::setInputs(DataGridInputs inputs)
{
    if (isBusyWithNotice()) {
        // The count is the notice's own until it ends; the caller's may be
        // one it read half-way through.
        defer([this, later = std::move(inputs)]() mutable { setInputs(std::move(later)); });
        return;
    }
    const double fontSize = m_inputs.fontSize;
    m_inputs = std::move(inputs);
    const bool newColumns = m_inputs.columns != m_installedColumns;
    if (newColumns)
        rebuildColumns();
    else if (m_inputs.rowCount != m_model->rowCount())
        passNotice([this] { m_model->resetAll(int(m_inputs.columns.size()), m_inputs.rowCount); });
    applyRowHeight();
    // Another font size draws every text at another width: the columns the
    // user has not sized are fitted to it again.
    if (!newColumns && m_didFitColumns && m_inputs.fontSize != fontSize && m_model->rowCount() > 0)
        fitColumns(true);
    fitColumnsOnce();
    applySortIndicator();
    m_table->viewport()->update();
    m_table->horizontalHeader()->viewport()->update();
}

void DataGridView::rebuildColumns()
{
    passNotice([this] { m_model->resetAll(int(m_inputs.columns.size()), m_inputs.rowCount); });
    QHeaderView *header = m_table->horizontalHeader();
    for (int i = 0; i < m_inputs.columns.size(); ++i)
        header->resizeSection(i, GridColumnWidths::headerWidth(m_inputs.columns.at(i)));
    m_installedColumns = m_inputs.columns;
    m_didFitColumns = false;
}

void DataGridView::fitColumnsOnce()
{
    if (m_didFitColumns || m_model->rowCount() <= 0)
        return;
    m_didFitColumns = true;
    m_fittedWidths.clear();
    m_numberColumns.clear();
    fitColumns(false);
}

void DataGridView::fitColumns(bool keepUserWidths)
{
    const qsizetype limit = GridColumnWidths::fittingCountLimit(m_inputs.fontSize);
    const qsizetype rowCount = m_model->rowCount();
    const qsizetype rows = std::min<qsizetype>(rowCount, GridColumnWidths::fittingRows);
    // Numbers also look at the last rows: ids in ascending order grow.
    const qsizetype tailStart = std::max(rows, rowCount - GridColumnWidths::fittingRows);
    const QFontMetrics cellMetrics(DataGridDelegate::cellFont(m_inputs.fontSize));
    QHeaderView *header = m_table->horizontalHeader();
    const int columns = m_model->columnCount();
    m_fittedWidths.resize(columns, -1);
    m_numberColumns.resize(columns, false);
    for (int column = 0; column < columns; ++column) {
        if (keepUserWidths && header->sectionSize(column) != m_fittedWidths.at(column))
            continue;
        const QString name = column < m_inputs.columns.size() ? m_inputs.columns.at(column) : QString();
        qsizetype n = GridColumnWidths::characterCount(name, limit);
        // What the header and the cells draw, measured in their fonts: wide
        // (CJK) characters take about twice the room of the estimate's.
        int drawn = headerTextWidth(column);
        GridColumnWidths::NumberSample numbers;
        const auto look = [&](qsizetype row, bool counted) {
            const OptionalText value = m_inputs.value ? m_inputs.value(row, column) : OptionalText();
            numbers.add(value);
            if (!counted || n >= limit)
                return;
            const QString &text = value ? *value : nullText;
            const qsizetype count = GridColumnWidths::characterCount(text, limit);
            n = std::max(n, count);
            // At the limit the column is as wide as a fitted column gets.
            if (count < limit)
                drawn = std::max(drawn, DataGridDelegate::wholeTextWidth(text, cellMetrics));
        };
        for (qsizetype row = 0; row < rows; ++row)
            look(row, true);
        for (qsizetype row = tailStart; row < rowCount; ++row)
            look(row, false);
        int width = GridColumnWidths::widenedWidth(GridColumnWidths::fittedWidth(n, m_inputs.fontSize), drawn);
        if (numbers.allNumbers())
            width = numberColumnWidth(column, width, numbers.widest());
        header->resizeSection(column, width);
        m_fittedWidths[column] = width;
        m_numberColumns[column] = numbers.allNumbers();
    }
}

int DataGridView::headerTextWidth(int column) const
{
    const QHeaderView *header = m_table->horizontalHeader();
    const QString name = column < m_inputs.columns.size() ? m_inputs.columns.at(column) : QString();
    return header->fontMetrics().horizontalAdvance(name)
        + 2 * header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header)
        + header->style()->pixelMetric(QStyle::PM_HeaderMarkSize, nullptr, header);
}

int DataGridView::numberColumnWidth(int column, int fitted, const QString &widest) const
{
    // The font's real advance, never the estimate, decides a number: none of
    // its digits may be cut.
    const QFontMetrics cellMetrics(DataGridDelegate::cellFont(m_inputs.fontSize));
    const int text = DataGridDelegate::wholeTextWidth(widest, cellMetrics);
    return GridColumnWidths::widenedWidth(fitted, std::max(text, headerTextWidth(column)));
}

void DataGridView::widenNumberColumns(qsizetype first, qsizetype count)
{
    // Pages appended later can hold longer numbers than the rows the widths
    // were fitted to (ascending ids grow). A number column the user has not
    // resized widens to them, looking only at the last rows of the page.
    QHeaderView *header = m_table->horizontalHeader();
    const qsizetype from = std::max(first, first + count - GridColumnWidths::fittingRows);
    for (int column = 0; column < m_fittedWidths.size() && column < m_model->columnCount(); ++column) {
        const int fitted = m_fittedWidths.at(column);
        if (!m_numberColumns.at(column) || header->sectionSize(column) != fitted)
            continue;
        GridColumnWidths::NumberSample numbers;
        for (qsizetype row = from; row < first + count; ++row)
            numbers.add(m_inputs.value ? m_inputs.value(row, column) : OptionalText());
        if (!numbers.allNumbers())
            continue;
        const int width = numberColumnWidth(column, fitted, numbers.widest());
        if (width > fitted) {
            header->resizeSection(column, width);
            m_fittedWidths[column] = width;
        }
    }
}

void DataGridView::applySortIndicator()
{
    QHeaderView *header = m_table->horizontalHeader();
    int section = -1;
    if (m_inputs.sort) {
        for (int i = 0; i < m_inputs.columns.size(); ++i) {
            if (m_inputs.columns.at(i) == m_inputs.sort->columnName) {
                section = i;
                break;
            }
        }
    }
    const Qt::SortOrder order = m_inputs.sort && !m_inputs.sort->ascending ? Qt::DescendingOrder : Qt::AscendingOrder;
    const QSignalBlocker blocker(header);
    header->setSortIndicatorShown(section >= 0);
    header->setSortIndicator(section, order);
    header->viewport()->update();
}

void DataGridView::applyRowHeight()
{
    m_table->verticalHeader()->setDefaultSectionSize(std::max(1, qRound(m_inputs.fontSize + 12)));
}

std::optional<QString> DataGridView::sortRefusal() const
{
    return m_inputs.sortRefusal ? m_inputs.sortRefusal() : std::nullopt;
}

void DataGridView::headerClicked(int section)
{
    const auto onSort = m_inputs.onSort;
    if (section >= 0 && section < m_inputs.columns.size() && onSort)
        onSort(m_inputs.columns.at(section));
    applySortIndicator();
    // The click may have ended an edit whose value now holds the rows: a
    // refused sort says so where the user clicked.
    QHeaderView *header = m_table->horizontalHeader();
    header->viewport()->update();
    if (const std::optional<QString> reason = sortRefusal()) {
        const QPoint at(header->sectionViewportPosition(section), header->height());
        QToolTip::showText(header->viewport()->mapToGlobal(at), ViewStyle::plainToolTip(*reason), header);
    }
}

QList<qsizetype> DataGridView::selectedRows() const
{
    // Ranges may overlap (a row selected in several columns or gestures).
    QList<qsizetype> rows;
    const QItemSelection selection = m_table->selectionModel()->selection();
    for (const QItemSelectionRange &range : selection) {
        for (int row = range.top(); row <= range.bottom(); ++row)
            rows.append(row);
    }
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

void DataGridView::reportSelection()
{
    if (const auto onSelectionChange = m_inputs.onSelectionChange)
        onSelectionChange(selectedRows());
}

void DataGridView::rowsWereReset()
{
    // The view drops its selection on a reset without a signal; whoever acts
    // on the reported rows must hear that nothing is highlighted any more.
    reportSelection();
    // Other rows: start from the first of them.
    m_followingEnd = false;
    m_table->scrollToTop();
}

void DataGridView::showCell(qsizetype row, int column)
{
    if (isBusyWithNotice()) {
        defer([this, row, column] { showCell(row, column); });
        return;
    }
    const QModelIndex index = m_model->index(int(row), column);
    if (!index.isValid())
        return;
    m_table->selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    m_table->scrollTo(index);
    m_table->setFocus(Qt::OtherFocusReason);
}

void DataGridView::stopFollowingEnd()
{
    m_followingEnd = false;
}

void DataGridView::interruptEndRun()
{
    if (!m_followingEnd)
        return;
    m_followingEnd = false;
    if (const auto onEndRunStopped = m_inputs.onEndRunStopped)
        onEndRunStopped();
}

void DataGridView::followEnd()
{
    const int last = m_model->rowCount() - 1;
    if (last < 0 || m_model->columnCount() == 0)
        return;
    const QModelIndex current = m_table->currentIndex();
    const int column = current.isValid() ? current.column() : m_model->columnCount() - 1;
    // As Ctrl+End itself moves: the current cell, not the selection.
    const QModelIndex index = m_model->index(last, column);
    m_table->selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    m_table->scrollTo(index);
}

bool DataGridView::handleKey(QKeyEvent *event)
{
    const int key = event->key();
    if (key == Qt::Key_Shift || key == Qt::Key_Control || key == Qt::Key_Alt || key == Qt::Key_Meta
        || key == Qt::Key_AltGr)
        return false;
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    const bool ctrlEnd = key == Qt::Key_End && modifiers == Qt::ControlModifier;
    // Holding Ctrl+End repeats it; any other key is another command.
    if (!ctrlEnd)
        interruptEndRun();

    if (key == Qt::Key_Delete && modifiers == Qt::NoModifier) {
        const auto onDeleteRows = m_inputs.onDeleteRows;
        if (!m_inputs.editable || !onDeleteRows)
            return false;
        const QList<qsizetype> rows = selectedRows();
        if (!rows.isEmpty())
            onDeleteRows(rows);
        return true;
    }
    if (ctrlEnd && m_inputs.onEndRequested) {
        // The table moves to the last row it has first; then the rest may
        // come, and the grid keeps to the end as it does.
        m_forwardingKey = true;
        QCoreApplication::sendEvent(m_table, event);
        m_forwardingKey = false;
        m_followingEnd = true;
        const auto onEndRequested = m_inputs.onEndRequested;
        onEndRequested();
        return true;
    }
    return false;
}

void DataGridView::commitOpenEdit()
{
    // An editor is opened on the current cell; the grid sets no other
    // index widgets.
    QWidget *editor = m_table->indexWidget(m_table->currentIndex());
    if (!editor)
        return;
    // The delegate's own signals, as its Return key sends them.
    QAbstractItemDelegate *delegate = m_table->itemDelegate();
    Q_EMIT delegate->commitData(editor);
    Q_EMIT delegate->closeEditor(editor, QAbstractItemDelegate::NoHint);
}

bool DataGridView::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
        if (watched == m_table && !m_forwardingKey)
            return handleKey(static_cast<QKeyEvent *>(event));
        break;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
        interruptEndRun();
        break;
    case QEvent::ToolTip:
        if (watched == m_table->horizontalHeader()->viewport()) {
            if (const std::optional<QString> reason = sortRefusal()) {
                QToolTip::showText(static_cast<QHelpEvent *>(event)->globalPos(), ViewStyle::plainToolTip(*reason),
                    m_table->horizontalHeader());
                return true;
            }
        }
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void DataGridView::checkNearBottom()
{
    // A scroll position the table clamps while it hears of removed rows
    // asks for the next page only once the rows are counted. Asking again
    // later needs no place among the deferred notices.
    if (isBusyWithNotice()) {
        if (!m_nearBottomDeferred) {
            m_nearBottomDeferred = true;
            QMetaObject::invokeMethod(
                this,
                [this] {
                    m_nearBottomDeferred = false;
                    checkNearBottom();
                },
                Qt::QueuedConnection);
        }
        return;
    }
    const QScrollBar *bar = m_table->verticalScrollBar();
    const qint64 viewHeight = m_table->viewport()->height();
    const qint64 contentHeight = qint64(bar->maximum()) + viewHeight;
    const qint64 visibleBottom = qint64(bar->value()) + viewHeight;
    if (contentHeight <= viewHeight || contentHeight - visibleBottom >= nearBottomDistance)
        return;
    const qint64 now = m_clock.elapsed();
    if (m_lastNearBottomFireMs && now - *m_lastNearBottomFireMs <= nearBottomIntervalMs)
        return;
    m_lastNearBottomFireMs = now;
    if (const auto onNearBottom = m_inputs.onNearBottom)
        onNearBottom();
}

void DataGridView::showContextMenu(const QPoint &viewportPos)
{
    const QModelIndex index = m_table->indexAt(viewportPos);
    if (!index.isValid())
        return;
    const qsizetype row = index.row();
    const int column = index.column();
    const DataGridCell cell = m_model->cell(row, column);
    const GridMenuLabels &labels = m_inputs.menuLabels;

    auto *menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // Commands read the inputs when chosen, so they call the latest callbacks.
    if (m_inputs.onViewCell) {
        menu->addAction(labels.viewCell, this, [this, row, column] {
            if (const auto onViewCell = m_inputs.onViewCell)
                onViewCell(row, column);
        });
    }
    menu->addAction(labels.copyCell, this, [this, row, column] {
        const OptionalText value = m_inputs.value ? m_inputs.value(row, column) : OptionalText();
        QGuiApplication::clipboard()->setText(value.value_or(QStringLiteral("NULL")));
    });
    const std::optional<QString> target = m_inputs.fkTargetName ? m_inputs.fkTargetName(column) : std::nullopt;
    if (target && cell.value && m_inputs.onFKJump) {
        menu->addSeparator();
        QAction *jump = menu->addAction(labels.fkJump.arg(BidiText::isolated(*target)), this, [this, row, column] {
            if (const auto onFKJump = m_inputs.onFKJump)
                onFKJump(row, column);
        });
        jump->setIcon(
            SymbolIcon::icon(SymbolIcon::Symbol::ArrowRightCircle, 16, palette().color(QPalette::WindowText)));
    }
    if (m_inputs.editable && cell.state != GridCellState::Deleted && m_inputs.onSetNull) {
        menu->addSeparator();
        menu->addAction(labels.setNull, this, [this, row, column] {
            if (const auto onSetNull = m_inputs.onSetNull)
                onSetNull(row, column);
        });
    }
    menu->popup(m_table->viewport()->mapToGlobal(viewportPos));
}

void DataGridView::passNotice(const std::function<void()> &notice)
{
    // The selection model moves the current cell off removed rows and the
    // view would scroll to where it lands, far from where the user looks;
    // the scroll range still follows the rows.
    ++m_noticeDepth;
    m_table->setScrollsHeld(true);
    notice();
    if (--m_noticeDepth == 0)
        m_table->setScrollsHeld(false);
}

void DataGridView::defer(std::function<void()> work)
{
    m_deferred.append(std::move(work));
    if (m_deferredQueued)
        return;
    m_deferredQueued = true;
    QMetaObject::invokeMethod(this, &DataGridView::runDeferred, Qt::QueuedConnection);
}

void DataGridView::runDeferred()
{
    m_deferredQueued = false;
    // Each in turn, in the order it came; one may queue more behind the rest.
    while (!m_deferred.isEmpty() && m_noticeDepth == 0) {
        const std::function<void()> work = m_deferred.takeFirst();
        work();
    }
}

void DataGridView::rowsInserted(qsizetype first, qsizetype count)
{
    if (isBusyWithNotice()) {
        defer([this, first, count] { rowsInserted(first, count); });
        return;
    }
    // Rows that land before the current cell (a page arriving under the new
    // rows the user just added) push it down: when it was in view it stays
    // in view. Rows landing after it move nothing.
    const QModelIndex current = m_table->currentIndex();
    const bool keepCurrent = current.isValid() && current.row() >= first
        && m_table->viewport()->rect().contains(m_table->visualRect(current));
    const int before = m_model->rowCount();
    passNotice([&] { m_model->insertRowsAt(first, count); });
    const qsizetype added = m_model->rowCount() - before;
    if (added == 0)
        return;
    if (keepCurrent)
        m_table->scrollTo(m_table->currentIndex());
    if (m_didFitColumns)
        widenNumberColumns(first, added);
    else
        fitColumnsOnce();
    if (m_followingEnd)
        followEnd();
}

void DataGridView::rowsRemoved(qsizetype first, qsizetype count)
{
    if (isBusyWithNotice()) {
        defer([this, first, count] { rowsRemoved(first, count); });
        return;
    }
    passNotice([&] { m_model->removeRowsAt(first, count); });
}

void DataGridView::cellChanged(qsizetype row, int column)
{
    if (isBusyWithNotice()) {
        defer([this, row, column] { cellChanged(row, column); });
        return;
    }
    m_model->changeCell(row, column);
}

void DataGridView::rowsChanged(qsizetype first, qsizetype last)
{
    if (isBusyWithNotice()) {
        defer([this, first, last] { rowsChanged(first, last); });
        return;
    }
    m_model->changeRows(first, last);
}

void DataGridView::resetRows(qsizetype rowCount)
{
    if (isBusyWithNotice()) {
        defer([this, rowCount] { resetRows(rowCount); });
        return;
    }
    m_inputs.rowCount = rowCount;
    passNotice([&] { m_model->resetAll(int(m_inputs.columns.size()), rowCount); });
    fitColumnsOnce();
}
