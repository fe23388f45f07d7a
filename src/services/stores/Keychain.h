#pragma once

#include "models/AppSettings.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>

// The outcome of one keychain operation. NotFound is "no item" (for a delete,
// nothing was there to remove); Error is "the keychain could not be reached or
// refused", with a readable text.
struct KeychainResult
{
    enum class Status { Ok, NotFound, Error };

    Status status = Status::Ok;
    // The password read (password() with status Ok only).
    std::optional<QString> password;
    // Why it failed (status Error only), in both languages.
    InterfaceText error;

    bool failed() const { return status == Status::Error; }
};

// Connection passwords in the user's keyring (Secret Service through
// QtKeychain): one item per account under the service "com.varlo.tavrune",
// the account text unchanged. Never falls back to a plain-text file. Items
// get the keyring's default access.
//
// Every operation is a coroutine started on the GUI thread (async form), or
// waits for the same job in a local event loop (Sync form, for the command
// line and dialogs). Every job has a timeout; a keyring that does not answer
// in time (locked, prompt left open) gives an Error.
class Keychain
{
public:
    static constexpr const char *service = "com.varlo.tavrune";
    static constexpr std::chrono::milliseconds defaultTimeout{30000};

    // Reads the account's password: Ok with the text, NotFound when there is
    // no item or its bytes are not UTF-8 text, Error otherwise. The first
    // successful read of an account saves the item once more (in place) and
    // records the account in "tvr.keychainOpenACLMigrated".
    static QCoro::Task<KeychainResult> password(QString account,
                                                std::chrono::milliseconds timeout = defaultTimeout);
    // Stores the password, replacing the account's item in place (the old one
    // stays when storing fails). An empty password deletes the item.
    static QCoro::Task<KeychainResult> setPassword(QString password, QString account,
                                                   std::chrono::milliseconds timeout = defaultTimeout);
    // Removes the account's item; Ok also when there was none.
    static QCoro::Task<KeychainResult> deletePassword(QString account,
                                                      std::chrono::milliseconds timeout = defaultTimeout);

    static KeychainResult passwordSync(const QString &account, std::chrono::milliseconds timeout = defaultTimeout);
    static KeychainResult setPasswordSync(const QString &password, const QString &account,
                                          std::chrono::milliseconds timeout = defaultTimeout);
    static KeychainResult deletePasswordSync(const QString &account,
                                             std::chrono::milliseconds timeout = defaultTimeout);

private:
    static QCoro::Task<void> migrateIfNeeded(QString account, QString password, std::chrono::milliseconds timeout);
};
