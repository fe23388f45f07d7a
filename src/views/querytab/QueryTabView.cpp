#include "views/querytab/QueryTabView.h"

#include "viewmodels/AppState.h"
#include "viewmodels/QueryTabModel.h"
#include "views/ViewStyle.h"

#include <QFontDatabase>
#include <QLabel>
#include <QVBoxLayout>

QueryTabView::QueryTabView(AppState *app, std::shared_ptr<QueryTabModel> model, QWidget *parent)
    : QWidget(parent)
    , m_app(app)
    , m_model(std::move(model))
{
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(16, 16, 16, 16);
    m_sql = ViewStyle::plainLabel({}, this);
    m_sql->setObjectName(QStringLiteral("querySql"));
    m_sql->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_sql->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_sql->setWordWrap(true);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(app ? int(app->editorFontSize()) : 13);
    m_sql->setFont(mono);
    stack->addWidget(m_sql, 1);

    QObject::connect(m_model.get(), &QueryTabModel::sqlChanged, this, &QueryTabView::refresh);
    refresh();
}

QueryTabView::~QueryTabView() = default;

void QueryTabView::refresh()
{
    m_sql->setText(m_model->sql());
}
