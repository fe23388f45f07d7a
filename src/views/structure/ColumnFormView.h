#pragma once

#include "models/CatalogTypes.h"
#include "views/structure/StructureForm.h"

#include <QList>
#include <QStringList>

#include <optional>

class QCheckBox;
class QToolButton;

// The form that adds a column to the tab's table, or changes an existing
// column's name, type, NOT NULL flag and default. Shows the statements while
// the user types and stages each of them on the tab model (summary
// "ADD COLUMN" or "ALTER COLUMN"); closes after staging or on Cancel. A
// stored generated column shows its expression read-only in the place of
// the default and stages nothing for it.
class ColumnFormView : public StructureForm
{
    Q_OBJECT

public:
    // The common types the type menu offers, in order.
    static const QStringList &commonTypes();

    ColumnFormView(AppState *app, std::shared_ptr<TableTabModel> model, std::optional<StructureColumn> existing,
        QWidget *parent = nullptr);

    // The statements the form describes now (no trailing semicolons); empty
    // while the name or type is blank, or when editing changes nothing.
    QStringList statements() const;

    QLineEdit *nameField() const { return m_name; }
    QLineEdit *typeField() const { return m_type; }
    QLineEdit *defaultField() const { return m_default; }
    QCheckBox *notNullBox() const { return m_notNull; }
    QToolButton *typesMenuButton() const { return m_typesMenu; }
    const QList<ClampedLabel *> &previewLabels() const { return m_previews; }
    QLabel *noChangesLabel() const { return m_noChanges; }

protected:
    void retranslate() override;
    void refresh() override;
    bool stage() override;

private:
    // Editing a stored generated column, whose expression is not a default.
    bool isGenerated() const;

    std::optional<StructureColumn> m_existing;
    QLabel *m_nameLabel = nullptr;
    QLabel *m_typeLabel = nullptr;
    QLabel *m_defaultLabel = nullptr;
    QLineEdit *m_name = nullptr;
    QLineEdit *m_type = nullptr;
    QToolButton *m_typesMenu = nullptr;
    QLineEdit *m_default = nullptr;
    QCheckBox *m_notNull = nullptr;
    QWidget *m_previewBox = nullptr;
    QList<ClampedLabel *> m_previews;
    QLabel *m_noChanges = nullptr;
};
