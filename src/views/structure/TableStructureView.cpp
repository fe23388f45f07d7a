/*
 * Shows a table tab's structure pages in one stacked layout: a blank page, a loading spinner, an
 * error box with Retry, three row pages and the DDL page, with the last apply's messages above and
 * the staged-changes panel below. Most model signals lead to refresh(), which picks the widget
 * from the model's page and the structure's load state, and rebuilds a page only while its
 * up-to-date flag is false. A structure or language change clears every flag; a different key
 * clears only the columns flag. After a build, refreshRows marks staged drops and the model's
 * refusal on every row and add button. Row signals edit the model's staged change list, and forms
 * open one at a time.
 */
#include "views/structure/TableStructureView.h"

#include "services/sql/SQLBuilder.h"
#include "viewmodels/AppState.h"
#include "viewmodels/TableStructureModel.h"
#include "viewmodels/TableTabModel.h"
#include "services/text/BidiText.h"
#include "views/style/ProgressSpinner.h"
#include "views/style/SymbolIcon.h"
#include "views/style/ViewStyle.h"
#include "views/structure/ColumnFormView.h"
#include "views/structure/ConstraintFormView.h"
#include "views/structure/DdlPage.h"
#include "views/structure/IndexFormView.h"
#include "views/structure/PendingStructurePanel.h"
#include "views/common/StatementMessagesView.h"
#include "views/structure/StructureColumnRow.h"
#include "views/structure/StructureDefRow.h"
#include "views/structure/StructurePage.h"
#include "views/structure/StructureStyle.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>

using StructureStyle::pick;

namespace {

// Maps a page to its slot in m_upToDate and m_addButtons, in the order of the Built enum; the data
// page has no built page and gives -1 so callers skip it.
int builtIndex(TablePage page)
{
    switch (page) {
    case TablePage::Columns:
        return 0;
    case TablePage::Constraints:
        return 1;
    case TablePage::Indexes:
        return 2;
    case TablePage::Ddl:
        return 3;
    case TablePage::Data:
        break;
    }
    return -1;
}

// A header label for the columns page: demi-bold at size 11 in the secondary text colour.
QLabel *headerCell(const QString &text, QWidget *parent)
{
    auto *label = ViewStyle::plainLabel(text, parent);
    label->setFont(StructureStyle::plain(11, QFont::DemiBold));
    ViewStyle::setTextColor(label, StructureStyle::secondary());
    return label;
}

} // namespace

TableStructureView::TableStructureView(AppState *app, std::shared_ptr<TableTabModel> model, QWidget *parent)
    : QWidget(parent)
    , m_app(app)
    , m_model(std::move(model))
{
    auto *body = new QVBoxLayout(this);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    // What the server said to the last apply (a trigger's notice, say).
    m_messages = new StatementMessagesView(this);
    m_messages->setObjectName(QStringLiteral("applyMessages"));
    body->addWidget(m_messages);
    auto *content = new QWidget(this);
    m_stack = new QStackedLayout(content);
    body->addWidget(content, 1);

    // The first widget added, so the stack shows it until refresh picks another; it also stands
    // for the data page.
    m_blank = new QWidget(content);
    m_stack->addWidget(m_blank);

    m_loading = new QWidget(content);
    m_loading->setObjectName(QStringLiteral("structureLoading"));
    auto *loadingLayout = new QVBoxLayout(m_loading);
    m_spinner = new ProgressSpinner(20, m_loading);
    loadingLayout->addWidget(m_spinner, 0, Qt::AlignCenter);
    // The Show event of this placeholder is what starts a structure load (see eventFilter).
    m_loading->installEventFilter(this);
    m_stack->addWidget(m_loading);

    m_errorBox = new QWidget(content);
    m_errorBox->setObjectName(QStringLiteral("structureErrorBox"));
    auto *errorLayout = new QVBoxLayout(m_errorBox);
    errorLayout->setSpacing(8);
    errorLayout->addStretch(1);
    auto *triangle = new QLabel(m_errorBox);
    triangle->setPixmap(SymbolIcon::pixmap(SymbolIcon::Symbol::ExclamationTriangleFill, 22, StructureStyle::red()));
    errorLayout->addWidget(triangle, 0, Qt::AlignHCenter);
    m_errorText = new ExactCopyLabel(m_errorBox);
    m_errorText->setObjectName(QStringLiteral("structureErrorText"));
    // Selectable so the server's error text can be copied.
    m_errorText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_errorText->setWordWrap(true);
    m_errorText->setAlignment(Qt::AlignCenter);
    errorLayout->addWidget(m_errorText);
    m_retry = new QPushButton(m_errorBox);
    m_retry->setObjectName(QStringLiteral("structureRetryButton"));
    errorLayout->addWidget(m_retry, 0, Qt::AlignHCenter);
    errorLayout->addStretch(1);
    m_stack->addWidget(m_errorBox);

    // Created once and kept; a rebuild only replaces their content through setContent.
    m_columnsPage = new StructurePage(content);
    m_columnsPage->setObjectName(QStringLiteral("columnsPage"));
    m_constraintsPage = new StructurePage(content);
    m_constraintsPage->setObjectName(QStringLiteral("constraintsPage"));
    m_indexesPage = new StructurePage(content);
    m_indexesPage->setObjectName(QStringLiteral("indexesPage"));
    m_ddlPage = new DdlPage(app, content);
    m_stack->addWidget(m_columnsPage);
    m_stack->addWidget(m_constraintsPage);
    m_stack->addWidget(m_indexesPage);
    m_stack->addWidget(m_ddlPage);

    m_panel = new PendingStructurePanel(app, m_model, this);
    // After Apply or Discard the focus stays on the page being shown.
    m_panel->setFocusAfterAction([this] { return focusTarget(); });
    body->addWidget(m_panel);

    QObject::connect(m_retry, &QPushButton::clicked, this, [this] {
        // The load clears the error at once, which brings the loading
        // placeholder on screen within this call.
        m_loadRequested = true;
        // The flag is up across the call because eventFilter runs inside it when the placeholder
        // shows, and must skip its own load.
        m_model->structure()->loadStructure(true);
        // Cleared again so later showings of the placeholder still load on their own.
        m_loadRequested = false;
    });

    TableTabModel *observed = m_model.get();
    TableStructureModel *structure = m_model->structure();
    QObject::connect(observed, &TableTabModel::pageChanged, this, &TableStructureView::refresh);
    // Rows and DDL all come from the structure, so every page goes stale.
    QObject::connect(structure, &TableStructureModel::structureChanged, this, [this] {
        invalidatePages();
        refresh();
    });
    // Error and messages are read anew on each refresh, so no page needs a rebuild.
    QObject::connect(structure, &TableStructureModel::structureErrorChanged, this, &TableStructureView::refresh);
    QObject::connect(structure, &TableStructureModel::applyMessagesChanged, this, &TableStructureView::refresh);
    QObject::connect(observed, &TableTabModel::pkColumnsChanged, this, [this] {
        // Announced on every assignment; only a different key redraws the
        // columns page (a rebuild would lose its scroll position).
        if (m_model->pkColumns() == m_keyColumnsShown)
            return;
        // Slot 0 is the columns page, the only page that marks key columns.
        m_upToDate[0] = false;
        refresh();
    });
    // Staged changes and the apply state only change drop marks and refusals on the rows already
    // built, so no rebuild.
    QObject::connect(structure, &TableStructureModel::structureChangesChanged, this,
                     &TableStructureView::refreshRows);
    QObject::connect(structure, &TableStructureModel::isApplyingStructureChanged, this,
        &TableStructureView::refreshRows);
    // Without an AppState the language stays English and never changes.
    if (app) {
        QObject::connect(app, &AppState::languageChanged, this, [this] {
            invalidatePages();
            refresh();
        });
    }
    refresh();
}

TableStructureView::~TableStructureView() = default;

AppLanguage TableStructureView::language() const
{
    // m_app is a QPointer, so this also falls back to English once the AppState is gone.
    return m_app ? m_app->language() : AppLanguage::En;
}

bool TableStructureView::canEditStructure() const
{
    const TablePage page = m_model->page();
    return m_model->kind() == TableKind::Table
        && (page == TablePage::Columns || page == TablePage::Constraints || page == TablePage::Indexes);
}

QWidget *TableStructureView::currentContent() const
{
    return m_stack->currentWidget();
}

QWidget *TableStructureView::focusTarget() const
{
    QWidget *current = m_stack->currentWidget();
    if (auto *page = qobject_cast<StructurePage *>(current))
        return page->focusTarget();
    if (current == m_ddlPage)
        return m_ddlPage->copyButton();
    // Placeholders and the blank page take the focus themselves.
    return current;
}

QToolButton *TableStructureView::addButton() const
{
    // Only slots 0 to 2 have an add button; the DDL slot and the data page give null, as does a
    // button never built or already destroyed.
    const int index = builtIndex(m_model->page());
    if (index < 0 || index > 2)
        return nullptr;
    return m_addButtons[index];
}

void TableStructureView::invalidatePages()
{
    for (bool &upToDate : m_upToDate)
        upToDate = false;
}

void TableStructureView::refresh()
{
    const TablePage page = m_model->page();
    // Labels and messages are updated before any early return, so they stay current whatever the
    // page or load state.
    m_retry->setText(pick(language(), "Retry", "重试"));
    m_messages->setLanguage(language());
    m_messages->setMessages(m_model->structure()->applyMessages());
    if (page == TablePage::Data) {
        m_stack->setCurrentWidget(m_blank);
        return;
    }
    // An absent structure means either a failed load (an error is set) or one still to come or
    // running.
    const std::optional<StructureInfo> &structure = m_model->structure()->structure();
    if (!structure) {
        if (m_model->structure()->structureError()) {
            m_errorText->setConfinedText(m_model->structure()->structureError()->in(language()));
            m_stack->setCurrentWidget(m_errorBox);
        } else {
            m_stack->setCurrentWidget(m_loading);
        }
        return;
    }

    // Only the data page gives -1, and it returned above.
    const int index = builtIndex(page);
    if (index < 0)
        return;
    if (!m_upToDate[index]) {
        switch (page) {
        case TablePage::Columns:
            buildColumnsPage();
            break;
        case TablePage::Constraints:
        case TablePage::Indexes:
            buildDefsPage(page);
            break;
        case TablePage::Ddl:
            m_ddlPage->setDdl(structure->ddl);
            break;
        case TablePage::Data:
            break;
        }
        // Marked before refreshRows so the flag is set even if the model signals again during it.
        m_upToDate[index] = true;
        // Fresh rows start unmarked, so staged drops and any refusal are applied to them at once.
        refreshRows();
    }
    switch (page) {
    case TablePage::Columns:
        m_stack->setCurrentWidget(m_columnsPage);
        break;
    case TablePage::Constraints:
        m_stack->setCurrentWidget(m_constraintsPage);
        break;
    case TablePage::Indexes:
        m_stack->setCurrentWidget(m_indexesPage);
        break;
    case TablePage::Ddl:
        m_stack->setCurrentWidget(m_ddlPage);
        break;
    case TablePage::Data:
        break;
    }
}

bool TableStructureView::eventFilter(QObject *watched, QEvent *event)
{
    // Every time the loading placeholder comes on screen it asks for the
    // structure (a no-op once one is loaded), unless Retry already did.
    if (watched == m_loading && event->type() == QEvent::Show) {
        if (!m_loadRequested)
            m_model->structure()->loadStructure(false);
    }
    // Only watches; no event is consumed.
    return QWidget::eventFilter(watched, event);
}

void TableStructureView::buildColumnsPage()
{
    const AppLanguage lang = language();
    const bool editable = m_model->kind() == TableKind::Table;

    const QList<StructureColumn> &columns = m_model->structure()->structure()->columns;
    // Kept so pkColumnsChanged can tell a different key from a repeated one.
    m_keyColumnsShown = m_model->pkColumns();
    // Both widths come from all columns at once, so the header and every row share them.
    const auto [nameWidth, typeWidth] = StructureColumnRow::cellWidths(columns, m_keyColumnsShown);
    auto *header = new QWidget;
    auto *headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(12, 7, 12, 7);
    headerLayout->setSpacing(12);
    QLabel *name = headerCell(pick(lang, "Name", "名称"), header);
    name->setFixedWidth(nameWidth);
    QLabel *type = headerCell(pick(lang, "Type", "类型"), header);
    type->setFixedWidth(typeWidth);
    QLabel *nullable = headerCell(pick(lang, "Nullable", "可空"), header);
    nullable->setFixedWidth(60);
    QLabel *fallback = headerCell(pick(lang, "Default", "默认值"), header);
    headerLayout->addWidget(name);
    headerLayout->addWidget(type);
    headerLayout->addWidget(nullable);
    headerLayout->addWidget(fallback, 1);
    // Only editable pages get this trailing 52-pixel gap, keeping the stretched Default header in
    // line with rows that carry edit controls.
    if (editable)
        headerLayout->addSpacing(52);

    // Reset so the list names only the rows of this build.
    m_columnRows.clear();
    QList<QWidget *> rows;
    for (qsizetype i = 0; i < columns.size(); ++i) {
        StructureColumnRow::Options options;
        // Rows 0, 2, 4 and so on are striped.
        options.striped = i % 2 == 0;
        options.primaryKey = m_model->pkColumns().contains(columns[i].name);
        options.editable = editable;
        options.language = lang;
        options.nameWidth = nameWidth;
        options.typeWidth = typeWidth;
        auto *row = new StructureColumnRow(columns[i], options);
        QObject::connect(row, &StructureColumnRow::dropRequested, this, &TableStructureView::stageColumnDrop);
        QObject::connect(row, &StructureColumnRow::undoRequested, this, &TableStructureView::undoDrop);
        QObject::connect(row, &StructureColumnRow::editRequested, this,
            [this](const StructureColumn &column) { openColumnForm(column); });
        m_columnRows << row;
        rows << row;
    }
    // The columns page passes no empty-state text; the footer with its add button exists only on
    // editable tables.
    m_columnsPage->setContent(header, rows, QString(), editable ? footerBar(TablePage::Columns) : nullptr);
}

// Serves both the constraints and the indexes page; one flag picks the definitions, the row list
// to fill and the target page.
void TableStructureView::buildDefsPage(TablePage page)
{
    const AppLanguage lang = language();
    const bool editable = m_model->kind() == TableKind::Table;
    const bool indexes = page == TablePage::Indexes;
    const StructureInfo &info = *m_model->structure()->structure();
    const QList<NamedDef> &defs = indexes ? info.indexes : info.constraints;
    QList<StructureDefRow *> &built = indexes ? m_indexRows : m_constraintRows;
    built.clear();
    QList<QWidget *> rows;
    for (qsizetype i = 0; i < defs.size(); ++i) {
        StructureDefRow::Options options;
        options.kind = indexes ? StructureDefRow::Kind::Index : StructureDefRow::Kind::Constraint;
        options.editable = editable;
        // Every row after the first gets a divider, so three rows get two.
        options.divider = i > 0;
        options.language = lang;
        auto *row = new StructureDefRow(defs[i], options);
        QObject::connect(
            row, &StructureDefRow::dropRequested, this, [this, page](const QString &name) { stageDrop(page, name); });
        QObject::connect(row, &StructureDefRow::undoRequested, this, &TableStructureView::undoDrop);
        built << row;
        rows << row;
    }
    // Text for the page's empty state when the table has no definitions.
    const QString empty = indexes ? pick(lang, "No indexes on this table", "该表没有索引")
                                  : pick(lang, "No constraints on this table", "该表没有约束");
    StructurePage *target = indexes ? m_indexesPage : m_constraintsPage;
    target->setContent(nullptr, rows, empty, editable ? footerBar(page) : nullptr);
}

QWidget *TableStructureView::footerBar(TablePage page)
{
    const AppLanguage lang = language();
    auto *bar = new QWidget;
    bar->setObjectName(QStringLiteral("footerBar"));
    auto *layout = new QHBoxLayout(bar);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *add = new QToolButton(bar);
    add->setObjectName(QStringLiteral("footerAddButton"));
    add->setAutoRaise(true);
    add->setFixedSize(26, 22);
    add->setIcon(SymbolIcon::icon(SymbolIcon::Symbol::Plus, 12, StructureStyle::primary()));
    add->setIconSize(QSize(12, 12));
    layout->addWidget(add);
    layout->addStretch(1);
    switch (page) {
    case TablePage::Constraints:
        StructureStyle::setOwnToolTip(add, pick(lang, "Add constraint…", "添加约束…"));
        QObject::connect(add, &QToolButton::clicked, this, &TableStructureView::openConstraintForm);
        break;
    case TablePage::Indexes:
        StructureStyle::setOwnToolTip(add, pick(lang, "Add index…", "添加索引…"));
        QObject::connect(add, &QToolButton::clicked, this, &TableStructureView::openIndexForm);
        break;
    // Reached by the columns page; callers never pass the DDL or data page.
    default:
        StructureStyle::setOwnToolTip(add, pick(lang, "Add column…", "添加字段…"));
        QObject::connect(add, &QToolButton::clicked, this, [this] { openColumnForm(std::nullopt); });
        break;
    }
    // Stored as a QPointer, so the entry turns null when the bar's button is destroyed.
    if (const int index = builtIndex(page); index >= 0 && index < 3)
        m_addButtons[index] = add;
    return bar;
}

void TableStructureView::refreshRows()
{
    // A row is marked dropped when its own name is among the names the staged changes drop.
    const QSet<QString> dropped = m_model->structure()->droppedStructureNames();
    // While the model refuses structure changes, every control that would
    // make one is off and says why.
    const std::optional<InterfaceText> refusal = m_model->structure()->changeRefusal();
    // With no refusal the reason is empty.
    const QString reason = refusal ? refusal->in(language()) : QString();
    for (StructureColumnRow *row : std::as_const(m_columnRows)) {
        row->setDropped(dropped.contains(row->column().name));
        row->setRefusal(reason);
    }
    for (const QList<StructureDefRow *> *rows : { &m_constraintRows, &m_indexRows }) {
        for (StructureDefRow *row : *rows) {
            row->setDropped(dropped.contains(row->def().name));
            row->setRefusal(reason);
        }
    }
    // Skips slots whose button was never built or is already gone.
    for (const QPointer<QToolButton> &add : m_addButtons) {
        if (add)
            StructureStyle::setRefusal(add, reason);
    }
}

void TableStructureView::stageColumnDrop(const QString &name)
{
    // Staged with a label, the SQL from SQLBuilder and the bare column name, which undoDrop later
    // matches against a change's dropsName.
    m_model->structure()->stageStructureChange(
        QStringLiteral("DROP COLUMN ") + name, SQLBuilder::dropColumn(m_model->ref(), name), name);
}

void TableStructureView::stageDrop(TablePage page, const QString &name)
{
    if (page == TablePage::Indexes) {
        // An index drop is built from the schema and the index name, a constraint drop from the
        // whole table reference.
        m_model->structure()->stageStructureChange(
            QStringLiteral("DROP INDEX ") + name, SQLBuilder::dropIndex(m_model->ref().schema, name), name);
    } else {
        m_model->structure()->stageStructureChange(
            QStringLiteral("DROP CONSTRAINT ") + name, SQLBuilder::dropConstraint(m_model->ref(), name), name);
    }
}

void TableStructureView::undoDrop(const QString &name)
{
    // Works on a copy and writes the whole list back in one call. With changes A dropping "x" and
    // B dropping "y", undoDrop("x") leaves only B; a name no change drops leaves the list
    // untouched.
    QList<StructureChange> changes = m_model->structure()->structureChanges();
    // Only the first change dropping the name is taken, whatever page staged it.
    const auto first = std::find_if(
        changes.cbegin(), changes.cend(), [&name](const StructureChange &change) { return change.dropsName == name; });
    if (first == changes.cend())
        return;
    const QUuid id = first->id;
    // Removes by id, so every entry sharing that change's id goes with it.
    changes.removeIf([&id](const StructureChange &change) { return change.id == id; });
    m_model->structure()->setStructureChanges(changes);
}

void TableStructureView::openColumnForm(const std::optional<StructureColumn> &existing)
{
    // Without an existing column the form adds one; with one it edits it.
    showForm(new ColumnFormView(m_app, m_model, existing, this));
}

void TableStructureView::openIndexForm()
{
    showForm(new IndexFormView(m_app, m_model, this));
}

void TableStructureView::openConstraintForm()
{
    showForm(new ConstraintFormView(m_app, m_model, this));
}

void TableStructureView::showForm(QDialog *form)
{
    // One form at a time, like a sheet.
    if (m_form)
        m_form->close();
    m_form = form;
    // Deleted on close, so m_form, a QPointer, turns null once the form is gone.
    form->setAttribute(Qt::WA_DeleteOnClose);
    form->open();
}
