#pragma once

#include <QPointer>
#include <QWidget>

class AppState;
class GeneralSettingsView;
class QTabWidget;

// The settings window: a tab widget holding the general page, 480 pixels wide
// with the height of its content. Its title and tab label follow the
// interface language at once. Closing it only hides it; the application
// object keeps the one instance.
//
// GUI thread only. The application state is not owned and must outlive it.
class SettingsView : public QWidget
{
    Q_OBJECT

public:
    explicit SettingsView(AppState *app, QWidget *parent = nullptr);

    int selectedTab() const;
    GeneralSettingsView *generalPage() const { return m_general; }

private:
    void retranslate();

    QPointer<AppState> m_app;
    QTabWidget *m_tabs = nullptr;
    GeneralSettingsView *m_general = nullptr;
};
