#include "services/stores/Keychain.h"

#include "services/stores/PreferenceKeys.h"
#include "services/stores/Preferences.h"

#include <QEventLoop>
#include <QStringDecoder>
#include <QTimer>

#include <qt6keychain/keychain.h>

#include <coroutine>
#include <memory>

namespace {
using std::chrono::milliseconds;

struct JobOutcome
{
    bool timedOut = false;
    QKeychain::Error error = QKeychain::NoError;
    QString errorString;
    QByteArray data; // read jobs only
};

// One started QtKeychain job, awaited by at most one coroutine. The job
// deletes itself when it finishes; a job that times out is left to finish on
// its own (deleting it early would leave the keyring's callback dangling).
struct PendingJob
{
    bool done = false;
    JobOutcome outcome;
    std::coroutine_handle<> waiting;

    void finish(JobOutcome result)
    {
        if (done)
            return;
        done = true;
        outcome = std::move(result);
        if (auto handle = std::exchange(waiting, {}))
            handle.resume();
    }
};

struct PendingJobAwaiter
{
    std::shared_ptr<PendingJob> pending;

    bool await_ready() const noexcept { return pending->done; }
    void await_suspend(std::coroutine_handle<> handle) noexcept { pending->waiting = handle; }
    JobOutcome await_resume() const { return pending->outcome; }
};

template<typename JobType>
PendingJobAwaiter start(JobType *job, const QString &account, milliseconds timeout)
{
    auto pending = std::make_shared<PendingJob>();
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    job->setKey(account);
    QObject::connect(job, &QKeychain::Job::finished, job, [pending](QKeychain::Job *finished) {
        JobOutcome outcome;
        outcome.error = finished->error();
        outcome.errorString = finished->errorString();
        if constexpr (std::is_same_v<JobType, QKeychain::ReadPasswordJob>)
            outcome.data = static_cast<QKeychain::ReadPasswordJob *>(finished)->binaryData();
        pending->finish(std::move(outcome));
    });
    QTimer::singleShot(timeout, job, [pending] {
        JobOutcome outcome;
        outcome.timedOut = true;
        pending->finish(std::move(outcome));
    });
    job->start();
    return PendingJobAwaiter{pending};
}

KeychainResult failure(const JobOutcome &outcome, milliseconds timeout)
{
    KeychainResult result;
    result.status = KeychainResult::Status::Error;
    if (outcome.timedOut) {
        result.error = InterfaceText { QStringLiteral("The keyring did not answer within %1 s (is it locked, or "
                                                      "waiting for a prompt?)"),
            QStringLiteral("密钥环在 %1 秒内没有响应（是否已锁定，或正在等待确认？）") }
                           .arg(timeout.count() / 1000.0);
        return result;
    }
    // The keyring library's own reason is shown as it gives it.
    const QString detail = outcome.errorString.isEmpty() ? QStringLiteral("?") : outcome.errorString;
    switch (outcome.error) {
    case QKeychain::AccessDenied:
    case QKeychain::AccessDeniedByUser:
        result.error
            = InterfaceText { QStringLiteral("The keyring refused access: %1"), QStringLiteral("密钥环拒绝了访问：%1") }
                  .arg(detail);
        break;
    case QKeychain::NoBackendAvailable:
    case QKeychain::NotImplemented:
        result.error = InterfaceText { QStringLiteral("No keyring (Secret Service) is available: %1"),
            QStringLiteral("没有可用的密钥环（Secret Service）：%1") }
                           .arg(detail);
        break;
    default:
        result.error = InterfaceText { QStringLiteral("The keyring could not be used: %1"),
            QStringLiteral("无法使用密钥环：%1") }
                           .arg(detail);
        break;
    }
    return result;
}

KeychainResult notFound()
{
    KeychainResult result;
    result.status = KeychainResult::Status::NotFound;
    return result;
}

std::optional<QString> strictUtf8(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// Drives a keychain coroutine to its end in a local event loop.
struct SyncState
{
    std::optional<KeychainResult> result;
    QEventLoop *loop = nullptr;
};

QCoro::Task<void> deliver(QCoro::Task<KeychainResult> task, std::shared_ptr<SyncState> state)
{
    KeychainResult result = co_await std::move(task);
    state->result = std::move(result);
    if (state->loop)
        state->loop->quit();
}

KeychainResult runSync(QCoro::Task<KeychainResult> task)
{
    auto state = std::make_shared<SyncState>();
    QCoro::Task<void> driver = deliver(std::move(task), state);
    if (!state->result) {
        QEventLoop loop;
        state->loop = &loop;
        loop.exec();
        state->loop = nullptr;
    }
    return state->result.value_or(KeychainResult { KeychainResult::Status::Error, std::nullopt,
        InterfaceText {
            QStringLiteral("The keyring operation did not finish"), QStringLiteral("密钥环操作没有完成") } });
}
} // namespace

QCoro::Task<KeychainResult> Keychain::password(QString account, milliseconds timeout)
{
    auto *job = new QKeychain::ReadPasswordJob(QString::fromLatin1(service));
    const JobOutcome outcome = co_await start(job, account, timeout);
    if (outcome.timedOut || (outcome.error != QKeychain::NoError && outcome.error != QKeychain::EntryNotFound))
        co_return failure(outcome, timeout);
    if (outcome.error == QKeychain::EntryNotFound)
        co_return notFound();
    // An item whose bytes are not UTF-8 text is no password of ours.
    const std::optional<QString> text = strictUtf8(outcome.data);
    if (!text)
        co_return notFound();
    co_await migrateIfNeeded(account, *text, timeout);
    KeychainResult result;
    result.password = *text;
    co_return result;
}

QCoro::Task<KeychainResult> Keychain::setPassword(QString password, QString account, milliseconds timeout)
{
    if (password.isEmpty())
        co_return co_await deletePassword(account, timeout);
    // The keyring library hands the secret on as a C string, so a zero
    // character would silently cut the stored password short.
    if (password.contains(QChar(u'\0')))
        co_return KeychainResult { KeychainResult::Status::Error, std::nullopt,
            InterfaceText {
                QStringLiteral("A password cannot contain a zero character"), QStringLiteral("密码不能包含零字符") } };
    // Writing replaces the account's item in place: when it fails, the item
    // stored before is still there.
    auto *job = new QKeychain::WritePasswordJob(QString::fromLatin1(service));
    job->setTextData(password);
    const JobOutcome outcome = co_await start(job, account, timeout);
    if (outcome.timedOut || outcome.error != QKeychain::NoError)
        co_return failure(outcome, timeout);
    co_return KeychainResult{};
}

QCoro::Task<KeychainResult> Keychain::deletePassword(QString account, milliseconds timeout)
{
    auto *job = new QKeychain::DeletePasswordJob(QString::fromLatin1(service));
    const JobOutcome outcome = co_await start(job, account, timeout);
    if (outcome.timedOut || (outcome.error != QKeychain::NoError && outcome.error != QKeychain::EntryNotFound))
        co_return failure(outcome, timeout);
    co_return KeychainResult{};
}

QCoro::Task<void> Keychain::migrateIfNeeded(QString account, QString password, milliseconds timeout)
{
    Preferences preferences;
    if (preferences.textList(PreferenceKeys::keychainOpenACLMigrated).value_or(QStringList()).contains(account))
        co_return;
    // Save the item once more, in place: a failure leaves it as it was. An
    // empty text is not saved again, since storing it would delete the item.
    // The account is recorded either way, so this happens once per account.
    if (!password.isEmpty())
        co_await setPassword(password, account, timeout);
    const QStringList migrated
        = preferences.textList(PreferenceKeys::keychainOpenACLMigrated).value_or(QStringList());
    QSet<QString> set(migrated.begin(), migrated.end());
    set.insert(account);
    preferences.setTextList(PreferenceKeys::keychainOpenACLMigrated, Preferences::sortedList(set));
}

KeychainResult Keychain::passwordSync(const QString &account, milliseconds timeout)
{
    return runSync(password(account, timeout));
}

KeychainResult Keychain::setPasswordSync(const QString &password, const QString &account, milliseconds timeout)
{
    return runSync(setPassword(password, account, timeout));
}

KeychainResult Keychain::deletePasswordSync(const QString &account, milliseconds timeout)
{
    return runSync(deletePassword(account, timeout));
}
