#pragma once

#include "models/AppSettings.h"

#include <QList>
#include <QString>

// One message the server sent while a statement ran that was not its error:
// a WARNING, NOTICE, INFO, LOG or DEBUG ("there is no transaction in
// progress", a trigger's RAISE NOTICE).
struct StatementMessage
{
    // The severity as the server words it (in its lc_messages).
    QString severity;
    QString text;
    QString detail;
    QString hint;

    bool operator==(const StatementMessage &) const = default;
};

// The messages of one statement, or of the statements of a batch, in the
// order they came, as far as they are kept: the first `kept` of them, each
// cut to `keptLength` characters, and a count of the rest. A statement that
// raises a notice in a loop holds no more than a few pages of text however
// long it runs.
class StatementMessages
{
public:
    static constexpr int kept = 100;
    static constexpr int keptLength = 2000;

    void add(StatementMessage message);
    // Adds another statement's messages after these, within the same bound.
    void append(const StatementMessages &other);

    bool isEmpty() const { return m_messages.isEmpty() && m_notKept == 0; }
    const QList<StatementMessage> &messages() const { return m_messages; }
    // How many came after the kept ones.
    qint64 notKept() const { return m_notKept; }

    // As psql prints them, one message to a line ("WARNING:  text", then its
    // "DETAIL:  " and "HINT:  " lines), and a last line that counts those not
    // kept.
    InterfaceText text() const;

    bool operator==(const StatementMessages &) const = default;

private:
    QList<StatementMessage> m_messages;
    qint64 m_notKept = 0;
};
