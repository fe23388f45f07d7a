#pragma once

#include "models/QueryResult.h"
#include "services/db/SessionSettings.h"

#include <QByteArray>

#include <chrono>
#include <vector>

class PgSession;

// What a reading through a cursor in a session of its own needs of the
// sessions (see PgSession::settingsToCarry(), beginReading(),
// setUpForReadings()), on the worker thread only: the settings the user's
// session carries over, the set-up of a session that serves readings, and
// the opening of a reading with its first page, in one flight to the server
// where it can.
class PgReading
{
public:
    explicit PgReading(PgSession &session);

    SessionSettings::Changes settingsToCarry();
    void setUp(std::chrono::milliseconds idleBound);
    QueryResult begin(const SessionSettings::Changes &carried, const QByteArray &declare, const QByteArray &fetch);

private:
    // Runs the statements in one flight (libpq's pipeline mode) as one
    // statement that the job's owner may stop, and gives the last one's
    // result, its time the whole flight's. Throws the first statement's
    // failure (those after it are skipped).
    QueryResult runInOneFlight(const std::vector<QByteArray> &statements);

    PgSession &m_session;
};
