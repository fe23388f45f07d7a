#include "views/tabletab/TableTabToolbar.h"

#include "services/sql/SQLBuilder.h"
#include "viewmodels/AppState.h"
#include "viewmodels/TableStructureModel.h"
#include "viewmodels/TableTabModel.h"
#include "views/style/ProgressSpinner.h"
#include "views/style/SelectionColors.h"
#include "views/style/SymbolIcon.h"
#include "views/style/ViewStyle.h"
#include "views/style/ElidedLabel.h"
#include "views/common/ExportMenu.h"
#include "views/tabletab/ChipRowLayout.h"
#include "views/tabletab/FilterChip.h"
#include "views/tabletab/FilterEditor.h"
#include "views/style/FocusRing.h"

#include <QButtonGroup>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QToolTip>

namespace {

QToolButton *iconButton(const QString &name, const QIcon &icon, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(name);
    button->setAutoRaise(true);
    button->setIcon(icon);
    button->setIconSize(QSize(15, 15));
    return button;
}

// A control's tooltip in the interface language, or the reason it is off.
void setTip(QWidget *w, AppLanguage language, const char *en, const char *zh,
    const std::optional<InterfaceText> &refusal = std::nullopt)
{
    w->setToolTip(ViewStyle::plainToolTip(
        refusal ? refusal->in(language) : Language::pick(language, QString::fromUtf8(en), QString::fromUtf8(zh))));
}

} // namespace

TableTabToolbar::TableTabToolbar(AppState *app, std::shared_ptr<TableTabModel> model, QWidget *parent)
    : QWidget(parent)
    , m_app(app)
    , m_model(std::move(model))
{
    setObjectName(QStringLiteral("tableTabToolbar"));
    // The filter chips go on lines of their own below the bar when they do
    // not fit beside the picker and the buttons: each keeps its text and its
    // remove button, and the count and the buttons keep their room.
    auto *row = new ChipRowLayout(this);
    m_row = row;
    // A little tighter than the other bars: at the smallest window the
    // picker, the whole row count and the buttons share the width.
    row->setContentsMargins(8, 6, 8, 6);
    row->setSpacing(6);
    row->setLineSpacing(5);

    // The page picker: one checkable segment per page, joined edge to edge.
    auto *picker = new QWidget(this);
    picker->setObjectName(QStringLiteral("pagePicker"));
    auto *segments = new QHBoxLayout(picker);
    segments->setContentsMargins(0, 0, 0, 0);
    segments->setSpacing(0);
    m_pages = new QButtonGroup(this);
    m_pages->setExclusive(true);
    for (TablePage page : Page::all) {
        auto *segment = new QToolButton(picker);
        segment->setObjectName(QStringLiteral("page_") + Page::storedText(page));
        segment->setCheckable(true);
        segment->setToolButtonStyle(Qt::ToolButtonTextOnly);
        // The segments' style sheet draws no focus mark.
        FocusRing::install(segment);
        m_pages->addButton(segment, static_cast<int>(page));
        segments->addWidget(segment);
    }
    picker->setStyleSheet(SelectionColors::checkedSegmentStyleSheet(picker->palette(), QStringLiteral("QToolButton")));
    picker->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    row->addWidget(picker, ChipRowLayout::Slot::Leading);

    const QColor secondary = SymbolIcon::secondaryColor();

    m_reloadStructure = iconButton(QStringLiteral("reloadStructure"),
        SymbolIcon::icon(SymbolIcon::Symbol::ArrowClockwise, 15, secondary), this);
    row->addWidget(m_reloadStructure, ChipRowLayout::Slot::Trailing);

    m_addFilter = iconButton(
        QStringLiteral("addFilter"), SymbolIcon::icon(SymbolIcon::Symbol::FilterCircle, 15, secondary), this);
    row->addWidget(m_addFilter, ChipRowLayout::Slot::AfterChips);

    m_dataItems = new QWidget(this);
    auto *dataRow = new QHBoxLayout(m_dataItems);
    dataRow->setContentsMargins(0, 0, 0, 0);
    dataRow->setSpacing(6);
    m_loading = new ProgressSpinner(14, m_dataItems);
    dataRow->addWidget(m_loading);
    // The count is always whole: it keeps the width of its text, and the
    // window makes room for it (the sidebar narrows in a small window).
    m_rowCount = new ElidedLabel(QString(), m_dataItems);
    m_rowCount->setObjectName(QStringLiteral("rowCount"));
    ViewStyle::setFont(m_rowCount, ViewStyle::captionSize + 1);
    ViewStyle::setTextColor(m_rowCount, secondary);
    // As tall as the row: a Chinese fallback font's lines are taller than
    // the caption font's.
    m_rowCount->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    dataRow->addWidget(m_rowCount);
    m_addRow = iconButton(QStringLiteral("addRow"), SymbolIcon::icon(SymbolIcon::Symbol::Plus, 15, secondary),
        m_dataItems);
    m_markDelete = iconButton(
        QStringLiteral("markDelete"), SymbolIcon::icon(SymbolIcon::Symbol::Minus, 15, secondary), m_dataItems);
    m_reload = iconButton(QStringLiteral("reload"),
        SymbolIcon::icon(SymbolIcon::Symbol::ArrowClockwise, 15, secondary), m_dataItems);
    // The icon buttons sit close together, leaving the count its room in a
    // small window; each keeps its own padding around its symbol.
    auto *commands = new QHBoxLayout;
    commands->setContentsMargins(0, 0, 0, 0);
    commands->setSpacing(2);
    commands->addWidget(m_addRow);
    commands->addWidget(m_markDelete);
    commands->addWidget(m_reload);
    dataRow->addLayout(commands);
    m_export = new ExportMenu(app->exports(), m_dataItems);
    m_export->setObjectName(QStringLiteral("exportMenu"));
    // Held weakly: asking the menu for its source must never keep a closed
    // tab's model alive.
    m_export->setSource([weak = std::weak_ptr<TableTabModel>(m_model)] {
        const std::shared_ptr<TableTabModel> model = weak.lock();
        return model ? exportSource(model) : ExportSource{};
    });
    commands->addWidget(m_export);
    row->addWidget(m_dataItems, ChipRowLayout::Slot::Trailing);

    TableTabModel *m = m_model.get();
    QObject::connect(m_pages, &QButtonGroup::idClicked, this,
        [this](int id) { m_model->setPage(static_cast<TablePage>(id)); });
    QObject::connect(m_reloadStructure, &QToolButton::clicked, this,
                     [this] { m_model->structure()->loadStructure(true); });
    QObject::connect(m_addFilter, &QToolButton::clicked, this, &TableTabToolbar::openFilterPopover);
    QObject::connect(m_addRow, &QToolButton::clicked, this, &TableTabToolbar::addRow);
    QObject::connect(m_markDelete, &QToolButton::clicked, this, [this] { m_model->markDelete(m_selectedRows); });
    QObject::connect(m_reload, &QToolButton::clicked, m, &TableTabModel::refresh);
    QObject::connect(m_export, &ExportMenu::exportFailed, this, &TableTabToolbar::exportFailed);

    for (auto signal : { &TableTabModel::pageChanged, &TableTabModel::isLoadingChanged, &TableTabModel::rowsChanged,
             &TableTabModel::reachedEndChanged, &TableTabModel::elapsedMSChanged,
             &TableTabModel::isCustomResultChanged, &TableTabModel::resultColumnsChanged,
             &TableTabModel::pkColumnsChanged, &TableTabModel::updatesChanged, &TableTabModel::deletesChanged,
             &TableTabModel::insertsChanged, &TableTabModel::columnsOutOfDateChanged,
             &TableTabModel::reloadQueuedChanged, &TableTabModel::columnInfosChanged,
             &TableTabModel::isCommittingChanged })
        QObject::connect(m, signal, this, &TableTabToolbar::refresh);
    QObject::connect(m->structure(), &TableStructureModel::isApplyingStructureChanged, this,
        &TableTabToolbar::refresh);
    QObject::connect(m, &TableTabModel::filtersChanged, this, &TableTabToolbar::rebuildChips);
    if (app)
        QObject::connect(app, &AppState::languageChanged, this, &TableTabToolbar::retranslate);
    rebuildChips();
    retranslate();
}

TableTabToolbar::~TableTabToolbar()
{
    delete m_popover;
}

ExportSource TableTabToolbar::exportSource(const std::shared_ptr<TableTabModel> &model)
{
    ExportSource source;
    source.columns = model->shownColumns();
    // By name: whatever the rows came from, INSERT INTO the table must leave
    // its generated columns to the server.
    for (const QString &name : source.columns) {
        ColumnGeneration generation = ColumnGeneration::None;
        for (const ColumnInfo &info : model->columnInfos())
            if (info.name == name)
                generation = info.generation;
        source.generation << generation;
    }
    for (int c = 0; c < source.columns.size(); ++c)
        source.typeOids << model->typeOid(c);
    // The loaded rows as shown (new rows are not exported), staged edits
    // included. The server's exact text, so INSERT text keeps every digit and
    // zone; CSV and JSON derive the grid's form from it.
    source.rowCount = [model] { return model->rows().rowCount(); };
    source.rows = [model] {
        Exporter::Rows rows(model->rows());
        rows.order = model->shownOrder();
        rows.typed = model->updates();
        return rows;
    };
    source.tableName = SQLBuilder::qualified(model->ref());
    source.fileBaseName = model->ref().name;
    return source;
}

QString TableTabToolbar::rowCountText(qsizetype loadedRows, bool reachedEnd, double elapsedMS, AppLanguage language)
{
    return Language::count(language, loadedRows, QStringLiteral("row"), QStringLiteral("rows"), QStringLiteral("行"))
        + (reachedEnd ? QString() : QStringLiteral("+")) + QStringLiteral(" · ") + QString::asprintf("%.0f", elapsedMS)
        + QStringLiteral(" ms");
}

void TableTabToolbar::setSelectedRows(const QList<qsizetype> &rows)
{
    m_selectedRows = rows;
    m_markDelete->setEnabled(m_model->isEditable() && !m_selectedRows.isEmpty());
}

QToolButton *TableTabToolbar::pageButton(TablePage page) const
{
    return qobject_cast<QToolButton *>(m_pages->button(static_cast<int>(page)));
}


void TableTabToolbar::openFilterPopover()
{
    if (!m_addFilter->isEnabled())
        return;
    // A value still being typed into a cell is staged now, as the popup
    // would stage it by taking the focus: a filter then cannot be added, and
    // the popup does not open to drop what is typed into it.
    m_model->endOpenEdits();
    if (m_model->rowsReplaceRefusal()) {
        sayRefused(m_addFilter);
        return;
    }
    delete m_popover;
    // Made afresh for each opening, so it offers the table's columns as they
    // are now and starts from its initial choices, or from a clause the
    // model refused last time.
    m_popover = new FilterEditor(m_app, m_model->columns(), this);
    m_popover->setAttribute(Qt::WA_DeleteOnClose);
    if (m_refusedDraft) {
        m_popover->setDraft(*m_refusedDraft);
        m_refusedDraft.reset();
    }
    QObject::connect(m_popover, &FilterEditor::filterAdded, this, &TableTabToolbar::addFilter);
    QObject::connect(m_popover, &FilterEditor::closing, this, [this] {
        // Closed while refusing: what it held is offered again.
        if (m_popover && m_popover->refusalLabel())
            m_refusedDraft = m_popover->draft();
    });
    m_popover->adjustSize();
    m_popover->move(m_addFilter->mapToGlobal(QPoint(0, m_addFilter->height())));
    m_popover->show();
}

void TableTabToolbar::addFilter(const FilterClause &clause)
{
    m_model->addFilter(clause);
    if (!m_popover)
        return;
    // Refused, the popup stays open with the clause and says why.
    if (const std::optional<InterfaceText> refusal = m_model->rowsReplaceRefusal()) {
        m_popover->setRefusal(refusal->in(m_app ? m_app->language() : AppLanguage::En));
        return;
    }
    m_popover->close();
}

void TableTabToolbar::removeFilter(FilterChip *chip)
{
    const QPointer<FilterChip> alive(chip);
    m_model->removeFilter(chip->clauseID());
    // Refused (a cell edit the click ended was staged first): said, not
    // silently ignored.
    if (alive && m_model->rowsReplaceRefusal())
        sayRefused(alive->removeButton());
}

void TableTabToolbar::sayRefused(QWidget *control)
{
    const std::optional<InterfaceText> refusal = m_model->rowsReplaceRefusal();
    if (!refusal)
        return;
    const QString reason = refusal->in(m_app ? m_app->language() : AppLanguage::En);
    QToolTip::showText(control->mapToGlobal(QPoint(0, control->height())), ViewStyle::plainToolTip(reason), control);
}

void TableTabToolbar::addRow()
{
    const qsizetype before = m_model->displayRowCount();
    m_model->addInsertRow();
    if (m_model->displayRowCount() > before)
        Q_EMIT rowAdded(m_model->displayRowCount() - 1);
}

void TableTabToolbar::rebuildChips()
{
    for (FilterChip *chip : std::as_const(m_chips)) {
        m_row->removeWidget(chip);
        delete chip;
    }
    m_chips.clear();
    const bool data = m_model->page() == TablePage::Data;
    for (const FilterClause &clause : m_model->filters()) {
        auto *chip = new FilterChip(clause, this);
        QObject::connect(chip, &FilterChip::removeRequested, this, [this, chip] { removeFilter(chip); });
        const std::optional<InterfaceText> refusal = m_model->rowsReplaceRefusal();
        chip->setRemoveRefusal(refusal ? refusal->in(m_app ? m_app->language() : AppLanguage::En) : QString());
        m_row->addWidget(chip, ChipRowLayout::Slot::Chip);
        chip->setVisible(data);
        m_chips.append(chip);
    }
}

void TableTabToolbar::refresh()
{
    const TableTabModel &m = *m_model;
    const bool data = m.page() == TablePage::Data;
    if (QAbstractButton *current = m_pages->button(static_cast<int>(m.page())))
        current->setChecked(true);
    m_reloadStructure->setVisible(!data);
    for (FilterChip *chip : std::as_const(m_chips))
        chip->setVisible(data);
    m_addFilter->setVisible(data);
    m_dataItems->setVisible(data);

    const AppLanguage language = m_app ? m_app->language() : AppLanguage::En;
    // Staged edits hold the rows: filters can neither be added nor removed,
    // and the controls say why.
    const std::optional<InterfaceText> replaceRefusal = m.rowsReplaceRefusal();
    const QString replaceReason = replaceRefusal ? replaceRefusal->in(language) : QString();
    m_addFilter->setEnabled(!replaceRefusal && !m.isCustomResult());
    setTip(m_addFilter, language, "Add filter", "添加过滤条件", replaceRefusal);
    for (FilterChip *chip : std::as_const(m_chips))
        chip->setRemoveRefusal(replaceReason);
    if (m_popover && m_popover->isVisible())
        m_popover->setRefusal(replaceReason);
    m_loading->setVisible(m.isLoading());
    // A load from the first page has no count yet: "0 rows" would read as an
    // empty table while a slow one is still being read.
    const bool firstPageLoading = m.isLoading() && m.rows().rowCount() == 0;
    // A COMMIT from the SQL bar that the server answered with ROLLBACK has
    // no rows to count: it says what became of the transaction.
    m_rowCount->setFullText(firstPageLoading
            ? Language::pick(language, QStringLiteral("Loading…"), QStringLiteral("加载中…"))
            : m.statementRolledBack() && !m.isLoading()
            ? Language::pick(language, QStringLiteral("Rolled back"), QStringLiteral("已回滚"))
            : rowCountText(m.rows().rowCount(), m.reachedEnd() && !m.cutShort(), m.elapsedMS(), language));
    // Work on its way (a commit, a structure apply, the SQL bar's statement)
    // only pauses the editing of a table that takes edits: the controls stay
    // in place, disabled, and say why.
    const bool editable = m.isEditable();
    const std::optional<InterfaceText> refusal = m.stagingRefusal();
    const bool paused = refusal && !m.pkColumns().isEmpty() && !m.isCustomResult();
    // Until the keys are known the buttons keep their places, disabled: the
    // table may well be editable.
    const bool shown = editable || paused || !m.keysKnown();
    m_addRow->setVisible(shown);
    m_addRow->setEnabled(editable);
    m_markDelete->setVisible(shown);
    m_markDelete->setEnabled(editable && !m_selectedRows.isEmpty());
    setTip(m_addRow, language, "Add row (staged until commit)", "新增一行（提交前可编辑）", refusal);
    setTip(m_markDelete, language, "Mark selected rows for deletion (click again to undo)",
        "标记选中行为删除（再次点击取消）", refusal);
    m_reload->setEnabled(!replaceRefusal);
    setTip(m_reload, language, "Reload", "重新加载", replaceRefusal);
    m_export->refreshEnabled();
}

void TableTabToolbar::retranslate()
{
    const AppLanguage language = m_app ? m_app->language() : AppLanguage::En;
    for (TablePage page : Page::all)
        pageButton(page)->setText(Page::title(page, language));
    setTip(m_reloadStructure, language, "Reload structure", "重新加载结构");
    m_export->setLanguage(language);
    refresh();
}
