#include "views/tabletab/TableTabView.h"

#include "viewmodels/AppState.h"
#include "viewmodels/TableTabModel.h"
#include "views/ViewStyle.h"
#include "views/tabletab/TableDataPage.h"
#include "views/tabletab/TableTabToolbar.h"

#include <QLabel>
#include <QStackedWidget>
#include <QVBoxLayout>

TableTabView::TableTabView(AppState *app, std::shared_ptr<TableTabModel> model, QWidget *parent)
    : QWidget(parent)
    , m_app(app)
    , m_model(std::move(model))
{
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    m_toolbar = new TableTabToolbar(app, m_model, this);
    stack->addWidget(m_toolbar);
    stack->addWidget(ViewStyle::divider(QFrame::HLine, this));
    m_pages = new QStackedWidget(this);
    stack->addWidget(m_pages, 1);
    m_data = new TableDataPage(app, m_model, m_pages);
    m_pages->addWidget(m_data);

    QObject::connect(m_data, &TableDataPage::selectionChanged, m_toolbar, &TableTabToolbar::setSelectedRows);
    QObject::connect(m_model.get(), &TableTabModel::pageChanged, this, &TableTabView::showPage);
    showPage();
}

TableTabView::~TableTabView() = default;

void TableTabView::showPage()
{
    if (m_model->page() == TablePage::Data) {
        m_pages->setCurrentWidget(m_data);
        return;
    }
    // One structure view serves all four structure pages; it follows the
    // model's page itself.
    if (!m_structure) {
        auto *placeholder = ViewStyle::plainLabel({}, m_pages);
        placeholder->setAlignment(Qt::AlignCenter);
        m_structure = placeholder;
        m_pages->addWidget(m_structure);
    }
    if (auto *placeholder = qobject_cast<QLabel *>(m_structure))
        placeholder->setText(Page::title(m_model->page(), m_app ? m_app->language() : AppLanguage::En));
    m_pages->setCurrentWidget(m_structure);
}
