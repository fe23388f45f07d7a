#include "viewmodels/RequestCoordinator.h"

#include "viewmodels/AppState.h"
#include "viewmodels/BrowserTab.h"
#include "viewmodels/ExportJobs.h"
#include "viewmodels/TableStructureModel.h"
#include "viewmodels/TableTabModel.h"

#include <QCoro/QCoroSignal>

namespace {

// Runs sql from the SQL bar once the tab has no load running, unless the tab
// was closed meanwhile: a commit reloads the rows when it succeeds, runSQL()
// does nothing while they load, and each load puts its own SELECT in the bar.
// A connection, not a coroutine awaiting the signal: isLoadingChanged may come
// twice in one turn of the event loop.
void runWhenLoaded(QPointer<AppState> app, TableTabModel *model, const QString &sql)
{
    const auto run = [app, model, sql] {
        if (!app)
            return;
        for (const BrowserTab &tab : app->tabs()) {
            if (tab.id() != model->id())
                continue;
            model->setSqlText(sql);
            model->runSQL();
        }
    };
    if (!model->isLoading()) {
        run();
        return;
    }
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = QObject::connect(model, &TableTabModel::isLoadingChanged, model, [model, run, connection] {
        if (model->isLoading())
            return;
        QObject::disconnect(*connection);
        run();
    });
}

bool hasStagedWork(const TableTabModel &model, RequestCoordinator::Scope scope)
{
    return model.hasPending()
        || (scope == RequestCoordinator::Scope::AllWork && !model.structure()->structureChanges().isEmpty());
}

} // namespace

bool RequestCoordinator::Request::operator==(const Request &other) const
{
    return kind == other.kind && tab == other.tab && database == other.database && target == other.target
        && text == other.text;
}

RequestCoordinator::RequestCoordinator(AppState *app)
    : QObject(app)
    , m_app(app)
{
    ExportJobs *exports = app->exports();
    // Looked at again once the exports' own steps after their end have run.
    QObject::connect(exports, &ExportJobs::runningChanged, this, &RequestCoordinator::process, Qt::QueuedConnection);
    QObject::connect(exports, &ExportJobs::fileEnded, this, [this](const ExportJobs::Ended &ended) {
        // Quitting after an export that failed would hide the failure.
        if (ended.failure && m_waitingFor && m_waitingFor->work == Work::Export && !m_waitingFor->stopping)
            stop();
    });
}

RequestCoordinator::~RequestCoordinator() = default;

// ---- Requests -------------------------------------------------------------------

void RequestCoordinator::closeTab(const QUuid &tab)
{
    request({ Kind::CloseTab, tab, {}, {}, {} });
}

void RequestCoordinator::closeWindow()
{
    request({ Kind::CloseWindow, {}, {}, {}, {} });
}

void RequestCoordinator::quit()
{
    request({ Kind::Quit, {}, {}, {}, {} });
}

void RequestCoordinator::disconnect()
{
    request({ Kind::Disconnect, {}, {}, {}, {} });
}

void RequestCoordinator::switchDatabase(const QString &database)
{
    request({ Kind::SwitchDatabase, {}, database, {}, {} });
}

void RequestCoordinator::jumpToForeignKey(const FKTarget &target, const QString &value)
{
    request({ Kind::KeyJump, {}, {}, target, value });
}

void RequestCoordinator::runSqlBar(const QUuid &tab, const QString &sql)
{
    request({ Kind::SqlBar, tab, {}, {}, sql });
}

void RequestCoordinator::commit(const QUuid &tab)
{
    const Request commit { Kind::Commit, tab, {}, {}, {} };
    // Only a commit that could send its work a second time is asked about;
    // any other starts at once.
    const QList<std::shared_ptr<TableTabModel>> tabs = tabsOf(commit);
    if (tabs.isEmpty())
        return;
    if (!tabs.constFirst()->commitOutcomeUnknown())
        tabs.constFirst()->commit();
    else
        request(commit);
}

void RequestCoordinator::request(const Request &request)
{
    // However often it is made while it waits, it is carried out once.
    if (m_requests.contains(request))
        return;
    m_requests.append(request);
    Q_EMIT stateChanged();
    process();
}

// ---- What a request concerns ------------------------------------------------------

bool RequestCoordinator::endsExports(const Request &request)
{
    return request.kind == Kind::CloseWindow || request.kind == Kind::Quit;
}

bool RequestCoordinator::endsSession(const Request &request) const
{
    switch (request.kind) {
    case Kind::Disconnect:
    case Kind::SwitchDatabase:
    case Kind::CloseWindow:
    case Kind::Quit:
        return true;
    case Kind::CloseTab:
    case Kind::KeyJump:
    case Kind::SqlBar:
    case Kind::Commit:
        return false;
    }
    return false;
}

RequestCoordinator::Scope RequestCoordinator::scopeOf(const Request &request) const
{
    // A key jump and a statement's result replace a tab's rows: its staged
    // structure changes stay.
    return request.kind == Kind::KeyJump || request.kind == Kind::SqlBar || request.kind == Kind::Commit
        ? Scope::RowEdits
        : Scope::AllWork;
}

QList<std::shared_ptr<TableTabModel>> RequestCoordinator::tabsOf(const Request &request) const
{
    QList<std::shared_ptr<TableTabModel>> out;
    if (!m_app)
        return out;
    for (const BrowserTab &tab : m_app->tabs()) {
        std::shared_ptr<TableTabModel> model = tab.sharedTableModel();
        if (!model)
            continue;
        bool concerned = endsSession(request);
        if (request.kind == Kind::KeyJump)
            concerned = model->ref().schema == request.target.schema && model->ref().name == request.target.table;
        else if (!request.tab.isNull())
            concerned = tab.id() == request.tab;
        if (concerned) {
            out.append(std::move(model));
            // The jump reuses the first tab of the referenced table.
            if (request.kind == Kind::KeyJump)
                break;
        }
    }
    return out;
}

std::optional<RequestCoordinator::Wait> RequestCoordinator::workOnItsWay(const Request &request)
{
    for (const std::shared_ptr<TableTabModel> &model : tabsOf(request)) {
        // An apply ends by reading the table again (a key jump's rows, an SQL
        // bar's result would be replaced): every request of its tab waits.
        std::optional<Work> work;
        if (model->isCommitting())
            work = Work::Commit;
        else if (request.kind != Kind::Commit && model->structure()->isApplyingStructure())
            work = Work::StructureApply;
        if (!work)
            continue;
        if (!m_watched.contains(model)) {
            // Looked at again once the work's own steps after it have run
            // (a commit starts its reload).
            const auto connection = Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection);
            QObject::connect(
                model.get(), &TableTabModel::isCommittingChanged, this, &RequestCoordinator::process, connection);
            QObject::connect(model->structure(), &TableStructureModel::isApplyingStructureChanged, this,
                &RequestCoordinator::process, connection);
            m_watched.append(model);
        }
        return Wait { *work, model->ref().name, {}, false };
    }
    // Answered about, running exports are waited for.
    if (m_exportAnswer && endsExports(request) && m_app->exports()->isExporting())
        return Wait { Work::Export, {}, m_app->exports()->running().constFirst().path,
            *m_exportAnswer == Answer::StopExport };
    return std::nullopt;
}

QList<std::shared_ptr<TableTabModel>> RequestCoordinator::dropsStagedWork(const Request &request) const
{
    QList<std::shared_ptr<TableTabModel>> out;
    if (request.kind == Kind::Commit)
        return out;
    const Scope scope = scopeOf(request);
    for (const std::shared_ptr<TableTabModel> &model : tabsOf(request)) {
        // A reload of the table's own SELECT does not run while edits are
        // staged, so it drops nothing.
        if (request.kind == Kind::SqlBar ? model->runSQLDropsEdits(request.text) : hasStagedWork(*model, scope))
            out.append(model);
    }
    return out;
}

// ---- Working through the requests ----------------------------------------------------

void RequestCoordinator::process()
{
    // One pass at a time; a request made while a pass runs (by what a
    // request carries out) is picked up by that pass.
    if (m_processing || m_question || m_acting || !m_app)
        return;
    m_processing = true;
    const QPointer<RequestCoordinator> self(this);
    while (self && m_app && !m_requests.isEmpty()) {
        const Request request = m_requests.constFirst();
        // An export started since the answer goes the same way.
        if (m_exportAnswer == Answer::StopExport && endsExports(request))
            m_app->exports()->stopAll();
        if (std::optional<Wait> wait = workOnItsWay(request)) {
            setWaitingFor(std::move(wait));
            m_processing = false;
            return;
        }
        setWaitingFor(std::nullopt);
        m_watched.clear();

        // A typed value is staged work like any other.
        const QList<BrowserTab> tabs = m_app->tabs();
        for (const BrowserTab &tab : tabs) {
            if (const std::shared_ptr<TableTabModel> model = tab.sharedTableModel())
                model->endOpenEdits();
        }
        if (!self)
            return;
        if (!m_app)
            break;

        if (endsSession(request)) {
            const SessionTransaction transaction = m_app->openTransaction();
            if (transaction != SessionTransaction::None) {
                setQuestion(Question { QuestionKind::OpenTransaction, request, transaction, {}, Scope::AllWork, {} });
                m_processing = false;
                return;
            }
        }
        if (const QList<std::shared_ptr<TableTabModel>> staged = dropsStagedWork(request); !staged.isEmpty()) {
            setQuestion(
                Question { QuestionKind::StagedWork, request, SessionTransaction::None, staged, scopeOf(request), {} });
            m_processing = false;
            return;
        }
        if (request.kind == Kind::Commit) {
            const QList<std::shared_ptr<TableTabModel>> tabs = tabsOf(request);
            if (!tabs.isEmpty() && tabs.constFirst()->commitOutcomeUnknown() && tabs.constFirst()->hasPending()) {
                setQuestion(Question {
                    QuestionKind::CommitAgain, request, SessionTransaction::None, tabs, Scope::RowEdits, {} });
                m_processing = false;
                return;
            }
        }
        if (endsExports(request) && !m_exportAnswer && m_app->exports()->isExporting()) {
            QStringList paths;
            for (const ExportJobs::Running &running : m_app->exports()->running())
                paths.append(running.path);
            setQuestion(
                Question { QuestionKind::ExportRunning, request, SessionTransaction::None, {}, Scope::AllWork, paths });
            m_processing = false;
            return;
        }
        dropFirst();
        Q_EMIT stateChanged();
        carryOut(request);
    }
    if (self)
        m_processing = false;
}

void RequestCoordinator::carryOut(const Request &request)
{
    const QPointer<AppState> app = m_app;
    switch (request.kind) {
    case Kind::CloseTab:
        app->closeTab(request.tab);
        break;
    case Kind::CloseWindow:
    case Kind::Quit:
        Q_EMIT windowCloseApproved(request.kind == Kind::Quit);
        break;
    case Kind::Disconnect:
        app->disconnect();
        break;
    case Kind::SwitchDatabase:
        if (app->activeConfig() && app->activeConfig()->database != request.database) {
            ConnectionConfig other = *app->activeConfig();
            other.database = request.database;
            app->connect(other, app->activePassword());
        }
        break;
    case Kind::KeyJump:
        app->jumpToForeignKey(request.target, request.text);
        break;
    case Kind::SqlBar:
        for (const std::shared_ptr<TableTabModel> &model : tabsOf(request))
            runWhenLoaded(app, model.get(), request.text);
        break;
    case Kind::Commit:
        for (const std::shared_ptr<TableTabModel> &model : tabsOf(request))
            model->commit();
        break;
    }
    Q_EMIT carriedOut(request);
}

void RequestCoordinator::setQuestion(std::optional<Question> question)
{
    m_question = std::move(question);
    Q_EMIT stateChanged();
}

void RequestCoordinator::dropFirst()
{
    if (!m_requests.isEmpty())
        m_requests.removeFirst();
    m_exportAnswer.reset();
}

void RequestCoordinator::setWaitingFor(std::optional<Wait> wait)
{
    const bool changed = wait != m_waitingFor;
    m_waitingFor = std::move(wait);
    if (changed)
        Q_EMIT stateChanged();
}

void RequestCoordinator::stop()
{
    m_requests.clear();
    m_exportAnswer.reset();
    m_watched.clear();
    m_waitingFor.reset();
    m_question.reset();
    Q_EMIT stateChanged();
}

void RequestCoordinator::stopWaiting()
{
    if (!m_waitingFor && !m_acting)
        return;
    m_requests.clear();
    m_exportAnswer.reset();
    m_watched.clear();
    m_waitingFor.reset();
    Q_EMIT stateChanged();
}

// ---- Answers ----------------------------------------------------------------------

void RequestCoordinator::answer(Answer answer)
{
    if (!m_question || !m_app)
        return;
    const Question question = *m_question;
    bool offered = answer == Answer::Cancel;
    switch (question.kind) {
    case QuestionKind::OpenTransaction:
        offered = offered || answer == Answer::RollBack
            || (answer == Answer::Commit && question.transaction == SessionTransaction::Open);
        break;
    case QuestionKind::StagedWork:
        offered = offered || answer == Answer::Commit || answer == Answer::Discard;
        break;
    case QuestionKind::CommitAgain:
        offered = offered || answer == Answer::Commit;
        break;
    case QuestionKind::ExportRunning:
        offered = offered || answer == Answer::LetFinish || answer == Answer::StopExport;
        break;
    }
    if (!offered)
        return;
    setQuestion(std::nullopt);

    if (answer == Answer::Cancel) {
        dropFirst();
        Q_EMIT stateChanged();
        process();
        return;
    }
    switch (question.kind) {
    case QuestionKind::OpenTransaction:
        endTransaction(answer == Answer::Commit);
        return;
    case QuestionKind::StagedWork: {
        // Work that set off meanwhile is on its way: the request waits for
        // it, then asks about what is left.
        const QList<std::shared_ptr<TableTabModel>> staged = dropsStagedWork(question.request);
        if (workOnItsWay(question.request)) {
            process();
            return;
        }
        if (answer == Answer::Commit) {
            commitStagedWork(staged, question.scope);
            return;
        }
        for (const std::shared_ptr<TableTabModel> &model : staged) {
            model->discardPending();
            if (question.scope == Scope::AllWork)
                model->structure()->discardStructureChanges();
        }
        process();
        return;
    }
    case QuestionKind::CommitAgain:
        dropFirst();
        Q_EMIT stateChanged();
        carryOut(question.request);
        process();
        return;
    case QuestionKind::ExportRunning:
        m_exportAnswer = answer;
        process();
        return;
    }
}

QCoro::Task<> RequestCoordinator::endTransaction(bool commit)
{
    const QPointer<RequestCoordinator> self(this);
    const QPointer<AppState> app = m_app;
    m_acting = true;
    Q_EMIT stateChanged();
    const std::optional<AppState::TransactionEndFailure> failure = co_await app->endTransaction(commit);
    if (!self || !app)
        co_return;
    m_acting = false;
    if (failure && !commit && failure->transactionEnded && !failure->outcomeUnknown) {
        // Without its connection the transaction is over: what was asked
        // for has happened.
        Q_EMIT transactionRolledBackWithConnection();
    } else if (failure) {
        Q_EMIT transactionEndFailed(TransactionEndFailure { commit, failure->message, failure->outcomeUnknown });
        stop();
        co_return;
    }
    Q_EMIT stateChanged();
    // Asked again: the staged work comes next.
    process();
}

QCoro::Task<> RequestCoordinator::commitStagedWork(QList<std::shared_ptr<TableTabModel>> tabs, Scope scope)
{
    const QPointer<RequestCoordinator> self(this);
    m_acting = true;
    Q_EMIT stateChanged();
    // The tabs are held here, so a commit ends even when its tab is closed
    // meanwhile. Each signal awaited comes once per change of its flag.
    std::shared_ptr<TableTabModel> failed;
    for (const std::shared_ptr<TableTabModel> &model : tabs) {
        if (model->hasPending()) {
            model->commit();
            while (model->isCommitting())
                co_await qCoro(model.get(), &TableTabModel::isCommittingChanged);
            if (model->hasPending()) {
                failed = model;
                break;
            }
        }
        TableStructureModel *structure = model->structure();
        if (scope == Scope::AllWork && !structure->structureChanges().isEmpty()) {
            structure->applyStructureChanges();
            while (structure->isApplyingStructure())
                co_await qCoro(structure, &TableStructureModel::isApplyingStructureChanged);
            if (!structure->structureChanges().isEmpty()) {
                // Its error shows on the structure pages.
                if (model->page() == TablePage::Data)
                    model->setPage(TablePage::Columns);
                failed = model;
                break;
            }
        }
    }
    if (!self)
        co_return;
    m_acting = false;
    if (failed) {
        // The failed tab stays, selected, with its error and its staged work.
        if (m_app) {
            for (const BrowserTab &tab : m_app->tabs()) {
                if (tab.id() == failed->id())
                    m_app->setSelectedTabID(failed->id());
            }
        }
        stop();
        co_return;
    }
    Q_EMIT stateChanged();
    process();
}
