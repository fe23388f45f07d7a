#pragma once

#include "services/sql/SQLBuilder.h"
#include "views/structure/StructureForm.h"

#include <QList>
#include <QStringList>

#include <optional>

class ColumnPickerView;
class QButtonGroup;
class QComboBox;
class QToolButton;

// The form that composes ALTER TABLE ... ADD [CONSTRAINT "name"] for the tab's
// table: a unique constraint, a primary key, a foreign key to a table of the
// schema tree (views and foreign tables left out; the table itself is
// offered) or a check; stages it on the tab model (summary "ADD
// CONSTRAINT"). The chosen columns survive switching kinds, and the
// referenced columns survive choosing another table.
class ConstraintFormView : public StructureForm
{
    Q_OBJECT

public:
    enum class Kind { Unique, PrimaryKey, ForeignKey, Check };
    static constexpr Kind allKinds[] = { Kind::Unique, Kind::PrimaryKey, Kind::ForeignKey, Kind::Check };
    // "UNIQUE", "PRIMARY KEY", "FOREIGN KEY", "CHECK".
    static QString kindText(Kind kind);

    ConstraintFormView(AppState *app, std::shared_ptr<TableTabModel> model, QWidget *parent = nullptr);

    Kind kind() const { return m_kind; }
    void setKind(Kind kind);
    // The tables that may be referenced, in schema-tree order.
    QList<TableInfo> allTables() const;
    // The constraint the form describes; absent while it is incomplete.
    std::optional<SQLBuilder::ConstraintSpec> describedConstraint() const;
    std::optional<QString> previewSQL() const;

    QLineEdit *nameField() const { return m_name; }
    QToolButton *kindButton(Kind kind) const;
    ColumnPickerView *columnsPicker() const { return m_columns; }
    QComboBox *referencesBox() const { return m_references; }
    ColumnPickerView *referencedPicker() const { return m_refColumns; }
    QLineEdit *checkField() const { return m_check; }
    ClampedLabel *preview() const { return m_preview; }

protected:
    void retranslate() override;
    void refresh() override;
    bool stage() override;

private:
    std::optional<TableInfo> refTable() const;
    void fillReferences();

    Kind m_kind = Kind::Unique;
    QString m_refTableID;
    QButtonGroup *m_kindGroup = nullptr;
    QList<QToolButton *> m_kindButtons;
    QLineEdit *m_name = nullptr;
    ColumnPickerView *m_columns = nullptr;
    QWidget *m_referencesRow = nullptr;
    QLabel *m_referencesLabel = nullptr;
    QComboBox *m_references = nullptr;
    ColumnPickerView *m_refColumns = nullptr;
    QWidget *m_checkBox = nullptr;
    QLabel *m_checkLabel = nullptr;
    QLineEdit *m_check = nullptr;
    ClampedLabel *m_preview = nullptr;
};
