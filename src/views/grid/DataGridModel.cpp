/*
 * Serves a table whose only stored state is its row and column counts: every value, edit text,
 * state, header and link flag is read on demand from the DataGridInputs callbacks, and a missing
 * callback gets a neutral answer. The counts change only through resetAll, insertRowsAt and
 * removeRowsAt, each inside the matching begin/end notifications. changeCell and changeRows emit
 * dataChanged for repaints. Edits leave through finishEdit to the inputs' onEdit and are never
 * kept here.
 */
#include "views/grid/DataGridModel.h"

#include "views/grid/DataGridView.h"

#include <algorithm>
#include <climits>

namespace {
// A valid index already has a non-negative row and column, so only the upper bounds need checking;
// an index kept from before a shrink fails here.
bool isCell(const QModelIndex &index, int rows, int columns)
{
    return index.isValid() && !index.parent().isValid() && index.row() < rows && index.column() < columns;
}

// Qt models count rows in int, so larger counts saturate and negatives become 0: 3,000,000,000
// gives 2,147,483,647.
int clampedCount(qsizetype count)
{
    return int(std::clamp<qsizetype>(count, 0, INT_MAX));
}
} // namespace

DataGridModel::DataGridModel(const DataGridInputs *inputs, QObject *parent)
    : QAbstractTableModel(parent)
    , m_inputs(inputs)
{ }

int DataGridModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_rowCount;
}

int DataGridModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_columnCount;
}

// Without a cellState callback every cell reads as Normal.
GridCellState DataGridModel::cellState(qsizetype row, int column) const
{
    return m_inputs->cellState ? m_inputs->cellState(row, column) : GridCellState::Normal;
}

DataGridCell DataGridModel::cell(qsizetype row, int column) const
{
    DataGridCell cell;
    if (m_inputs->value)
        cell.value = m_inputs->value(row, column);
    cell.state = cellState(row, column);
    // Only a non-NULL cell in Normal state is a link, so an edited, deleted or inserted cell keeps
    // its state colour instead of the link colour.
    if (cell.value && cell.state == GridCellState::Normal && m_inputs->fkTargetName)
        cell.isLink = m_inputs->fkTargetName(column).has_value();
    return cell;
}

QVariant DataGridModel::data(const QModelIndex &index, int role) const
{
    if (!isCell(index, m_rowCount, m_columnCount))
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole: {
        // EditRole prefers editText, which may differ from the shown value; otherwise both roles
        // use value. A NULL value and a missing callback both give the text "NULL".
        const auto &source = role == Qt::EditRole && m_inputs->editText ? m_inputs->editText : m_inputs->value;
        const OptionalText value = source ? source(index.row(), index.column()) : OptionalText();
        return value.value_or(QStringLiteral("NULL"));
    }
    case IsNullRole:
        // Without a value callback every cell counts as NULL.
        return !(m_inputs->value && m_inputs->value(index.row(), index.column()).has_value());
    case CellStateRole:
        return int(cellState(index.row(), index.column()));
    case IsLinkRole:
        return cell(index.row(), index.column()).isLink;
    default:
        return {};
    }
}

QVariant DataGridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    if (section < 0 || section >= m_inputs->columns.size())
        return {};
    return m_inputs->columns.at(section);
}

Qt::ItemFlags DataGridModel::flags(const QModelIndex &index) const
{
    if (!isCell(index, m_rowCount, m_columnCount))
        return Qt::NoItemFlags;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    // A cell staged for deletion is never editable, even in an editable grid.
    if (m_inputs->editable && cellState(index.row(), index.column()) != GridCellState::Deleted)
        flags |= Qt::ItemIsEditable;
    return flags;
}

bool DataGridModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role != Qt::EditRole || !(flags(index) & Qt::ItemIsEditable))
        return false;
    const QString text = value.toString();
    // Compared with the current edit text, so writing the same text still reaches onEdit, with
    // changed false.
    const QString before = data(index, Qt::EditRole).toString();
    finishEdit(index, text, text != before);
    return true;
}

void DataGridModel::finishEdit(const QModelIndex &index, const QString &text, bool changed)
{
    if (!isCell(index, m_rowCount, m_columnCount))
        return;
    // Copies: the callback may replace the inputs it lives in.
    const auto onEdit = m_inputs->onEdit;
    // Taken before onEdit, which may change the counts; the repaint below runs only if the cell is
    // still inside them.
    const int row = index.row();
    const int column = index.column();
    if (onEdit)
        onEdit(row, column, text, changed);
    if (row < m_rowCount && column < m_columnCount)
        changeCell(row, column);
}

void DataGridModel::resetAll(int columnCount, qsizetype rowCount)
{
    beginResetModel();
    m_columnCount = std::max(0, columnCount);
    m_rowCount = clampedCount(rowCount);
    endResetModel();
}

void DataGridModel::insertRowsAt(qsizetype first, qsizetype count)
{
    if (count <= 0)
        return;
    // A first past the end appends, and the count is cut to what fits below INT_MAX: with 10 rows,
    // first 50 and count 3 insert rows 10 to 12.
    const int at = clampedCount(std::min<qsizetype>(first, m_rowCount));
    const int added = clampedCount(std::min<qsizetype>(count, qsizetype(INT_MAX) - m_rowCount));
    if (added == 0)
        return;
    beginInsertRows({}, at, at + added - 1);
    m_rowCount += added;
    endInsertRows();
}

void DataGridModel::removeRowsAt(qsizetype first, qsizetype count)
{
    if (first < 0 || first >= m_rowCount || count <= 0)
        return;
    // The range is cut at the last row: with 5 rows, first 3 and count 10 give last 4, removing 2
    // rows.
    const int last = clampedCount(std::min<qsizetype>(first + count, m_rowCount) - 1);
    beginRemoveRows({}, int(first), last);
    m_rowCount -= last - int(first) + 1;
    endRemoveRows();
}

void DataGridModel::changeCell(qsizetype row, int column)
{
    if (row < 0 || row >= m_rowCount || column < 0 || column >= m_columnCount)
        return;
    const QModelIndex at = index(int(row), column);
    Q_EMIT dataChanged(at, at);
}

void DataGridModel::changeRows(qsizetype first, qsizetype last)
{
    first = std::max<qsizetype>(first, 0);
    // Clamped into the existing rows: with 10 rows, first -2 and last 100 repaint rows 0 to 9
    // across all columns; an empty range or no columns emits nothing.
    last = std::min<qsizetype>(last, qsizetype(m_rowCount) - 1);
    if (first > last || m_columnCount == 0)
        return;
    Q_EMIT dataChanged(index(int(first), 0), index(int(last), m_columnCount - 1));
}
