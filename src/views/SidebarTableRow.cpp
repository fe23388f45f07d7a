/*
 * Builds one sidebar entry for a table. A hand-drawn SidebarRowButton is the table line. A column
 * of link buttons, one per entry of linkPages, is created the first time the entry is expanded. A
 * click on the line or a link asks the app state to open the table on that page. The triangle
 * toggles setExpanded, which records the choice in the app state, and each show reads the recorded
 * value back. refresh runs on every selection, page, tab-list and language signal. It recomputes
 * which pages are active and redraws only when that, the language or the number of links changed.
 */
#include "views/SidebarTableRow.h"

#include "viewmodels/AppState.h"
#include "viewmodels/TableTabModel.h"
#include "views/SymbolIcon.h"
#include "views/ViewStyle.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>

using SymbolIcon::Symbol;

// A full-width clickable line of the sidebar (the table line or a page link):
// an optional disclosure triangle, an icon and a one-line title, the whole
// area reacting to clicks, and the rounded highlight that marks what the
// detail column shows. Drawn by hand: a sidebar may hold thousands of these.
class SidebarRowButton : public QWidget
{
public:
    // leftInset is the x where the triangle, or for a link the icon, begins. iconSize is the
    // icon's side in pixels. disclosure decides whether the row draws a triangle and gives its
    // left strip to onDisclosure.
    SidebarRowButton(int leftInset, int iconSize, bool disclosure, QWidget *parent)
        : QWidget(parent)
        , m_leftInset(leftInset)
        , m_iconSize(iconSize)
        , m_hasDisclosure(disclosure)
    {
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // Rows take focus from the keyboard (Tab, then the arrow keys) and
        // from a click.
        setFocusPolicy(Qt::StrongFocus);
    }

    // The link rows use this width in their inset, 4 + 16 + 14 = 34, so a link's icon starts past
    // the table line's triangle and 14-pixel icon.
    static constexpr int disclosureWidth = 16;

    // The height is taken from the demibold font whatever the current weight, so a row keeps its
    // height when it becomes active and bold. For example, 17-pixel text and a 14-pixel icon give
    // 23. The width is nominal; the Expanding policy stretches it.
    QSize sizeHint() const override
    {
        QFont bold = m_font;
        bold.setWeight(QFont::DemiBold);
        const int text = QFontMetrics(bold).height();
        return { m_leftInset + 60, qMax(text, m_iconSize) + 6 };
    }
    // A minimum equal to the hint keeps a long list from squeezing rows below their text height.
    QSize minimumSizeHint() const override { return sizeHint(); }

    // Only the font affects sizeHint, so the layout is told of a new geometry only when the font
    // changed. Every call still repaints.
    void setContent(const QPixmap &icon, const QString &title, const QFont &font, bool active)
    {
        const bool resize = font != m_font;
        m_icon = icon;
        m_title = title;
        m_font = font;
        m_active = active;
        if (resize)
            updateGeometry();
        update();
    }
    void setExpanded(bool expanded)
    {
        m_expanded = expanded;
        update();
    }
    bool isActive() const { return m_active; }
    // Links have no strip, and an empty rect contains no point, so a release on a link never
    // counts as a disclosure click.
    QRect disclosureRect() const
    {
        return m_hasDisclosure ? QRect(m_leftInset, 0, disclosureWidth, height()) : QRect();
    }

    // The owner sets these callbacks. An unset callback makes the click or key do nothing.
    std::function<void()> onClick;
    std::function<void()> onDisclosure;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (m_active) {
            p.setPen(Qt::NoPen);
            QColor fill = SymbolIcon::accentColor();
            fill.setAlphaF(0.18);
            p.setBrush(fill);
            // The active highlight is inset 4 pixels from each side with corner radius 6. The
            // focus ring below sits one pixel further in.
            p.drawRoundedRect(QRectF(rect()).adjusted(4, 0, -4, 0), 6, 6);
        }
        int x = m_leftInset;
        const qreal mid = height() / 2.0;
        if (m_hasDisclosure) {
            QColor arrow = palette().color(QPalette::WindowText);
            arrow.setAlphaF(0.6);
            p.setPen(Qt::NoPen);
            p.setBrush(arrow);
            QPolygonF triangle;
            // Expanded draws a triangle pointing down, from (x+4, mid−2) to (x+12, mid−2) and
            // (x+8, mid+3). Collapsed draws one pointing right.
            if (m_expanded)
                triangle << QPointF(x + 4, mid - 2) << QPointF(x + 12, mid - 2) << QPointF(x + 8, mid + 3);
            else
                triangle << QPointF(x + 6, mid - 4) << QPointF(x + 6, mid + 4) << QPointF(x + 11, mid);
            p.drawPolygon(triangle);
            x += disclosureWidth;
        }
        p.drawPixmap(QPointF(x, mid - m_iconSize / 2.0), m_icon);
        // A 6-pixel gap separates the icon from the title.
        x += m_iconSize + 6;
        p.setFont(m_font);
        p.setPen(palette().color(QPalette::WindowText));
        // The title gets what remains after x, less an 8-pixel right margin. It is elided to that
        // width on every paint, so a resize needs no extra step.
        const QRect textRect(x, 0, width() - x - 8, height());
        p.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
            QFontMetrics(m_font).elidedText(m_title, Qt::ElideRight, textRect.width()));
        if (hasFocus()) {
            QPen ring(SymbolIcon::accentColor(), 2);
            p.setPen(ring);
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(QRectF(rect()).adjusted(5, 1, -5, -1), 6, 6);
        }
    }
    void focusInEvent(QFocusEvent *event) override
    {
        QWidget::focusInEvent(event);
        // Keep the focused row in view of the sidebar's scrolling list.
        for (QWidget *up = parentWidget(); up; up = up->parentWidget())
            if (auto *scroll = qobject_cast<QScrollArea *>(up)) {
                scroll->ensureWidgetVisible(this, 0, 4);
                break;
            }
        update();
    }
    void focusOutEvent(QFocusEvent *event) override
    {
        QWidget::focusOutEvent(event);
        update();
    }
    void keyPressEvent(QKeyEvent *event) override
    {
        switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Space:
            if (onClick)
                onClick();
            return;
        case Qt::Key_Right:
        case Qt::Key_Left:
            // Right opens a table's pages, Left folds them away.
            if (m_hasDisclosure && m_expanded == (event->key() == Qt::Key_Left) && onDisclosure)
                onDisclosure();
            return;
        case Qt::Key_Up:
        case Qt::Key_Down:
            // At the first or last visible row, neighbour returns null and focus stays.
            if (SidebarRowButton *next = neighbour(event->key() == Qt::Key_Down ? 1 : -1))
                next->setFocus(Qt::TabFocusReason);
            return;
        default:
            QWidget::keyPressEvent(event);
        }
    }
    void mousePressEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton) {
            // A press only records the start. The action waits for the release, so a press dragged
            // off the row does nothing.
            m_pressed = true;
            event->accept();
        } else {
            QWidget::mousePressEvent(event);
        }
    }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        const QPoint at = event->position().toPoint();
        // It counts as a click only if the left button pressed on this row and released inside it.
        // m_pressed is cleared on every release, whatever its outcome.
        const bool click = m_pressed && event->button() == Qt::LeftButton && rect().contains(at);
        m_pressed = false;
        if (!click) {
            QWidget::mouseReleaseEvent(event);
            return;
        }
        event->accept();
        // A release inside the triangle's strip toggles the pages. Anywhere else it opens the
        // row's page.
        if (disclosureRect().contains(at)) {
            if (onDisclosure)
                onDisclosure();
        } else if (onClick) {
            onClick();
        }
    }

private:
    // The visible row above (step -1) or below (step 1) this one in the
    // sidebar's list, in screen order.
    SidebarRowButton *neighbour(int step) const
    {
        // The window is the fallback list when no scroll area encloses the row.
        QWidget *list = window();
        for (QWidget *up = parentWidget(); up; up = up->parentWidget())
            if (auto *scroll = qobject_cast<QScrollArea *>(up)) {
                list = scroll->widget();
                break;
            }
        if (!list)
            return nullptr;
        // The class has no meta-object of its own, so findChildren() cannot
        // tell its objects apart from other widgets.
        QList<SidebarRowButton *> rows;
        for (QWidget *child : list->findChildren<QWidget *>())
            if (auto *row = dynamic_cast<SidebarRowButton *>(child); row && row->isVisibleTo(list))
                rows.append(row);
        // findChildren gives tree order, and the table lines and links sit under different
        // parents. Sorting by each row's top in the list's coordinates gives the order seen on
        // screen.
        std::sort(rows.begin(), rows.end(), [list](const SidebarRowButton *a, const SidebarRowButton *b) {
            return a->mapTo(list, QPoint(0, 0)).y() < b->mapTo(list, QPoint(0, 0)).y();
        });
        // A row not visible to the list is not in rows. indexOf then gives −1 and no neighbour is
        // returned.
        const qsizetype at = rows.indexOf(const_cast<SidebarRowButton *>(this));
        const qsizetype to = at + step;
        return at >= 0 && to >= 0 && to < rows.size() ? rows[to] : nullptr;
    }

    int m_leftInset;
    int m_iconSize;
    bool m_hasDisclosure;
    QPixmap m_icon;
    QString m_title;
    QFont m_font;
    bool m_active = false;
    bool m_expanded = false;
    bool m_pressed = false;
};

namespace {

// A Data page, and any page this switch does not list, falls through to the table icon.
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

    // The table line has inset 4, a 14-pixel icon and a triangle.
    m_line = new SidebarRowButton(4, 14, true, this);
    m_line->setObjectName(QStringLiteral("tableLine"));
    m_line->onDisclosure = [this] { setExpanded(!m_expanded); };
    m_line->onClick = [this] {
        if (m_app)
            m_app->openTable(m_table, TablePage::Data);
    };
    stack->addWidget(m_line);

    // Every table row listens to these app-wide signals. refresh's comparison with what it last
    // drew keeps most of these calls cheap.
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
    // m_linkButtons is filled in linkPages order, so index i matches both. Before the first
    // expansion the list is empty and every page gives null.
    for (int i = 0; i < m_linkButtons.size(); ++i)
        if (linkPages[i] == page)
            return m_linkButtons[i];
    return nullptr;
}

void SidebarTableRow::buildLinks()
{
    // The links are built at most once. Later expansions only show or hide them.
    if (m_links)
        return;
    m_links = new QWidget(this);
    auto *stack = new QVBoxLayout(m_links);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    for (TablePage page : linkPages) {
        auto *link = new SidebarRowButton(4 + SidebarRowButton::disclosureWidth + 14, 10, false, m_links);
        // The name is "pageLink-" followed by the page's stored text, one per link.
        link->setObjectName(QStringLiteral("pageLink-") + Page::storedText(page));
        link->onClick = [this, page] {
            if (m_app)
                m_app->openTable(m_table, page);
        };
        stack->addWidget(link);
        m_linkButtons.append(link);
    }
    // The links go under the table line in the row's own vertical stack.
    static_cast<QVBoxLayout *>(layout())->addWidget(m_links);
    // m_linkButtons.size() now differs from m_drawnLinks, so refresh cannot return early and the
    // new links get their icons and titles.
    refresh();
}

void SidebarTableRow::setExpanded(bool expanded)
{
    // An unchanged value returns before anything is stored, so reloadExpansion on every show
    // writes back only real changes.
    if (expanded == m_expanded)
        return;
    m_expanded = expanded;
    // The links must exist before they can be made visible.
    if (expanded)
        buildLinks();
    if (m_links)
        m_links->setVisible(expanded);
    m_line->setExpanded(expanded);
    if (m_app)
        m_app->setTableExpanded(key(), expanded);
}

void SidebarTableRow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Each show takes the remembered value again, which may have changed while the row was hidden.
    reloadExpansion();
}

void SidebarTableRow::reloadExpansion()
{
    if (m_app)
        setExpanded(m_app->isTableExpanded(key()));
}

bool SidebarTableRow::isPageActive(TablePage page) const
{
    if (!m_app)
        return false;
    const std::optional<BrowserTab> tab = m_app->selectedTab();
    // No selected tab, or a query tab, leaves every page inactive.
    if (!tab || !tab->isTable())
        return false;
    const TableRef &ref = tab->tableModel()->ref();
    // Exact text equality, as the schema tree gives the names.
    if (ref.schema != m_table.ref.schema || ref.name != m_table.ref.name)
        return false;
    // The app keeps a single active table page, so for the selected table at most one page is
    // active.
    return m_app->activeTablePage() == page;
}

QString SidebarTableRow::toolTipText() const
{
    // Without an app state the tooltip is in English. For example, a table with 3 columns gives
    // "public.users · 3 columns", and a view adds " · view".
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
    // Every row hears every change of the selection: redraw only what changed.
    std::array<bool, 5> active {};
    for (TablePage page : Page::all)
        active[static_cast<int>(page)] = isPageActive(page);
    // Unchanged highlights, language and link count mean the last drawing still holds, and the row
    // skips the pixmap and font work.
    if (m_drawn && m_drawnActive == active && m_drawnLanguage == m_app->language()
        && m_drawnLinks == m_linkButtons.size())
        return;
    m_drawn = true;
    m_drawnActive = active;
    m_drawnLanguage = m_app->language();
    m_drawnLinks = m_linkButtons.size();

    // An active Data page highlights the table line and bolds its title.
    const bool dataActive = active[static_cast<int>(TablePage::Data)];
    Symbol symbol = Symbol::TableCells;
    QColor color = SymbolIcon::accentColor();
    // A view shows an eye in purple and a foreign table a globe in the accent colour. Any other
    // kind keeps the accent table icon.
    if (m_table.kind == TableKind::View) {
        symbol = Symbol::Eye;
        color = SymbolIcon::purpleColor();
    } else if (m_table.kind == TableKind::Foreign) {
        symbol = Symbol::Globe;
    }
    m_line->setContent(SymbolIcon::pixmap(symbol, 14, color), m_table.ref.name,
        ViewStyle::font(font(), ViewStyle::bodySize, dataActive ? QFont::DemiBold : QFont::Normal), dataActive);
    m_line->setToolTip(ViewStyle::plainToolTip(toolTipText()));

    for (int i = 0; i < m_linkButtons.size(); ++i) {
        const TablePage page = linkPages[i];
        const bool on = active[static_cast<int>(page)];
        // Links use 10-pixel icons and a 12-point title. The active one gets the accent icon
        // colour, demibold text and the highlight.
        m_linkButtons[i]->setContent(
            SymbolIcon::pixmap(pageSymbol(page), 10, on ? SymbolIcon::accentColor() : SymbolIcon::secondaryColor()),
            Page::title(page, m_app->language()), ViewStyle::font(font(), 12, on ? QFont::DemiBold : QFont::Normal),
            on);
    }
}

bool SidebarTableRow::isTitleEmphasized(TablePage page) const
{
    if (page == TablePage::Data)
        return m_line->isActive();
    QWidget *link = pageLink(page);
    // pageLink returns an entry of m_linkButtons or null, so the cast holds whenever link is set.
    return link && static_cast<SidebarRowButton *>(link)->isActive();
}

QRect SidebarTableRow::disclosureRect() const
{
    return m_line->disclosureRect();
}
