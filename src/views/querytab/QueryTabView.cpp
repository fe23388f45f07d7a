#include "views/querytab/QueryTabView.h"

#include "services/text/ValueRenderer.h"
#include "viewmodels/AppState.h"
#include "viewmodels/QueryTabModel.h"
#include "views/style/ViewStyle.h"
#include "views/editor/SQLEditorView.h"
#include "views/grid/CellDetailView.h"
#include "views/grid/DataGridView.h"
#include "views/querytab/HistoryPopover.h"
#include "views/querytab/QueryResultPane.h"
#include "views/querytab/QueryTabToolbar.h"

#include <QMessageBox>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QToolButton>
#include <QVBoxLayout>


namespace {

constexpr int kEditorPaneMinHeight = 140;
constexpr int kResultPaneMinHeight = 120;

} // namespace

QueryTabView::QueryTabView(AppState *app, std::shared_ptr<QueryTabModel> model, QWidget *parent)
    : QWidget(parent)
    , m_app(app)
    , m_model(std::move(model))
{
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    m_splitter = new QSplitter(Qt::Vertical, this);
    m_splitter->setObjectName(QStringLiteral("querySplit"));
    m_splitter->setChildrenCollapsible(false);
    stack->addWidget(m_splitter);

    auto *editorPane = new QWidget(m_splitter);
    editorPane->setObjectName(QStringLiteral("editorPane"));
    editorPane->setMinimumHeight(kEditorPaneMinHeight);
    auto *editorStack = new QVBoxLayout(editorPane);
    editorStack->setContentsMargins(0, 0, 0, 0);
    editorStack->setSpacing(0);
    m_toolbar = new QueryTabToolbar(editorPane);
    m_toolbar->setObjectName(QStringLiteral("queryToolbar"));
    editorStack->addWidget(m_toolbar);
    m_export = new ExportMenu(app->exports(), m_toolbar);
    m_export->setObjectName(QStringLiteral("exportMenu"));
    m_export->setSource([this] { return exportSource(); });
    m_toolbar->addTrailingWidget(m_export);
    QObject::connect(m_export, &ExportMenu::exportFailed, this, &QueryTabView::showExportFailure);
    editorStack->addWidget(ViewStyle::divider(QFrame::HLine, editorPane));
    m_editor = new SQLEditorView(editorPane);
    m_editor->setObjectName(QStringLiteral("queryEditor"));
    editorStack->addWidget(m_editor, 1);
    // Focus given to the tab's screen goes to where the user types.
    setFocusProxy(m_editor->textEdit());

    m_results = new QueryResultPane(m_splitter);
    m_results->setObjectName(QStringLiteral("resultPane"));
    m_results->setMinimumHeight(kResultPaneMinHeight);
    m_grid = new DataGridView(m_results);
    m_grid->setObjectName(QStringLiteral("resultGrid"));
    m_results->setGrid(m_grid);

    m_splitter->addWidget(editorPane);
    m_splitter->addWidget(m_results);
    // The results take what the editor leaves: a third for the editor.
    m_splitter->setStretchFactor(0, 1);
    m_splitter->setStretchFactor(1, 2);
    m_splitter->setSizes({ 200, 400 });

    QueryTabModel *tab = m_model.get();
    m_editor->setText(tab->sql());
    if (m_editor->text() != tab->sql())
        tab->setSql(m_editor->text());
    if (m_app) {
        m_editor->setSchema(m_app->schema());
        m_editor->setFontSize(m_app->editorFontSize());
    }

    // Each edit is applied to the model's own copy of the text as a range, so
    // a keystroke in a long script copies none of it.
    QObject::connect(m_editor, &SQLEditorView::textReplaced, this,
                     [this](qsizetype position, qsizetype removed, const QString &inserted) {
                         m_applyingEdit = true;
                         m_model->replaceSql(position, removed, inserted);
                         if (m_model->sql().size() != m_editor->textLength())
                             m_model->setSql(m_editor->text());
                         m_applyingEdit = false;
                     });
    QObject::connect(m_editor, &SQLEditorView::selectionChanged, tab, [tab](qsizetype location, qsizetype length) {
        tab->setSelectedRange({ location, length });
    });
    QObject::connect(m_editor, &SQLEditorView::runRequested, tab, &QueryTabModel::run);
    QObject::connect(m_toolbar, &QueryTabToolbar::runClicked, tab, &QueryTabModel::run);
    QObject::connect(m_toolbar, &QueryTabToolbar::stopClicked, tab, &QueryTabModel::cancel);
    QObject::connect(m_toolbar, &QueryTabToolbar::historyClicked, this, &QueryTabView::showHistory);
    QObject::connect(m_results, &QueryResultPane::resultChosen, tab, &QueryTabModel::setSelectedResultIndex);

    QObject::connect(tab, &QueryTabModel::sqlChanged, this, [this] {
        if (m_applyingEdit || m_editor->text() == m_model->sql())
            return;
        m_editor->setText(m_model->sql());
        // The editor reads "\r\n" as one line break; the model follows what
        // it shows, so the edits it is sent apply to the same text.
        if (m_editor->text() != m_model->sql())
            m_model->setSql(m_editor->text());
        // A range of the text that was replaced means nothing in the new one;
        // left in the model, Run would run an arbitrary piece of the new text.
        const QTextCursor cursor = m_editor->textEdit()->textCursor();
        m_model->setSelectedRange({ cursor.selectionStart(), cursor.selectionEnd() - cursor.selectionStart() });
    });
    QObject::connect(tab, &QueryTabModel::isRunningChanged, this, &QueryTabView::showRunState);
    QObject::connect(tab, &QueryTabModel::waitChanged, this, [this] { m_toolbar->setStatusText(m_model->statusText()); });
    // The viewer names a cell of the result on show; once another result
    // takes its place that cell is gone.
    QObject::connect(tab, &QueryTabModel::resultsChanged, this, &QueryTabView::closeCellViewer);
    QObject::connect(tab, &QueryTabModel::selectedResultIndexChanged, this, &QueryTabView::closeCellViewer);
    QObject::connect(tab, &QueryTabModel::resultsChanged, this, &QueryTabView::showOutcome);
    QObject::connect(tab, &QueryTabModel::selectedResultIndexChanged, this, &QueryTabView::showOutcome);
    QObject::connect(tab, &QueryTabModel::errorChanged, this, &QueryTabView::showOutcome);

    if (m_app) {
        QObject::connect(m_app, &AppState::languageChanged, this, &QueryTabView::retranslate);
        QObject::connect(m_app, &AppState::schemaChanged, this, [this] {
            if (m_app)
                m_editor->setSchema(m_app->schema());
        });
        QObject::connect(m_app, &AppState::gridFontSizeChanged, this, &QueryTabView::showGrid);
        QObject::connect(m_app, &AppState::editorFontSizeChanged, this, [this] {
            if (m_app)
                m_editor->setFontSize(m_app->editorFontSize());
        });
    }

    retranslate();
    showRunState();
    showOutcome();
}

QueryTabView::~QueryTabView()
{
    // The children read the model through callbacks; they go first.
    delete m_splitter;
}

AppLanguage QueryTabView::language() const
{
    return m_app ? m_app->language() : AppLanguage::En;
}

void QueryTabView::retranslate()
{
    const AppLanguage lang = language();
    m_toolbar->setLanguage(lang);
    m_results->setLanguage(lang);
    m_export->setLanguage(lang);
    m_editor->setLanguage(lang);
    m_toolbar->setStatusText(m_model->statusText());
    showGrid();
}

void QueryTabView::showRunState()
{
    m_toolbar->setRunning(m_model->isRunning());
    m_toolbar->setStatusText(m_model->statusText());
}

void QueryTabView::showOutcome()
{
    const QueryTabModel &tab = *m_model;
    m_toolbar->setStatusText(tab.statusText());
    m_results->setError(tab.error());
    m_results->setFailureMessages(tab.error() ? tab.failureMessages() : StatementMessages());
    m_results->setSwitcher(int(tab.results().size()), tab.selectedResultIndex(), tab.currentStatementSQL());

    const QueryResult *current = tab.currentResult();
    m_results->setResultMessages(current ? current->messages : StatementMessages());
    m_export->setVisible(current && !current->columns.isEmpty());
    m_export->refreshEnabled();
    if (current && current->rolledBack)
        m_results->showArea(QueryResultPane::Area::RolledBack);
    else if (current && current->columns.isEmpty())
        m_results->showArea(QueryResultPane::Area::StatementExecuted);
    else if (current)
        m_results->showArea(QueryResultPane::Area::Grid);
    else if (!tab.error())
        m_results->showArea(QueryResultPane::Area::Hint);
    else
        m_results->showArea(QueryResultPane::Area::Nothing);
    showGrid();
}

void QueryTabView::showHistory()
{
    if (m_history) {
        m_history->raise();
        return;
    }
    auto *popover = new HistoryPopover(m_app, m_model.get(), this);
    popover->setObjectName(QStringLiteral("historyPopover"));
    popover->setAttribute(Qt::WA_DeleteOnClose);
    m_history = popover;
    // The popover closes itself once an entry is chosen.
    // The pick replaces the text as an edit of the user's, so Ctrl+Z brings
    // back what was there; the model follows the editor as it does for typing.
    QObject::connect(popover, &HistoryPopover::entryChosen, this, [this](const QString &sql) {
        m_editor->replaceText(sql);
        m_editor->textEdit()->setFocus();
    });
    popover->showBelow(m_toolbar->historyButton());
}

ExportSource QueryTabView::exportSource() const
{
    // Asked when a command runs, so it always exports the result on show.
    ExportSource source;
    source.tableName = QStringLiteral("my_table");
    source.fileBaseName = QStringLiteral("query_result");
    const QueryTabModel *tab = m_model.get();
    if (const QueryResult *current = tab->currentResult()) {
        source.columns = current->columns;
        for (int c = 0; c < current->columns.size(); ++c)
            source.typeOids << current->typeOid(c);
    }
    source.rowCount = [tab] {
        const QueryResult *current = tab->currentResult();
        return current ? current->rows.rowCount() : qsizetype(0);
    };
    source.rows = [tab] {
        const QueryResult *current = tab->currentResult();
        return current ? Exporter::Rows(current->rows) : Exporter::Rows();
    };
    return source;
}

void QueryTabView::showGrid()
{
    const QueryResult *current = m_model->currentResult();
    if (current && !current->columns.isEmpty())
        m_grid->setInputs(gridInputs());
    else if (!m_grid->inputs().columns.isEmpty())
        m_grid->setInputs({});
}

DataGridInputs QueryTabView::gridInputs()
{
    // The callbacks read the model's current result at each call, so the
    // grid never holds a copy of the rows nor a pointer that a new run frees.
    const QueryTabModel *tab = m_model.get();
    const QueryResult *current = tab->currentResult();
    DataGridInputs inputs;
    inputs.columns = current->columns;
    inputs.rowCount = current->rows.rowCount();
    inputs.value = [tab](qsizetype row, int column) -> OptionalText {
        const QueryResult *result = tab->currentResult();
        if (!result || row < 0 || row >= result->rows.rowCount() || column < 0
            || column >= result->rows.columnCount())
            return std::nullopt;
        return ValueRenderer::displayValue(result->rows, row, column, result->typeOid(column));
    };
    QPointer<QueryTabView> self(this);
    inputs.onViewCell = [self](qsizetype row, int column) {
        if (self)
            self->viewCell(row, column);
    };
    inputs.menuLabels = GridMenuLabels::forLanguage(language());
    if (m_app)
        inputs.fontSize = m_app->gridFontSize();
    return inputs;
}

void QueryTabView::viewCell(qsizetype row, int column)
{
    const QueryResult *current = m_model->currentResult();
    if (!current || column < 0 || column >= current->columns.size())
        return;
    OptionalText value;
    if (row >= 0 && row < current->rows.rowCount() && column < current->rows.columnCount())
        value = ValueRenderer::displayValue(current->rows, row, column, current->typeOid(column));
    closeCellViewer();
    auto *viewer = new CellDetailView(language(), current->columns.at(column), std::move(value), false, {}, this);
    viewer->setObjectName(QStringLiteral("cellViewer"));
    m_cellViewer = viewer;
    viewer->open();
}

void QueryTabView::closeCellViewer()
{
    if (m_cellViewer)
        m_cellViewer->close();
}

void QueryTabView::showExportFailure(const InterfaceText &message)
{
    // A write that failed must not pass for a saved file.
    auto *box = new QMessageBox(QMessageBox::Warning, window()->windowTitle(), message.in(language()),
                                QMessageBox::Ok, this);
    box->setObjectName(QStringLiteral("exportFailure"));
    box->setTextFormat(Qt::PlainText);
    m_export->openMessage(box);
}
