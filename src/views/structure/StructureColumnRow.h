#pragma once

#include "models/Models.h"

#include <QWidget>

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
    };

    StructureColumnRow(const StructureColumn &column, const Options &options, QWidget *parent = nullptr);

    const StructureColumn &column() const { return m_column; }
    bool isDropped() const { return m_dropped; }
    // Strikes the name and type through (red name) and swaps the buttons.
    void setDropped(bool dropped);

    QLabel *nameLabel() const { return m_name; }
    QLabel *typeLabel() const { return m_type; }
    QLabel *nullableLabel() const { return m_nullable; }
    QLabel *defaultLabel() const { return m_default; }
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
    QLabel *m_name = nullptr;
    QLabel *m_key = nullptr;
    QLabel *m_type = nullptr;
    QLabel *m_nullable = nullptr;
    QLabel *m_default = nullptr;
    QToolButton *m_edit = nullptr;
    QToolButton *m_drop = nullptr;
    QToolButton *m_undo = nullptr;
};
