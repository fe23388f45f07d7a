#pragma once

#include "models/AppSettings.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUuid>

#include <QCoro/QCoroTask>

#include <optional>

class AppState;

// The state behind the start screen: the connection being edited (a copy:
// nothing is saved until Save or Connect), its password text and the selected
// saved connection. It reads and removes saved connections through the
// application state's store and passwords through the keychain, and keeps the
// notice about the local stores.
//
// A new model starts with a fresh default connection. GUI thread only; the
// application state must outlive it.
class ConnectionListModel : public QObject
{
    Q_OBJECT

public:
    explicit ConnectionListModel(AppState *app, QObject *parent = nullptr);
    ~ConnectionListModel() override;

    const ConnectionConfig &draft() const { return m_draft; }
    QString password() const { return m_password; }
    std::optional<QUuid> selectedID() const { return m_selectedID; }
    // The store's saved connections, in its order.
    QList<ConnectionConfig> connections() const;
    // Whether a keychain read or write started here is still running.
    bool keychainBusy() const { return m_keychainJobs > 0; }
    // Whether Connect may be pressed: not while connecting, not while the
    // selected connection's password is still being read from the keychain
    // (unless the user typed one), and only with a host and a user name
    // (blanks count as text).
    bool canConnect() const;
    // The notice about the local stores, one line per problem (the saved
    // connections could not be read, and the last keychain or file failure);
    // empty when there is none.
    QStringList noticeLines() const;

    // The form's edits of the draft.
    void setName(const QString &name) { m_draft.name = name; }
    void setHost(const QString &host) { m_draft.host = host; }
    void setPort(qint64 port) { m_draft.port = port; }
    void setDatabase(const QString &database) { m_draft.database = database; }
    void setUsername(const QString &username) { m_draft.username = username; }
    void setUseTLS(bool on) { m_draft.useTLS = on; }
    // What the user typed is the password now, whatever the keychain holds.
    void typePassword(const QString &text);

    // Selects a saved connection (or none); false when it is already the
    // selection. A change to a saved connection loads it into the draft and
    // its password from the keychain.
    bool select(const std::optional<QUuid> &id);
    // Loads the selected connection's saved values and password again; false
    // (nothing changed) when none is selected or it is no longer saved.
    bool revertToSelected();
    // A new default connection with an empty password; the selection stays.
    void resetDraft();
    // Removes a saved connection and its password; the draft keeps its values.
    void remove(const QUuid &id);
    // Saves the draft and its password and selects its row at once.
    void save();
    // Saves like save() (without changing the selection) and connects.
    void connectToDraft();

Q_SIGNALS:
    // The draft was replaced as a whole (selection, revert, reset).
    void draftReset();
    // The keychain answered for the selected connection.
    void passwordLoaded();
    void selectedIDChanged(const std::optional<QUuid> &id);
    void passwordPendingChanged();
    void noticeChanged();
    void connectionsChanged();

private:
    enum class NoticeKind { None, PasswordRead, PasswordStore, PasswordDelete, FileWrite };

    std::optional<ConnectionConfig> savedConnection(const QUuid &id) const;
    void loadSaved(const ConnectionConfig &config);
    // Sets the selection, nothing else.
    void markSelected(const std::optional<QUuid> &id);
    void setNotice(NoticeKind kind, const InterfaceText &detail);
    // Ends one store or removal: a failed file write is reported first, else
    // the keychain's error under keychainKind.
    void finishKeychainJob(const std::optional<InterfaceText> &keychainError, NoticeKind keychainKind);
    // Starts or ends the wait for the selected connection's stored password.
    void setPasswordPending(bool pending);
    // What Save and Connect hand to the store: nothing while the stored
    // password is unknown (a read failed or is still running and the field
    // was not typed in), so an unread password is never overwritten.
    std::optional<QString> passwordToStore() const;

    QCoro::Task<void> loadPassword(QUuid id);
    QCoro::Task<void> storeConnection(ConnectionConfig config, std::optional<QString> password);
    QCoro::Task<void> removeConnection(QUuid id);

    QPointer<AppState> m_app;
    ConnectionConfig m_draft;
    QString m_password;
    std::optional<QUuid> m_selectedID;

    // The stored password of the selected connection was not read (yet).
    bool m_passwordUnknown = false;
    // The keychain read for the selected connection is running and nothing
    // was typed into the password field since: Connect waits for it.
    bool m_passwordPending = false;
    // Bumped by each selection, so an older keychain read is dropped.
    quint64 m_passwordLoadGeneration = 0;
    int m_keychainJobs = 0;
    NoticeKind m_noticeKind = NoticeKind::None;
    InterfaceText m_noticeDetail;
};
