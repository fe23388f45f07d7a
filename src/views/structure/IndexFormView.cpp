/*
 * Builds the add-index form on StructureForm: a name field, a unique check box, an access-method
 * combo and an ordered column picker above a live preview. Every control change calls refresh,
 * which shows SQL from SQLBuilder::createIndex only when at least one column is chosen. stage
 * hands the same previewSQL to the tab's structure model under the summary "CREATE INDEX".
 */
#include "views/structure/IndexFormView.h"

#include "services/sql/SQLBuilder.h"
#include "viewmodels/TableStructureModel.h"
#include "viewmodels/TableTabModel.h"
#include "views/style/ViewStyle.h"
#include "views/structure/ClampedLabel.h"
#include "views/structure/ColumnPickerView.h"
#include "views/structure/StructureStyle.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

using StructureStyle::pick;

const QStringList &IndexFormView::methods()
{
    // The combo lists these in this order and starts on the first, so a new form uses btree.
    static const QStringList all = { QStringLiteral("btree"), QStringLiteral("hash"), QStringLiteral("gist"),
        QStringLiteral("gin"), QStringLiteral("spgist"), QStringLiteral("brin") };
    return all;
}

IndexFormView::IndexFormView(AppState *app, std::shared_ptr<TableTabModel> model, QWidget *parent)
    : StructureForm(app, std::move(model), 420, parent)
{
    setObjectName(QStringLiteral("indexForm"));
    m_name = makeField();
    m_name->setObjectName(QStringLiteral("indexName"));
    body()->addWidget(m_name);

    auto *options = new QHBoxLayout;
    options->setSpacing(16);
    m_unique = new QCheckBox(this);
    m_unique->setObjectName(QStringLiteral("indexUnique"));
    QObject::connect(m_unique, &QCheckBox::toggled, this, [this] { refresh(); });
    options->addWidget(m_unique);
    auto *methodRow = new QHBoxLayout;
    methodRow->setSpacing(6);
    m_methodLabel = ViewStyle::plainLabel({}, this);
    methodRow->addWidget(m_methodLabel);
    m_method = new QComboBox(this);
    m_method->setObjectName(QStringLiteral("indexMethod"));
    m_method->setEditable(false);
    // Items are plain strings with no data; previewSQL reads currentText, so the method is these
    // exact names.
    m_method->addItems(methods());
    QObject::connect(m_method, &QComboBox::currentIndexChanged, this, [this] { refresh(); });
    methodRow->addWidget(m_method);
    options->addLayout(methodRow);
    options->addStretch(1);
    body()->addLayout(options);

    m_picker = new ColumnPickerView(this);
    m_picker->setObjectName(QStringLiteral("indexColumns"));
    // The offered columns are set once from the tab model.
    m_picker->setColumns(this->model().columns());
    QObject::connect(m_picker, &ColumnPickerView::selectionChanged, this, [this] { refresh(); });
    body()->addWidget(m_picker);

    m_preview = makePreview(3);
    body()->addWidget(m_preview);
    finish(m_name);
}

QString IndexFormView::previewSQL() const
{
    const QString name = m_name->text();
    // An empty name passes no name and is not trimmed; the selection's click order becomes the key
    // order, so picking b then a gives (b, a).
    return SQLBuilder::createIndex(model().ref(), name.isEmpty() ? std::nullopt : std::optional<QString>(name),
        m_picker->selected(), m_unique->isChecked(), m_method->currentText());
}

void IndexFormView::retranslate()
{
    const AppLanguage lang = language();
    retranslateCommon();
    titleLabel()->setText(pick(lang, "Add Index", "添加索引"));
    m_name->setPlaceholderText(pick(lang, "Name (optional, auto-generated)", "名称（可选，自动生成）"));
    m_unique->setText(pick(lang, "Unique", "唯一索引"));
    m_methodLabel->setText(pick(lang, "Method", "方法"));
    m_picker->setTitle(pick(lang, "Columns (in order)", "列（按选择顺序）"));
    primaryButton()->setText(pick(lang, "Add", "添加"));
}

void IndexFormView::refresh()
{
    // Only the column choice decides completeness; name, uniqueness and method all have usable
    // values.
    const bool complete = !m_picker->selected().isEmpty();
    showStatement(m_preview, complete ? std::optional<QString>(previewSQL()) : std::nullopt);
}

bool IndexFormView::stage()
{
    // Returns the structure model's result for the statement previewSQL builds from the form as it
    // stands.
    return model().structure()->stageStructureChange(QStringLiteral("CREATE INDEX"), previewSQL());
}
