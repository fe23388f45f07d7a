/*
 * Builds the sidebar's bottom row and keeps it in step with the AppState: connection name, update
 * link, language menu, refresh and disconnect. Each AppState signal maps to one refresh method,
 * and the constructor runs them once for the start state. Button handlers act only through m_app
 * and do nothing once the state object is gone.
 */
#include "views/shell/SidebarStatusBar.h"

#include "viewmodels/AppState.h"
#include "viewmodels/RequestCoordinator.h"
#include "services/text/BidiText.h"
#include "views/style/ElidedLabel.h"
#include "views/style/FocusRing.h"
#include "views/shell/LanguageMenuButton.h"
#include "views/style/ProgressSpinner.h"
#include "views/style/SymbolIcon.h"
#include "views/shell/UpdateLink.h"
#include "views/style/ViewStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>

using SymbolIcon::Symbol;

namespace {

// Builds each flat 14 px icon button in the row.
QToolButton *iconButton(Symbol symbol, const QColor &color, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setIcon(SymbolIcon::icon(symbol, 14, color));
    button->setIconSize(QSize(14, 14));
    return button;
}

} // namespace

SidebarStatusBar::SidebarStatusBar(AppState *app, QWidget *parent)
    : QWidget(parent)
    , m_app(app)
{
    build();

    QObject::connect(app, &AppState::schemaLoadingChanged, this, &SidebarStatusBar::refreshLoading);
    QObject::connect(app, &AppState::activeConfigChanged, this, &SidebarStatusBar::refreshStatus);
    QObject::connect(app, &AppState::availableUpdateChanged, this, &SidebarStatusBar::refreshUpdate);
    QObject::connect(app, &AppState::languageChanged, this, &SidebarStatusBar::retranslate);

    // refreshUpdate is not called directly: retranslate runs it last, which sets the update
    // button's visibility and tooltip.
    refreshStatus();
    refreshLoading();
    retranslate();
}

SidebarStatusBar::~SidebarStatusBar() = default;

void SidebarStatusBar::build()
{
    QWidget *bar = this;
    bar->setObjectName(QStringLiteral("statusBar"));
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(10, 8, 10, 8);
    row->setSpacing(10);

    auto *dot = new QLabel(bar);
    dot->setPixmap(SymbolIcon::pixmap(Symbol::CircleFill, 8, QColor(0x34, 0xC7, 0x59)));
    row->addWidget(dot);
    m_connectionName = new ElidedLabel({}, bar);
    m_connectionName->setObjectName(QStringLiteral("connectionName"));
    // The Ignored policy stops a long connection name from widening the bar; the stretch of 1
    // hands it all the width the buttons leave.
    m_connectionName->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // The full name shows as a tooltip only when the label had to cut it.
    m_connectionName->setFullTextToolTip(ElidedLabel::FullTextToolTip::WhenElided);
    ViewStyle::setFont(m_connectionName, ViewStyle::captionSize + 1);
    row->addWidget(m_connectionName, 1);

    m_updateButton = iconButton(Symbol::UpdateArrow, SymbolIcon::accentColor(), bar);
    m_updateButton->setObjectName(QStringLiteral("updateLink"));
    QObject::connect(m_updateButton, &QToolButton::clicked, this, [this] {
        // The update may have been withdrawn after the button was shown, so the URL is read at
        // click time.
        if (!m_app || !m_app->availableUpdate())
            return;
        UpdateLink::open(m_app->availableUpdate()->url);
    });
    row->addWidget(m_updateButton);

    m_languageButton = new LanguageMenuButton(m_app, bar);
    m_languageButton->setObjectName(QStringLiteral("languageButton"));
    row->addWidget(m_languageButton);

    m_refreshButton = iconButton(Symbol::ArrowClockwise, palette().color(QPalette::WindowText), bar);
    m_refreshButton->setObjectName(QStringLiteral("refreshButton"));
    // The spinner sits centred inside the refresh button through its own layout, so it takes the
    // icon's place without moving the other buttons.
    auto *spinnerLayout = new QHBoxLayout(m_refreshButton);
    spinnerLayout->setContentsMargins(0, 0, 0, 0);
    m_refreshSpinner = new ProgressSpinner(11, m_refreshButton);
    m_refreshSpinner->setObjectName(QStringLiteral("refreshSpinner"));
    spinnerLayout->addWidget(m_refreshSpinner, 0, Qt::AlignCenter);
    m_refreshSpinner->hide();
    QObject::connect(m_refreshButton, &QToolButton::clicked, this, [this] {
        if (m_app)
            m_app->refreshSchema();
    });
    row->addWidget(m_refreshButton);

    m_disconnectButton = iconButton(Symbol::XMarkCircle, palette().color(QPalette::WindowText), bar);
    m_disconnectButton->setObjectName(QStringLiteral("disconnectButton"));
    QObject::connect(m_disconnectButton, &QToolButton::clicked, this, [this] {
        // An open transaction and staged work are asked about first.
        if (m_app)
            m_app->requests()->disconnect();
    });
    row->addWidget(m_disconnectButton);

    for (QWidget *button : { static_cast<QWidget *>(m_updateButton), static_cast<QWidget *>(m_languageButton),
             static_cast<QWidget *>(m_refreshButton), static_cast<QWidget *>(m_disconnectButton) })
        FocusRing::install(button);
}

void SidebarStatusBar::refreshStatus()
{
    if (!m_app)
        return;
    m_connectionName->setFullText(m_app->activeConfig() ? m_app->activeConfig()->displayName() : QString());
}

void SidebarStatusBar::refreshUpdate()
{
    if (!m_app)
        return;
    const std::optional<UpdateInfo> &update = m_app->availableUpdate();
    // The button is shown only while an update is known; with none the stale tooltip stays but the
    // button is hidden.
    m_updateButton->setVisible(update.has_value());
    if (!update)
        return;
    QString tip = Language::pick(m_app->language(), QStringLiteral("Update available: v%@ — click to download"),
        QStringLiteral("新版本可用：v%@ — 点击下载"));
    // The version is isolated before it replaces the "%@" placeholder in the text.
    tip.replace(QLatin1String("%@"), BidiText::isolated(update->version));
    m_updateButton->setToolTip(ViewStyle::plainToolTip(tip));
}

void SidebarStatusBar::refreshLoading()
{
    if (!m_app)
        return;
    const bool loading = m_app->schemaLoading();
    m_refreshSpinner->setVisible(loading);
    // While loading, the icon is cleared so only the spinner shows; when loading ends the icon
    // returns and the spinner hides.
    m_refreshButton->setIcon(
        loading ? QIcon() : SymbolIcon::icon(Symbol::ArrowClockwise, 14, palette().color(QPalette::WindowText)));
}

void SidebarStatusBar::retranslate()
{
    if (!m_app)
        return;
    const AppLanguage lang = m_app->language();
    m_refreshButton->setToolTip(Language::pick(lang, QStringLiteral("Refresh schema"), QStringLiteral("刷新 Schema")));
    m_disconnectButton->setToolTip(Language::pick(lang, QStringLiteral("Disconnect"), QStringLiteral("断开连接")));
    // The update tooltip is language-dependent, so it is rebuilt on every language change.
    refreshUpdate();
}
