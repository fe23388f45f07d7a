#pragma once

#include "models/AppSettings.h"
#include "models/CatalogTypes.h"

#include <QStringList>
#include <QWidget>

#include <utility>

class ElidedLabel;
class QLabel;
class QToolButton;

// One row of the columns page: name (with a key mark for a primary-key
// column), type, nullability and default, and on an editable table the edit
// and drop buttons, or the undo button while the column's drop is staged.
// Holds no model: the page wires its signals. GUI thread only.
class StructureColumnRow : public QWidget
{
    Q_OBJECT

public:
    struct Options
    {
        bool striped = false;
        bool primaryKey = false;
        bool editable = false;
        AppLanguage language = AppLanguage::En;
        // The widths of the name and type cells, the same for every row of
        // a page (at least 150 and 160).
        int nameWidth = 150;
        int typeWidth = 160;
    };

    // The cell widths that fit every name and type of the columns.
    static std::pair<int, int> cellWidths(const QList<StructureColumn> &columns, const QStringList &keyColumns);

    StructureColumnRow(const StructureColumn &column, const Options &options, QWidget *parent = nullptr);

    const StructureColumn &column() const { return m_column; }
    bool isDropped() const { return m_dropped; }
    // Strikes the name and type through (red name) and swaps the buttons.
    void setDropped(bool dropped);
    // Turns the edit, drop and undo buttons off with the reason the model
    // refuses structure changes as their tooltip; back on when empty.
    void setRefusal(const QString &reason);

    ElidedLabel *nameLabel() const { return m_name; }
    ElidedLabel *typeLabel() const { return m_type; }
    QLabel *nullableLabel() const { return m_nullable; }
    ElidedLabel *defaultLabel() const { return m_default; }
    QLabel *keyMark() const { return m_key; }
    // Null on a read-only table.
    QToolButton *editButton() const { return m_edit; }
    QToolButton *dropButton() const { return m_drop; }
    QToolButton *undoButton() const { return m_undo; }

Q_SIGNALS:
    void editRequested(const StructureColumn &column);
    void dropRequested(const QString &name);
    void undoRequested(const QString &name);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    StructureColumn m_column;
    bool m_striped;
    bool m_dropped = false;
    ElidedLabel *m_name = nullptr;
    QLabel *m_key = nullptr;
    ElidedLabel *m_type = nullptr;
    QLabel *m_nullable = nullptr;
    ElidedLabel *m_default = nullptr;
    QToolButton *m_edit = nullptr;
    QToolButton *m_drop = nullptr;
    QToolButton *m_undo = nullptr;
};
