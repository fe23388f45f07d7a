/*
 * Keeps typed preferences in one JSON object file, with one shared in-memory copy per path for the
 * whole process, loaded lazily on first access. Reads take that copy's mutex and answer from
 * memory. Writes also take a lock file next to the preference file, reload it from disk, change
 * the one key and write the whole object back. A file that cannot be read is renamed aside before
 * anything is written over it. Typed getters give none when the stored JSON has another type, and
 * the named accessors fall back to PreferenceDefaults.
 */
#include "services/stores/Preferences.h"

#include "services/stores/AppPaths.h"
#include "services/stores/PreferenceKeys.h"

#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>

namespace {
// The in-memory copy of one preference file, shared by all its handles.
struct PreferenceFile
{
    // Guards the three fields below and is held for a whole read, or for a whole reload, change
    // and write.
    std::mutex mutex;
    // Set before the first attempt, so a missing or unreadable file is tried once and later reads
    // answer from the values in memory, empty in that case.
    bool loaded = false;
    // The file exists but could not be read; rename it before writing.
    bool keepAside = false;
    QJsonObject values;
};

// Every handle with the same path string shares one entry, and entries are never dropped. Two
// spellings of one file, such as a relative and an absolute path, get separate entries.
std::shared_ptr<PreferenceFile> fileFor(const QString &path)
{
    static std::mutex registryMutex;
    static QHash<QString, std::shared_ptr<PreferenceFile>> registry;
    std::lock_guard lock(registryMutex);
    auto &entry = registry[path];
    if (!entry)
        entry = std::make_shared<PreferenceFile>();
    return entry;
}

// Called with the file's mutex held.
void loadLocked(PreferenceFile &file, const QString &path)
{
    if (file.loaded)
        return;
    file.loaded = true;
    QFile in(path);
    if (!in.exists())
        return;
    // A missing file leaves keepAside false, so the first write simply creates it. A file that
    // exists but cannot be opened must not be overwritten.
    if (!in.open(QIODevice::ReadOnly)) {
        file.keepAside = true;
        return;
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(in.readAll(), &error);
    // Malformed JSON, or a top-level array, is treated like an unreadable file.
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        file.keepAside = true;
        return;
    }
    file.values = document.object();
}

// Called with the file's mutex held.
void writeLocked(PreferenceFile &file, const QString &path)
{
    // When the rename fails, keepAside stays true and nothing is written. The change then lives
    // only in memory, and the next write tries the rename again.
    if (file.keepAside) {
        if (!AppPaths::keepAside(path))
            return; // never write over a file we could not read
        file.keepAside = false;
    }
    AppPaths::writePrivateFile(path, QJsonDocument(file.values).toJson(QJsonDocument::Indented));
}

// Called with the file's mutex held. Another running copy of the application
// may have written the file since this one read it: take its content as it
// stands, so that writing back changes only the one key.
void reloadLocked(PreferenceFile &file, const QString &path)
{
    // Unlike loadLocked, this runs on every write that got the lock. If the file has been deleted,
    // the values in memory are kept and written back, which recreates it.
    QFile in(path);
    if (!in.exists())
        return;
    QJsonParseError error;
    const QJsonDocument document
        = in.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(in.readAll(), &error) : QJsonDocument();
    // A file that turned unreadable since the last load is marked to be kept aside. The values in
    // memory stay and replace it once it is renamed.
    if (!in.isOpen() || error.error != QJsonParseError::NoError || !document.isObject()) {
        file.keepAside = true;
        return;
    }
    file.keepAside = false;
    file.values = document.object();
}

// The read callback receives an undefined QJsonValue when the key is absent, and maps any value to
// its own result type.
template<typename Read>
auto readValue(const QString &path, const QString &key, Read read)
{
    const auto file = fileFor(path);
    std::lock_guard lock(file->mutex);
    loadLocked(*file, path);
    return read(file->values.value(key));
}

void writeValue(const QString &path, const QString &key, const std::optional<QJsonValue> &value)
{
    const auto file = fileFor(path);
    std::lock_guard lock(file->mutex);
    loadLocked(*file, path);
    // The process-wide mutex is taken before the cross-process lock file, and the wait for the
    // lock file is at most 5 seconds.
    QLockFile fileLock(path + QStringLiteral(".lock"));
    const bool locked = fileLock.tryLock(5000);
    if (locked)
        reloadLocked(*file, path);
    // An empty value means remove the key. Removing an absent key still rewrites the file.
    if (value)
        file->values.insert(key, *value);
    else
        file->values.remove(key);
    // Without the lock the change stays in memory only: writing the whole
    // object could drop another copy's change.
    if (locked)
        writeLocked(*file, path);
}
} // namespace

Preferences::Preferences()
    : m_path(AppPaths::configFolder() + QStringLiteral("/preferences.json"))
{
}

Preferences::Preferences(const QString &filePath)
    : m_path(filePath)
{
}

// JSON keeps every number as a double, so a stored integer is read here too.
std::optional<double> Preferences::number(const QString &key) const
{
    return readValue(m_path, key, [](const QJsonValue &v) -> std::optional<double> {
        if (!v.isDouble())
            return std::nullopt;
        return v.toDouble();
    });
}

std::optional<QString> Preferences::text(const QString &key) const
{
    return readValue(m_path, key, [](const QJsonValue &v) -> std::optional<QString> {
        if (!v.isString())
            return std::nullopt;
        return v.toString();
    });
}

std::optional<QStringList> Preferences::textList(const QString &key) const
{
    return readValue(m_path, key, [](const QJsonValue &v) -> std::optional<QStringList> {
        if (!v.isArray())
            return std::nullopt;
        QStringList out;
        for (const QJsonValue &element : v.toArray()) {
            if (!element.isString())
                return std::nullopt;
            out << element.toString();
        }
        return out;
    });
}

bool Preferences::contains(const QString &key) const
{
    // True for a value of any JSON type, even one the typed getters reject, such as a string
    // stored under a number key.
    return readValue(m_path, key, [](const QJsonValue &v) { return !v.isUndefined(); });
}

void Preferences::setNumber(const QString &key, double value)
{
    // JSON has no infinities or NaN; such a value is not stored.
    if (!std::isfinite(value))
        return;
    writeValue(m_path, key, QJsonValue(value));
}

void Preferences::setText(const QString &key, const QString &value)
{
    writeValue(m_path, key, QJsonValue(value));
}

void Preferences::setTextList(const QString &key, const QStringList &value)
{
    writeValue(m_path, key, QJsonValue(QJsonArray::fromStringList(value)));
}

void Preferences::remove(const QString &key)
{
    writeValue(m_path, key, std::nullopt);
}

AppLanguage Preferences::language() const
{
    // Any text other than exactly "zh", and a missing key, gives English.
    return text(PreferenceKeys::language) == QLatin1String("zh") ? AppLanguage::Zh : AppLanguage::En;
}

void Preferences::setLanguage(AppLanguage language)
{
    setText(PreferenceKeys::language, Language::storedText(language));
}

double Preferences::gridFontSize() const
{
    return number(PreferenceKeys::gridFontSize).value_or(PreferenceDefaults::gridFontSize);
}

void Preferences::setGridFontSize(double size)
{
    setNumber(PreferenceKeys::gridFontSize, size);
}

double Preferences::editorFontSize() const
{
    return number(PreferenceKeys::editorFontSize).value_or(PreferenceDefaults::editorFontSize);
}

void Preferences::setEditorFontSize(double size)
{
    setNumber(PreferenceKeys::editorFontSize, size);
}

double Preferences::lastUpdateCheck() const
{
    return number(PreferenceKeys::lastUpdateCheck).value_or(PreferenceDefaults::lastUpdateCheck);
}

void Preferences::setLastUpdateCheck(double secondsSince1970)
{
    setNumber(PreferenceKeys::lastUpdateCheck, secondsSince1970);
}

QSet<QString> Preferences::collapsedSchemas(const QString &connectionKey) const
{
    const QStringList stored = textList(PreferenceKeys::collapsedSchemasPrefix + connectionKey).value_or(QStringList());
    return QSet<QString>(stored.begin(), stored.end());
}

void Preferences::setCollapsedSchemas(const QString &connectionKey, const QSet<QString> &names)
{
    setTextList(PreferenceKeys::collapsedSchemasPrefix + connectionKey, sortedList(names));
}

bool Preferences::isTableExpanded(const QString &connectionKey, const QString &tableKey) const
{
    return textList(PreferenceKeys::expandedTablesPrefix + connectionKey).value_or(QStringList()).contains(tableKey);
}

QSet<QString> Preferences::expandedTables(const QString &connectionKey) const
{
    const QStringList stored = textList(PreferenceKeys::expandedTablesPrefix + connectionKey).value_or(QStringList());
    return QSet<QString>(stored.begin(), stored.end());
}

int Preferences::sidebarWidth() const
{
    // A missing value gives the default. A stored value is rounded, then held to the range: 600.4
    // becomes 560, and 100 becomes 180.
    const std::optional<double> stored = number(PreferenceKeys::sidebarWidth);
    if (!stored || !std::isfinite(*stored))
        return PreferenceDefaults::sidebarWidth;
    return int(std::clamp(std::round(*stored), double(PreferenceDefaults::sidebarMinimumWidth),
        double(PreferenceDefaults::sidebarMaximumWidth)));
}

void Preferences::setSidebarWidth(int width)
{
    // Stored as given, without clamping, since clamping happens on read.
    setNumber(PreferenceKeys::sidebarWidth, width);
}

std::optional<WindowFrame> Preferences::windowFrame() const
{
    const std::optional<QStringList> stored = textList(PreferenceKeys::windowFrame);
    // Expects exactly five strings: x, y, width, height and a state, for example ["10", "-20",
    // "800", "600", "normal"]. Any bad part gives none rather than a partial frame.
    if (!stored || stored->size() != 5)
        return std::nullopt;
    int numbers[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        numbers[i] = stored->at(i).toInt(&ok);
        if (!ok)
            return std::nullopt;
    }
    const QString state = stored->at(4);
    // x and y may be zero or negative, but the width and height must be positive.
    if (numbers[2] <= 0 || numbers[3] <= 0 || (state != QLatin1String("maximized") && state != QLatin1String("normal")))
        return std::nullopt;
    return WindowFrame { QRect(numbers[0], numbers[1], numbers[2], numbers[3]), state == QLatin1String("maximized") };
}

void Preferences::setWindowFrame(const WindowFrame &frame)
{
    const QRect &g = frame.geometry;
    setTextList(PreferenceKeys::windowFrame,
        { QString::number(g.x()), QString::number(g.y()), QString::number(g.width()), QString::number(g.height()),
            frame.maximized ? QStringLiteral("maximized") : QStringLiteral("normal") });
}

// Reads the list and writes it back as a sorted set, so duplicates are dropped. The read and the
// write are two separately locked steps.
void Preferences::setTableExpanded(const QString &connectionKey, const QString &tableKey, bool expanded)
{
    const QString key = PreferenceKeys::expandedTablesPrefix + connectionKey;
    const QStringList stored = textList(key).value_or(QStringList());
    QSet<QString> set(stored.begin(), stored.end());
    if (expanded)
        set.insert(tableKey);
    else
        set.remove(tableKey);
    setTextList(key, sortedList(set));
}

QString Preferences::connectionKey(const std::optional<ConnectionConfig> &active)
{
    // For example, host "db", port 5432 and database "app" give "db:5432/app".
    if (!active)
        return QStringLiteral("none");
    return active->host + QLatin1Char(':') + QString::number(active->port) + QLatin1Char('/') + active->database;
}

// Sorting gives one stored order for equal sets, whatever order the hash iterates in, so an
// unchanged set writes the same list.
QStringList Preferences::sortedList(const QSet<QString> &set)
{
    QStringList out(set.begin(), set.end());
    // Plain text order: by UTF-16 code units, independent of the locale.
    std::sort(out.begin(), out.end());
    return out;
}
