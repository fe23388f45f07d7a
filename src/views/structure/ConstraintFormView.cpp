/*
 * Builds the add-constraint form on StructureForm and turns its controls into an ALTER TABLE
 * statement. A segmented kind selector, a name field, a column picker, a referenced-table combo
 * with its own picker, and a check expression field all lead to refresh, which shows the parts the
 * current kind needs and redraws the preview. describedConstraint decides when the input is
 * complete, previewSQL wraps it in SQLBuilder::addConstraint, and stage sends that SQL to the
 * tab's structure model. m_refTableID, a "schema.name" string, links the combo's choice to
 * refTable and outlives refills of the combo.
 */
#include "views/structure/ConstraintFormView.h"

#include "viewmodels/AppState.h"
#include "viewmodels/TableStructureModel.h"
#include "viewmodels/TableTabModel.h"
#include "services/text/BidiText.h"
#include "views/style/SelectionColors.h"
#include "views/style/ViewStyle.h"
#include "views/structure/ClampedLabel.h"
#include "views/structure/ColumnPickerView.h"
#include "views/structure/StructureStyle.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

using StructureStyle::pick;

QString ConstraintFormView::kindText(Kind kind)
{
    switch (kind) {
    case Kind::Unique:
        return QStringLiteral("UNIQUE");
    case Kind::PrimaryKey:
        return QStringLiteral("PRIMARY KEY");
    case Kind::ForeignKey:
        return QStringLiteral("FOREIGN KEY");
    case Kind::Check:
        return QStringLiteral("CHECK");
    }
    // Reached only for a value outside the enum; gives an empty string.
    return {};
}

ConstraintFormView::ConstraintFormView(AppState *app, std::shared_ptr<TableTabModel> model, QWidget *parent)
    : StructureForm(app, std::move(model), 440, parent)
{
    setObjectName(QStringLiteral("constraintForm"));

    // The kind selector: segments as checkable buttons, one always checked,
    // the chosen one in the selection colours like every segmented control.
    auto *kinds = new QWidget(this);
    kinds->setObjectName(QStringLiteral("constraintKinds"));
    auto *segments = new QHBoxLayout(kinds);
    segments->setContentsMargins(0, 0, 0, 0);
    segments->setSpacing(0);
    m_kindGroup = new QButtonGroup(this);
    m_kindGroup->setExclusive(true);
    for (Kind kind : allKinds) {
        auto *segment = new QToolButton(kinds);
        segment->setText(kindText(kind));
        segment->setCheckable(true);
        // The first check follows m_kind's initial Unique.
        segment->setChecked(kind == m_kind);
        segment->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // The button id is the enum value, so idClicked can cast it back; kindButton reads
        // m_kindButtons by the same value because buttons are appended in allKinds order.
        m_kindGroup->addButton(segment, static_cast<int>(kind));
        m_kindButtons << segment;
        segments->addWidget(segment);
    }
    QObject::connect(m_kindGroup, &QButtonGroup::idClicked, this, [this](int id) { setKind(static_cast<Kind>(id)); });
    kinds->setStyleSheet(SelectionColors::checkedSegmentStyleSheet(kinds->palette(), QStringLiteral("QToolButton")));
    body()->addWidget(kinds);

    m_name = makeField();
    m_name->setObjectName(QStringLiteral("constraintName"));
    body()->addWidget(m_name);

    m_columns = new ColumnPickerView(this);
    m_columns->setObjectName(QStringLiteral("constraintColumns"));
    // The offered columns come from the tab model here only; nothing in this form sets them again.
    m_columns->setColumns(this->model().columns());
    QObject::connect(m_columns, &ColumnPickerView::selectionChanged, this, [this] { refresh(); });
    body()->addWidget(m_columns);

    m_referencesRow = new QWidget(this);
    auto *referencesLayout = new QHBoxLayout(m_referencesRow);
    referencesLayout->setContentsMargins(0, 0, 0, 0);
    m_referencesLabel = ViewStyle::plainLabel({}, m_referencesRow);
    referencesLayout->addWidget(m_referencesLabel);
    m_references = new QComboBox(m_referencesRow);
    m_references->setObjectName(QStringLiteral("constraintReferences"));
    m_references->setEditable(false);
    referencesLayout->addWidget(m_references, 1);
    QObject::connect(m_references, &QComboBox::currentIndexChanged, this, [this](int index) {
        // Item 0 carries an empty string as data, so choosing the placeholder clears m_refTableID
        // and refTable then yields nothing.
        m_refTableID = m_references->itemData(index).toString();
        refresh();
    });
    body()->addWidget(m_referencesRow);

    m_refColumns = new ColumnPickerView(this);
    m_refColumns->setObjectName(QStringLiteral("constraintRefColumns"));
    QObject::connect(m_refColumns, &ColumnPickerView::selectionChanged, this, [this] { refresh(); });
    body()->addWidget(m_refColumns);

    m_checkBox = new QWidget(this);
    auto *checkLayout = new QVBoxLayout(m_checkBox);
    checkLayout->setContentsMargins(0, 0, 0, 0);
    checkLayout->setSpacing(4);
    m_checkLabel = ViewStyle::plainLabel({}, m_checkBox);
    m_checkLabel->setFont(StructureStyle::plain(ViewStyle::captionSize + 1));
    ViewStyle::setTextColor(m_checkLabel, StructureStyle::secondary());
    checkLayout->addWidget(m_checkLabel);
    m_check = makeField();
    // Parented to m_checkBox so the field shows and hides with its caption.
    m_check->setParent(m_checkBox);
    m_check->setObjectName(QStringLiteral("constraintCheck"));
    m_check->setPlaceholderText(QStringLiteral("price > 0"));
    checkLayout->addWidget(m_check);
    body()->addWidget(m_checkBox);

    m_preview = makePreview(3);
    body()->addWidget(m_preview);

    // With no AppState there is no schema reload, and allTables is empty, leaving only the
    // placeholder in the combo.
    if (app) {
        QObject::connect(app, &AppState::schemaChanged, this, [this] {
            fillReferences();
            refresh();
        });
    }
    fillReferences();
    finish(m_name);
}

QToolButton *ConstraintFormView::kindButton(Kind kind) const
{
    // value returns null for an out-of-range index.
    return m_kindButtons.value(static_cast<int>(kind));
}

void ConstraintFormView::setKind(Kind kind)
{
    m_kind = kind;
    // Checking the segment keeps the group right when setKind is called from code rather than by a
    // click.
    if (QAbstractButton *segment = m_kindGroup->button(static_cast<int>(kind)))
        segment->setChecked(true);
    // retranslate runs first because the columns caption depends on the kind.
    retranslate();
    refresh();
}

QList<TableInfo> ConstraintFormView::allTables() const
{
    QList<TableInfo> tables;
    AppState *app = appState();
    if (!app)
        return tables;
    for (const SchemaGroup &group : app->schema()) {
        for (const TableInfo &table : group.tables) {
            // Only plain tables qualify; other table kinds are skipped.
            if (table.kind == TableKind::Table)
                tables << table;
        }
    }
    return tables;
}

std::optional<TableInfo> ConstraintFormView::refTable() const
{
    if (m_refTableID.isEmpty())
        return std::nullopt;
    for (const TableInfo &table : allTables()) {
        // Builds the same "schema.name" key that fillReferences stores as item data; the first
        // match wins.
        if (table.ref.schema + QLatin1Char('.') + table.ref.name == m_refTableID)
            return table;
    }
    return std::nullopt;
}

std::optional<SQLBuilder::ConstraintSpec> ConstraintFormView::describedConstraint() const
{
    const QStringList &selected = m_columns->selected();
    switch (m_kind) {
    case Kind::Unique:
        if (selected.isEmpty())
            return std::nullopt;
        return SQLBuilder::ConstraintSpec::unique(selected);
    case Kind::PrimaryKey:
        if (selected.isEmpty())
            return std::nullopt;
        return SQLBuilder::ConstraintSpec::primaryKey(selected);
    case Kind::ForeignKey: {
        const std::optional<TableInfo> target = refTable();
        const QStringList &refSelected = m_refColumns->selected();
        // Columns pair up by position, so the counts must match: two local columns against one
        // referenced column gives no constraint until a second is chosen.
        if (selected.isEmpty() || !target || refSelected.isEmpty() || selected.size() != refSelected.size())
            return std::nullopt;
        return SQLBuilder::ConstraintSpec::foreignKey(selected, target->ref, refSelected);
    }
    case Kind::Check: {
        const QString expression = StructureStyle::trimSpaces(m_check->text());
        if (expression.isEmpty())
            return std::nullopt;
        return SQLBuilder::ConstraintSpec::check(expression);
    }
    }
    // Unreachable for any declared kind.
    return std::nullopt;
}

std::optional<QString> ConstraintFormView::previewSQL() const
{
    const std::optional<SQLBuilder::ConstraintSpec> constraint = describedConstraint();
    if (!constraint)
        return std::nullopt;
    const QString name = m_name->text();
    // An empty name field passes no name, so the statement carries no CONSTRAINT clause; the text
    // is not trimmed.
    return SQLBuilder::addConstraint(
        model().ref(), name.isEmpty() ? std::nullopt : std::optional<QString>(name), *constraint);
}

void ConstraintFormView::fillReferences()
{
    const AppLanguage lang = language();
    // The blocker keeps clear, addItem and setCurrentIndex from firing currentIndexChanged, which
    // would overwrite m_refTableID with a placeholder's empty id while refilling.
    const QSignalBlocker blocker(m_references);
    m_references->clear();
    m_references->addItem(pick(lang, "Select a table…", "选择表…"), QString());
    for (const TableInfo &table : allTables()) {
        const QString id = table.ref.schema + QLatin1Char('.') + table.ref.name;
        m_references->addItem(
            BidiText::isolated(table.ref.schema) + QLatin1Char('.') + BidiText::isolated(table.ref.name), id);
    }
    // An ID no longer listed shows as no choice; the form stays incomplete.
    const int chosen = m_references->findData(m_refTableID);
    // qMax turns findData's -1 into the placeholder at 0, without clearing m_refTableID.
    m_references->setCurrentIndex(qMax(0, chosen));
}

void ConstraintFormView::retranslate()
{
    const AppLanguage lang = language();
    retranslateCommon();
    titleLabel()->setText(pick(lang, "Add Constraint", "添加约束"));
    m_name->setPlaceholderText(pick(lang, "Name (optional, auto-generated)", "名称（可选，自动生成）"));
    m_columns->setTitle(
        m_kind == Kind::ForeignKey ? pick(lang, "Columns (this table)", "本表列") : pick(lang, "Columns", "列"));
    m_referencesLabel->setText(pick(lang, "References", "引用表"));
    // Item 0 is always the placeholder, so it is renamed in place without a refill.
    m_references->setItemText(0, pick(lang, "Select a table…", "选择表…"));
    m_refColumns->setTitle(pick(lang, "Referenced columns", "被引用列"));
    m_checkLabel->setText(pick(lang, "Expression", "表达式"));
    primaryButton()->setText(pick(lang, "Add", "添加"));
}

void ConstraintFormView::refresh()
{
    const bool foreignKey = m_kind == Kind::ForeignKey;
    // Hiding the picker for CHECK keeps its selection, so switching back restores the chosen
    // columns.
    m_columns->setVisible(m_kind != Kind::Check);
    m_referencesRow->setVisible(foreignKey);
    const std::optional<TableInfo> target = refTable();
    QStringList targetColumns;
    if (target) {
        for (const ColumnInfo &column : target->columns)
            targetColumns << column.name;
    }
    // setColumns leaves the picker's selection alone, so referenced picks carry over to another
    // table; a name missing there stays selected and still counts toward the places shown. The
    // comparison avoids rebuilding rows when a schema refresh changes nothing.
    if (targetColumns != m_refColumns->columns())
        m_refColumns->setColumns(targetColumns);
    // The referenced picker appears only once a table is chosen.
    m_refColumns->setVisible(foreignKey && target);
    m_checkBox->setVisible(m_kind == Kind::Check);

    showStatement(m_preview, previewSQL());
}

bool ConstraintFormView::stage()
{
    const std::optional<QString> sql = previewSQL();
    // An incomplete form stages nothing and reports true; otherwise the structure model's result
    // is returned.
    return !sql || model().structure()->stageStructureChange(QStringLiteral("ADD CONSTRAINT"), *sql);
}
