#include "viewmodels/QueryTabModel.h"

#include "models/TavruneError.h"
#include "services/db/DatabaseService.h"
#include "services/sql/SQLBuilder.h"
#include "viewmodels/Publish.h"
#include "viewmodels/TabContext.h"
#include "viewmodels/WaitText.h"

#include <QTextBoundaryFinder>

#include <algorithm>

namespace {

constexpr int kTitleLength = 18;
constexpr int kErrorStatementLength = 120;
constexpr int kHistoryLimit = 200;

// The first count user-visible characters (grapheme clusters) of text. A
// grapheme finder looks at all of the text it is given, so it is given a
// window just past the characters wanted, grown only while a character may
// run on beyond it: a title costs the same for a line as for a 2 MB script.
QStringView leadingCharacters(QStringView text, int count)
{
    qsizetype window = std::min<qsizetype>(text.size(), qsizetype(count) * 2 + 8);
    for (;;) {
        const QStringView part = text.left(window);
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, part);
        int seen = 0;
        qsizetype end = 0;
        while (seen < count) {
            const qsizetype boundary = finder.toNextBoundary();
            if (boundary < 0)
                break;
            end = boundary;
            ++seen;
        }
        const bool whole = window == text.size();
        // The window's own end is a boundary only when the text ends there.
        if (whole || (seen == count && end < window))
            return part.left(end);
        window = std::min<qsizetype>(text.size(), window * 2);
    }
}

} // namespace

QueryTabModel::QueryTabModel(TabContext *app)
    : m_app(app)
{
    if (app) {
        QObject::connect(&app->db(), &DatabaseService::workChanged, this, [this] {
            if (m_isRunning)
                Q_EMIT waitChanged();
        });
    }
}

QueryTabModel::~QueryTabModel() = default;

TabContext *QueryTabModel::context() const
{
    return m_app.data();
}

void QueryTabModel::setSql(const QString &sql)
{
    publish(this, m_sql, sql, &QueryTabModel::sqlChanged);
}

void QueryTabModel::replaceSql(qsizetype position, qsizetype removed, const QString &text)
{
    position = std::clamp<qsizetype>(position, 0, m_sql.size());
    removed = std::clamp<qsizetype>(removed, 0, m_sql.size() - position);
    m_sql.replace(position, removed, text);
    Q_EMIT sqlChanged();
}

void QueryTabModel::setSelectedResultIndex(int index)
{
    publish(this, m_selectedResultIndex, index, &QueryTabModel::selectedResultIndexChanged);
}

AppLanguage QueryTabModel::language() const
{
    return m_app ? m_app->language() : AppLanguage::En;
}

QString QueryTabModel::title() const
{
    const QStringView trimmed = QStringView(m_sql).trimmed();
    if (trimmed.isEmpty())
        return Language::pick(language(), QStringLiteral("Query"), QStringLiteral("查询"));
    return leadingCharacters(trimmed, kTitleLength).toString();
}

QString QueryTabModel::sqlPreview(int characters) const
{
    const QStringView trimmed = QStringView(m_sql).trimmed();
    const QStringView shown = leadingCharacters(trimmed, characters);
    if (shown.size() < trimmed.size())
        return shown.toString() + QChar(0x2026);
    return shown.toString();
}

const QueryResult *QueryTabModel::currentResult() const
{
    if (m_results.isEmpty())
        return nullptr;
    if (m_selectedResultIndex >= 0 && m_selectedResultIndex < m_results.size())
        return &m_results.at(m_selectedResultIndex).result;
    return &m_results.constLast().result;
}

std::optional<QString> QueryTabModel::currentStatementSQL() const
{
    if (m_results.size() >= 2 && m_selectedResultIndex >= 0 && m_selectedResultIndex < m_results.size())
        return m_results.at(m_selectedResultIndex).sql;
    return std::nullopt;
}

QString QueryTabModel::statusText() const
{
    const AppLanguage lang = language();
    if (const std::optional<InterfaceText> wait = waitingFor())
        return wait->in(lang);
    if (m_isRunning)
        return Language::pick(lang, QStringLiteral("Running…"), QStringLiteral("执行中…"));
    switch (m_runEnd) {
    case RunEnd::OutcomeUnknown:
        return Language::pick(lang, QStringLiteral("Outcome unknown"), QStringLiteral("结果未知"));
    case RunEnd::Failed:
        return Language::pick(lang, QStringLiteral("Failed"), QStringLiteral("执行失败"));
    case RunEnd::Stopped:
        return Language::pick(lang, QStringLiteral("Stopped"), QStringLiteral("已停止"));
    case RunEnd::RolledBack:
        return Language::pick(lang, QStringLiteral("Rolled back"), QStringLiteral("已回滚"));
    case RunEnd::Completed:
        break;
    }
    const QueryResult *result = currentResult();
    if (!result)
        return QString();
    // A COPY tells what it did by its tag ("COPY 3"), also when its rows
    // went nowhere to be shown.
    const QString done = result->commandTag.startsWith(QLatin1String("COPY "))
        ? result->commandTag
        : Language::count(lang, result->rows.rowCount(), QStringLiteral("row"), QStringLiteral("rows"),
              QStringLiteral("行"));
    QString text = done + QStringLiteral(" · ") + QString::asprintf("%.1f", result->elapsedMS) + QStringLiteral(" ms");
    if (m_results.size() >= 2) {
        text = QLatin1Char('#') + QString::number(m_selectedResultIndex + 1) + QLatin1Char('/')
            + QString::number(m_results.size()) + QStringLiteral(" · ") + text;
    }
    return text;
}

std::optional<InterfaceText> QueryTabModel::waitingFor() const
{
    if (!m_isRunning || !m_app)
        return std::nullopt;
    if (const std::optional<WorkLabel> running = m_app->db().waitingBehind(m_owner))
        return WaitText::behind(*running);
    return std::nullopt;
}

void QueryTabModel::run()
{
    if (!m_app || m_isRunning)
        return;

    QString text = m_sql;
    const qsizetype end = m_selectedRange.location + m_selectedRange.length;
    if (m_selectedRange.length > 0 && m_selectedRange.location >= 0 && end <= m_sql.size())
        text = m_sql.mid(m_selectedRange.location, m_selectedRange.length);

    const QStringList statements = SQLBuilder::splitStatements(text);
    if (statements.isEmpty())
        return;

    m_stopRequested = false;
    m_runEnd = RunEnd::Completed;
    m_failureMessages = StatementMessages();
    // Another tab whose work waits behind this run names it by the tab's title.
    m_app->db().nameOwner(m_owner, WorkLabel{WorkLabel::Kind::Query, title()});
    publish(this, m_isRunning, true, &QueryTabModel::isRunningChanged);
    publish(this, m_error, std::nullopt, &QueryTabModel::errorChanged);
    publish(this, m_results, QList<StatementResult>(), &QueryTabModel::resultsChanged);
    publish(this, m_selectedResultIndex, 0, &QueryTabModel::selectedResultIndexChanged);

    runStatements(statements);
}

QCoro::Task<void> QueryTabModel::runStatements(QStringList statements)
{
    // A closed tab's run still finishes and records its statements.
    const std::shared_ptr<QueryTabModel> keepAlive = weak_from_this().lock();
    QPointer<QueryTabModel> self(this);
    QPointer<TabContext> app = m_app;
    // Once the run ends nothing of it waits any more: its name goes with it
    // (named by run()), also when the tab went meanwhile.
    struct ForgetName
    {
        QPointer<TabContext> app;
        StatementOwner owner;
        ~ForgetName()
        {
            if (app)
                app->db().forgetOwner(owner);
        }
    } const forgetName{app, m_owner};

    QList<StatementResult> results;
    std::optional<InterfaceText> failure;
    StatementMessages failureMessages;
    RunEnd end = RunEnd::Completed;
    auto pointAt = [](const QString &statement) {
        return QStringLiteral("\n→ ") + leadingCharacters(statement, kErrorStatementLength).toString();
    };
    for (qsizetype i = 0; i < statements.size(); ++i) {
        const QString &statement = statements.at(i);
        // A Stop between two statements ends the run here: the next one
        // would otherwise start as though nothing was asked.
        if (m_stopRequested) {
            end = RunEnd::Stopped;
            failure = InterfaceText{QStringLiteral("Stopped: the statements from here on were not run"),
                                    QStringLiteral("已停止：从此处起的语句未执行")}
                + pointAt(statement);
            break;
        }
        if (!app) {
            // The connection went with the application state: the statements
            // left did not run, which the run must not report as a success.
            end = RunEnd::Failed;
            failure = TavruneError::notConnected().text() + pointAt(statement);
            break;
        }
        std::exception_ptr error;
        try {
            QueryResult result = co_await app->db().execute(statement, SqlOrigin::User, m_owner);
            if (!self)
                co_return;
            const double elapsed = result.elapsedMS;
            const bool rolledBack = result.rolledBack;
            results.append(StatementResult{QUuid::createUuid(), statement, std::move(result)});
            // Nothing of the transaction was kept: the history says it
            // failed, and the statements after it, written for that
            // transaction, would now run each on its own.
            if (app)
                app->recordHistory(statement, elapsed, !rolledBack);
            if (rolledBack) {
                end = RunEnd::RolledBack;
                if (i + 1 < statements.size())
                    failure = InterfaceText{QStringLiteral("The transaction was rolled back, so the statements after "
                                                           "it were not run (they would have run outside it)"),
                                            QStringLiteral("事务已回滚，其后的语句未执行（否则它们将在事务之外执行）")}
                        + pointAt(statements.at(i + 1));
                break;
            }
            continue;
        } catch (...) {
            error = std::current_exception();
        }
        if (!self)
            co_return;
        // A COMMIT cut off by the loss of the connection may have committed.
        bool outcomeUnknown = false;
        const InterfaceText text = app ? app->recordFailure(statement, error, &outcomeUnknown)
                                       : DatabaseService::readableText(error);
        end = outcomeUnknown ? RunEnd::OutcomeUnknown : m_stopRequested ? RunEnd::Stopped : RunEnd::Failed;
        failure = text + pointAt(statement);
        failureMessages = DatabaseService::messagesOf(error);
        break;
    }

    if (!self)
        co_return;
    m_runEnd = end;
    m_failureMessages = std::move(failureMessages);
    if (failure)
        publish(this, m_error, failure, &QueryTabModel::errorChanged);
    // Moved in, never copied: a result may hold a million rows.
    publish(this, m_results, std::move(results), &QueryTabModel::resultsChanged);
    publish(this, m_selectedResultIndex, m_results.isEmpty() ? 0 : int(m_results.size() - 1),
            &QueryTabModel::selectedResultIndexChanged);
    publish(this, m_isRunning, false, &QueryTabModel::isRunningChanged);
}

void QueryTabModel::cancel()
{
    if (!m_app || !m_isRunning)
        return;
    m_stopRequested = true;
    m_app->db().stop(m_owner);
}

QList<HistoryStore::Entry> QueryTabModel::searchHistory(const QString &text) const
{
    if (!m_app)
        return {};
    return m_app->history().search(text, kHistoryLimit);
}
