#pragma once

#include "models/AppSettings.h"
#include "models/CatalogTypes.h"

#include <QObject>
#include <QString>

#include <exception>

class DatabaseService;
class HistoryStore;

// What a tab model needs of the application around it: the database service,
// the history store and the recording of a statement in it, the interface
// language, and the memory of the page a table tab shows (the sidebar opens
// the next table on it).
//
// GUI thread only. The application state provides it. A tab can outlive it
// (a view may still share the tab's model): tabs hold it weakly (QPointer)
// and do nothing that needs it once it is gone.
class TabContext : public QObject
{
    Q_OBJECT

public:
    ~TabContext() override;

    virtual DatabaseService &db() const = 0;
    virtual HistoryStore &history() const = 0;
    // Queues one history entry; returns without waiting. A blank statement is
    // not recorded.
    virtual void recordHistory(const QString &sql, double elapsedMS, bool ok) = 0;
    // The same for a COMMIT cut off before its answer: the entry says the
    // outcome is unknown.
    virtual void recordUnknownOutcome(const QString &sql, double elapsedMS) = 0;
    // Records a statement that ended with error: as failed, or as of unknown
    // outcome when it was a COMMIT cut off by the loss of the connection
    // (outcomeUnknown, when given, says which). The error's readable text.
    InterfaceText recordFailure(const QString &sql, const std::exception_ptr &error, bool *outcomeUnknown = nullptr);
    virtual AppLanguage language() const = 0;
    // Records the page a table tab shows.
    virtual void noteTablePage(TablePage page) = 0;

protected:
    explicit TabContext(QObject *parent = nullptr);
};
