/*
 * Lays out a table tab as the toolbar, a divider and a stack of pages, and switches the stack
 * whenever the model's page changes. The data page is built at once; the structure view is built
 * only when a non-data page is first shown, then kept. The toolbar and data page know nothing of
 * each other: the constructor wires them, so grid selections reach the toolbar, a staged row goes
 * to the data page, and an export failure shows there until a later export succeeds.
 */
#include "views/tabletab/TableTabView.h"

#include "viewmodels/AppState.h"
#include "viewmodels/TableTabModel.h"
#include "views/style/ViewStyle.h"
#include "views/grid/DataGridView.h"
#include "views/structure/TableStructureView.h"
#include "views/tabletab/TableDataPage.h"
#include "views/tabletab/TableTabToolbar.h"

#include <QDialog>
#include <QTableView>
#include <QStackedWidget>
#include <QVBoxLayout>

TableTabView::TableTabView(AppState *app, std::shared_ptr<TableTabModel> model, QWidget *parent)
    : QWidget(parent)
    , m_app(app)
    , m_model(std::move(model))
{
    auto *stack = new QVBoxLayout(this);
    // No margins or spacing, so the divider sits flush between the toolbar and the page.
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    m_toolbar = new TableTabToolbar(app, m_model, this);
    stack->addWidget(m_toolbar);
    stack->addWidget(ViewStyle::divider(QFrame::HLine, this));
    m_pages = new QStackedWidget(this);
    // Stretch 1 gives the page all the height the toolbar and divider leave.
    stack->addWidget(m_pages, 1);
    m_data = new TableDataPage(app, m_model, m_pages);
    m_pages->addWidget(m_data);

    QObject::connect(m_data, &TableDataPage::selectionChanged, m_toolbar, &TableTabToolbar::setSelectedRows);
    QObject::connect(m_toolbar, &TableTabToolbar::rowAdded, m_data, &TableDataPage::showNewRow);
    QObject::connect(m_toolbar, &TableTabToolbar::exportFailed, m_data, &TableDataPage::showExportFailure);
    QObject::connect(m_toolbar->exportMenu(), &ExportMenu::exported, m_data, &TableDataPage::clearExportFailure);
    QObject::connect(m_model.get(), &TableTabModel::pageChanged, this, &TableTabView::showPage);
    // The model may already be on a structure page when this view is made, since it keeps the
    // page; this call shows that page without waiting for pageChanged.
    showPage();
}

TableTabView::~TableTabView() = default;

QWidget *TableTabView::focusHome() const
{
    if (m_model->page() == TablePage::Data || !m_structure)
        return m_data->grid()->tableView();
    return m_structure->focusTarget();
}

void TableTabView::showPage()
{
    if (m_model->page() == TablePage::Data) {
        m_pages->setCurrentWidget(m_data);
        return;
    }
    // One structure view serves all four structure pages; it follows the
    // model's page itself and reads the structure when first shown.
    if (!m_structure) {
        m_structure = new TableStructureView(m_app, m_model, m_pages);
        m_pages->addWidget(m_structure);
    }
    m_pages->setCurrentWidget(m_structure);
}
