/*
 * A form that builds and stages DDL for adding a column or changing an existing one. The
 * constructor lays out the fields and fills them from the existing column, or sets the type to
 * "text" for a new one. statements() derives the SQL from the current field values each time it is
 * called. refresh rebuilds the previews from it and enables the primary button only when it is
 * non-empty; the NOT NULL box calls refresh directly when toggled. stage computes the statements
 * again and stages each one under a single summary, but only when the structure model does not
 * refuse changes.
 */
#include "views/structure/ColumnFormView.h"

#include "services/sql/SQLBuilder.h"
#include "viewmodels/TableStructureModel.h"
#include "viewmodels/TableTabModel.h"
#include "views/style/SymbolIcon.h"
#include "views/style/ViewStyle.h"
#include "views/structure/ClampedLabel.h"
#include "views/structure/StructureStyle.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

using StructureStyle::pick;
using StructureStyle::trimSpaces;

// Built once on first use and returned by reference; the menu lists the types in this order.
const QStringList &ColumnFormView::commonTypes()
{
    static const QStringList types = {
        QStringLiteral("text"),
        QStringLiteral("varchar(255)"),
        QStringLiteral("integer"),
        QStringLiteral("bigint"),
        QStringLiteral("serial"),
        QStringLiteral("bigserial"),
        QStringLiteral("boolean"),
        QStringLiteral("numeric(12,2)"),
        QStringLiteral("double precision"),
        QStringLiteral("timestamptz"),
        QStringLiteral("date"),
        QStringLiteral("uuid"),
        QStringLiteral("jsonb"),
        QStringLiteral("bytea"),
    };
    return types;
}

ColumnFormView::ColumnFormView(
    AppState *app, std::shared_ptr<TableTabModel> model, std::optional<StructureColumn> existing, QWidget *parent)
    : StructureForm(app, std::move(model), 440, parent)
    , m_existing(std::move(existing))
{
    setObjectName(QStringLiteral("columnForm"));
    // Each field has a label: once filled, a type "integer" and a default
    // "0" must still be told apart without their placeholders.
    auto *fields = new QFormLayout;
    fields->setContentsMargins(0, 0, 0, 0);
    fields->setHorizontalSpacing(10);
    fields->setVerticalSpacing(12);
    fields->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    fields->setLabelAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Labels start empty and get their text in retranslate, so a change of language relabels them
    // without rebuilding the form.
    const auto fieldLabel = [this](const char *name) {
        QLabel *label = ViewStyle::plainLabel({}, this);
        label->setObjectName(QLatin1String(name));
        return label;
    };
    m_nameLabel = fieldLabel("columnNameLabel");
    m_typeLabel = fieldLabel("columnTypeLabel");
    m_defaultLabel = fieldLabel("columnDefaultLabel");

    m_name = makeField();
    m_name->setObjectName(QStringLiteral("columnName"));
    fields->addRow(m_nameLabel, m_name);

    auto *typeRow = new QHBoxLayout;
    typeRow->setSpacing(8);
    m_type = makeField();
    m_type->setObjectName(QStringLiteral("columnType"));
    typeRow->addWidget(m_type, 1);
    m_typesMenu = new QToolButton(this);
    m_typesMenu->setObjectName(QStringLiteral("commonTypesMenu"));
    m_typesMenu->setAutoRaise(true);
    m_typesMenu->setPopupMode(QToolButton::InstantPopup);
    m_typesMenu->setIcon(SymbolIcon::icon(SymbolIcon::Symbol::ChevronUpDown, 12, StructureStyle::secondary()));
    auto *menu = new QMenu(m_typesMenu);
    for (const QString &type : commonTypes()) {
        // serial and bigserial make a sequence and a default; ALTER COLUMN
        // ... TYPE takes neither, so a column being changed is not offered them.
        if (m_existing && (type == QLatin1String("serial") || type == QLatin1String("bigserial")))
            continue;
        QAction *action = menu->addAction(type);
        // The type is captured by value; choosing it replaces the whole contents of the type
        // field, including any size already typed.
        QObject::connect(action, &QAction::triggered, this, [this, type] { m_type->setText(type); });
    }
    m_typesMenu->setMenu(menu);
    typeRow->addWidget(m_typesMenu);
    fields->addRow(m_typeLabel, typeRow);

    m_default = makeField();
    m_default->setObjectName(QStringLiteral("columnDefault"));
    fields->addRow(m_defaultLabel, m_default);
    // Ties each label to its field, so a mnemonic moves focus there and accessibility tools pair
    // the two.
    m_nameLabel->setBuddy(m_name);
    m_typeLabel->setBuddy(m_type);
    m_defaultLabel->setBuddy(m_default);
    body()->addLayout(fields);

    m_notNull = new QCheckBox(QStringLiteral("NOT NULL"), this);
    m_notNull->setObjectName(QStringLiteral("columnNotNull"));
    // The NOT NULL flag changes the statements, so the previews are rebuilt as soon as it is
    // toggled.
    QObject::connect(m_notNull, &QCheckBox::toggled, this, [this] { refresh(); });
    body()->addWidget(m_notNull);

    m_previewBox = new QWidget(this);
    auto *previewLayout = new QVBoxLayout(m_previewBox);
    previewLayout->setContentsMargins(0, 0, 0, 0);
    previewLayout->setSpacing(2);
    body()->addWidget(m_previewBox);
    m_noChanges = ViewStyle::plainLabel({}, this);
    m_noChanges->setObjectName(QStringLiteral("noChanges"));
    m_noChanges->setFont(StructureStyle::plain(ViewStyle::captionSize + 1));
    ViewStyle::setTextColor(m_noChanges, StructureStyle::tertiary());
    body()->addWidget(m_noChanges);

    // NOT NULL is checked when the column is not nullable; a column without a default leaves the
    // default field empty.
    if (m_existing) {
        m_name->setText(m_existing->name);
        m_type->setText(m_existing->dataType);
        m_notNull->setChecked(!m_existing->nullable);
        m_default->setText(m_existing->defaultValue.value_or(QString()));
        // A generated column's expression is no default: it is shown, and
        // this form neither offers to edit it nor writes anything for it.
        if (isGenerated()) {
            m_default->setReadOnly(true);
            m_default->setEnabled(false);
        }
    } else {
        m_type->setText(QStringLiteral("text"));
    }
    finish(m_name);
}

QStringList ColumnFormView::statements() const
{
    // A name or type that is blank after trimming gives no statements, and refresh then leaves the
    // primary button disabled.
    const QString name = trimSpaces(m_name->text());
    const QString type = trimSpaces(m_type->text());
    if (name.isEmpty() || type.isEmpty())
        return {};
    const bool notNull = m_notNull->isChecked();
    // The copy's default is cleared and an empty default is passed, so the builder sees no default
    // on either side and writes nothing for the generation expression.
    if (isGenerated()) {
        StructureColumn original = *m_existing;
        original.defaultValue.reset();
        return SQLBuilder::alterColumnStatements(model().ref(), original, name, type, notNull, QString());
    }
    // For a new column an empty default leaves defaultValue unset, so no DEFAULT clause is added;
    // a default of "0" becomes defaultValue "0".
    const QString defaultExpr = trimSpaces(m_default->text());
    if (m_existing)
        return SQLBuilder::alterColumnStatements(model().ref(), *m_existing, name, type, notNull, defaultExpr);
    StructureColumn column;
    column.name = name;
    column.dataType = type;
    column.nullable = !notNull;
    if (!defaultExpr.isEmpty())
        column.defaultValue = defaultExpr;
    // A new column always gives exactly one statement; an edit may give several or none.
    return { SQLBuilder::addColumn(model().ref(), column) };
}

bool ColumnFormView::isGenerated() const
{
    return m_existing && m_existing->generation == ColumnGeneration::Stored;
}

void ColumnFormView::retranslate()
{
    const AppLanguage lang = language();
    retranslateCommon();
    // The title and the primary button depend on m_existing, which is fixed when the form is
    // built.
    titleLabel()->setText(m_existing ? pick(lang, "Edit Column", "修改字段") : pick(lang, "Add Column", "添加字段"));
    m_nameLabel->setText(pick(lang, "Name", "名称"));
    m_typeLabel->setText(pick(lang, "Type", "类型"));
    m_defaultLabel->setText(isGenerated() ? pick(lang, "Generated", "生成表达式") : pick(lang, "Default", "默认值"));
    m_default->setToolTip(isGenerated() ? pick(lang, "The expression that computes this generated column; it is "
                                                     "not changed here.",
                                              "计算此生成列的表达式，不在此修改。")
                                        : QString());
    m_name->setPlaceholderText(pick(lang, "Name", "名称"));
    m_type->setPlaceholderText(pick(lang, "Type", "类型"));
    m_typesMenu->setToolTip(pick(lang, "Common types", "常用类型"));
    m_default->setPlaceholderText(pick(lang, "Default expression (optional)", "默认值表达式（可选）"));
    m_noChanges->setText(pick(lang, "No changes yet", "尚未修改任何内容"));
    primaryButton()->setText(m_existing ? pick(lang, "Stage Changes", "暂存修改") : pick(lang, "Add", "添加"));
}

void ColumnFormView::refresh()
{
    const QStringList current = statements();
    // The previews are recreated rather than updated because the number of statements changes as
    // the user types; each label gets the semicolon that statements() leaves off.
    qDeleteAll(m_previews);
    m_previews.clear();
    for (const QString &statement : current) {
        ClampedLabel *preview = makePreview(2);
        preview->setParent(m_previewBox);
        preview->setFullText(statement + QLatin1Char(';'));
        m_previewBox->layout()->addWidget(preview);
        m_previews << preview;
    }
    m_previewBox->setVisible(!current.isEmpty());
    // The "no changes" note is shown only when editing: a new column with a blank name shows
    // neither a preview nor the note.
    m_noChanges->setVisible(current.isEmpty() && m_existing);
    setPrimaryReady(!current.isEmpty());
    // Called after the visibility changes above, so the height takes in the previews as they now
    // stand.
    fitHeight();
}

bool ColumnFormView::stage()
{
    // All of the form's statements or none.
    if (model().structure()->changeRefusal())
        return false;
    // All statements from one submission share the same summary.
    const QString summary = m_existing ? QStringLiteral("ALTER COLUMN") : QStringLiteral("ADD COLUMN");
    // The statements are computed again from the fields at the moment of staging, so they match
    // the previews the user last saw.
    for (const QString &statement : statements())
        model().structure()->stageStructureChange(summary, statement);
    return true;
}
