/*
 * Serves the sidebar's schema tree as an item model whose indexes hold no pointers: each index's
 * internal id packs its level (section, table or page link) and the rows of its ancestors, so
 * parent() and the accessors rebuild the path from the id alone. setTree resets the model from the
 * shared schema list and the search, keeping per section only the positions of the kept tables,
 * and table(), data() and the lookups reach a TableInfo through those positions. Tab and page
 * changes in the application state move the remembered active table and repaint only its rows.
 * Language changes emit dataChanged over the section and table rows.
 */
#include "views/shell/SidebarTreeModel.h"

#include "viewmodels/AppState.h"
#include "viewmodels/TableTabModel.h"
#include "services/text/BidiText.h"
#include "views/style/ViewStyle.h"

#include <algorithm>
#include <numeric>

namespace {

// An index's internal id packs its level and the rows of its parents: the
// section row in bits 0-30 and, for a page row, the table row in bits 31-61.
static_assert(sizeof(quintptr) >= 8, "the sidebar's item ids need 64 bits");
// The level takes the top two bits, above the two 31-bit row fields; e.g. link row 2 under table
// row 5 of section 3 gets the id (2 << 62) | (5 << 31) | 3.
constexpr int levelShift = 62;
constexpr int tableShift = 31;
// Thirty-one one bits, so any nonnegative int row fits its field.
constexpr quintptr rowMask = (quintptr(1) << 31) - 1;
enum Level : quintptr { SectionLevel = 0, TableLevel = 1, PageLevel = 2 };

// Shifting by 62 leaves only the two level bits.
Level levelOf(const QModelIndex &index)
{
    return Level(index.internalId() >> levelShift);
}

int sectionOf(const QModelIndex &index)
{
    // A section row's own row is its section; the others carry it.
    return levelOf(index) == SectionLevel ? index.row() : int(index.internalId() & rowMask);
}

// For a section row the bits read here are zero, since a section id holds only its level.
int tableRowOf(const QModelIndex &index)
{
    return levelOf(index) == TableLevel ? index.row() : int((index.internalId() >> tableShift) & rowMask);
}

} // namespace

SidebarTreeModel::SidebarTreeModel(AppState *app, QObject *parent)
    : QAbstractItemModel(parent)
    , m_app(app)
{
    // Any of these three signals can change which table and page the selected tab shows;
    // refreshActive compares before it marks, so a signal with no change emits nothing.
    QObject::connect(app, &AppState::selectedTabIDChanged, this, &SidebarTreeModel::refreshActive);
    QObject::connect(app, &AppState::activeTablePageChanged, this, &SidebarTreeModel::refreshActive);
    QObject::connect(app, &AppState::tabsChanged, this, &SidebarTreeModel::refreshActive);
    // A language change alters texts, not rows, so dataChanged is enough and the views keep their
    // expansion and scroll.
    QObject::connect(app, &AppState::languageChanged, this, &SidebarTreeModel::refreshTexts);
    // Seeds the active table; with no sections yet, tableIndex finds nothing and nothing is
    // marked.
    refreshActive();
}

void SidebarTreeModel::setTree(const QList<SchemaGroup> &schema, const QString &search)
{
    // The reset brackets the whole rebuild because the ids of live indexes encode section and
    // table positions that the new filtering changes.
    beginResetModel();
    m_schema = schema;
    m_search = search;
    m_sections.clear();
    m_sections.reserve(size_t(schema.size()));
    for (int g = 0; g < m_schema.size(); ++g) {
        // Read through a const reference: a non-const access would detach the
        // list from the application state's and copy the whole tree.
        const QList<TableInfo> &tables = std::as_const(m_schema)[g].tables;
        Section section;
        // The group position is kept because dropped sections make section rows and group
        // positions differ; e.g. a search keeping only groups 0 and 2 gives section rows 0 and 1
        // with groups 0 and 2.
        section.group = g;
        if (search.isEmpty()) {
            // Without a search every position is kept: three tables give {0, 1, 2}.
            section.tables.resize(size_t(tables.size()));
            std::iota(section.tables.begin(), section.tables.end(), 0);
        } else {
            // With a search the kept positions stay in the group's order.
            for (int t = 0; t < tables.size(); ++t)
                if (matches(tables[t], search))
                    section.tables.push_back(t);
        }
        // With a search, a schema without a matching table is left out.
        if (search.isEmpty() || !section.tables.empty())
            m_sections.push_back(std::move(section));
    }
    endResetModel();
}

bool SidebarTreeModel::matches(const TableInfo &table, const QString &search)
{
    // Only the table name is tested, so a schema name that matches the search keeps none of its
    // tables.
    return table.ref.name.contains(search, Qt::CaseInsensitive);
}

QString SidebarTreeModel::tableKey(const TableRef &ref)
{
    // E.g. schema "public" and name "users" give "public.users".
    return ref.schema + QLatin1Char('.') + ref.name;
}

QString SidebarTreeModel::toolTipText(const TableInfo &table, AppLanguage language)
{
    // Schema and name pass through BidiText::isolated separately and are joined by a dot; e.g. a
    // table of 3 columns in English gives "<schema>.<name> · 3 columns", and a view gets " · view"
    // added.
    QString text = BidiText::isolated(table.ref.schema) + QLatin1Char('.') + BidiText::isolated(table.ref.name)
        + QStringLiteral(" · ") + QString::number(table.columns.size()) + QLatin1Char(' ')
        + Language::pick(language, QStringLiteral("columns"), QStringLiteral("列"));
    if (table.kind == TableKind::View)
        text += Language::pick(language, QStringLiteral(" · view"), QStringLiteral(" · 视图"));
    return text;
}

SidebarTreeModel::RowKind SidebarTreeModel::rowKind(const QModelIndex &index) const
{
    // Any level other than table or page reads as Schema.
    switch (levelOf(index)) {
    case TableLevel:
        return RowKind::Table;
    case PageLevel:
        return RowKind::Page;
    default:
        return RowKind::Schema;
    }
}

const TableInfo *SidebarTreeModel::table(const QModelIndex &index) const
{
    if (!index.isValid() || levelOf(index) == SectionLevel)
        return nullptr;
    // Two hops from the id: the section row picks a Section, then the table row picks a position
    // in its group's list; e.g. section 1 with group 2 and tables {4, 7}, table row 1, gives
    // m_schema[2].tables[7]. The pointer points into m_schema, which the next setTree replaces.
    const Section &section = m_sections[size_t(sectionOf(index))];
    return &m_schema[section.group].tables[section.tables[size_t(tableRowOf(index))]];
}

std::optional<TablePage> SidebarTreeModel::page(const QModelIndex &index) const
{
    if (!index.isValid())
        return std::nullopt;
    switch (levelOf(index)) {
    case TableLevel:
        return TablePage::Data;
    case PageLevel:
        // A link row's row is its place in linkPages; e.g. row 2 is Indexes.
        return linkPages[index.row()];
    default:
        return std::nullopt;
    }
}

QString SidebarTreeModel::schemaName(const QModelIndex &index) const
{
    if (!index.isValid())
        return {};
    // For a table or page row this gives the schema of the section it sits in.
    return m_schema[m_sections[size_t(sectionOf(index))].group].name;
}

QModelIndex SidebarTreeModel::tableIndex(const QString &key) const
{
    // Each shown schema is tried as the key's prefix instead of splitting at the first dot, so a
    // schema name holding a dot still matches; e.g. "a.b.c" tries schema "a" with name "b.c" and
    // schema "a.b" with name "c".
    for (size_t s = 0; s < m_sections.size(); ++s) {
        const SchemaGroup &group = m_schema[m_sections[s].group];
        // The key starts with the schema and a full stop.
        if (key.size() <= group.name.size() || !key.startsWith(group.name) || key[group.name.size()] != QLatin1Char('.'))
            continue;
        // A miss under one candidate schema falls through to the next.
        if (const QModelIndex found = tableIndex(TableRef { group.name, key.mid(group.name.size() + 1) });
            found.isValid())
            return found;
    }
    return {};
}

QModelIndex SidebarTreeModel::tableIndex(const TableRef &ref) const
{
    for (size_t s = 0; s < m_sections.size(); ++s) {
        const SchemaGroup &group = m_schema[m_sections[s].group];
        if (group.name != ref.schema)
            continue;
        const std::vector<int> &tables = m_sections[s].tables;
        for (size_t t = 0; t < tables.size(); ++t)
            if (group.tables[tables[t]].ref.name == ref.name)
                return createIndex(int(t), 0, (quintptr(TableLevel) << levelShift) | quintptr(s));
    }
    return {};
}

QModelIndex SidebarTreeModel::pageIndex(const QModelIndex &table, TablePage page) const
{
    // Data has no link row: the table row stands for it. Anything that isn't a table row is
    // returned unchanged.
    if (page == TablePage::Data || rowKind(table) != RowKind::Table)
        return table;
    // A page missing from linkPages lands at the end, row 4, which index() rejects as out of
    // range, giving an invalid index.
    const auto *link = std::find(std::begin(linkPages), std::end(linkPages), page);
    return index(int(link - std::begin(linkPages)), 0, table);
}

qsizetype SidebarTreeModel::tableCount() const
{
    qsizetype count = 0;
    for (const Section &section : m_sections)
        count += qsizetype(section.tables.size());
    return count;
}

QModelIndex SidebarTreeModel::index(int row, int column, const QModelIndex &parent) const
{
    // Checking against rowCount keeps ids from being built for rows that don't exist, and turns
    // away children of link rows, whose count is zero.
    if (column != 0 || row < 0 || row >= rowCount(parent))
        return {};
    if (!parent.isValid())
        return createIndex(row, 0, quintptr(SectionLevel) << levelShift);
    if (levelOf(parent) == SectionLevel)
        return createIndex(row, 0, (quintptr(TableLevel) << levelShift) | quintptr(parent.row()));
    // The parent's row is the table position, put in bits 31-61, and its section is copied from
    // its own id.
    return createIndex(row, 0,
        (quintptr(PageLevel) << levelShift) | (quintptr(parent.row()) << tableShift) | quintptr(sectionOf(parent)));
}

QModelIndex SidebarTreeModel::parent(const QModelIndex &child) const
{
    if (!child.isValid())
        return {};
    switch (levelOf(child)) {
    case TableLevel:
        return createIndex(sectionOf(child), 0, quintptr(SectionLevel) << levelShift);
    case PageLevel:
        // Rebuilds exactly the id index() gave the table row, so the view's index comparisons
        // match.
        return createIndex(tableRowOf(child), 0, (quintptr(TableLevel) << levelShift) | quintptr(sectionOf(child)));
    default:
        return {};
    }
}

int SidebarTreeModel::rowCount(const QModelIndex &parent) const
{
    if (!parent.isValid())
        return int(m_sections.size());
    if (parent.column() != 0)
        return 0;
    switch (levelOf(parent)) {
    case SectionLevel:
        return int(m_sections[size_t(parent.row())].tables.size());
    case TableLevel:
        // Every table row has the same four links, searched or not.
        return int(std::size(linkPages));
    default:
        return 0;
    }
}

int SidebarTreeModel::columnCount(const QModelIndex &) const
{
    return 1;
}

// Going through rowCount means a section with no tables (possible only without a search) shows no
// disclosure.
bool SidebarTreeModel::hasChildren(const QModelIndex &parent) const
{
    return rowCount(parent) > 0;
}

QVariant SidebarTreeModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return {};
    // Falls back to English once the application state is gone.
    const AppLanguage language = m_app ? m_app->language() : AppLanguage::En;
    const Level level = levelOf(index);
    if (role == RowKindRole)
        return int(rowKind(index));

    if (level == SectionLevel) {
        if (role == Qt::DisplayRole) {
            const Section &section = m_sections[size_t(index.row())];
            // The count is of kept tables; e.g. 3 matches out of 10 gives "<schema> · 3".
            return BidiText::isolated(m_schema[section.group].name) + QStringLiteral(" · ")
                + QString::number(section.tables.size());
        }
        return {};
    }

    // Past the section check, every row has a table, so table() is not null here.
    const TableInfo &info = *table(index);
    // A table row stands for the data page.
    const TablePage shownPage = level == TableLevel ? TablePage::Data : linkPages[index.row()];
    switch (role) {
    case Qt::DisplayRole:
        return level == TableLevel ? info.ref.name : Page::title(shownPage, language);
    case Qt::ToolTipRole:
        return level == TableLevel ? ViewStyle::plainToolTip(toolTipText(info, language)) : QVariant();
    case ToolTipTextRole:
        return level == TableLevel ? toolTipText(info, language) : QVariant();
    case TableKindRole:
        return int(info.kind);
    case PageRole:
        return int(shownPage);
    case ActiveRole:
        return isPageActive(info.ref, shownPage);
    case TableKeyRole:
        return tableKey(info.ref);
    default:
        return {};
    }
}

Qt::ItemFlags SidebarTreeModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // Link rows tell the view up front that they have no children, so it needn't ask rowCount.
    if (levelOf(index) == PageLevel)
        flags |= Qt::ItemNeverHasChildren;
    return flags;
}

bool SidebarTreeModel::isPageActive(const TableRef &ref, TablePage page) const
{
    // Exact text equality, as the schema tree gives the names.
    return m_activeRef && m_activePage == page && m_activeRef->schema == ref.schema && m_activeRef->name == ref.name;
}

void SidebarTreeModel::refreshActive()
{
    if (!m_app)
        return;
    // Stays empty for a query tab or no tab.
    std::optional<TableRef> ref;
    const std::optional<BrowserTab> tab = m_app->selectedTab();
    if (tab && tab->isTable())
        ref = tab->tableModel()->ref();
    const TablePage page = m_app->activeTablePage();
    const auto same = [](const std::optional<TableRef> &a, const std::optional<TableRef> &b) {
        return a.has_value() == b.has_value() && (!a || (a->schema == b->schema && a->name == b->name));
    };
    // Nothing to repaint when the table is unchanged and, if there is one, its page too; with no
    // table on either side, a page change alone shows nowhere.
    if (same(ref, m_activeRef) && (!ref || page == m_activePage))
        return;
    const std::optional<TableRef> before = m_activeRef;
    m_activeRef = ref;
    m_activePage = page;
    // The old table's rows are unmarked first; markTable covers the table row and its four links,
    // so a page change inside the same table needs only this call.
    if (before)
        markTable(tableIndex(*before));
    // Skipped for the same table, which the first call already repainted.
    if (ref && !same(ref, before))
        markTable(tableIndex(*ref));
}

void SidebarTreeModel::markTable(const QModelIndex &table)
{
    if (!table.isValid())
        return;
    // Naming only ActiveRole lets views skip re-reading the other roles.
    const QList<int> roles { ActiveRole };
    Q_EMIT dataChanged(table, table, roles);
    // The link range is rows 0 to 3 under the table, emitted even when the table is closed.
    Q_EMIT dataChanged(index(0, 0, table), index(int(std::size(linkPages)) - 1, 0, table), roles);
}

void SidebarTreeModel::refreshTexts()
{
    // Link titles and tooltips follow the language; the views repaint.
    if (m_sections.empty())
        return;
    // The section headers, whose text holds the schema name and table count.
    Q_EMIT dataChanged(index(0, 0), index(int(m_sections.size()) - 1, 0));
    for (int s = 0; s < int(m_sections.size()); ++s) {
        const QModelIndex section = index(s, 0);
        // Then each section's table rows, as one range per section.
        if (const int count = rowCount(section); count > 0)
            Q_EMIT dataChanged(index(0, 0, section), index(count - 1, 0, section));
    }
}
