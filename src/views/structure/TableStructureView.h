#pragma once

#include "views/style/ExactCopyLabel.h"
#include "models/AppSettings.h"
#include "models/CatalogTypes.h"

#include <QDialog>
#include <QList>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <memory>

class AppState;
class DdlPage;
class PendingStructurePanel;
class StatementMessagesView;
class ProgressSpinner;
class QDialog;
class QLabel;
class QPushButton;
class QStackedLayout;
class QToolButton;
class StructureColumnRow;
class StructureDefRow;
class StructurePage;
class TableTabModel;

// What a table tab shows on its columns, constraints, indexes and DDL pages:
// the table's structure, read once through the tab model when one of these
// pages is first shown and shared by all four, with the controls that stage
// structure changes (drop and undo buttons, the footer bar's add button that
// opens a form, the pencil that opens the column form) and the panel of
// staged changes. Views and foreign tables show the same pages without any
// editing control; while the model refuses structure changes (an apply
// runs), those controls are off and their tooltips say why. Follows the
// model's page; shows nothing on the data page.
//
// Talks to the server only through the model (loadStructure, and the apply
// started from the panel). GUI thread only; shares the tab's model.
class TableStructureView : public QWidget
{
    Q_OBJECT

public:
    TableStructureView(AppState *app, std::shared_ptr<TableTabModel> model, QWidget *parent = nullptr);
    ~TableStructureView() override;

    TableTabModel *model() const { return m_model.get(); }
    // A table (not a view or foreign table) on the columns, constraints or
    // indexes page.
    bool canEditStructure() const;

    // The loading placeholder, the error placeholder and its Retry button.
    ProgressSpinner *loadingIndicator() const { return m_spinner; }
    QWidget *errorPlaceholder() const { return m_errorBox; }
    QLabel *errorLabel() const { return m_errorText; }
    QPushButton *retryButton() const { return m_retry; }
    // The widget the content area shows now.
    QWidget *currentContent() const;
    // Where the keyboard works on the page shown: its list or its footer's
    // first button, the DDL page's Copy button, or the placeholder.
    QWidget *focusTarget() const;
    // The rows of the columns, constraints and indexes pages as last built
    // (a page is built when first shown after a change of the structure).
    const QList<StructureColumnRow *> &columnRows() const { return m_columnRows; }
    const QList<StructureDefRow *> &constraintRows() const { return m_constraintRows; }
    const QList<StructureDefRow *> &indexRows() const { return m_indexRows; }
    StructurePage *columnsPage() const { return m_columnsPage; }
    StructurePage *constraintsPage() const { return m_constraintsPage; }
    StructurePage *indexesPage() const { return m_indexesPage; }
    DdlPage *ddlPage() const { return m_ddlPage; }
    PendingStructurePanel *pendingPanel() const { return m_panel; }
    // The server's warnings and notices of the last apply (hidden while
    // there are none).
    StatementMessagesView *messagesView() const { return m_messages; }
    // The footer bar's add button of the page shown; null when none.
    QToolButton *addButton() const;
    // The form opened last, while it is open.
    QDialog *openForm() const { return m_form; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    enum class Built { Columns, Constraints, Indexes, Ddl, Count };

    void refresh();
    void invalidatePages();
    void buildColumnsPage();
    void buildDefsPage(TablePage page);
    QWidget *footerBar(TablePage page);
    // Marks the rows whose drop is staged, and turns every control that
    // stages a structure change off while the model refuses them.
    void refreshRows();
    AppLanguage language() const;

    void stageColumnDrop(const QString &name);
    // A constraint drop on any page but indexes, an index drop there.
    void stageDrop(TablePage page, const QString &name);
    void undoDrop(const QString &name);
    void openColumnForm(const std::optional<StructureColumn> &existing);
    void openIndexForm();
    void openConstraintForm();
    void showForm(QDialog *form);

    QPointer<AppState> m_app;
    std::shared_ptr<TableTabModel> m_model;

    QStackedLayout *m_stack = nullptr;
    QWidget *m_blank = nullptr;
    QWidget *m_loading = nullptr;
    ProgressSpinner *m_spinner = nullptr;
    QWidget *m_errorBox = nullptr;
    ExactCopyLabel *m_errorText = nullptr;
    QPushButton *m_retry = nullptr;
    StructurePage *m_columnsPage = nullptr;
    StructurePage *m_constraintsPage = nullptr;
    StructurePage *m_indexesPage = nullptr;
    DdlPage *m_ddlPage = nullptr;
    PendingStructurePanel *m_panel = nullptr;
    StatementMessagesView *m_messages = nullptr;
    // The footer bars' add buttons of the columns, constraints and indexes
    // pages, while built.
    QPointer<QToolButton> m_addButtons[3];

    QList<StructureColumnRow *> m_columnRows;
    QList<StructureDefRow *> m_constraintRows;
    QList<StructureDefRow *> m_indexRows;
    // Which pages match the current structure, language and key columns.
    bool m_upToDate[static_cast<int>(Built::Count)] = {};
    // The key columns the columns page was last built with.
    QStringList m_keyColumnsShown;
    // Retry started a load itself; the placeholder coming on screen for it
    // must not start a second one.
    bool m_loadRequested = false;
    QPointer<QDialog> m_form;
};
