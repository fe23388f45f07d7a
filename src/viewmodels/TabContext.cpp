/*
 * Sorts a failed statement into the history through the subclass's recorders, then returns the
 * error's readable text, whichever entry was chosen.
 */
#include "viewmodels/TabContext.h"

#include "services/db/DatabaseService.h"

TabContext::TabContext(QObject *parent)
    : QObject(parent)
{ }

TabContext::~TabContext() = default;

InterfaceText TabContext::recordFailure(const QString &sql, const std::exception_ptr &error, bool *outcomeUnknown)
{
    const bool unknown = DatabaseService::commitOutcomeUnknown(error);
    if (outcomeUnknown)
        *outcomeUnknown = unknown;
    // Both entries get an elapsed time of zero, and a cut-off COMMIT is never recorded as failed.
    if (unknown)
        recordUnknownOutcome(sql, 0);
    else
        recordHistory(sql, 0, false);
    return DatabaseService::readableText(error);
}
