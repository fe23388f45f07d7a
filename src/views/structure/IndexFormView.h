#pragma once

#include "views/structure/StructureForm.h"

#include <QStringList>

class ColumnPickerView;
class QCheckBox;
class QComboBox;

// The form that composes a CREATE INDEX statement for the tab's table: an
// optional name, unique or not, the access method and the key columns in
// click order; stages it on the tab model (summary "CREATE INDEX").
//
// The access method is picked from a fixed list of the server's index
// methods and never typed, since the statement writes it unquoted.
class IndexFormView : public StructureForm
{
    Q_OBJECT

public:
    // The methods offered, in order; the first is the default.
    static const QStringList &methods();

    IndexFormView(AppState *app, std::shared_ptr<TableTabModel> model, QWidget *parent = nullptr);

    // The statement the form describes (no trailing semicolon).
    QString previewSQL() const;

    QLineEdit *nameField() const { return m_name; }
    QCheckBox *uniqueBox() const { return m_unique; }
    QComboBox *methodBox() const { return m_method; }
    ColumnPickerView *picker() const { return m_picker; }
    ClampedLabel *preview() const { return m_preview; }

protected:
    void retranslate() override;
    void refresh() override;
    bool stage() override;

private:
    QLineEdit *m_name = nullptr;
    QCheckBox *m_unique = nullptr;
    QLabel *m_methodLabel = nullptr;
    QComboBox *m_method = nullptr;
    ColumnPickerView *m_picker = nullptr;
    ClampedLabel *m_preview = nullptr;
};
