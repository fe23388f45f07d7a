#include "views/tabletab/TableTabView.h"

#include "viewmodels/AppState.h"
#include "viewmodels/TableTabModel.h"
#include "views/ViewStyle.h"

#include <QLabel>
#include <QVBoxLayout>

TableTabView::TableTabView(AppState *app, std::shared_ptr<TableTabModel> model, QWidget *parent)
    : QWidget(parent)
    , m_app(app)
    , m_model(std::move(model))
{
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(16, 16, 16, 16);
    stack->setSpacing(6);
    m_title = ViewStyle::plainLabel({}, this);
    m_title->setObjectName(QStringLiteral("tableTitle"));
    ViewStyle::setFont(m_title, ViewStyle::title2Size, QFont::DemiBold);
    m_page = ViewStyle::plainLabel({}, this);
    m_page->setObjectName(QStringLiteral("tablePage"));
    stack->addWidget(m_title);
    stack->addWidget(m_page);
    stack->addStretch(1);

    QObject::connect(m_model.get(), &TableTabModel::pageChanged, this, &TableTabView::refresh);
    QObject::connect(app, &AppState::languageChanged, this, &TableTabView::refresh);
    refresh();
}

TableTabView::~TableTabView() = default;

void TableTabView::refresh()
{
    const AppLanguage language = m_app ? m_app->language() : AppLanguage::En;
    m_title->setText(m_model->ref().schema + QLatin1Char('.') + m_model->ref().name);
    m_page->setText(Page::title(m_model->page(), language));
}
