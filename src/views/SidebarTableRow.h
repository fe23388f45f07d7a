#pragma once

#include "models/AppSettings.h"
#include "models/CatalogTypes.h"

#include <QPointer>
#include <QWidget>

#include <array>

class AppState;
class SidebarRowButton;

// One table, view or foreign table in the sidebar: a disclosure row whose line
// opens the table's data page and whose expanded content links to its other
// four pages (columns, constraints, indexes, DDL). The line and the links mark
// the page that the selected tab shows. Whether the row is expanded is
// remembered per connection through the application state, under the key
// "schema.table"; the remembered value is taken each time the row is shown.
// GUI thread only.
class SidebarTableRow : public QWidget
{
    Q_OBJECT

public:
    // The pages that have a link of their own, in order.
    static constexpr TablePage linkPages[]
        = { TablePage::Columns, TablePage::Constraints, TablePage::Indexes, TablePage::Ddl };

    SidebarTableRow(AppState *app, const TableInfo &table, QWidget *parent = nullptr);
    ~SidebarTableRow() override;

    const TableInfo &table() const { return m_table; }
    // The preference key: schema, ".", name.
    QString key() const { return m_table.ref.schema + QLatin1Char('.') + m_table.ref.name; }

    bool isExpanded() const { return m_expanded; }
    // Shows or hides the page links; a change is remembered for the connection.
    void setExpanded(bool expanded);

    // Takes the remembered expansion of the current connection.
    void reloadExpansion();

    // Whether the selected tab shows this table on that page.
    bool isPageActive(TablePage page) const;

    // The table line and, inside it, the disclosure indicator.
    QWidget *tableLine() const;
    QRect disclosureRect() const;
    // Whether the line (Data) or a link is drawn highlighted and semibold.
    bool isTitleEmphasized(TablePage page) const;
    // The link of one of linkPages (null before the row was first expanded).
    QWidget *pageLink(TablePage page) const;
    // The tooltip of the table line: "schema.name · N columns[ · view]".
    QString toolTipText() const;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void refresh();
    void buildLinks();

    QPointer<AppState> m_app;
    TableInfo m_table;
    bool m_expanded = false;
    SidebarRowButton *m_line = nullptr;
    QWidget *m_links = nullptr;
    QList<SidebarRowButton *> m_linkButtons;
    // What refresh() last drew.
    bool m_drawn = false;
    std::array<bool, 5> m_drawnActive {};
    AppLanguage m_drawnLanguage = AppLanguage::En;
    qsizetype m_drawnLinks = 0;
};
