#include "views/shell/TabChip.h"

#include "viewmodels/AppState.h"
#include "viewmodels/QueryTabModel.h"
#include "viewmodels/TableTabModel.h"
#include "viewmodels/RequestCoordinator.h"
#include "services/text/BidiText.h"
#include "views/style/ElidedLabel.h"
#include "views/style/SymbolIcon.h"
#include "views/style/ViewStyle.h"
#include "views/style/FocusRing.h"

#include <QEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>

using SymbolIcon::Symbol;

namespace {

// The widest a chip's title gets before it is cut with "…": about 28
// characters, so a 63-character table name does not crowd out the others.
constexpr int kTitleMaxWidth = 200;
// How much of a query's text its chip's tooltip shows.
constexpr int kToolTipCharacters = 400;

} // namespace

TabChip::TabChip(AppState *app, BrowserTab tab, QWidget *parent)
    : QWidget(parent)
    , m_app(app)
    , m_tab(std::move(tab))
{
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(10, 5, 10, 5);
    row->setSpacing(5);

    const QColor text = palette().color(QPalette::WindowText);
    m_icon = new QLabel(this);
    m_icon->setPixmap(SymbolIcon::pixmap(m_tab.isQuery() ? Symbol::Terminal : Symbol::TableCells, 10, text));
    m_icon->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(m_icon);

    m_title = new ElidedLabel({}, this);
    m_title->setObjectName(QStringLiteral("chipTitle"));
    ViewStyle::setFont(m_title, 12);
    m_title->setMaximumWidth(kTitleMaxWidth);
    m_title->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(m_title);

    m_close = new QToolButton(this);
    m_close->setObjectName(QStringLiteral("chipClose"));
    m_close->setAutoRaise(true);
    m_close->setIcon(SymbolIcon::icon(Symbol::XMark, 8, text));
    m_close->setIconSize(QSize(8, 8));
    m_close->setFixedSize(14, 14);
    m_close->setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 0px; }"));
    m_close->setCursor(Qt::ArrowCursor);
    // The style sheet leaves the button no focus mark of its own: without
    // the ring, Space would close a tab nobody saw was chosen.
    FocusRing::install(m_close);
    QSizePolicy keepPlace = m_close->sizePolicy();
    keepPlace.setRetainSizeWhenHidden(true);
    m_close->setSizePolicy(keepPlace);
    QObject::connect(m_close, &QToolButton::clicked, this, [this] {
        if (!m_app)
            return;
        // Staged work is asked about first.
        m_app->requests()->closeTab(m_tab.id());
    });
    row->addWidget(m_close);

    if (QueryTabModel *query = m_tab.queryModel()) {
        QObject::connect(query, &QueryTabModel::sqlChanged, this, &TabChip::refreshTitle);
        QObject::connect(app, &AppState::languageChanged, this, &TabChip::refreshTitle);
    }
    refreshTitle();
    refreshCloseButton();
}

TabChip::~TabChip() = default;

QString TabChip::title() const
{
    if (QueryTabModel *query = m_tab.queryModel())
        return query->title();
    if (TableTabModel *table = m_tab.tableModel())
        return table->ref().name;
    return {};
}

void TabChip::refreshTitle()
{
    // One line, cut with "…" when the query's title stops before its text
    // does or the name is wider than the chip allows; the tooltip has the
    // whole name (a query's text up to a length a tooltip can show).
    QString whole = title().simplified();
    // Isolated: what the title holds cannot reorder the "…" after it; a
    // query's literals and names are confined within its text as well.
    QString shown = BidiText::isolated(m_tab.isQuery() ? BidiText::confined(whole) : whole);
    if (QueryTabModel *query = m_tab.queryModel()) {
        whole = query->sqlPreview(kToolTipCharacters);
        if (!whole.isEmpty() && whole != query->title())
            shown += QChar(0x2026);
    }
    // Runs on every keystroke in the query: unchanged, nothing is laid out.
    if (shown == m_title->fullText() && whole == m_wholeTitle)
        return;
    m_wholeTitle = whole;
    m_title->setFullText(shown);
    setToolTip(ViewStyle::plainToolTip(whole));
}

void TabChip::setSelected(bool selected)
{
    if (m_selected == selected)
        return;
    m_selected = selected;
    refreshCloseButton();
    update();
}

void TabChip::refreshCloseButton()
{
    m_close->setVisible(m_hovering || m_selected);
}

void TabChip::paintEvent(QPaintEvent *)
{
    QColor fill;
    if (m_selected) {
        fill = SymbolIcon::accentColor();
        fill.setAlphaF(0.18);
    } else if (m_hovering) {
        fill = palette().color(QPalette::WindowText);
        fill.setAlphaF(0.06);
    } else {
        return;
    }
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(rect()), 6, 6);
}

void TabChip::enterEvent(QEnterEvent *event)
{
    QWidget::enterEvent(event);
    m_hovering = true;
    refreshCloseButton();
    update();
}

void TabChip::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    m_hovering = false;
    refreshCloseButton();
    update();
}

void TabChip::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    m_pressed = true;
    event->accept();
}

void TabChip::mouseReleaseEvent(QMouseEvent *event)
{
    const bool click = m_pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    m_pressed = false;
    if (!click) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    event->accept();
    if (m_app)
        m_app->setSelectedTabID(m_tab.id());
}
