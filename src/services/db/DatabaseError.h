#pragma once

#include "models/AppSettings.h"
#include "models/StatementMessages.h"

#include <QByteArray>
#include <QString>

#include <exception>
#include <optional>

// An error of the PostgreSQL client (libpq) or of the server, before it is
// rendered for the user. DatabaseService's operations throw it unchanged up
// to the model boundary, which stores its readable() text.
class DatabaseError : public std::exception
{
public:
    enum class Kind {
        // No connection to the server could be made (refused, unreachable
        // network or address).
        ConnectionFailed,
        // The host name could not be resolved to an address.
        HostNotFound,
        // The connection attempt did not finish within its bound
        // (PgConnectSettings::connectTimeout()).
        TimedOut,
        // The server asked for a password and none was offered.
        PasswordRequired,
        // The server sent an error response (message, detail, SQLSTATE).
        Server,
        // Any other client error; clientMessage holds libpq's text.
        Other,
    };

    DatabaseError(Kind kind, QString clientMessage, QString serverMessage = {}, QString serverDetail = {},
                  QString sqlState = {});
    // An error the client side words itself, in both languages; its
    // clientMessage is the English form.
    DatabaseError(Kind kind, const InterfaceText &ownText, QString sqlState = {});

    Kind kind() const { return m_kind; }
    // libpq's own text of the error, trailing line breaks removed.
    const QString &clientMessage() const { return m_clientMessage; }
    // The server's primary message and detail; empty when the server sent none.
    const QString &serverMessage() const { return m_serverMessage; }
    const QString &serverDetail() const { return m_serverDetail; }
    // The five-character SQLSTATE of a server error, or the one the client
    // gives a lost connection (08006) or a COMMIT of unknown outcome (08007);
    // empty otherwise.
    const QString &sqlState() const { return m_sqlState; }

    // The error of a failed connection attempt that got as far as the server:
    // libpq gives only its text there ("connection to server at ... failed:
    // FATAL:  message" and perhaps a "DETAIL:  " line). The server's message
    // is the text after the last "FATAL:  ", "ERROR:  " or "PANIC:  " prefix,
    // its detail the "DETAIL:  " line that follows; such an error is of kind
    // Server (without SQLSTATE). A text without such a prefix gives kind Other
    // with the text alone.
    static DatabaseError fromConnectFailure(const QString &clientText);

    // The server's hint ("You might need to specify \"USING ...\"."), empty
    // when it sent none. Not part of readableText().
    const QString &serverHint() const { return m_serverHint; }
    void setServerHint(QString hint) { m_serverHint = std::move(hint); }
    // Within a transaction of several statements, the zero-based index of the
    // one that failed; -1 when the failure was not one statement's.
    int failedStatement() const { return m_failedStatement; }
    void setFailedStatement(int index) { m_failedStatement = index; }
    // The warnings and notices the server sent before the error (a
    // trigger's RAISE NOTICE, say); of every statement of a batch that failed.
    // Not part of readable().
    const StatementMessages &messages() const { return m_messages; }
    void setMessages(StatementMessages messages) { m_messages = std::move(messages); }

    // A statement cancel (SQLSTATE 57014) the application asked for: the
    // user's Stop, not a statement_timeout or another session's request.
    bool cancelRequested() const { return m_cancelRequested; }
    void setCancelRequested();

    // The text shown to the user (see DatabaseService::readableText), in
    // both languages. The server's and libpq's words are the same in both;
    // for what the application meets or causes itself (a cancel, a lock
    // timeout, a session the server ended, a lost connection, a refused
    // privilege: ownSentence()) a sentence of ours in each language comes
    // first, on a line of its own.
    InterfaceText readable() const;
    // That sentence, by the SQLSTATE (and, for a cancel, by who asked for
    // it); none for any other error.
    std::optional<InterfaceText> ownSentence() const;
    // Its English form, for the command-line modes.
    QString readableText() const { return readable().en; }

    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    Kind m_kind;
    QString m_clientMessage;
    QString m_serverMessage;
    QString m_serverDetail;
    QString m_sqlState;
    QString m_serverHint;
    int m_failedStatement = -1;
    StatementMessages m_messages;
    bool m_cancelRequested = false;
    std::optional<InterfaceText> m_ownText;
    QByteArray m_utf8;
};
