/*
 * Builds a globe tool button whose popup lists every language in Language::all, each action
 * carrying its AppLanguage as int data. Choosing an action asks the application state to switch
 * language, and the state's languageChanged signal calls refreshChecks(), which puts the checkmark
 * on the action whose data equals the current language.
 */
#include "views/shell/LanguageMenuButton.h"

#include "viewmodels/AppState.h"
#include "views/style/SymbolIcon.h"

#include <QMenu>

using SymbolIcon::Symbol;

LanguageMenuButton::LanguageMenuButton(AppState *app, QWidget *parent)
    : QToolButton(parent)
    , m_app(app)
{
    setAutoRaise(true);
    setPopupMode(QToolButton::InstantPopup);
    setToolButtonStyle(Qt::ToolButtonIconOnly);
    setIcon(SymbolIcon::icon(Symbol::Globe, 16, SymbolIcon::secondaryColor()));
    setIconSize(QSize(16, 16));
    setToolTip(QStringLiteral("Language / 语言"));
    // Hides the popup arrow that InstantPopup would draw, so only the globe shows.
    setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0px; }"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);

    m_menu = new QMenu(this);
    for (AppLanguage language : Language::all) {
        const QString title = language == AppLanguage::Zh ? QStringLiteral("中文") : QStringLiteral("English");
        QAction *action = m_menu->addAction(title);
        // refreshChecks() compares this int against the state's current language.
        action->setData(static_cast<int>(language));
        QObject::connect(action, &QAction::triggered, this, [this, language] {
            if (m_app)
                m_app->setLanguage(language);
        });
    }
    setMenu(m_menu);
    QObject::connect(app, &AppState::languageChanged, this, &LanguageMenuButton::refreshChecks);
    // Marks the current language before the first change arrives.
    refreshChecks();
}

void LanguageMenuButton::refreshChecks()
{
    if (!m_app)
        return;
    const QIcon check = SymbolIcon::icon(Symbol::Checkmark, 16, palette().color(QPalette::WindowText));
    for (QAction *action : m_menu->actions()) {
        const bool current = action->data().toInt() == static_cast<int>(m_app->language());
        action->setIcon(current ? check : QIcon());
        // Forces the icon on even where the platform hides menu icons by default.
        action->setIconVisibleInMenu(true);
    }
}
