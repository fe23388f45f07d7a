#pragma once

#include <QPointer>
#include <QToolButton>

class AppState;
class QMenu;

// The borderless language menu of the connection list and the sidebar: shows
// only a globe, with the help text "Language / 语言". Its entries are the
// languages in declaration order, each named in its own language ("English",
// "中文"); the current one carries a checkmark. Choosing an entry sets the
// application state's language.
class LanguageMenuButton : public QToolButton
{
    Q_OBJECT

public:
    explicit LanguageMenuButton(AppState *app, QWidget *parent = nullptr);

    // The menu shown by the button; its actions carry the AppLanguage as data.
    QMenu *languageMenu() const { return m_menu; }

private:
    void refreshChecks();

    QPointer<AppState> m_app;
    QMenu *m_menu = nullptr;
};
