#pragma once

#include "models/AppSettings.h"
#include "models/QueryResult.h"
#include "services/db/DatabaseService.h"
#include "services/stores/HistoryStore.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

class TabContext;

// The state behind one query tab: the editor's text and selection, and the
// outcome of the last run, one result per statement that succeeded.
//
// GUI thread only. Owned by the application state's tab list through a
// shared pointer; a running run keeps the model alive until it ends, and
// reaches its application context through a weak pointer, checked after
// every wait. Every assignment to a published field emits its change signal.
class QueryTabModel : public QObject, public std::enable_shared_from_this<QueryTabModel>
{
    Q_OBJECT

public:
    // One statement's outcome.
    struct StatementResult
    {
        QUuid id = QUuid::createUuid();
        QString sql;
        QueryResult result;
    };

    // A range of the editor's text in UTF-16 code units.
    struct TextRange
    {
        qsizetype location = 0;
        qsizetype length = 0;
    };

    explicit QueryTabModel(TabContext *app);
    ~QueryTabModel() override;

    QUuid id() const { return m_id; }
    TabContext *context() const;

    // ---- Published fields -------------------------------------------------
    const QString &sql() const { return m_sql; }
    void setSql(const QString &sql);
    // Replaces sql[position, position + removed) (clamped to the text) with
    // text, as an edit in the editor does, without copying the rest of a long
    // script; emits sqlChanged.
    void replaceSql(qsizetype position, qsizetype removed, const QString &text);
    const QList<StatementResult> &results() const { return m_results; }
    int selectedResultIndex() const { return m_selectedResultIndex; }
    void setSelectedResultIndex(int index);
    // The last run's failure in both languages: the view shows the form of
    // the interface language of the moment. Also why a run ended early
    // without a failure: stopped between two statements, or stopped after a
    // COMMIT the server answered with ROLLBACK.
    const std::optional<InterfaceText> &error() const { return m_error; }
    // The warnings and notices of the statement that failed the last run
    // (each result carries its own); set before errorChanged.
    const StatementMessages &failureMessages() const { return m_failureMessages; }
    bool isRunning() const { return m_isRunning; }

    // How the last run ended; set before the signals of its end.
    enum class RunEnd {
        Completed,
        Failed,
        // The user's Stop ended it: the statement running was cancelled, or
        // the next one was not sent.
        Stopped,
        // A COMMIT the server answered with ROLLBACK (QueryResult::
        // rolledBack); the statements after it were not run.
        RolledBack,
        // A COMMIT cut off before its answer.
        OutcomeUnknown,
    };
    RunEnd runEnd() const { return m_runEnd; }

    // The editor's selection; written by the editor on every change.
    TextRange selectedRange() const { return m_selectedRange; }
    void setSelectedRange(TextRange range) { m_selectedRange = range; }

    // ---- Derived values ---------------------------------------------------
    // The trimmed text's first 18 user-visible characters, or "Query"/"查询".
    // Looks only at the start of the text, however long it is.
    QString title() const;
    // The trimmed text's first characters (user-visible ones), followed by
    // "…" when the text goes on; empty for a blank text.
    QString sqlPreview(int characters) const;
    // The selected result, else the last one; null when there is none. Valid
    // until results change.
    const QueryResult *currentResult() const;
    // The selected statement's text when the run had two or more results.
    std::optional<QString> currentStatementSQL() const;
    // "Running…" (or, while the tab's statement waits behind another tab's
    // work, what it waits for: waitingFor()), "Failed", "Stopped", "Rolled
    // back" (a COMMIT answered with ROLLBACK), "Outcome unknown" (a COMMIT
    // cut off before its answer), "" or "[#i/n · ]N rows · t ms" in the
    // interface language ("COPY n" in place of the row count for a COPY).
    QString statusText() const;
    // While the run's statement waits in the connection's queue behind
    // another tab's work: what that work is ("Waiting for the commit of
    // “items”…"). Announced by waitChanged.
    std::optional<InterfaceText> waitingFor() const;

    // ---- Operations -------------------------------------------------------
    // Runs the selection (or the whole text) statement by statement until the
    // first failure; publishes all results when the run ends. Does nothing
    // while a run is under way, without the application context, or when the
    // text holds no statement.
    void run();
    // Stops the run, and no other tab's work: the statement still waiting
    // for the connection is not sent, the one running is cancelled on the
    // server, and no later statement of the run starts. The run ends as
    // stopped, keeping the results before it. Changes no field at once.
    void cancel();
    // The history entries matching text (at most 200, newest first); waits
    // for the history store. Empty without the application context.
    QList<HistoryStore::Entry> searchHistory(const QString &text) const;

Q_SIGNALS:
    void sqlChanged();
    void resultsChanged();
    void selectedResultIndexChanged();
    void errorChanged();
    void isRunningChanged();
    // What the run waits for may have changed (waitingFor()).
    void waitChanged();

private:
    QCoro::Task<void> runStatements(QStringList statements);
    AppLanguage language() const;

    const QUuid m_id = QUuid::createUuid();
    // Who the tab's statements belong to, for cancel().
    const StatementOwner m_owner = DatabaseService::newOwner();
    QPointer<TabContext> m_app;
    QString m_sql;
    QList<StatementResult> m_results;
    int m_selectedResultIndex = 0;
    std::optional<InterfaceText> m_error;
    StatementMessages m_failureMessages;
    RunEnd m_runEnd = RunEnd::Completed;
    bool m_isRunning = false;
    // The user stopped the run under way.
    bool m_stopRequested = false;
    TextRange m_selectedRange;
};
