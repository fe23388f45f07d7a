#pragma once

// The application's own values: the interface language, a table tab's page,
// a saved connection's settings and the update check's answer. All are plain
// values, doing no input or output.

#include "models/TextCompare.h"

#include <QHash>
#include <QJsonObject>
#include <QString>
#include <QUuid>

#include <optional>

enum class AppLanguage { En, Zh };

namespace Language {
inline constexpr AppLanguage all[] = {AppLanguage::En, AppLanguage::Zh};
QString storedText(AppLanguage language);
std::optional<AppLanguage> fromStoredText(const QString &text);
// Picks the English or Chinese form of an interface text.
inline QString pick(AppLanguage language, const QString &en, const QString &zh)
{
    return language == AppLanguage::Zh ? zh : en;
}
// A count and the word that goes with it: the number in decimal, a blank and
// the English singular for exactly one, the plural otherwise; Chinese has one
// form for every number ("1 row", "2 rows", "0 rows", "2 行").
QString count(AppLanguage language, qint64 number, const QString &enOne, const QString &enMany, const QString &zh);
} // namespace Language

// An interface text in both languages, for a service that words a message
// before it is known in which language it will be shown: the view picks the
// form of the current language each time it draws it.
struct InterfaceText
{
    QString en;
    QString zh;

    // A text shown alike in both languages: the server's own words, a
    // system or library message, or one of the few texts that carry both.
    static InterfaceText same(const QString &text) { return { text, text }; }

    QString in(AppLanguage language) const { return Language::pick(language, en, zh); }
    // Both forms with their lowest-numbered place marker (%1, ...) filled.
    template<typename... Args> InterfaceText arg(const Args &...args) const
    {
        return { en.arg(args...), zh.arg(args...) };
    }
    // Both forms followed by a text of either language (a statement, the
    // server's hint), or by the matching form of another text.
    InterfaceText operator+(const QString &tail) const { return { en + tail, zh + tail }; }
    InterfaceText operator+(const InterfaceText &tail) const { return { en + tail.en, zh + tail.zh }; }
    bool operator==(const InterfaceText &) const = default;
};

enum class TablePage { Data, Columns, Constraints, Indexes, Ddl };

namespace Page {
inline constexpr TablePage all[] = {TablePage::Data, TablePage::Columns, TablePage::Constraints,
                                    TablePage::Indexes, TablePage::Ddl};
QString storedText(TablePage page);
std::optional<TablePage> fromStoredText(const QString &text);
QString title(TablePage page, AppLanguage language);
} // namespace Page

struct ConnectionConfig
{
    QUuid id = QUuid::createUuid();
    QString name;
    QString host = QStringLiteral("localhost");
    qint64 port = 5432;
    QString database = QStringLiteral("postgres");
    QString username;
    bool useTLS = false;

    // name when not empty, else user@host:port/database.
    QString displayName() const;

    QJsonObject toJson() const;
    // Strict: all seven keys must be present with the right JSON type and a
    // valid UUID id; anything else gives no value.
    static std::optional<ConnectionConfig> fromJson(const QJsonObject &object);

    bool operator==(const ConnectionConfig &other) const;
};
size_t qHash(const ConnectionConfig &config, size_t seed = 0);

// Update-check endpoint answer.
struct UpdateInfo
{
    QString version;
    QString url;
    std::optional<QString> notes;

    bool operator==(const UpdateInfo &other) const
    {
        return sameText(version, other.version) && sameText(url, other.url) && sameText(notes, other.notes);
    }
};
