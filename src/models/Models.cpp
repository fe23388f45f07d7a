/*
 * Defines the helpers and out-of-line members behind the data layer's value types. Texts compare
 * through sameText, which goes by the NFC form, and each text fed to a hash goes through textHash,
 * so values equal under sameText land in the same bucket. Enumerations map to fixed stored texts
 * and back by trying each enumerator. ConnectionConfig writes a seven-key JSON object whose reader
 * checks each key's type, the id's form and the port's range before building a value.
 */
#include "models/Models.h"

#include <QJsonValue>

#include <algorithm>

bool sameText(const QString &a, const QString &b)
{
    // The exact comparison settles the common case cheaply; an empty text is equivalent only to
    // another empty one, so normalization runs only when both are non-empty and differ, as for
    // U+00E9 against e followed by U+0301, which compare equal.
    if (a == b)
        return true;
    if (a.isEmpty() || b.isEmpty())
        return false;
    return a.normalized(QString::NormalizationForm_C) == b.normalized(QString::NormalizationForm_C);
}

bool sameText(const std::optional<QString> &a, const std::optional<QString> &b)
{
    if (a.has_value() != b.has_value())
        return false;
    // Two absent values are equal, but an absent value never equals a present empty one.
    return !a || sameText(*a, *b);
}

size_t textHash(const QString &text, size_t seed)
{
    // Always hashes the NFC form, so the two spellings of é above hash alike, as sameText needs.
    return qHash(text.normalized(QString::NormalizationForm_C), seed);
}

QString uuidText(const QUuid &id)
{
    // Upper-case hex in 8-4-4-4-12 groups, the form ConnectionConfig writes to JSON.
    return id.toString(QUuid::WithoutBraces).toUpper();
}

namespace Language {
QString storedText(AppLanguage language)
{
    // Any value other than Zh is stored as en.
    return language == AppLanguage::Zh ? QStringLiteral("zh") : QStringLiteral("en");
}

std::optional<AppLanguage> fromStoredText(const QString &text)
{
    if (text == QLatin1String("en"))
        return AppLanguage::En;
    if (text == QLatin1String("zh"))
        return AppLanguage::Zh;
    return std::nullopt;
}
} // namespace Language

namespace Page {
QString storedText(TablePage page)
{
    switch (page) {
    case TablePage::Data:
        return QStringLiteral("data");
    case TablePage::Columns:
        return QStringLiteral("columns");
    case TablePage::Constraints:
        return QStringLiteral("constraints");
    case TablePage::Indexes:
        return QStringLiteral("indexes");
    case TablePage::Ddl:
        return QStringLiteral("ddl");
    }
    return {};
}

std::optional<TablePage> fromStoredText(const QString &text)
{
    // Tries each page in order; matching is exact and case-sensitive.
    for (TablePage page : all)
        if (storedText(page) == text)
            return page;
    return std::nullopt;
}

QString title(TablePage page, AppLanguage language)
{
    switch (page) {
    case TablePage::Data:
        return Language::pick(language, QStringLiteral("Data"), QStringLiteral("数据"));
    case TablePage::Columns:
        return Language::pick(language, QStringLiteral("Columns"), QStringLiteral("列"));
    case TablePage::Constraints:
        return Language::pick(language, QStringLiteral("Constraints"), QStringLiteral("约束"));
    case TablePage::Indexes:
        return Language::pick(language, QStringLiteral("Indexes"), QStringLiteral("索引"));
    case TablePage::Ddl:
        // DDL is the same in both languages.
        return QStringLiteral("DDL");
    }
    return {};
}
} // namespace Page

namespace Kind {
QString storedText(TableKind kind)
{
    switch (kind) {
    case TableKind::Table:
        return QStringLiteral("table");
    case TableKind::View:
        return QStringLiteral("view");
    case TableKind::Foreign:
        return QStringLiteral("foreign");
    }
    return {};
}

std::optional<TableKind> fromStoredText(const QString &text)
{
    for (TableKind kind : {TableKind::Table, TableKind::View, TableKind::Foreign})
        if (storedText(kind) == text)
            return kind;
    return std::nullopt;
}
} // namespace Kind

QString ConnectionConfig::displayName() const
{
    if (!name.isEmpty())
        return name;
    // username admin, host localhost, port 5432 and database postgres give
    // admin@localhost:5432/postgres; an empty username leaves the text starting with @.
    return username + QLatin1Char('@') + host + QLatin1Char(':') + QString::number(port) + QLatin1Char('/') + database;
}

QJsonObject ConnectionConfig::toJson() const
{
    // QJsonObject orders keys itself; readers never depend on key order.
    QJsonObject o;
    o.insert(QStringLiteral("id"), uuidText(id));
    o.insert(QStringLiteral("name"), name);
    o.insert(QStringLiteral("host"), host);
    // JSON numbers are doubles, so the port is written as one and read back through the
    // whole-number check in fromJson.
    o.insert(QStringLiteral("port"), double(port));
    o.insert(QStringLiteral("database"), database);
    o.insert(QStringLiteral("username"), username);
    o.insert(QStringLiteral("useTLS"), useTLS);
    return o;
}

std::optional<ConnectionConfig> ConnectionConfig::fromJson(const QJsonObject &o)
{
    const QJsonValue id = o.value(QLatin1String("id"));
    const QJsonValue name = o.value(QLatin1String("name"));
    const QJsonValue host = o.value(QLatin1String("host"));
    const QJsonValue port = o.value(QLatin1String("port"));
    const QJsonValue database = o.value(QLatin1String("database"));
    const QJsonValue username = o.value(QLatin1String("username"));
    const QJsonValue useTLS = o.value(QLatin1String("useTLS"));
    // A missing key reads as an undefined value, which fails its type test just as a wrong type
    // does.
    if (!id.isString() || !name.isString() || !host.isString() || !port.isDouble() || !database.isString()
        || !username.isString() || !useTLS.isBool())
        return std::nullopt;

    // Only the canonical hyphenated form is a UUID here; braces or other
    // decorations are rejected.
    const QString idText = id.toString();
    // 36 is the length of the hyphenated form; a braced form has 38 characters, and the brace test
    // turns away any other 36-character text that opens with one.
    if (idText.size() != 36 || idText.startsWith(QLatin1Char('{')))
        return std::nullopt;
    const QUuid uuid = QUuid::fromString(idText);
    // fromString gives the null UUID when it cannot parse, so a null result is accepted only for
    // the literal nil text.
    if (uuid.isNull() && idText != QLatin1String("00000000-0000-0000-0000-000000000000"))
        return std::nullopt;

    // The port must be a whole number that fits a 64-bit integer.
    // (Range first: converting an out-of-range double is undefined.)
    const double portValue = port.toDouble();
    // 9.2e18 lies just under 2^63, and NaN fails both comparisons; 80.5 casts to 80, which differs
    // from 80.5, so it is rejected.
    if (!(portValue >= -9.2e18 && portValue <= 9.2e18) || portValue != double(qint64(portValue)))
        return std::nullopt;

    ConnectionConfig c;
    c.id = uuid;
    c.name = name.toString();
    c.host = host.toString();
    c.port = qint64(portValue);
    c.database = database.toString();
    c.username = username.toString();
    c.useTLS = useTLS.toBool();
    return c;
}

bool ConnectionConfig::operator==(const ConnectionConfig &o) const
{
    // The id compares exactly; texts compare by sameText, matching the hash below.
    return id == o.id && sameText(name, o.name) && sameText(host, o.host) && port == o.port
        && sameText(database, o.database) && sameText(username, o.username) && useTLS == o.useTLS;
}

size_t qHash(const ConnectionConfig &c, size_t seed)
{
    // Hashes the same fields as operator==, texts through textHash, so equal configs hash alike.
    return qHashMulti(seed, c.id, textHash(c.name), textHash(c.host), c.port, textHash(c.database),
                      textHash(c.username), c.useTLS);
}

size_t qHash(const TableRef &ref, size_t seed)
{
    return qHashMulti(seed, textHash(ref.schema), textHash(ref.name));
}

namespace FilterOp {
QString rawValue(FilterOperator op)
{
    switch (op) {
    case FilterOperator::Eq:
        return QStringLiteral("=");
    case FilterOperator::Neq:
        return QStringLiteral("!=");
    case FilterOperator::Gt:
        return QStringLiteral(">");
    case FilterOperator::Gte:
        return QStringLiteral(">=");
    case FilterOperator::Lt:
        return QStringLiteral("<");
    case FilterOperator::Lte:
        return QStringLiteral("<=");
    case FilterOperator::Like:
        return QStringLiteral("LIKE");
    case FilterOperator::Ilike:
        return QStringLiteral("ILIKE");
    case FilterOperator::IsNull:
        return QStringLiteral("IS NULL");
    case FilterOperator::NotNull:
        return QStringLiteral("IS NOT NULL");
    }
    return {};
}

std::optional<FilterOperator> fromRawValue(const QString &text)
{
    for (FilterOperator op : all)
        if (rawValue(op) == text)
            return op;
    return std::nullopt;
}

bool needsValue(FilterOperator op)
{
    return op != FilterOperator::IsNull && op != FilterOperator::NotNull;
}
} // namespace FilterOp

QString FilterClause::display() const
{
    QString out = column + QLatin1Char(' ') + FilterOp::rawValue(op);
    if (FilterOp::needsValue(op))
        out += QLatin1Char(' ') + value;
    return out;
}

OptionalText QueryResult::serverText(qsizetype row, int column) const
{
    // Delegates to rows.exactText with row and column unchanged.
    return rows.exactText(row, column);
}
