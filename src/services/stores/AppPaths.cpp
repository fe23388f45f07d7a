/*
 * Finds the user's data and config folders under the standard writable locations and writes files
 * so that a reader sees either the old content or all of the new. Every call to a folder getter
 * creates the folder again when missing and restricts it to its owner. writePrivateFile goes
 * through QSaveFile: the bytes land in a temporary file that commit renames over the target.
 * keepAside finds a free timestamped name beside a file and renames the file to it, for callers
 * that must not write over content they could not read.
 */
#include "services/stores/AppPaths.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace AppPaths {
namespace {
constexpr auto ownerOnlyFolder = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
constexpr auto ownerOnlyFile = QFile::ReadOwner | QFile::WriteOwner;

QString privateFolderUnder(QStandardPaths::StandardLocation location)
{
    // The folder is made and narrowed on every call, so a folder removed while the program runs is
    // created again the next time its path is asked for.
    const QString path = QStandardPaths::writableLocation(location) + QStringLiteral("/Tavrune");
    ensurePrivateFolder(path);
    return path;
}
} // namespace

QString dataFolder()
{
    return privateFolderUnder(QStandardPaths::GenericDataLocation);
}

QString configFolder()
{
    return privateFolderUnder(QStandardPaths::GenericConfigLocation);
}

bool ensurePrivateFolder(const QString &path)
{
    if (!QDir().mkpath(path))
        return false;
    // The folder itself, never what a link in its place points at.
    const QFileInfo folder(path);
    if (folder.isDir() && !folder.isSymLink())
        QFile::setPermissions(path, ownerOnlyFolder);
    return folder.isDir();
}

std::optional<QString> writePrivateFile(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    // Restrict the temporary file before any byte lands in it; the rename
    // keeps its mode.
    file.setPermissions(ownerOnlyFile);
    // A short write counts as a failure: cancelWriting discards the temporary file, so the target
    // keeps its old content.
    if (file.write(bytes) != bytes.size()) {
        const QString error = file.errorString();
        file.cancelWriting();
        return error;
    }
    if (!file.commit())
        return file.errorString();
    return std::nullopt;
}

std::optional<QString> keepAside(const QString &path)
{
    const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString target = path + QStringLiteral(".unreadable-") + stamp;
    // When the name ending in "<stamp>" is taken, the loop tries "<stamp>-2", then "<stamp>-3",
    // and so on; the unnumbered name counts as the first.
    for (int n = 2; QFileInfo::exists(target); ++n)
        target = path + QStringLiteral(".unreadable-") + stamp + QLatin1Char('-') + QString::number(n);
    if (!QFile::rename(path, target))
        return std::nullopt;
    return target;
}

} // namespace AppPaths
