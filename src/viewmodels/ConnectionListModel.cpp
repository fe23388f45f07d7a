#include "viewmodels/ConnectionListModel.h"

#include "services/stores/ConnectionStore.h"
#include "services/stores/Keychain.h"
#include "viewmodels/AppState.h"

#include <algorithm>

ConnectionListModel::ConnectionListModel(AppState *app, QObject *parent)
    : QObject(parent)
    , m_app(app)
{
    QObject::connect(
        &app->store(), &ConnectionStore::connectionsChanged, this, &ConnectionListModel::connectionsChanged);
    // The unreadable file was moved aside: the notice names where it went.
    QObject::connect(&app->store(), &ConnectionStore::loadErrorChanged, this, &ConnectionListModel::noticeChanged);
}

ConnectionListModel::~ConnectionListModel() = default;

QList<ConnectionConfig> ConnectionListModel::connections() const
{
    if (!m_app)
        return {};
    return m_app->store().connections();
}

std::optional<ConnectionConfig> ConnectionListModel::savedConnection(const QUuid &id) const
{
    if (!m_app)
        return std::nullopt;
    const QList<ConnectionConfig> &connections = m_app->store().connections();
    const auto found
        = std::find_if(connections.begin(), connections.end(), [&](const ConnectionConfig &c) { return c.id == id; });
    if (found == connections.end())
        return std::nullopt;
    return *found;
}

void ConnectionListModel::loadSaved(const ConnectionConfig &config)
{
    m_draft = config;
    m_password.clear();
    Q_EMIT draftReset();
    loadPassword(m_draft.id);
}

bool ConnectionListModel::revertToSelected()
{
    // The selected connection as saved, when there still is one.
    const std::optional<QUuid> id = m_selectedID;
    if (!id || !m_app)
        return false;
    const std::optional<ConnectionConfig> found = savedConnection(*id);
    if (!found)
        return false;
    loadSaved(*found);
    return true;
}

bool ConnectionListModel::select(const std::optional<QUuid> &id)
{
    if (id == m_selectedID)
        return false;
    markSelected(id);
    if (!id || !m_app)
        return true;
    if (const std::optional<ConnectionConfig> found = savedConnection(*id))
        loadSaved(*found);
    return true;
}

void ConnectionListModel::markSelected(const std::optional<QUuid> &id)
{
    m_selectedID = id;
    Q_EMIT selectedIDChanged(id);
}

void ConnectionListModel::setPasswordPending(bool pending)
{
    if (pending == m_passwordPending)
        return;
    m_passwordPending = pending;
    Q_EMIT passwordPendingChanged();
}

void ConnectionListModel::typePassword(const QString &text)
{
    m_password = text;
    m_passwordUnknown = false;
    ++m_passwordLoadGeneration;
    setPasswordPending(false);
}

QCoro::Task<void> ConnectionListModel::loadPassword(QUuid id)
{
    const quint64 generation = ++m_passwordLoadGeneration;
    // Until the keychain answers, Save must not overwrite what it holds and
    // Connect must not send the still empty field.
    m_passwordUnknown = true;
    setPasswordPending(true);
    setNotice(NoticeKind::None, {});
    ++m_keychainJobs;
    QPointer<ConnectionListModel> self(this);
    const KeychainResult result = co_await Keychain::password(uuidText(id));
    if (!self)
        co_return;
    --m_keychainJobs;
    if (generation != m_passwordLoadGeneration)
        co_return; // another row was selected, or the user typed a password meanwhile
    setPasswordPending(false);
    switch (result.status) {
    case KeychainResult::Status::Ok:
        m_password = result.password.value_or(QString());
        m_passwordUnknown = false;
        break;
    case KeychainResult::Status::NotFound:
        m_password.clear();
        m_passwordUnknown = false;
        break;
    case KeychainResult::Status::Error:
        m_password.clear();
        setNotice(NoticeKind::PasswordRead, result.error);
        break;
    }
    Q_EMIT passwordLoaded();
}

void ConnectionListModel::resetDraft()
{
    m_draft = ConnectionConfig();
    m_password.clear();
    m_passwordUnknown = false;
    ++m_passwordLoadGeneration;
    setPasswordPending(false);
    setNotice(NoticeKind::None, {});
    Q_EMIT draftReset();
}

void ConnectionListModel::remove(const QUuid &id)
{
    removeConnection(id);
}

QCoro::Task<void> ConnectionListModel::removeConnection(QUuid id)
{
    if (!m_app)
        co_return;
    setNotice(NoticeKind::None, {});
    ++m_keychainJobs;
    QPointer<ConnectionListModel> self(this);
    // The list and the file change at once; the keychain follows.
    auto removal = m_app->store().removeAsync(id);
    if (m_selectedID == id)
        select(std::nullopt);
    const std::optional<InterfaceText> error = co_await std::move(removal);
    if (!self)
        co_return;
    finishKeychainJob(error, NoticeKind::PasswordDelete);
}

std::optional<QString> ConnectionListModel::passwordToStore() const
{
    if (m_passwordUnknown)
        return std::nullopt;
    return m_password;
}

void ConnectionListModel::save()
{
    const QUuid id = m_draft.id;
    // The list and the file take the connection before this returns, so its
    // row can be selected at once. The form already holds the stored copy and
    // the password being written, so nothing is reloaded (a keychain read now
    // could overtake the write). Selecting now rather than after the keychain
    // write keeps a slow write from undoing a later selection or New.
    storeConnection(m_draft, passwordToStore());
    if (m_selectedID != id)
        markSelected(id);
}

void ConnectionListModel::connectToDraft()
{
    if (!m_app || !canConnect())
        return;
    const ConnectionConfig config = m_draft;
    const QString password = m_password;
    // The list and the file are written before the attempt starts; the
    // keychain write finishes alongside it.
    storeConnection(config, passwordToStore());
    m_app->connect(config, password);
}

QCoro::Task<void> ConnectionListModel::storeConnection(ConnectionConfig config, std::optional<QString> password)
{
    if (!m_app)
        co_return;
    setNotice(NoticeKind::None, {});
    ++m_keychainJobs;
    QPointer<ConnectionListModel> self(this);
    auto upsert = m_app->store().upsertAsync(config, password);
    const std::optional<InterfaceText> error = co_await std::move(upsert);
    if (!self)
        co_return;
    finishKeychainJob(error, NoticeKind::PasswordStore);
}

bool ConnectionListModel::canConnect() const
{
    if (!m_app)
        return false;
    return m_app->stage() != AppState::Stage::Connecting && !m_passwordPending && !m_draft.host.isEmpty()
        && !m_draft.username.isEmpty();
}

void ConnectionListModel::finishKeychainJob(const std::optional<InterfaceText> &keychainError, NoticeKind keychainKind)
{
    --m_keychainJobs;
    if (m_app && m_app->store().writeError())
        setNotice(NoticeKind::FileWrite, *m_app->store().writeError());
    else if (keychainError)
        setNotice(keychainKind, *keychainError);
}

void ConnectionListModel::setNotice(NoticeKind kind, const InterfaceText &detail)
{
    m_noticeKind = kind;
    m_noticeDetail = detail;
    Q_EMIT noticeChanged();
}

QStringList ConnectionListModel::noticeLines() const
{
    if (!m_app)
        return {};
    const AppLanguage lang = m_app->language();
    QStringList lines;
    // The store's sentence names the file and the reason itself.
    if (const std::optional<InterfaceText> loadError = m_app->store().loadError())
        lines << loadError->in(lang);
    switch (m_noticeKind) {
    case NoticeKind::None:
        break;
    case NoticeKind::PasswordRead:
        lines << Language::pick(lang,
            QStringLiteral("The saved password could not be read; type it in the Password field to connect. "
                           "Detail: %1"),
            QStringLiteral("无法读取已保存的密码；连接时请在“密码”栏中输入。详情：%1"))
                     .arg(m_noticeDetail.in(lang));
        break;
    case NoticeKind::PasswordStore:
        // Plain words first: what it means for the user; the keyring's own
        // reason after.
        lines << Language::pick(lang,
            QStringLiteral("The password was not stored, so it will be asked for when you connect: type it in the "
                           "Password field then. Detail: %1"),
            QStringLiteral("密码未保存，因此连接时需要再次提供：届时请在“密码”栏中输入。详情：%1"))
                     .arg(m_noticeDetail.in(lang));
        break;
    case NoticeKind::PasswordDelete:
        lines << Language::pick(lang, QStringLiteral("The saved password could not be removed: %1"),
            QStringLiteral("无法删除已保存的密码：%1"))
                     .arg(m_noticeDetail.in(lang));
        break;
    case NoticeKind::FileWrite:
        lines << Language::pick(lang, QStringLiteral("The saved connections could not be written: %1"),
            QStringLiteral("无法写入已保存的连接：%1"))
                     .arg(m_noticeDetail.in(lang));
        break;
    }
    return lines;
}
