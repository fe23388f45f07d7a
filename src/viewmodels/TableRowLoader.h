#pragma once

#include "services/db/CancelGate.h"
#include "services/db/TablePageReader.h"

#include <QString>

#include <QCoro/QCoroTask>

class TableTabModel;

// What fills one table tab's loaded rows: the table's pages, read one at a
// time from the server (a reload from the first page asked for during a load
// is queued behind it; loadAll() reads on to the last row), or the result of
// the SQL bar's statement, which replaces them.
//
// Owned by its table tab and used on the GUI thread only; reached through the
// tab's own methods, which forward here. The loaded rows, the keys, the
// filters and sort, the error and every change signal are the tab's: the
// loading fields kept here are published through the tab's signals.
class TableRowLoader
{
public:
    explicit TableRowLoader(TableTabModel *tab);

    bool isLoading() const { return m_isLoading; }
    bool isLoadingAll() const { return m_isLoadingAll; }
    bool reachedEnd() const { return m_reachedEnd; }
    bool cutShort() const { return m_cutShort; }
    double elapsedMS() const { return m_elapsedMS; }
    bool reloadQueued() const { return m_reloadQueued; }
    // The SQL bar's statement runs; its result will replace the rows.
    bool isRunningStatement() const { return m_customRunInFlight; }
    // The owner of the page reading's statements (0 while none is open).
    StatementOwner readingOwner() const { return m_pageReader.owner(); }

    // The tab's operations of the same names (see TableTabModel).
    void initialLoad();
    QCoro::Task<> load(bool reset);
    void loadMore();
    void loadAll();
    void stopLoadingAll();
    // Runs the SQL bar's statement; its result replaces the rows.
    void runStatement(const QString &sql);
    // Stops the SQL bar's statement (TableTabModel::stopStatement()).
    void stopStatement();
    // The SQL bar's last statement was a COMMIT answered with ROLLBACK.
    bool statementRolledBack() const { return m_statementRolledBack; }

    // A commit changed the table under the loaded rows: rows it added or
    // moved may lie before the local row count on the server, so until a
    // reload from the first page the next page is read from the first.
    void tableChangedUnderRows() { m_pagesOutOfStep = true; }

private:
    QCoro::Task<> runInitialLoad();
    // The key columns, the composite columns and the foreign keys.
    QCoro::Task<> readKeys();
    QCoro::Task<> loadOnce(bool reset);
    QCoro::Task<> runQueuedReload();
    QCoro::Task<> runLoadAll(quint64 run);
    QCoro::Task<> runCustomSQL(QString sql);
    // Whether a further page may be read now (not whether one is running).
    bool mayReadNextPage() const;

    void setIsLoading(bool value);
    void setIsLoadingAll(bool value);
    void setReachedEnd(bool value, bool cutShort = false);
    void setElapsedMS(double value);
    void setReloadQueued(bool value);

    TableTabModel *m_tab;

    bool m_isLoading = false;
    bool m_isLoadingAll = false;
    // Counts loadAll() runs; a run that finds a later one started ends.
    quint64 m_loadAllRun = 0;
    bool m_reachedEnd = false;
    bool m_cutShort = false;
    double m_elapsedMS = 0;
    bool m_reloadQueued = false;
    // The SQL bar's statement is what isLoading() covers right now.
    bool m_customRunInFlight = false;
    // Who the SQL bar's statements belong to (stopStatement()).
    const StatementOwner m_statementOwner;
    bool m_statementRolledBack = false;
    // A commit changed the table under the loaded rows and no reload from the
    // first page has run since: the rows no longer line up with the server's
    // pages, so the next page cannot be read at the local row count.
    bool m_pagesOutOfStep = false;

    // Reads the pages of the rows loaded now.
    TablePageReader m_pageReader;

    // Grows whenever the loaded rows are replaced or their positions change;
    // a page resumed under an older value no longer matches them.
    quint64 m_rowsGeneration = 0;
};
