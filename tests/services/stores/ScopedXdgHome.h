#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtGlobal>

#include <optional>

// Points XDG_DATA_HOME and XDG_CONFIG_HOME into a fresh temporary folder for
// the life of the object, so a test's connections, history and preferences
// are its own. The previous values come back afterwards.
class ScopedXdgHome
{
public:
    ScopedXdgHome()
        : m_oldData(read("XDG_DATA_HOME"))
        , m_oldConfig(read("XDG_CONFIG_HOME"))
    {
        qputenv("XDG_DATA_HOME", QFile::encodeName(dataHome()));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(configHome()));
    }
    ~ScopedXdgHome()
    {
        restore("XDG_DATA_HOME", m_oldData);
        restore("XDG_CONFIG_HOME", m_oldConfig);
    }
    ScopedXdgHome(const ScopedXdgHome &) = delete;
    ScopedXdgHome &operator=(const ScopedXdgHome &) = delete;

    QString root() const { return m_dir.path(); }
    QString dataHome() const { return m_dir.filePath(QStringLiteral("data")); }
    QString configHome() const { return m_dir.filePath(QStringLiteral("config")); }
    // The application's own folders below them.
    QString dataFolder() const { return dataHome() + QStringLiteral("/Tavrune"); }
    QString configFolder() const { return configHome() + QStringLiteral("/Tavrune"); }

private:
    static std::optional<QByteArray> read(const char *name)
    {
        if (!qEnvironmentVariableIsSet(name))
            return std::nullopt;
        return qgetenv(name);
    }
    static void restore(const char *name, const std::optional<QByteArray> &value)
    {
        if (value)
            qputenv(name, *value);
        else
            qunsetenv(name);
    }

    QTemporaryDir m_dir;
    std::optional<QByteArray> m_oldData;
    std::optional<QByteArray> m_oldConfig;
};
