#pragma once

#include "models/AppSettings.h"
#include "models/CatalogTypes.h"

#include <QAbstractItemModel>
#include <QPointer>

#include <optional>
#include <vector>

class AppState;

// The sidebar's schema tree as a light item model: one top-level row per
// schema section that the search keeps, under it one row per kept table, view
// or foreign table, and under each table its four page links (columns,
// constraints, indexes, DDL).
//
// Holds the schema tree shared with the application state (an implicitly
// shared list, not a copy) and, per section, the positions of the tables the
// search keeps: a few bytes per table and no object per row. Texts are made
// only for the rows asked for (the painted ones). A new tree or a new search
// resets the model; a change of the selected tab, its page or the language
// only marks the rows that change. GUI thread only; the application state
// must outlive the model.
class SidebarTreeModel : public QAbstractItemModel
{
    Q_OBJECT

public:
    enum class RowKind { Schema, Table, Page };

    enum Role {
        RowKindRole = Qt::UserRole + 1, // RowKind, as int
        TableKindRole, // TableKind of a table row, as int
        PageRole, // TablePage of a page row (Data for a table row), as int
        // Whether the selected tab shows this table on this row's page (the
        // table row stands for the data page).
        ActiveRole,
        TableKeyRole, // "schema.name" of a table or page row
        ToolTipTextRole, // a table row's tooltip as plain text
    };

    // The pages that have a link of their own, in order.
    static constexpr TablePage linkPages[]
        = { TablePage::Columns, TablePage::Constraints, TablePage::Indexes, TablePage::Ddl };

    explicit SidebarTreeModel(AppState *app, QObject *parent = nullptr);

    // Shows the tree filtered by the search: only tables whose name contains
    // the text (case-insensitive) are kept, and sections left empty are
    // dropped; an empty search keeps everything. Resets the model.
    void setTree(const QList<SchemaGroup> &schema, const QString &search);
    const QString &search() const { return m_search; }

    // Whether the search keeps a table: its name (not its schema) contains
    // the text, case-insensitively; the text is taken as typed, blanks
    // included. An empty search keeps every table.
    static bool matches(const TableInfo &table, const QString &search);
    // The preference key of a table: schema, ".", name.
    static QString tableKey(const TableRef &ref);
    // "schema.name · N columns[ · view]" in the given language.
    static QString toolTipText(const TableInfo &table, AppLanguage language);

    RowKind rowKind(const QModelIndex &index) const;
    // The table of a table or page row; null for a section row.
    const TableInfo *table(const QModelIndex &index) const;
    // The page a row opens: Data for a table row, the link's page for a page
    // row; none for a section row.
    std::optional<TablePage> page(const QModelIndex &index) const;
    // The schema name of a section row.
    QString schemaName(const QModelIndex &index) const;
    // The table row of a table shown now (in any section, collapsed or not),
    // or an invalid index.
    QModelIndex tableIndex(const QString &key) const;
    QModelIndex tableIndex(const TableRef &ref) const;
    // The row of a table row's page: the table row itself for Data, else the
    // page's link under it.
    QModelIndex pageIndex(const QModelIndex &table, TablePage page) const;
    // The number of tables the search keeps, over all sections.
    qsizetype tableCount() const;

    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    bool hasChildren(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
    // One section: its place in the schema tree and the positions (in the
    // group's table list) of the tables the search keeps.
    struct Section
    {
        int group = 0;
        std::vector<int> tables;
    };

    void refreshActive();
    void refreshTexts();
    void markTable(const QModelIndex &table);
    bool isPageActive(const TableRef &ref, TablePage page) const;

    QPointer<AppState> m_app;
    QList<SchemaGroup> m_schema;
    QString m_search;
    std::vector<Section> m_sections;
    // What the selected tab shows: its table and page; none for a query tab
    // or no tab.
    std::optional<TableRef> m_activeRef;
    TablePage m_activePage = TablePage::Data;
};
