#include "views/SidebarTableRow.h"

#include "viewmodels/AppState.h"
#include "viewmodels/TableTabModel.h"
#include "views/SymbolIcon.h"
#include "views/ViewStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

#include <functional>

using SymbolIcon::Symbol;

// A full-width clickable line of the sidebar (the table line or a page link):
// icon and title, the whole area reacting to clicks, and the rounded highlight
// that marks what the detail column shows.
class SidebarRowButton : public QWidget
{
public:
    SidebarRowButton(int leftInset, QWidget *parent)
        : QWidget(parent)
    {
        setCursor(Qt::PointingHandCursor);
        m_layout = new QHBoxLayout(this);
        m_layout->setContentsMargins(leftInset, 3, 8, 3);
        m_layout->setSpacing(6);
        m_icon = new QLabel(this);
        m_icon->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_title = ViewStyle::plainLabel({}, this);
        m_title->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_title->setObjectName(QStringLiteral("rowTitle"));
        m_title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        m_layout->addWidget(m_icon);
        m_layout->addWidget(m_title, 1);
    }

    QHBoxLayout *rowLayout() const { return m_layout; }
    QLabel *title() const { return m_title; }
    QLabel *icon() const { return m_icon; }
    bool isActive() const { return m_active; }
    void setActive(bool active)
    {
        if (m_active == active)
            return;
        m_active = active;
        update();
    }
    std::function<void()> onClick;

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (!m_active)
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        QColor fill = SymbolIcon::accentColor();
        fill.setAlphaF(0.18);
        p.setBrush(fill);
        p.drawRoundedRect(QRectF(rect()).adjusted(4, 0, -4, 0), 6, 6);
    }
    void mousePressEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton) {
            m_pressed = true;
            event->accept();
        } else {
            QWidget::mousePressEvent(event);
        }
    }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        const bool click = m_pressed && event->button() == Qt::LeftButton
            && rect().contains(event->position().toPoint());
        m_pressed = false;
        if (click && onClick) {
            event->accept();
            onClick();
        } else {
            QWidget::mouseReleaseEvent(event);
        }
    }

private:
    QHBoxLayout *m_layout = nullptr;
    QLabel *m_icon = nullptr;
    QLabel *m_title = nullptr;
    bool m_active = false;
    bool m_pressed = false;
};

namespace {

Symbol pageSymbol(TablePage page)
{
    switch (page) {
    case TablePage::Columns:
        return Symbol::ListBulletRectangle;
    case TablePage::Constraints:
        return Symbol::Key;
    case TablePage::Indexes:
        return Symbol::Bolt;
    case TablePage::Ddl:
        return Symbol::CurlyBraces;
    case TablePage::Data:
        break;
    }
    return Symbol::TableCells;
}

} // namespace

SidebarTableRow::SidebarTableRow(AppState *app, const TableInfo &table, QWidget *parent)
    : QWidget(parent)
    , m_app(app)
    , m_table(table)
{
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    m_line = new SidebarRowButton(8, this);
    m_line->setObjectName(QStringLiteral("tableLine"));
    m_disclosure = new QToolButton(m_line);
    m_disclosure->setObjectName(QStringLiteral("disclosure"));
    m_disclosure->setAutoRaise(true);
    m_disclosure->setArrowType(Qt::RightArrow);
    m_disclosure->setFixedSize(14, 14);
    m_disclosure->setStyleSheet(QStringLiteral("QToolButton { border: none; }"));
    m_disclosure->setCursor(Qt::ArrowCursor);
    m_line->rowLayout()->insertWidget(0, m_disclosure);
    QObject::connect(m_disclosure, &QToolButton::clicked, this, [this] { setExpanded(!m_expanded); });
    m_line->onClick = [this] {
        if (m_app)
            m_app->openTable(m_table, TablePage::Data);
    };

    Symbol symbol = Symbol::TableCells;
    QColor color = SymbolIcon::accentColor();
    if (m_table.kind == TableKind::View) {
        symbol = Symbol::Eye;
        color = SymbolIcon::purpleColor();
    } else if (m_table.kind == TableKind::Foreign) {
        symbol = Symbol::Globe;
    }
    m_line->icon()->setPixmap(SymbolIcon::pixmap(symbol, 14, color));
    m_line->title()->setText(m_table.ref.name);
    stack->addWidget(m_line);

    QObject::connect(app, &AppState::selectedTabIDChanged, this, &SidebarTableRow::refresh);
    QObject::connect(app, &AppState::activeTablePageChanged, this, &SidebarTableRow::refresh);
    QObject::connect(app, &AppState::tabsChanged, this, &SidebarTableRow::refresh);
    QObject::connect(app, &AppState::languageChanged, this, &SidebarTableRow::refresh);
    refresh();
}

SidebarTableRow::~SidebarTableRow() = default;

QWidget *SidebarTableRow::tableLine() const
{
    return m_line;
}

QWidget *SidebarTableRow::pageLink(TablePage page) const
{
    for (int i = 0; i < m_linkButtons.size(); ++i)
        if (linkPages[i] == page)
            return m_linkButtons[i];
    return nullptr;
}

void SidebarTableRow::buildLinks()
{
    if (m_links)
        return;
    m_links = new QWidget(this);
    auto *stack = new QVBoxLayout(m_links);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    for (TablePage page : linkPages) {
        auto *link = new SidebarRowButton(36, m_links);
        link->setObjectName(QStringLiteral("pageLink-") + Page::storedText(page));
        ViewStyle::setFont(link->title(), 12);
        link->onClick = [this, page] {
            if (m_app)
                m_app->openTable(m_table, page);
        };
        stack->addWidget(link);
        m_linkButtons.append(link);
    }
    static_cast<QVBoxLayout *>(layout())->addWidget(m_links);
    refresh();
}

void SidebarTableRow::setExpanded(bool expanded)
{
    if (expanded == m_expanded)
        return;
    m_expanded = expanded;
    if (expanded)
        buildLinks();
    if (m_links)
        m_links->setVisible(expanded);
    m_disclosure->setArrowType(expanded ? Qt::DownArrow : Qt::RightArrow);
    if (m_app)
        m_app->setTableExpanded(key(), expanded);
}

void SidebarTableRow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_app)
        setExpanded(m_app->isTableExpanded(key()));
}

bool SidebarTableRow::isPageActive(TablePage page) const
{
    if (!m_app)
        return false;
    const std::optional<BrowserTab> tab = m_app->selectedTab();
    if (!tab || !tab->isTable())
        return false;
    const TableRef &ref = tab->tableModel()->ref();
    // Exact text equality, as the schema tree gives the names.
    if (ref.schema != m_table.ref.schema || ref.name != m_table.ref.name)
        return false;
    return m_app->activeTablePage() == page;
}

QString SidebarTableRow::toolTipText() const
{
    const AppLanguage language = m_app ? m_app->language() : AppLanguage::En;
    QString text = m_table.ref.schema + QLatin1Char('.') + m_table.ref.name + QStringLiteral(" · ")
        + QString::number(m_table.columns.size()) + QLatin1Char(' ')
        + Language::pick(language, QStringLiteral("columns"), QStringLiteral("列"));
    if (m_table.kind == TableKind::View)
        text += Language::pick(language, QStringLiteral(" · view"), QStringLiteral(" · 视图"));
    return text;
}

void SidebarTableRow::refresh()
{
    if (!m_app)
        return;
    const bool dataActive = isPageActive(TablePage::Data);
    m_line->setActive(dataActive);
    m_line->title()->setFont(ViewStyle::font(m_line->title()->font(), ViewStyle::bodySize,
                                             dataActive ? QFont::DemiBold : QFont::Normal));
    m_line->setToolTip(ViewStyle::plainToolTip(toolTipText()));

    for (int i = 0; i < m_linkButtons.size(); ++i) {
        const TablePage page = linkPages[i];
        SidebarRowButton *link = m_linkButtons[i];
        const bool active = isPageActive(page);
        link->setActive(active);
        link->title()->setText(Page::title(page, m_app->language()));
        link->title()->setFont(ViewStyle::font(link->title()->font(), 12, active ? QFont::DemiBold : QFont::Normal));
        link->icon()->setPixmap(
            SymbolIcon::pixmap(pageSymbol(page), 10, active ? SymbolIcon::accentColor() : SymbolIcon::secondaryColor()));
    }
}
