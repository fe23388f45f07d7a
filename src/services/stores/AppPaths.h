#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// Where Tavrune keeps its files on this machine, and the one way they are
// written. The data folder ("Tavrune" under the XDG data home) holds the saved
// connections and the query history; the config folder ("Tavrune" under the
// XDG config home) holds the preferences. Both folders are private to the user
// (0700) and every file written through writePrivateFile is 0600.
namespace AppPaths {

// The data folder, created with its parents when missing and set to 0700.
// Returns the path even when creating it failed.
QString dataFolder();
// The config folder, created and protected like dataFolder().
QString configFolder();

// Creates the folder with its parents (when missing) and restricts the folder
// itself to its owner; a link in its place is followed for use but its
// target's mode is left alone. Returns false when the folder does not exist
// afterwards.
bool ensurePrivateFolder(const QString &path);

// Writes the bytes to path atomically (a temporary file renamed over the old
// one), with mode 0600. On failure the old file is untouched and the error
// text is returned.
std::optional<QString> writePrivateFile(const QString &path, const QByteArray &bytes);

// Moves an unreadable file out of the way before it would be overwritten:
// renames it to "<name>.unreadable-<UTC yyyyMMdd-HHmmss>" (with a counter when
// that name is taken). Returns the new path, or nothing when the rename failed.
std::optional<QString> keepAside(const QString &path);

} // namespace AppPaths
