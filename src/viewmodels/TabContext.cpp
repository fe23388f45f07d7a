#include "viewmodels/TabContext.h"

#include "services/db/DatabaseService.h"

TabContext::TabContext(QObject *parent)
    : QObject(parent)
{ }

TabContext::~TabContext() = default;

QString TabContext::recordFailure(const QString &sql, const std::exception_ptr &error, bool *outcomeUnknown)
{
    const std::optional<InterfaceText> unknown = DatabaseService::commitOutcomeUnknown(error);
    if (outcomeUnknown)
        *outcomeUnknown = unknown.has_value();
    if (unknown) {
        recordUnknownOutcome(sql, 0);
        return unknown->in(language());
    }
    recordHistory(sql, 0, false);
    return DatabaseService::readableMessage(error, language());
}
