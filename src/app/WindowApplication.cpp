/*
 * Sets the application's names, version and desktop file name before the QApplication exists, and
 * gives it the drawn icon. It then creates and starts TavruneApp and returns the event loop's
 * status.
 */
#include "app/WindowApplication.h"

#include "app/AppIcon.h"
#include "app/TavruneApp.h"

#include <QApplication>

int runWindowApplication(int argc, char **argv)
{
    QApplication::setApplicationName(QStringLiteral("Tavrune"));
    QApplication::setApplicationDisplayName(QStringLiteral("Tavrune"));
    QApplication::setApplicationVersion(QStringLiteral(TAVRUNE_VERSION));
    // Lets Wayland compositors match the windows to the desktop entry.
    QGuiApplication::setDesktopFileName(QStringLiteral("tavrune"));
    QApplication application(argc, argv);
    application.setWindowIcon(AppIcon::icon());
    application.setQuitOnLastWindowClosed(true);

    TavruneApp app;
    app.start();
    return application.exec();
}
