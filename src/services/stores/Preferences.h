#pragma once

#include "models/AppSettings.h"

#include <QRect>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

// The main window's frame as the user left it: its geometry in its normal
// state (the window area without the window manager's frame, in screen
// coordinates) and whether it was maximised.
struct WindowFrame
{
    QRect geometry;
    bool maximized = false;

    bool operator==(const WindowFrame &) const = default;
};

// The user's preferences: a typed key-value store persisted as one JSON object
// in "preferences.json" of the config folder (AppPaths::configFolder()).
//
// Keys are kept exactly as given ("/" and ":" included). Each value keeps its
// type: a number, a text or a list of texts; reading a key as another type
// than the one stored gives nothing, so callers fall back to their default.
//
// A Preferences object is a cheap handle: every handle on the same file shares
// one in-memory copy, loaded on first use and written to disk (atomically,
// mode 0600) on every change. The shared copy is guarded by a mutex, so
// handles may be used from any thread. Several running copies of the
// application may share the file: a change takes a lock file
// ("preferences.json.lock"), reads the file again and writes it back with
// only that one key changed, so no copy undoes another's changes; the
// in-memory copy becomes that content. A write that fails (or finds the lock
// held for seconds) is not reported; the in-memory value still holds until
// the process ends. A file that cannot be read is kept aside (renamed) before
// the first write, never overwritten.
class Preferences
{
public:
    // The user's preference file.
    Preferences();
    // A preference file of the caller's choice; its folder must exist.
    explicit Preferences(const QString &filePath);

    QString filePath() const { return m_path; }

    std::optional<double> number(const QString &key) const;
    std::optional<QString> text(const QString &key) const;
    std::optional<QStringList> textList(const QString &key) const;
    bool contains(const QString &key) const;

    void setNumber(const QString &key, double value);
    void setText(const QString &key, const QString &value);
    void setTextList(const QString &key, const QStringList &value);
    void remove(const QString &key);

    // The typed application settings, with their defaults.
    // "tvr.language": exactly "zh" gives Chinese, anything else English.
    AppLanguage language() const;
    void setLanguage(AppLanguage language);
    double gridFontSize() const;
    void setGridFontSize(double size);
    double editorFontSize() const;
    void setEditorFontSize(double size);
    double lastUpdateCheck() const;
    void setLastUpdateCheck(double secondsSince1970);

    // Sidebar memory, per connection key (see connectionKey()).
    // Collapsed schema sections; stored as a list sorted ascending.
    QSet<QString> collapsedSchemas(const QString &connectionKey) const;
    void setCollapsedSchemas(const QString &connectionKey, const QSet<QString> &names);
    // Expanded tables, keyed "schema.table"; stored as a list sorted ascending,
    // written on every call.
    bool isTableExpanded(const QString &connectionKey, const QString &tableKey) const;
    // The whole expanded list of a connection key, read once.
    QSet<QString> expandedTables(const QString &connectionKey) const;
    void setTableExpanded(const QString &connectionKey, const QString &tableKey, bool expanded);

    // The sidebar column's width, the same for every connection: a stored
    // number is rounded and held to the sidebar's minimum and maximum; an
    // absent or unusable value gives the default.
    int sidebarWidth() const;
    void setSidebarWidth(int width);

    // The main window's frame, stored as the texts x, y, width, height and
    // "maximized" or "normal". Absent, or anything but four whole numbers
    // with a positive size and one of the two words: none.
    std::optional<WindowFrame> windowFrame() const;
    void setWindowFrame(const WindowFrame &frame);

    // host ":" port "/" database of the active connection, or "none".
    static QString connectionKey(const std::optional<ConnectionConfig> &active);
    // A set of texts as the stored list: sorted ascending by plain text order.
    static QStringList sortedList(const QSet<QString> &set);

private:
    QString m_path;
};
