#include "views/tabletab/TableDataPage.h"

#include "viewmodels/AppState.h"
#include "viewmodels/RequestCoordinator.h"
#include "viewmodels/TableStructureModel.h"
#include "viewmodels/TableTabModel.h"
#include "views/style/FocusRing.h"
#include "views/style/KeyText.h"
#include "views/style/SymbolIcon.h"
#include "views/style/ViewStyle.h"
#include "views/editor/SQLEditorView.h"
#include "views/grid/CellDetailView.h"
#include "views/grid/DataGridView.h"
#include "views/tabletab/MessageBanner.h"
#include "views/tabletab/PendingEditsPanel.h"
#include "views/common/StatementMessagesView.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLayout>
#include <QPlainTextEdit>
#include <QShortcut>
#include <QTableView>
#include <QTextDocument>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

TableDataPage::TableDataPage(AppState *app, std::shared_ptr<TableTabModel> model, QWidget *parent)
    : QWidget(parent)
    , m_app(app)
    , m_model(std::move(model))
{
    setObjectName(QStringLiteral("tableDataPage"));
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    auto *sqlBar = new QWidget(this);
    sqlBar->setObjectName(QStringLiteral("sqlBar"));
    auto *barRow = new QHBoxLayout(sqlBar);
    barRow->setContentsMargins(8, 8, 8, 8);
    barRow->setSpacing(8);
    m_editor = new SQLEditorView(sqlBar);
    m_editor->setObjectName(QStringLiteral("sqlBarEditor"));
    barRow->addWidget(m_editor, 1);
    auto *buttons = new QVBoxLayout;
    buttons->setSpacing(4);
    const QColor secondary = SymbolIcon::secondaryColor();
    m_run = new QToolButton(sqlBar);
    m_run->setObjectName(QStringLiteral("runSQL"));
    m_run->setAutoRaise(true);
    m_run->setIcon(SymbolIcon::icon(SymbolIcon::Symbol::PlayFill, 14, SymbolIcon::accentColor()));
    m_copy = new QToolButton(sqlBar);
    m_copy->setObjectName(QStringLiteral("copySQL"));
    m_copy->setAutoRaise(true);
    m_copy->setIcon(SymbolIcon::icon(SymbolIcon::Symbol::DocOnDoc, 12, secondary));
    // F6 from the editor lands on Run: the flat buttons show a ring.
    FocusRing::install(m_run);
    FocusRing::install(m_copy);
    buttons->addWidget(m_run, 0, Qt::AlignCenter);
    buttons->addWidget(m_copy, 0, Qt::AlignCenter);
    barRow->addLayout(buttons);
    stack->addWidget(sqlBar);
    stack->addWidget(ViewStyle::divider(QFrame::HLine, this));

    m_info = new MessageBanner(this);
    m_info->setObjectName(QStringLiteral("infoBanner"));
    m_error = new MessageBanner(this);
    m_error->setObjectName(QStringLiteral("errorBanner"));
    stack->addWidget(m_info);
    stack->addWidget(m_error);
    // What the server said to the SQL bar's statement or to a commit.
    m_messages = new StatementMessagesView(this);
    m_messages->setObjectName(QStringLiteral("serverMessages"));
    stack->addWidget(m_messages);
    m_grid = new DataGridView(this);
    m_grid->setObjectName(QStringLiteral("tableGrid"));
    stack->addWidget(m_grid, 1);

    m_pending = new PendingEditsPanel(app, m_model, this);
    // After Commit or Discard the arrow keys go on moving the current cell.
    m_pending->setFocusAfterAction(m_grid->tableView());
    stack->addWidget(m_pending);
    QObject::connect(m_pending, &PendingEditsPanel::commitRequested, this, &TableDataPage::commitStaged);
    m_commitFirstEdit = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_S), this);
    m_commitFirstEdit->setContext(Qt::WidgetWithChildrenShortcut);
    QObject::connect(m_commitFirstEdit, &QShortcut::activated, this, &TableDataPage::commitStaged);

    TableTabModel *m = m_model.get();
    // The Run button stops the statement it started while that runs.
    QObject::connect(m_run, &QToolButton::clicked, this, [this] {
        if (m_model->isRunningStatement())
            m_model->stopStatement();
        else
            runSqlBar();
    });
    QObject::connect(m_editor, &SQLEditorView::runRequested, this, &TableDataPage::runSqlBar);
    QObject::connect(m_editor, &SQLEditorView::textEdited, m, &TableTabModel::setSqlText);
    QObject::connect(m, &TableTabModel::sqlTextChanged, this, [this] { m_editor->setText(m_model->sqlText()); });
    m_editor->setText(m_model->sqlText());
    if (app) {
        QObject::connect(app, &AppState::schemaChanged, this, [this] {
            if (m_app)
                m_editor->setSchema(m_app->schema());
        });
        QObject::connect(app, &AppState::editorFontSizeChanged, this, [this] {
            if (m_app)
                m_editor->setFontSize(m_app->editorFontSize());
            fitSqlBarHeight();
        });
        m_editor->setSchema(app->schema());
        m_editor->setFontSize(app->editorFontSize());
    }
    // Before anything replaces the rows or looks at the staged edits, a value
    // typed into the grid is staged as Return would.
    QObject::connect(m, &TableTabModel::openEditsEndRequested, m_grid, &DataGridView::commitOpenEdit);
    fitSqlBarHeight();
    QObject::connect(m_copy, &QToolButton::clicked, this, &TableDataPage::copySQL);
    QObject::connect(m, &TableTabModel::errorChanged, this, &TableDataPage::clearExportFailure);
    QObject::connect(m, &TableTabModel::serverMessagesChanged, this, &TableDataPage::refreshBanners);
    for (auto signal : { &TableTabModel::errorChanged, &TableTabModel::isCustomResultChanged,
             &TableTabModel::pkColumnsChanged, &TableTabModel::isLoadingChanged, &TableTabModel::isCommittingChanged })
        QObject::connect(m, signal, this, &TableDataPage::refreshBanners);
    QObject::connect(m->structure(), &TableStructureModel::isApplyingStructureChanged, this,
        &TableDataPage::refreshBanners);
    QObject::connect(m, &TableTabModel::waitChanged, this, &TableDataPage::refreshBanners);
    for (auto signal : { &TableTabModel::updatesChanged, &TableTabModel::deletesChanged,
             &TableTabModel::insertsChanged, &TableTabModel::rowsChanged })
        QObject::connect(m, signal, this, &TableDataPage::refreshPending);
    if (app) {
        QObject::connect(app, &AppState::languageChanged, this, &TableDataPage::refreshBanners);
        QObject::connect(app, &AppState::languageChanged, this, &TableDataPage::refreshGridInputs);
        QObject::connect(app, &AppState::gridFontSizeChanged, this, &TableDataPage::refreshGridInputs);
    }
    // A refusal that arrives while the viewer is open is shown in it.
    for (auto signal : { &TableTabModel::isCommittingChanged, &TableTabModel::isLoadingChanged,
             &TableTabModel::reloadQueuedChanged, &TableTabModel::isCustomResultChanged,
             &TableTabModel::columnsOutOfDateChanged, &TableTabModel::pkColumnsChanged })
        QObject::connect(m, signal, this, &TableDataPage::refreshViewerRefusal);
    QObject::connect(m->structure(), &TableStructureModel::isApplyingStructureChanged, this,
        &TableDataPage::refreshViewerRefusal);
    if (app)
        QObject::connect(app, &AppState::languageChanged, this, &TableDataPage::refreshViewerRefusal);
    connectGridToModel();
    resetGridRows();
    refreshBanners();
    refreshPending();
}

TableDataPage::~TableDataPage() = default;

void TableDataPage::refreshGridInputs()
{
    // The callbacks hold the model: the grid may outlive this page's members
    // by a moment while the widget tree is torn down.
    const std::shared_ptr<TableTabModel> model = m_model;
    QPointer<TableDataPage> self(this);
    DataGridInputs inputs;
    inputs.columns = model->shownColumns();
    inputs.rowCount = m_grid->inputs().rowCount;
    inputs.value = [model](qsizetype row, int column) { return model->displayValue(row, column); };
    inputs.editText = [model](qsizetype row, int column) { return model->editText(row, column); };
    inputs.cellState = [model](qsizetype row, int column) { return model->cellState(row, column); };
    inputs.sort = model->sort();
    inputs.editable = model->isEditable();
    inputs.onSort = [model](const QString &name) { model->toggleSort(name); };
    inputs.sortRefusal = [model, self]() -> std::optional<QString> {
        if (const std::optional<InterfaceText> refusal = model->rowsReplaceRefusal())
            return refusal->in(self && self->m_app ? self->m_app->language() : AppLanguage::En);
        return std::nullopt;
    };
    inputs.onNearBottom = [model] { model->loadMore(); };
    inputs.onEdit = [self](qsizetype row, int column, const QString &text, bool changed) {
        if (self)
            self->editCell(row, column, text, changed);
    };
    inputs.onSelectionChange = [self](const QList<qsizetype> &rows) {
        if (self)
            Q_EMIT self->selectionChanged(rows);
    };
    inputs.onDeleteRows = [model](const QList<qsizetype> &rows) { model->markDelete(rows); };
    inputs.onEndRequested = [self] {
        if (self)
            self->loadToEnd();
    };
    inputs.onEndRunStopped = [model] { model->stopLoadingAll(); };
    inputs.fkTargetName = [model](int column) -> std::optional<QString> {
        if (const std::optional<FKTarget> target = model->fkTarget(column))
            return target->table;
        return std::nullopt;
    };
    inputs.onFKJump = [self](qsizetype row, int column) {
        if (self)
            self->jumpToForeignKey(row, column);
    };
    inputs.onViewCell = [self](qsizetype row, int column) {
        if (self)
            self->openCellViewer(row, column);
    };
    inputs.onSetNull = [model](qsizetype row, int column) { model->setCellValue(row, column, std::nullopt); };
    inputs.menuLabels = GridMenuLabels::forLanguage(m_app ? m_app->language() : AppLanguage::En);
    inputs.fontSize = m_app ? m_app->gridFontSize() : 12;
    m_grid->setInputs(std::move(inputs));
}

void TableDataPage::resetGridRows()
{
    refreshGridInputs();
    m_grid->resetRows(m_model->displayRowCount());
    closeViewerWithoutColumn();
}

void TableDataPage::connectGridToModel()
{
    TableTabModel *m = m_model.get();
    for (auto signal : { &TableTabModel::sortChanged, &TableTabModel::pkColumnsChanged,
             &TableTabModel::isCustomResultChanged, &TableTabModel::columnsOutOfDateChanged,
             &TableTabModel::reloadQueuedChanged, &TableTabModel::fkTargetsChanged,
             &TableTabModel::resultColumnsChanged, &TableTabModel::columnInfosChanged,
             &TableTabModel::isCommittingChanged, &TableTabModel::isLoadingChanged })
        QObject::connect(m, signal, this, &TableDataPage::refreshGridInputs);
    QObject::connect(m->structure(), &TableStructureModel::isApplyingStructureChanged, this,
        &TableDataPage::refreshGridInputs);
    // Rows reach the grid only through these notices: an appended page or a
    // staged edit repaints what changed and never resets the view.
    QObject::connect(m, &TableTabModel::displayRowsReset, this, &TableDataPage::resetGridRows);
    QObject::connect(m, &TableTabModel::displayRowsInserted, m_grid, &DataGridView::rowsInserted);
    QObject::connect(m, &TableTabModel::displayRowsRemoved, m_grid, &DataGridView::rowsRemoved);
    QObject::connect(m, &TableTabModel::displayCellChanged, m_grid, &DataGridView::cellChanged);
    QObject::connect(m, &TableTabModel::displayRowsChanged, m_grid, &DataGridView::rowsChanged);
    QObject::connect(m, &TableTabModel::isLoadingAllChanged, this, [this] {
        if (!m_model->isLoadingAll())
            m_grid->stopFollowingEnd();
    });
}

void TableDataPage::loadToEnd()
{
    m_model->loadAll();
    // Nothing more to read: the grid is at the end already.
    if (!m_model->isLoadingAll())
        m_grid->stopFollowingEnd();
}

void TableDataPage::showNewRow(qsizetype row)
{
    // The row's statement brings up the pending panel or makes it taller:
    // lay out the panel and then the page now, so the row is scrolled into
    // the grid's height as it will be.
    m_pending->layout()->activate();
    layout()->activate();
    m_grid->showCell(row, 0);
}

void TableDataPage::editCell(qsizetype row, int column, const QString &text, bool changed)
{
    // An edit that ends on the text it began with stages nothing: a cell
    // showing the text "NULL" must not turn into SQL NULL by a double-click
    // and Return.
    if (!changed)
        return;
    m_model->setCell(row, column, text);
}

void TableDataPage::commitStaged()
{
    // An open cell edit is committed with the rest: the commit ends it first.
    // After a commit of unknown outcome, committing again is asked about.
    if (m_app)
        m_app->requests()->commit(m_model->id());
    else
        m_model->commit();
}

void TableDataPage::jumpToForeignKey(qsizetype row, int column)
{
    const std::optional<FKTarget> target = m_model->fkTarget(column);
    if (!target || !m_app)
        return;
    // The server's text, so the target row is found by the key's exact value
    // (a timestamp's shown form is cut; bytes that are not UTF-8 are repaired).
    const OptionalText value = m_model->serverText(row, column);
    if (!value)
        return;
    // The jump drops the row edits staged in the referenced table's tab
    // (this very tab for a key that references its own table): asked first.
    m_app->requests()->jumpToForeignKey(*target, *value);
}

void TableDataPage::runSqlBar()
{
    // As runSQL() itself: nothing runs while the rows load.
    if (m_model->isLoading())
        return;
    // A statement's result replaces the rows and drops the staged edits:
    // asked first.
    if (m_app)
        m_app->requests()->runSqlBar(m_model->id(), m_model->sqlText());
    else
        m_model->runSQL();
}

void TableDataPage::openCellViewer(qsizetype row, int column)
{
    const QStringList columns = m_model->shownColumns();
    if (column < 0 || column >= columns.size())
        return;
    if (m_viewer)
        m_viewer->close();
    const bool editable = m_model->isEditable() && m_model->cellState(row, column) != GridCellState::Deleted;
    const std::shared_ptr<TableTabModel> model = m_model;
    // The viewer edits the cell's exact text where the shown one is repaired,
    // so bytes the user leaves alone stay as they are.
    const OptionalText shown = m_model->editText(row, column);
    // As in the grid's own editor, Apply on the value the viewer opened with
    // stages nothing. NULL comes only from the viewer's NULL box: its text is
    // always a text, the letters NULL included. The shown value is kept as a
    // text and a flag, both always set.
    const bool shownNull = !shown.has_value();
    const QString shownText = shown.value_or(QString());
    auto onSave = [model, row, column, shownNull, shownText](const OptionalText &value) {
        const bool unchanged = value.has_value() ? !shownNull && *value == shownText : shownNull;
        if (unchanged)
            return;
        model->setCellValue(row, column, value);
    };
    const AppLanguage language = m_app ? m_app->language() : AppLanguage::En;
    m_viewer = new CellDetailView(language, columns.at(column), shown, editable, onSave, this);
    if (!editable) {
        if (const std::optional<InterfaceText> why = m_model->readOnlyReason(row, column))
            m_viewer->setReadOnlyReason(why->in(language));
    }
    m_viewerColumn = column;
    // Apply asks the model first: refused, the viewer stays with the text as
    // typed and says why.
    const QPointer<AppState> app = m_app;
    m_viewer->setRefusalQuery([model, app]() -> std::optional<QString> {
        if (const std::optional<InterfaceText> refusal = model->editRefusal())
            return refusal->in(app ? app->language() : AppLanguage::En);
        return std::nullopt;
    });
    m_viewer->open();
}

void TableDataPage::refreshViewerRefusal()
{
    if (m_viewer)
        m_viewer->refreshRefusal();
}

void TableDataPage::closeViewerWithoutColumn()
{
    // A result with fewer columns leaves the viewer with no cell to show.
    if (m_viewer && m_viewerColumn >= m_model->shownColumns().size())
        m_viewer->close();
}

MessageBanner *TableDataPage::infoBanner() const
{
    return m_info->isVisibleTo(this) ? m_info : nullptr;
}

MessageBanner *TableDataPage::errorBanner() const
{
    return m_error->isVisibleTo(this) ? m_error : nullptr;
}

void TableDataPage::refreshBanners()
{
    const AppLanguage language = m_app ? m_app->language() : AppLanguage::En;
    const TableTabModel &m = *m_model;
    const QColor secondary = SymbolIcon::secondaryColor();
    if (const std::optional<InterfaceText> wait = m.waitingFor()) {
        // A page waits behind another tab's work: the grid (empty after a
        // reload) says what for, until the page comes.
        m_info->setMessage(SymbolIcon::pixmap(SymbolIcon::Symbol::ArrowClockwise, 12, secondary),
            (InterfaceText { QStringLiteral("Reading the rows: "), QStringLiteral("正在读取数据：") } + *wait)
                .in(language),
            secondary);
        m_info->show();
    } else if (m.isCustomResult()) {
        m_info->setMessage(SymbolIcon::pixmap(SymbolIcon::Symbol::Terminal, 12, secondary),
            Language::pick(language,
                QStringLiteral("Results of custom SQL (read-only) · press ⟳ to return to table browsing"),
                QStringLiteral("自定义 SQL 的结果（只读）· 点击工具栏 ⟳ 返回表浏览")),
            secondary);
        m_info->show();
    } else if (!m.keysKnown()) {
        // The key lookup waits behind another statement on the connection:
        // the SQL bar and the toolbar show the load, and no claim about the
        // table is made before the keys are known.
        m_info->hide();
    } else if (const std::optional<InterfaceText> &failure = m.keyLookupFailure()) {
        // Read-only for a reason the table does not have: a reload looks
        // again.
        m_info->setMessage(SymbolIcon::pixmap(SymbolIcon::Symbol::Lock, 12, secondary),
            (InterfaceText { QStringLiteral("The table's primary key could not be read, so it is read-only until a "
                                            "reload reads it: "),
                 QStringLiteral("无法读取该表的主键，在重新加载读取到主键之前处于只读模式：") }
                + *failure)
                .in(language),
            secondary);
        m_info->show();
    } else if (m.pkColumns().isEmpty()) {
        m_info->setMessage(SymbolIcon::pixmap(SymbolIcon::Symbol::Lock, 12, secondary),
            m.kind() == TableKind::View
                ? Language::pick(language, QStringLiteral("This is a view — read-only"),
                    QStringLiteral("这是一个视图，处于只读模式"))
                : Language::pick(language, QStringLiteral("This table has no primary key — read-only"),
                    QStringLiteral("该表没有主键，处于只读模式")),
            secondary);
        m_info->show();
    } else if (const std::optional<InterfaceText> refusal = m.stagingRefusal()) {
        // Nothing is staged while work on its way holds the rows (a commit,
        // a structure apply, the SQL bar's statement); the grid says why it
        // takes no edits.
        m_info->setMessage(SymbolIcon::pixmap(SymbolIcon::Symbol::Lock, 12, secondary), refusal->in(language),
            secondary);
        m_info->show();
    } else {
        m_info->hide();
    }
    if (const std::optional<InterfaceText> &error = m.error() ? m.error() : m_exportFailure) {
        m_error->setMessage(SymbolIcon::pixmap(SymbolIcon::Symbol::ExclamationTriangle, 12, SymbolIcon::redColor()),
            error->in(language), SymbolIcon::redColor());
        m_error->show();
    } else {
        m_error->hide();
    }

    m_messages->setLanguage(language);
    m_messages->setMessages(m.serverMessages());

    // While the SQL bar's statement runs, its button stops it; any other
    // load only disables it.
    const bool stoppable = m.isRunningStatement();
    if (stoppable != m_runShowsStop) {
        m_runShowsStop = stoppable;
        m_run->setIcon(stoppable ? SymbolIcon::icon(SymbolIcon::Symbol::StopFill, 14, SymbolIcon::redColor())
                                 : SymbolIcon::icon(SymbolIcon::Symbol::PlayFill, 14, SymbolIcon::accentColor()));
    }
    m_run->setEnabled(stoppable || !m.isLoading());
    m_editor->setLanguage(language);
    m_run->setToolTip(ViewStyle::plainToolTip(stoppable
            ? Language::pick(language, QStringLiteral("Stop the running statement"), QStringLiteral("停止正在执行的语句"))
            : KeyText::shown(Language::pick(
                  language, QStringLiteral("Run the SQL above (⌘⏎)"), QStringLiteral("执行框中的 SQL (⌘⏎)")))));
    m_copy->setToolTip(
        ViewStyle::plainToolTip(Language::pick(language, QStringLiteral("Copy SQL"), QStringLiteral("复制 SQL"))));
}

void TableDataPage::showExportFailure(const InterfaceText &message)
{
    m_exportFailure = message;
    refreshBanners();
}

void TableDataPage::clearExportFailure()
{
    if (!m_exportFailure)
        return;
    m_exportFailure.reset();
    refreshBanners();
}

void TableDataPage::refreshPending()
{
    const bool pending = m_model->hasPending();
    if (pending)
        m_pending->refresh();
    // A panel hidden under the focus (the statement list's, say) would pass
    // it out of the tab.
    if (!pending && m_pending->isAncestorOf(QApplication::focusWidget()))
        m_grid->tableView()->setFocus(Qt::OtherFocusReason);
    m_pending->setVisible(pending);
    // Staged edits stop the header from sorting: it looks it.
    m_grid->tableView()->horizontalHeader()->viewport()->update();
    // One owner of the key at a time, or neither would answer it.
    m_commitFirstEdit->setEnabled(!pending);
}

void TableDataPage::fitSqlBarHeight()
{
    // 58 px, or two whole lines of the editor font when those need more: a
    // statement wrapped in a narrow window is never cut through a line.
    const QPlainTextEdit *edit = m_editor->textEdit();
    // The editor's frame and margins around its viewport.
    const int chrome = qMax(0, edit->height() - edit->viewport()->height());
    const int twoLines = 2 * QFontMetrics(edit->font()).lineSpacing()
        + 2 * int(std::ceil(edit->document()->documentMargin())) + chrome;
    m_editor->setFixedHeight(qMax(58, twoLines));
}

void TableDataPage::copySQL()
{
    QClipboard *clipboard = QApplication::clipboard();
    clipboard->clear();
    clipboard->setText(m_model->sqlText());
}
