#pragma once

#include "models/FilterTypes.h"

#include <QFrame>
#include <QPointer>
#include <QStringList>

class AppState;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

// The add-filter form: a column, an operator and, for operators that compare
// with a value, the value. Return (anywhere in the form) or the add button
// builds one clause with a fresh id and reports it through filterAdded; the
// form neither clears nor closes itself. While its owner says the clause
// cannot be added now (setRefusal), the form shows why above the add
// button, which is disabled, and keeps what was typed.
//
// Shown as a popup below the toolbar's add-filter button (Qt::Popup: a click
// outside or Escape closes it). Texts follow the application's language as
// they are drawn. GUI thread only.
class FilterEditor : public QFrame
{
    Q_OBJECT

public:
    FilterEditor(AppState *app, const QStringList &columns, QWidget *parent = nullptr);

    // Builds the clause from the current choices and reports it; nothing when
    // no column is chosen (the table has no columns).
    void add();

    QComboBox *columnPicker() const { return m_column; }
    QComboBox *operatorPicker() const { return m_operator; }
    QLineEdit *valueField() const { return m_value; }
    QPushButton *addButton() const { return m_add; }
    // The reason a clause cannot be added now, or an empty text.
    void setRefusal(const QString &reason);
    // The refusal shown in the form, or null while none is.
    QLabel *refusalLabel() const;

    // What the form holds, to start another opening from.
    struct Draft
    {
        QString column;
        FilterOperator op = FilterOperator::Eq;
        QString value;
    };
    Draft draft() const;
    // Starts from a draft: its column (when the table still has it), its
    // operator and its value.
    void setDraft(const Draft &draft);

Q_SIGNALS:
    void filterAdded(const FilterClause &clause);
    // The popup is being hidden; what it holds is still there.
    void closing();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void retranslate();
    FilterOperator chosenOperator() const;

    QPointer<AppState> m_app;
    QComboBox *m_column = nullptr;
    QComboBox *m_operator = nullptr;
    QLineEdit *m_value = nullptr;
    QPushButton *m_add = nullptr;
    QLabel *m_columnLabel = nullptr;
    QLabel *m_operatorLabel = nullptr;
    QLabel *m_refusal = nullptr;
};
