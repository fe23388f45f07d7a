#pragma once

#include <QPointer>
#include <QWidget>

class AppState;
class ElidedLabel;
class LanguageMenuButton;
class ProgressSpinner;
class QToolButton;

// The sidebar's bottom bar: the active connection's name, the link to an
// available update, the language menu, refresh (a spinner while the schema
// loads) and disconnect (staged work is asked about first). GUI thread only.
class SidebarStatusBar : public QWidget
{
    Q_OBJECT

public:
    explicit SidebarStatusBar(AppState *app, QWidget *parent = nullptr);
    ~SidebarStatusBar() override;

    QToolButton *refreshButton() const { return m_refreshButton; }
    QToolButton *disconnectButton() const { return m_disconnectButton; }
    QToolButton *updateButton() const { return m_updateButton; }

private:
    void build();

    void retranslate();
    void refreshStatus();
    void refreshUpdate();
    void refreshLoading();

    QPointer<AppState> m_app;

    ElidedLabel *m_connectionName = nullptr;
    QToolButton *m_updateButton = nullptr;
    LanguageMenuButton *m_languageButton = nullptr;
    QToolButton *m_refreshButton = nullptr;
    ProgressSpinner *m_refreshSpinner = nullptr;
    QToolButton *m_disconnectButton = nullptr;
};
