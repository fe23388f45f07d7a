#include "services/db/PgSession.h"

#include "services/db/PgErrors.h"
#include "services/db/PgOwnStatement.h"
#include "services/db/PgReading.h"
#include "services/db/PgResultReader.h"
#include "services/db/PgTransactionBatch.h"
#include "services/sql/SQLTokenizer.h"
#include "services/sql/SessionEffects.h"

#include <libpq-fe.h>

#include <QElapsedTimer>

#include <cerrno>
#include <cstring>
#include <memory>

#include <poll.h>
#include <sys/socket.h>

namespace {
bool inBlock(PGTransactionStatusType status) { return status == PQTRANS_INTRANS || status == PQTRANS_INERROR; }
} // namespace

PgSession::PgSession(const std::atomic<bool> &closing, int wakeFd, std::atomic<bool> &blocking, CancelGate &gate)
    : m_closing(closing)
    , m_wakeFd(wakeFd)
    , m_blocking(blocking)
    , m_gate(gate)
{
}

PgSession::~PgSession() { finish(); }

void PgSession::finish()
{
    if (m_conn) {
        PQfinish(m_conn);
        m_conn = nullptr;
    }
    m_cancel.reset();
}

bool PgSession::waitSocket(bool forRead, bool forWrite, std::optional<Deadline> deadline)
{
    if (m_closing.load())
        throw PgErrors::closed();
    pollfd fds[3];
    fds[0].fd = PQsocket(m_conn);
    fds[0].events = short((forRead ? POLLIN : 0) | (forWrite ? POLLOUT : 0));
    fds[1].fd = m_wakeFd;
    fds[1].events = POLLIN;
    // A stop's news: its request to send again, its bound.
    fds[2].fd = m_gate.eventFd();
    fds[2].events = POLLIN;
    if (fds[0].fd < 0)
        throw PgErrors::connectionLost();
    for (;;) {
        for (pollfd &fd : fds)
            fd.revents = 0;
        std::optional<Deadline> wake = deadline;
        if (const std::optional<Deadline> gate = m_gate.nextDeadline())
            wake = wake ? std::min(*wake, *gate) : *gate;
        int timeout = -1;
        if (wake) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(*wake - std::chrono::steady_clock::now());
            timeout = int(std::clamp<qint64>(left.count(), 0, 60000));
        }
        const int ready = ::poll(fds, 3, timeout);
        if (ready < 0 && errno != EINTR)
            throw DatabaseError(DatabaseError::Kind::Other, QString::fromLocal8Bit(std::strerror(errno)));
        if (m_closing.load())
            throw PgErrors::closed();
        // The gate's news, or a time it asked to be woken at.
        if ((ready > 0 && fds[2].revents != 0) || ready == 0) {
            if (m_gate.due(m_cancel) == CancelGate::Due::Drop)
                throw dropSession(PgErrors::stopUnanswered());
        }
        if (ready > 0 && fds[0].revents != 0)
            return true;
        if (deadline && std::chrono::steady_clock::now() >= *deadline)
            return false;
    }
}

void PgSession::throwClientError()
{
    const QString text = PgErrors::trimmedClientText(m_conn ? PQerrorMessage(m_conn) : nullptr);
    if (text.isEmpty())
        throw DatabaseError(DatabaseError::Kind::Other,
                            InterfaceText{QStringLiteral("Unknown client error"), QStringLiteral("未知的客户端错误")});
    throw PgErrors::fromClientText(text);
}

void PgSession::throwConnectionError(bool serverReached)
{
    const QString text = PgErrors::trimmedClientText(PQerrorMessage(m_conn));
    const bool needsPassword = PQconnectionNeedsPassword(m_conn) != 0;
    if (needsPassword)
        throw DatabaseError(DatabaseError::Kind::PasswordRequired, text);
    if (!serverReached && text.contains(QLatin1StringView("could not translate host name")))
        throw DatabaseError(DatabaseError::Kind::HostNotFound, text);
    if (!serverReached)
        throw DatabaseError(DatabaseError::Kind::ConnectionFailed, text);
    throw DatabaseError::fromConnectFailure(text);
}

template<typename Call>
auto PgSession::uninterruptible(Call call)
{
    m_blocking.store(true);
    if (m_closing.load()) {
        m_blocking.store(false);
        throw PgErrors::closed();
    }
    const auto result = call();
    m_blocking.store(false);
    return result;
}

void PgSession::connect(const PgConnectSettings &given)
{
    finish();
    m_lostInTransaction = false;
    m_lostReason.reset();
    // libpq enforces connect_timeout only in its blocking calls; this loop
    // keeps the same bound itself, from the host name lookup to the end of
    // the start-up.
    const Deadline deadline = std::chrono::steady_clock::now() + PgConnectSettings::connectTimeout();
    PgConnectSettings settings = given;
    const HostLookup::Status lookup = uninterruptible([&] { return settings.resolveHost(deadline); });
    if (lookup == HostLookup::Status::NotFound || lookup == HostLookup::Status::Failed)
        throw DatabaseError(DatabaseError::Kind::HostNotFound,
                            QStringLiteral("could not translate host name \"%1\" to address")
                                .arg(QString::fromUtf8(given.value("host").value_or(QByteArray()))));
    if (lookup == HostLookup::Status::TimedOut)
        throw PgErrors::timedOut();
    const auto keys = settings.keywords();
    const auto values = settings.values();
    m_conn = uninterruptible([&] { return PQconnectStartParams(keys.data(), values.data(), 0); });
    if (!m_conn)
        throw DatabaseError(DatabaseError::Kind::Other,
                            InterfaceText{QStringLiteral("Out of memory"), QStringLiteral("内存不足")});
    PQsetNoticeReceiver(m_conn, &PgSession::receiveNotice, this);
    try {
        completeConnection(PQstatus(m_conn) == CONNECTION_BAD ? PGRES_POLLING_FAILED : PGRES_POLLING_WRITING,
                           [](pg_conn *conn) { return int(PQconnectPoll(conn)); }, deadline);
    } catch (...) {
        finish();
        throw;
    }
}

void PgSession::receiveNotice(void *session, const pg_result *notice)
{
    // Server notices (NOTICE, WARNING from statements) belong to the
    // statement that drew them (libpq would print them on standard error).
    // An error that comes while no statement runs reaches this receiver too:
    // a FATAL or PANIC one is the server's word that it ends the session.
    auto *self = static_cast<PgSession *>(session);
    const char *severity = PQresultErrorField(notice, PG_DIAG_SEVERITY_NONLOCALIZED);
    if (!severity || (std::strcmp(severity, "FATAL") != 0 && std::strcmp(severity, "PANIC") != 0)) {
        auto field = [notice](int code) {
            const char *text = PQresultErrorField(notice, code);
            return text ? QString::fromUtf8(text) : QString();
        };
        StatementMessage message;
        message.severity = field(PG_DIAG_SEVERITY);
        if (message.severity.isEmpty())
            message.severity = QString::fromUtf8(severity ? severity : "NOTICE");
        message.text = field(PG_DIAG_MESSAGE_PRIMARY);
        message.detail = field(PG_DIAG_MESSAGE_DETAIL);
        message.hint = field(PG_DIAG_MESSAGE_HINT);
        self->m_messages.add(std::move(message));
        return;
    }
    self->m_endedByServer = PgErrors::fromResult(notice);
    const PGTransactionStatusType status = PQtransactionStatus(self->m_conn);
    if (inBlock(status))
        self->noteLostTransaction(self->m_endedByServer, status == PQTRANS_INERROR ? SessionTransaction::Failed
                                                                                  : SessionTransaction::Open);
}

DatabaseError PgSession::dropSession(const DatabaseError &reason)
{
    const PGTransactionStatusType status = m_conn ? PQtransactionStatus(m_conn) : PQTRANS_UNKNOWN;
    // A statement cut off by it tells the loss itself (runStatement(), the
    // batch); an idle block's loss is news for the user's next statement.
    if (status == PQTRANS_INTRANS || status == PQTRANS_INERROR)
        noteLostTransaction(reason, status == PQTRANS_INERROR ? SessionTransaction::Failed : SessionTransaction::Open);
    m_endedByServer = reason;
    if (m_conn && PQsocket(m_conn) >= 0)
        ::shutdown(PQsocket(m_conn), SHUT_RDWR);
    m_gate.forgetRequests();
    return reason;
}

void PgSession::settleStop()
{
    if (!m_gate.awaitSettled(m_closing))
        dropSession(PgErrors::stopUnanswered());
}

void PgSession::noteLostTransaction(const std::optional<DatabaseError> &reason, SessionTransaction state)
{
    if (!m_lostInTransaction) {
        m_lostReason = reason;
        m_lostState = state;
    }
    m_lostInTransaction = true;
}

void PgSession::completeConnection(int firstState, int (*poll)(pg_conn *), Deadline deadline)
{
    m_endedByServer.reset();
    // A cancel request still on its way names the server process of the
    // session before: it cannot find this one's statements.
    m_gate.forgetRequests();
    // Nothing declared on an earlier session is here.
    ++m_blockSerial;
    // The server counts as reached once a TCP connection to it stood; until
    // then every failure is one of the network or the address.
    bool reached = false;
    auto noteProgress = [&] {
        switch (PQstatus(m_conn)) {
        case CONNECTION_STARTED:
        case CONNECTION_BAD:
        case CONNECTION_NEEDED:
            break;
        default:
            reached = true;
            break;
        }
    };
    int state = firstState;
    for (;;) {
        noteProgress();
        if (state == PGRES_POLLING_OK)
            break;
        if (state == PGRES_POLLING_FAILED || PQsocket(m_conn) < 0)
            throwConnectionError(reached);
        if (!waitSocket(state == PGRES_POLLING_READING, state == PGRES_POLLING_WRITING, deadline))
            throw PgErrors::timedOut();
        state = uninterruptible([&] { return poll(m_conn); });
    }
    if (PQsetnonblocking(m_conn, 1) != 0)
        throwClientError();
    m_cancel = std::shared_ptr<pg_cancel>(PQgetCancel(m_conn), [](PGcancel *c) {
        if (c)
            PQfreeCancel(c);
    });
    if (m_onBackend)
        m_onBackend(m_cancel, PQbackendPID(m_conn));

    // Timestamps must arrive in the ISO form the renderer reads, and floats
    // with every digit that tells them apart. A failure here only costs the
    // rendering (texts are then shown as sent).
    // A SQL_ASCII database holds bytes in no known encoding; any conversion
    // to UTF8 fails on the first byte that is not UTF-8, so its bytes are
    // asked for unchanged and repaired for display instead.
    const bool asciiServer = serverEncodingIs("SQL_ASCII");
    // A session closed under a statement (a Stop the server could not be
    // reached for) ends that statement within a second: the server looks
    // for its client while it runs (from 14 on).
    const bool checksClient = serverVersion() >= 140000;
    for (const char *setup : {"SET DateStyle = 'ISO'", "SET extra_float_digits = 3",
                              asciiServer ? "SET client_encoding = 'SQL_ASCII'" : "",
                              checksClient ? "SET client_connection_check_interval = 1000" : ""}) {
        if (!*setup)
            continue;
        try {
            run(setup, false);
        } catch (const DatabaseError &) {
            if (m_closing.load() || isLost())
                throw;
        }
    }
    // The money form of the rows a tab shows is the one of the session as
    // opened; a failure leaves it unknown (and lc_monetary unguarded).
    m_settings.reset();
    m_carried.reset();
    m_connectMonetary.clear();
    m_connectDateStyle.clear();
    try {
        readSettings();
        m_connectMonetary = m_settings->lcMonetary;
        m_connectDateStyle = m_settings->dateStyle;
    } catch (const DatabaseError &) {
        if (m_closing.load() || isLost())
            throw;
    }
    m_user.sessionOpened(*this);
}

bool PgSession::isLost() const
{
    return !m_conn || PQstatus(m_conn) != CONNECTION_OK || m_endedByServer.has_value();
}

bool PgSession::sessionLost()
{
    if (isLost())
        return true;
    if (PQtransactionStatus(m_conn) == PQTRANS_ACTIVE)
        return false;
    // An idle session's socket has nothing to read unless the server ended
    // it (its last error, then the end of the stream) or sent a notice.
    // The error says enough: the server process closes the stream only as
    // it exits, and a statement sent before that would be cut off by it.
    for (int reads = 0; reads < 8; ++reads) {
        pollfd fd{PQsocket(m_conn), POLLIN, 0};
        if (fd.fd < 0)
            return true;
        if (::poll(&fd, 1, 0) <= 0)
            break;
        if (!PQconsumeInput(m_conn))
            return true;
        // Parsing what was read hands an error to the notice receiver.
        dropNotifications();
        if (m_endedByServer)
            return true;
    }
    return isLost();
}

void PgSession::reviveIfLost(bool forUser)
{
    if (!m_conn)
        throw PgErrors::notConnected();
    // The block the last operation left the session in (the server's last
    // message, read before the block ended, has noted it already). An
    // operation that lost the session under its statement has noted or told
    // that loss itself, and left no working connection behind.
    const SessionTransaction before = transactionState();
    if (sessionLost()) {
        if (before != SessionTransaction::None)
            noteLostTransaction(m_endedByServer, before);
        // What the user set or took in it is news, unless a loss under the
        // user's statement told it already; kept through failed attempts.
        if (!m_user.hasNews())
            m_renewalReason = m_endedByServer;
        m_user.sessionLost();
        // The same settings again (libpq keeps them, the resolved addresses
        // too); nothing that ran on the lost session is sent again.
        const Deadline deadline = std::chrono::steady_clock::now() + PgConnectSettings::connectTimeout();
        if (!uninterruptible([this] { return PQresetStart(m_conn); }))
            throwConnectionError(false);
        auto resetPoll = [](pg_conn *conn) { return int(PQresetPoll(conn)); };
        completeConnection(PGRES_POLLING_WRITING, resetPoll, deadline);
        m_user.renewed();
    }
    if (!forUser)
        return;
    if (m_lostInTransaction) {
        m_lostInTransaction = false;
        m_renewalReason.reset();
        throw PgErrors::transactionLost(std::exchange(m_lostReason, std::nullopt), m_user.takeNews());
    }
    // The user's statement may depend on what the old session held: it is
    // not run this time.
    if (m_user.hasNews())
        throw PgErrors::sessionRenewed(m_user.takeNews(), std::exchange(m_renewalReason, std::nullopt));
    m_renewalReason.reset();
}

std::optional<qint32> PgSession::backendPid() const
{
    const int pid = m_conn ? PQbackendPID(m_conn) : 0;
    return pid > 0 ? std::optional<qint32>(pid) : std::nullopt;
}

int PgSession::serverVersion() const
{
    return m_conn ? PQserverVersion(m_conn) : 0;
}

void PgSession::flushOutgoing()
{
    for (;;) {
        const int pending = PQflush(m_conn);
        if (pending == 0)
            return;
        if (pending < 0)
            throwClientError();
        waitSocket(true, true);
        if (!PQconsumeInput(m_conn))
            throwClientError();
    }
}

void PgSession::awaitResult()
{
    // Rows may already be buffered, so close() is also noticed between rows.
    if (m_closing.load(std::memory_order_relaxed))
        throw PgErrors::closed();
    while (PQisBusy(m_conn)) {
        dropNotifications();
        // On a lost connection PQgetResult reports the loss without waiting,
        // after the last error the server sent (its reason) when one came.
        if (PQstatus(m_conn) != CONNECTION_OK || PQsocket(m_conn) < 0)
            return;
        waitSocket(true, false);
        if (!PQconsumeInput(m_conn))
            return;
    }
    dropNotifications();
}

void PgSession::dropNotifications()
{
    while (PGnotify *notification = PQnotifies(m_conn))
        PQfreemem(notification);
}

PgSession::StatementInFlight PgSession::startStatement(Stoppable stoppable)
{
    if (!m_conn)
        throw PgErrors::notConnected();
    // The server has ended the session between two statements of this
    // operation: nothing more is sent, and the operation fails with the
    // server's reason.
    if (m_endedByServer)
        throw *m_endedByServer;
    // A cancel request on its way must not find this statement; one that
    // never ends costs the session (the stop's bound).
    if (!m_gate.awaitSettled(m_closing))
        throw dropSession(PgErrors::stopUnanswered());
    if (m_closing.load())
        throw PgErrors::closed();
    if (stoppable == Stoppable::No)
        return StatementInFlight(nullptr);
    if (!m_gate.beginStatement())
        throw PgErrors::stopped();
    return StatementInFlight(&m_gate);
}

QueryResult PgSession::run(const QByteArray &sql, bool keepRows, Stoppable stoppable, Rows rows)
{
    StatementInFlight inFlight = startStatement(stoppable);
    m_messages = StatementMessages();
    // A statement that ends the block (or loses the session with it) ends
    // what was declared in it.
    struct BlockEnd
    {
        PgSession &session;
        const bool wasInBlock = inBlock(PQtransactionStatus(session.m_conn));
        ~BlockEnd()
        {
            if (wasInBlock && !inBlock(PQtransactionStatus(session.m_conn)))
                ++session.m_blockSerial;
        }
    } blockEnd{*this};
    QElapsedTimer clock;
    clock.start();
    if (!PQsendQueryParams(m_conn, sql.constData(), 0, nullptr, nullptr, nullptr, nullptr, 0))
        throwClientError();
    // One row per result: a huge result is never held by libpq and by the
    // row store at the same time.
    if (rows == Rows::Unbounded)
        PQsetSingleRowMode(m_conn);

    PgResultReader::Outcome read = PgResultReader(*this).readAll(keepRows);
    inFlight.end(*this);
    if (read.failure) {
        read.failure->setMessages(std::exchange(m_messages, {}));
        throw *read.failure;
    }
    QueryResult out = std::move(read.result);
    out.elapsedMS = double(clock.nsecsElapsed()) / 1e6;
    out.messages = std::exchange(m_messages, {});
    return out;
}

namespace {
// The statement's first two words, lower-cased (comments skipped).
QStringList leadingWords(const QByteArray &sql)
{
    const QString text = QString::fromUtf8(sql);
    SQLTokenizer tokens(text);
    SQLTokenizer::Token token;
    QStringList words;
    while (words.size() < 2 && tokens.next(token)) {
        if (token.kind == SQLTokenizer::Kind::LineComment || token.kind == SQLTokenizer::Kind::BlockComment)
            continue;
        if (token.kind != SQLTokenizer::Kind::Word)
            break;
        words << text.mid(token.start, token.length).toLower();
    }
    return words;
}

// Whether the statement's first word is COMMIT or END (either ends a
// transaction with a commit; COMMIT PREPARED cannot run inside one).
bool endsTransaction(const QStringList &words)
{
    return !words.isEmpty() && (words.first() == QLatin1String("commit") || words.first() == QLatin1String("end"));
}

// Whether the statement asks for the transaction's work to be kept: COMMIT,
// END, COMMIT AND CHAIN, PREPARE TRANSACTION (not COMMIT PREPARED, which ends
// another, prepared one).
bool asksToKeep(const QStringList &words)
{
    if (words.isEmpty())
        return false;
    if (words.first() == QLatin1String("commit"))
        return words.value(1) != QLatin1String("prepared");
    if (words.first() == QLatin1String("prepare"))
        return words.value(1) == QLatin1String("transaction");
    return words.first() == QLatin1String("end");
}
} // namespace

QueryResult PgSession::runStatement(const QByteArray &sql)
{
    m_settings.reset();
    m_carried.reset();
    const SessionTransaction before = transactionState();
    const QStringList words = leadingWords(sql);
    const bool commitsOpenTransaction = before == SessionTransaction::Open && endsTransaction(words);
    const SessionEffects effects = m_user.enabled() ? SessionEffects::of(QString::fromUtf8(sql)) : SessionEffects{};
    try {
        QueryResult result = run(sql, true, Stoppable::Yes);
        // COMMIT AND CHAIN, ROLLBACK AND CHAIN: a new block in place of the
        // one that ended.
        if ((result.commandTag == QLatin1String("COMMIT") || result.commandTag == QLatin1String("ROLLBACK"))
            && inBlock(PQtransactionStatus(m_conn)))
            ++m_blockSerial;
        // The server's tag tells what became of the work: ROLLBACK to a
        // request to keep it (a failed transaction) means none was kept.
        result.rolledBack = result.commandTag == QLatin1String("ROLLBACK") && asksToKeep(words);
        m_user.afterStatement(*this, effects, before, &result, false);
        return result;
    } catch (const DatabaseError &error) {
        // The transaction ended with the connection, one way or the other:
        // this is where the user learns of it, and of what else went.
        if (commitsOpenTransaction && (m_closing.load() || PQstatus(m_conn) != CONNECTION_OK || isLost())) {
            m_lostInTransaction = false;
            m_lostReason.reset();
            throw PgErrors::commitOutcomeUnknown(m_user.tellLoss());
        }
        if (lostUnder(before)) {
            m_lostInTransaction = false;
            m_lostReason.reset();
            throw PgErrors::transactionLostUnder(error, m_user.tellLoss());
        }
        m_user.afterStatement(*this, effects, before, nullptr, error.kind() == DatabaseError::Kind::Server);
        throw;
    }
}

bool PgSession::lostUnder(SessionTransaction before) const
{
    return before != SessionTransaction::None && !m_closing.load() && isLost();
}

void PgSession::readSettings()
{
    const QueryResult result = run(SessionSettings::query());
    m_settings = SessionSettings::fromRow(result.rows);
    if (!m_settings)
        throw DatabaseError(DatabaseError::Kind::Other,
                            InterfaceText{QStringLiteral("The session's settings could not be read"),
                                          QStringLiteral("无法读取会话设置")});
}

SessionSettings::Changes PgSession::settingsChanges(SessionSettings::Use use)
{
    if (!m_conn || PQtransactionStatus(m_conn) == PQTRANS_INERROR)
        return {};
    if (!m_settings)
        readSettings();
    return m_settings->changesFor(use, m_connectMonetary, serverVersion());
}

QueryResult PgSession::runOwn(const QByteArray &sql)
{
    return PgOwnStatement(*this).run(sql);
}

SessionSettings::Changes PgSession::settingsToCarry()
{
    return PgReading(*this).settingsToCarry();
}

QueryResult PgSession::beginReading(const SessionSettings::Changes &carried, const QByteArray &declare,
                                   const QByteArray &fetch)
{
    return PgReading(*this).begin(carried, declare, fetch);
}

void PgSession::setUpForReadings(std::chrono::milliseconds idleBound)
{
    PgReading(*this).setUp(idleBound);
}

bool PgSession::standardConformingStrings() const
{
    const char *value = m_conn ? PQparameterStatus(m_conn, "standard_conforming_strings") : nullptr;
    return value && std::strcmp(value, "on") == 0;
}

void PgSession::requireStandardStrings() const
{
    if (!standardConformingStrings())
        throw DatabaseError(DatabaseError::Kind::Other,
                            InterfaceText{QStringLiteral("standard_conforming_strings is off in this session, so "
                                                         "statements with quoted values are not sent (run SET "
                                                         "standard_conforming_strings = on)"),
                                          QStringLiteral("当前会话的 standard_conforming_strings 为 off，"
                                                         "不发送含引号值的语句（请执行 SET standard_conforming_strings "
                                                         "= on）")});
}

bool PgSession::utf8ClientEncoding() const
{
    const char *value = m_conn ? PQparameterStatus(m_conn, "client_encoding") : nullptr;
    return value && std::strcmp(value, "UTF8") == 0;
}

bool PgSession::serverEncodingIs(const char *name) const
{
    const char *value = m_conn ? PQparameterStatus(m_conn, "server_encoding") : nullptr;
    return value && std::strcmp(value, name) == 0;
}

bool PgSession::bytesPassUnchanged() const
{
    const char *client = m_conn ? PQparameterStatus(m_conn, "client_encoding") : nullptr;
    return serverEncodingIs("SQL_ASCII") && client && std::strcmp(client, "SQL_ASCII") == 0;
}

void PgSession::requireGeneratedForm() const
{
    requireStandardStrings();
    // Generated statements and the texts they were built from are UTF-8; in
    // another client encoding the server would read their bytes as that
    // encoding and store something else than the user sees.
    // Between a SQL_ASCII client and server no conversion happens, so the
    // UTF-8 bytes are stored as sent.
    if (!utf8ClientEncoding() && !bytesPassUnchanged()) {
        const char *value = m_conn ? PQparameterStatus(m_conn, "client_encoding") : nullptr;
        const QString name = QString::fromUtf8(value ? value : "?");
        throw DatabaseError(DatabaseError::Kind::Other,
                            InterfaceText{QStringLiteral("client_encoding is %1 in this session, not UTF8, so "
                                                         "generated statements are not sent (run SET client_encoding "
                                                         "= 'UTF8')"),
                                          QStringLiteral("当前会话的 client_encoding 为 %1 而不是 UTF8，"
                                                         "不发送生成的语句（请执行 SET client_encoding = 'UTF8'）")}
                                .arg(name));
    }
}

bool PgSession::inTransaction() const
{
    return m_conn && PQtransactionStatus(m_conn) != PQTRANS_IDLE;
}

SessionTransaction PgSession::reportedTransactionState() const
{
    return m_lostInTransaction ? m_lostState : transactionState();
}

SessionTransaction PgSession::transactionState() const
{
    if (isLost())
        return SessionTransaction::None;
    switch (PQtransactionStatus(m_conn)) {
    case PQTRANS_INTRANS:
        return SessionTransaction::Open;
    case PQTRANS_INERROR:
        return SessionTransaction::Failed;
    default:
        return SessionTransaction::None;
    }
}

void PgSession::rollbackQuietly()
{
    if (m_closing.load() || isLost())
        return;
    try {
        run("ROLLBACK", false);
    } catch (const DatabaseError &) {
    }
}

BatchOutcome PgSession::runTransaction(const QStringList &statements, const QSet<int> &exactlyOneRow,
                                       bool guardSettings, const std::function<void()> &commitSent)
{
    try {
        BatchOutcome end = PgTransactionBatch(*this).run(statements, exactlyOneRow, guardSettings, commitSent);
        // A trigger may have changed a setting for the session.
        m_settings.reset();
        return end;
    } catch (...) {
        m_settings.reset();
        throw;
    }
}

void PgSession::trackUser() { m_user.enable(*this); }

bool PgSession::isClosingOrLost() const { return m_closing.load() || isLost(); }

UserSessionSnapshot PgSession::userSnapshot() const
{
    UserSessionSnapshot out;
    if (m_lostInTransaction) {
        out.transaction = UserTransaction::Lost;
    } else {
        switch (transactionState()) {
        case SessionTransaction::Open:
            out.transaction = UserTransaction::Open;
            break;
        case SessionTransaction::Failed:
            out.transaction = UserTransaction::Failed;
            break;
        case SessionTransaction::None:
            break;
        }
    }
    out.identity = m_user.identity();
    out.changes = m_user.changes();
    out.renewals = m_user.renewals();
    return out;
}

DatabaseError PgSession::closedError() { return PgErrors::closed(); }
