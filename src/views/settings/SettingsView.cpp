/*
 * Builds the settings window as one tab widget that holds the general page, at a fixed width, with
 * the fixed-size constraint giving the window its content's height. The tab label and window title
 * are set from the application state's language at construction and again on each language change.
 */
#include "views/settings/SettingsView.h"

#include "viewmodels/AppState.h"
#include "views/settings/GeneralSettingsView.h"
#include "views/style/Icons.h"

#include <QTabWidget>
#include <QVBoxLayout>

namespace {
constexpr int windowWidth = 480;
}

SettingsView::SettingsView(AppState *app, QWidget *parent) : QWidget(parent), m_app(app)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 4);
    // SetFixedSize sizes the window to its content's size hint and keeps the user from resizing
    // it.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    m_tabs = new QTabWidget;
    m_tabs->setDocumentMode(true);
    m_tabs->setFixedWidth(windowWidth);
    m_general = new GeneralSettingsView(app);
    m_tabs->addTab(m_general, Icons::themed(QStringLiteral("emblem-system")), QString());
    m_tabs->setCurrentIndex(0);
    layout->addWidget(m_tabs);

    // With no application state the signal is never connected, and retranslate falls back to
    // English.
    if (m_app)
        connect(m_app, &AppState::languageChanged, this, &SettingsView::retranslate);
    retranslate();
}

int SettingsView::selectedTab() const
{
    return m_tabs->currentIndex();
}

void SettingsView::retranslate()
{
    // Index 0 is the only tab added, the general page.
    const AppLanguage language = m_app ? m_app->language() : AppLanguage::En;
    m_tabs->setTabText(0, Language::pick(language, QStringLiteral("General"), QStringLiteral("通用")));
    setWindowTitle(Language::pick(language, QStringLiteral("Settings"), QStringLiteral("设置")));
}
