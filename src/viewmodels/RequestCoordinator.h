#pragma once

#include "models/AppSettings.h"
#include "models/CatalogTypes.h"
#include "services/db/SessionTransaction.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

class AppState;
class TableTabModel;

// The requests that would end or drop work and the questions asked before
// them: closing a tab, the window or the application, disconnecting,
// switching the database, following a foreign key, running a tab's SQL bar,
// and committing again after a commit of unknown outcome.
//
// Requests are kept in the order they were made and carried out one after
// the other; a request equal to one already kept is kept once. For the first
// one, in this order:
// 1. Work on its way in the tabs it concerns (a commit, a structure apply) is
//    waited for (waitingFor()): what it carries can no longer be discarded.
// 2. Every table tab ends its open in-place editors as Return would
//    (TableTabModel::endOpenEdits()), so a typed value is staged work like
//    any other.
// 3. Ending the session (disconnect, switching the database, closing the
//    window, quitting) with a transaction the user began still open asks
//    Commit / Roll back / Cancel (question()).
// 4. Staged work it would drop asks Commit / Discard / Cancel: every table
//    tab's row edits and structure changes when the session ends or its tab
//    closes; the row edits of the tab a key jump or an SQL bar run replaces.
// 5. Closing the window or quitting while a file export runs (ExportJobs)
//    asks Let It Finish / Stop Export / Cancel, then waits for the exports
//    to end (waitingFor()): to the end of the file, or, stopped, to their
//    next step. An export waited for that fails drops every kept request,
//    so that its failure is seen. Other requests leave exports running: each
//    writes a copy of rows taken when it started.
// 6. Then it is carried out (carriedOut()); closing the window and quitting
//    are the views' to do once windowCloseApproved() says they may.
// A request that nothing stands in the way of is carried out before its call
// returns. A commit is kept only when it would send again the work of a
// commit of unknown outcome; any other starts at once.
//
// An answer's work (a commit, a COMMIT or ROLLBACK) runs before the request
// is looked at again, so work staged meanwhile is asked about too. Cancel
// drops the first request and goes on with the next; a failure drops every
// kept request: the failed tab is selected and shows its error,
// a failed COMMIT or ROLLBACK is reported by transactionEndFailed(). A
// ROLLBACK that finds the session gone has what it asked for (the server
// rolled back with the session): the request goes on.
//
// Owned by the application state; GUI thread only. Every state change is
// announced by stateChanged().
class RequestCoordinator : public QObject
{
    Q_OBJECT

public:
    enum class Kind { CloseTab, CloseWindow, Quit, Disconnect, SwitchDatabase, KeyJump, SqlBar, Commit };

    struct Request
    {
        Kind kind = Kind::CloseTab;
        QUuid tab; // CloseTab, SqlBar, Commit: the tab it acts on
        QString database; // SwitchDatabase
        FKTarget target; // KeyJump, with the key's value
        QString text; // KeyJump: the value; SqlBar: the statement

        bool operator==(const Request &other) const;
    };

    enum class Work { Commit, StructureApply, Export };
    // The work on its way that the first request waits for.
    struct Wait
    {
        Work work = Work::Commit;
        QString table; // Commit, StructureApply
        QString path; // Export: the file the oldest running export writes
        bool stopping = false; // Export: the exports were told to stop

        bool operator==(const Wait &other) const = default;
    };

    enum class QuestionKind {
        OpenTransaction, // Commit / Roll back / Cancel
        StagedWork, // Commit / Discard / Cancel
        CommitAgain, // the last commit's outcome is unknown: Commit / Cancel
        ExportRunning, // a file export runs: Let It Finish / Stop Export / Cancel
    };
    // What a question acts on.
    enum class Scope {
        AllWork, // row edits and structure changes
        RowEdits, // row edits only: structure changes are neither asked about nor touched
    };
    struct Question
    {
        QuestionKind kind = QuestionKind::StagedWork;
        Request request;
        // OpenTransaction: the transaction's state (Open or Failed).
        SessionTransaction transaction = SessionTransaction::None;
        // StagedWork: the tabs with staged work in scope, in tab order;
        // CommitAgain: the tab.
        QList<std::shared_ptr<TableTabModel>> tabs;
        Scope scope = Scope::AllWork;
        // ExportRunning: the files the running exports write, the oldest
        // first.
        QStringList paths;
    };
    enum class Answer { Commit, Discard, RollBack, Cancel, LetFinish, StopExport };

    // Why a COMMIT or ROLLBACK chosen in the transaction question failed.
    struct TransactionEndFailure
    {
        bool commit = false;
        InterfaceText message;
        bool outcomeUnknown = false;
    };

    explicit RequestCoordinator(AppState *app);
    ~RequestCoordinator() override;

    // ---- Requests ---------------------------------------------------------
    void closeTab(const QUuid &tab);
    void closeWindow();
    void quit();
    void disconnect();
    void switchDatabase(const QString &database);
    void jumpToForeignKey(const FKTarget &target, const QString &value);
    void runSqlBar(const QUuid &tab, const QString &sql);
    // Commits the tab's staged row edits; after a commit of unknown outcome
    // it asks first.
    void commit(const QUuid &tab);

    // ---- State ------------------------------------------------------------
    // The kept requests, the first one first (the one asked about or waiting).
    const QList<Request> &requests() const { return m_requests; }
    const std::optional<Wait> &waitingFor() const { return m_waitingFor; }
    const std::optional<Question> &question() const { return m_question; }
    // An answer's commit, COMMIT or ROLLBACK is on its way.
    bool isActing() const { return m_acting; }

    // Answers the open question; does nothing without one or with an answer
    // it does not offer.
    void answer(Answer answer);
    // Drops every kept request while they wait for work on its way or for
    // an answer's work; that work goes on.
    void stopWaiting();

Q_SIGNALS:
    void stateChanged();
    void carriedOut(const RequestCoordinator::Request &request);
    // Closing the window (quit false) or quitting may go ahead.
    void windowCloseApproved(bool quit);
    void transactionEndFailed(const RequestCoordinator::TransactionEndFailure &failure);
    // A ROLLBACK found the connection gone: the server rolled the
    // transaction back, and the request went on.
    void transactionRolledBackWithConnection();

private:
    // Keeps a request (once) and works through what is kept.
    void request(const Request &request);
    // Works through the kept requests until one waits or asks.
    void process();
    bool endsSession(const Request &request) const;
    // Closing the window or quitting: the end of the exports' progress on
    // screen, and of the process.
    static bool endsExports(const Request &request);
    // The open table tabs a request concerns (none for a key jump whose
    // table has no tab), and those of them whose staged work it would drop.
    QList<std::shared_ptr<TableTabModel>> tabsOf(const Request &request) const;
    Scope scopeOf(const Request &request) const;
    std::optional<Wait> workOnItsWay(const Request &request);
    QList<std::shared_ptr<TableTabModel>> dropsStagedWork(const Request &request) const;
    void carryOut(const Request &request);
    // Drops the first request with what was answered for it.
    void dropFirst();
    void setQuestion(std::optional<Question> question);
    void setWaitingFor(std::optional<Wait> wait);
    void stop();
    QCoro::Task<> endTransaction(bool commit);
    QCoro::Task<> commitStagedWork(QList<std::shared_ptr<TableTabModel>> tabs, Scope scope);

    QPointer<AppState> m_app;
    QList<Request> m_requests;
    std::optional<Wait> m_waitingFor;
    // The tabs waited for, kept alive until their work ends.
    QList<std::shared_ptr<TableTabModel>> m_watched;
    std::optional<Question> m_question;
    // How the first request goes on about running exports, once asked.
    std::optional<Answer> m_exportAnswer;
    bool m_acting = false;
    bool m_processing = false;
};
