#pragma once

#include "models/AppSettings.h"
#include "models/CatalogTypes.h"

#include <QObject>
#include <QPointer>
#include <QProcessEnvironment>
#include <QStringList>

#include <functional>
#include <optional>

class AppState;
class QWidget;

// The start-up hooks of the main window's root view, driven by environment
// variables so that the application can run without a user (demonstrations,
// checks, screenshots). Each time the root view is shown: the automatic update
// check, the automatic connection (TVR_AUTOCONNECT=1, at most once per root
// view) with its follow-up of TVR_SQL and TVR_OPEN_TABLE, and, with
// TVR_OPEN_SETTINGS=1, the settings window one second later. The automatic
// connection is named by TVR_NAME ("AutoTest" without it) and, with
// TVR_SAVE_CONNECTION=1, is added to the saved connections with its password
// as it starts (the demo uses this so its sample database stays listed after
// a disconnect); otherwise nothing of it is stored.
//
// Lives as a child of the root view it watches, on the GUI thread. The
// application state is not owned; the follow-up task holds it through a
// QPointer and ends quietly when it is gone.
class AutomationHooks : public QObject
{
    Q_OBJECT

public:
    AutomationHooks(AppState *app, QWidget *rootView, std::function<void()> openSettings);

    // The on-appear action, with the environment as read at that moment.
    void rootViewShown(const QProcessEnvironment &env);
    // Starts the automatic connection when asked and not yet done for this
    // root view. Returns whether it started one.
    bool autoConnectIfRequested(const QProcessEnvironment &env);
    bool didAutoConnect() const { return m_didAutoConnect; }

    // ---- The readings of the variables ----------------------------------
    // TVR_NAME (absent: "AutoTest") from TVR_HOST, TVR_PORT, TVR_DB and
    // TVR_USER, with a new id.
    static ConnectionConfig autoTestConfig(const QProcessEnvironment &env);
    // TVR_PORT as a decimal integer with an optional sign; 5432 when absent,
    // empty, not a number or out of range.
    static qint64 port(const QProcessEnvironment &env);
    // The page named by TVR_PAGE, data for any other text or none.
    static TablePage page(const QProcessEnvironment &env);
    // The comma-separated pieces of TVR_OPEN_TABLE without the empty ones;
    // blanks are kept.
    static QStringList tablePieces(const QString &value);
    // The first table in schema order whose name equals name; the schema is
    // not compared.
    static std::optional<TableInfo> findTable(const QList<SchemaGroup> &schema, const QString &name);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<AppState> m_app;
    QPointer<QWidget> m_rootView;
    std::function<void()> m_openSettings;
    bool m_didAutoConnect = false;
};
