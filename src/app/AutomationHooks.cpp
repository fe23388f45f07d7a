/*
 * Turns environment variables into start-up actions when the root view is shown. The event filter
 * catches each non-spontaneous Show and hands the current environment to rootViewShown. That runs
 * the update check and the one-time automatic connection and, when asked, opens the settings a
 * second later. The connection may launch followUp, a coroutine that polls the application until
 * it is browsing, then feeds TVR_SQL to the first query tab and opens the TVR_OPEN_TABLE tables.
 */
#include "app/AutomationHooks.h"

#include "services/stores/ConnectionStore.h"
#include "services/db/EnvPort.h"

#include "viewmodels/AppState.h"
#include "viewmodels/QueryTabModel.h"

#include <QEvent>
#include <QTimer>
#include <QWidget>

#include <QCoro/QCoroTask>
#include <QCoro/QCoroTimer>

#include <chrono>

namespace {

// A variable set to the empty text returns that empty text, not the fallback; only an absent
// variable falls back.
QString envText(const QProcessEnvironment &env, const char *name, const QString &fallback)
{
    const QString key = QString::fromLatin1(name);
    return env.contains(key) ? env.value(key) : fallback;
}

// Only the exact text 1 counts; values such as true or a padded 1 do not.
bool exactlyOne(const QProcessEnvironment &env, const char *name)
{
    const QString key = QString::fromLatin1(name);
    return env.contains(key) && env.value(key) == QLatin1String("1");
}

// Waits for the browsing stage (100 tests, 0.1 s apart), then puts TVR_SQL into
// the first query tab and runs it, then opens the tables of TVR_OPEN_TABLE.
QCoro::Task<void> followUp(QPointer<AppState> app, QProcessEnvironment env)
{
    using namespace std::chrono_literals;
    // The loop sleeps before each test and gives up after the hundredth failed one: attempts runs
    // from 0 to 99, which is about ten seconds in all.
    int attempts = 0;
    for (;;) {
        co_await QCoro::sleepFor(100ms);
        // The application state can be destroyed during any sleep, so the pointer is tested on
        // every wake.
        if (!app)
            co_return;
        if (app->stage() == AppState::Stage::Browsing)
            break;
        if (attempts >= 99)
            co_return;
        ++attempts;
    }

    if (env.contains(QStringLiteral("TVR_SQL"))) {
        const QList<BrowserTab> &tabs = app->tabs();
        // Only a first tab that is a query tab receives the SQL; otherwise TVR_SQL is dropped.
        if (!tabs.isEmpty() && tabs.first().isQuery()) {
            // Keep the model alive through the call even if the tab closes.
            const std::shared_ptr<QueryTabModel> model = tabs.first().sharedQueryModel();
            model->setSql(env.value(QStringLiteral("TVR_SQL")));
            model->run();
        }
    }

    if (env.contains(QStringLiteral("TVR_OPEN_TABLE"))) {
        const TablePage page = AutomationHooks::page(env);
        // Pieces with no table of that name are skipped silently. Each table found opens on the
        // one page read from TVR_PAGE.
        for (const QString &piece : AutomationHooks::tablePieces(env.value(QStringLiteral("TVR_OPEN_TABLE")))) {
            if (!app)
                co_return;
            if (const std::optional<TableInfo> table = AutomationHooks::findTable(app->schema(), piece))
                app->openTable(*table, page, std::nullopt);
        }
    }
}

} // namespace

AutomationHooks::AutomationHooks(AppState *app, QWidget *rootView, std::function<void()> openSettings)
    : QObject(rootView), m_app(app), m_rootView(rootView), m_openSettings(std::move(openSettings))
{
    // Without a root view no filter is installed, so rootViewShown is then never called from here.
    if (rootView)
        rootView->installEventFilter(this);
}

bool AutomationHooks::eventFilter(QObject *watched, QEvent *event)
{
    // A spontaneous show (the window system restoring a minimised window) is
    // no new appearance of the view.
    if (watched == m_rootView && event->type() == QEvent::Show && !event->spontaneous())
        rootViewShown(QProcessEnvironment::systemEnvironment());
    // The event is never consumed, so the show still reaches the view.
    return QObject::eventFilter(watched, event);
}

void AutomationHooks::rootViewShown(const QProcessEnvironment &env)
{
    if (!m_app)
        return;
    m_app->checkForUpdates(false);
    autoConnectIfRequested(env);
    if (exactlyOne(env, "TVR_OPEN_SETTINGS")) {
        // With this as the context, the callback is dropped if the hooks are destroyed within the
        // second.
        QTimer::singleShot(1000, this, [this] {
            if (m_openSettings)
                m_openSettings();
        });
    }
}

bool AutomationHooks::autoConnectIfRequested(const QProcessEnvironment &env)
{
    if (m_didAutoConnect || !m_app)
        return false;
    if (!exactlyOne(env, "TVR_AUTOCONNECT"))
        return false;
    // The flag is set before connecting, so a failed connection is not retried on the next show.
    m_didAutoConnect = true;

    const ConnectionConfig config = autoTestConfig(env);
    const QString password = envText(env, "TVR_PASSWORD", QString());
    if (exactlyOne(env, "TVR_SAVE_CONNECTION")) {
        // Kept in the saved list (at once) with its password (written
        // alongside the attempt), so it is still there after a disconnect.
        m_app->store().upsertAsync(config, password);
    }
    m_app->connect(config, password);
    if (env.contains(QStringLiteral("TVR_OPEN_TABLE")) || env.contains(QStringLiteral("TVR_SQL")))
        followUp(m_app, env);
    return true;
}

ConnectionConfig AutomationHooks::autoTestConfig(const QProcessEnvironment &env)
{
    ConnectionConfig config;
    // A fresh id on each call, so two calls never yield the same connection.
    config.id = QUuid::createUuid();
    config.name = envText(env, "TVR_NAME", QStringLiteral("AutoTest"));
    config.host = envText(env, "TVR_HOST", QStringLiteral("localhost"));
    config.port = port(env);
    config.database = envText(env, "TVR_DB", QStringLiteral("postgres"));
    config.username = envText(env, "TVR_USER", QStringLiteral("postgres"));
    config.useTLS = false;
    return config;
}

qint64 AutomationHooks::port(const QProcessEnvironment &env)
{
    return EnvPort::parse(envText(env, "TVR_PORT", QString()));
}

TablePage AutomationHooks::page(const QProcessEnvironment &env)
{
    const QString text = envText(env, "TVR_PAGE", QString());
    // The first page whose stored text equals the variable's text exactly wins; any other text
    // yields Data.
    for (TablePage candidate : Page::all) {
        if (Page::storedText(candidate) == text)
            return candidate;
    }
    return TablePage::Data;
}

QStringList AutomationHooks::tablePieces(const QString &value)
{
    // "a,,b" gives a and b, while " a" keeps its space and so matches no table named a.
    return value.split(QLatin1Char(','), Qt::SkipEmptyParts);
}

std::optional<TableInfo> AutomationHooks::findTable(const QList<SchemaGroup> &schema, const QString &name)
{
    for (const SchemaGroup &group : schema) {
        for (const TableInfo &table : group.tables) {
            // Only the name is compared, so a name present in two schemas returns the table from
            // the earlier group.
            if (table.ref.name == name)
                return table;
        }
    }
    return std::nullopt;
}
