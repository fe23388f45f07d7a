#pragma once

#include "models/GridCellState.h"
#include "models/ResultRows.h"

#include <QAbstractTableModel>

struct DataGridInputs;

// One painted cell: its value (absent for NULL), state and whether it shows
// as a foreign-key link.
struct DataGridCell
{
    OptionalText value;
    GridCellState state = GridCellState::Normal;
    bool isLink = false;

    // The text shown and copied: the value, or "NULL" for NULL.
    QString shownText() const { return value.value_or(QStringLiteral("NULL")); }
};

// The table model behind DataGridView. It stores nothing but the row and
// column counts: every question goes to the grid's latest inputs, which the
// grid owns and outlives this model with. Row counts change only through the
// notifications below, so views stay in step without resets.
class DataGridModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Role { IsNullRole = Qt::UserRole + 1, CellStateRole, IsLinkRole };

    DataGridModel(const DataGridInputs *inputs, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    // Hands an edit to the caller's onEdit, then repaints the cell. The text
    // never lands in the model.
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;

    // Everything a painted cell needs, asked of the caller once.
    DataGridCell cell(qsizetype row, int column) const;
    GridCellState cellState(qsizetype row, int column) const;
    // Ends an in-place edit: onEdit(row, column, text, changed).
    void finishEdit(const QModelIndex &index, const QString &text, bool changed);

    void resetAll(int columnCount, qsizetype rowCount);
    void insertRowsAt(qsizetype first, qsizetype count);
    void removeRowsAt(qsizetype first, qsizetype count);
    void changeCell(qsizetype row, int column);
    void changeRows(qsizetype first, qsizetype last);

private:
    const DataGridInputs *m_inputs;
    int m_columnCount = 0;
    int m_rowCount = 0;
};
