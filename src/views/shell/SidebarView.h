#pragma once

#include "models/CatalogTypes.h"

#include <QPointer>
#include <QSet>
#include <QWidget>

#include <optional>

class AppState;
class QLabel;
class QLineEdit;
class QMenu;
class QModelIndex;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;
class SidebarHeader;
class SidebarStatusBar;
class SidebarTree;
class SidebarTreeModel;

// The browser's left column: a SidebarHeader (the database switcher and the
// table search), the schema tree (a SidebarTree: one collapsible section per
// schema, a row per table with its page links) or an empty state, and a
// SidebarStatusBar (the connection's name, the update link, the language
// menu, refresh and disconnect).
//
// Owns only presentation state (the search text, the collapsed sections and
// expanded tables, the search field's focus); everything else comes from the
// application state and every action goes to it. Collapsed sections and
// expanded tables are remembered per connection and reloaded when the active
// database changes. In the search field, Down moves into the list and Return
// opens the first table shown; Tab goes on to the list. GUI thread only.
class SidebarView : public QWidget
{
    Q_OBJECT

public:
    explicit SidebarView(AppState *app, QWidget *parent = nullptr);
    ~SidebarView() override;

    // The schema tree as filtered by the search text: groups keeping only the
    // tables whose name contains the text (case-insensitive); groups left
    // empty are dropped. An empty search gives the tree unchanged.
    QList<SchemaGroup> filteredSchema() const;
    static QList<SchemaGroup> filterSchema(const QList<SchemaGroup> &schema, const QString &search);

    QString searchText() const;
    void setSearchText(const QString &text);
    QLineEdit *searchField() const;

    const QSet<QString> &collapsedSchemas() const { return m_collapsed; }
    bool isSectionExpanded(const QString &schema) const { return !m_collapsed.contains(schema); }
    void setSectionExpanded(const QString &schema, bool expanded);

    // Reconnects to another database of the same server; choosing the active
    // database, or choosing without an active connection, does nothing.
    void chooseDatabase(const QString &name);

    // The section headers ("name · N") and the tables ("schema.name") shown
    // now, in order; tables of collapsed sections are not shown.
    QStringList sectionHeaders() const;
    QStringList visibleTableKeys() const;
    bool showsEmptyState() const;

    SidebarTree *tree() const { return m_tree; }
    SidebarTreeModel *treeModel() const { return m_model; }
    // Whether a table's page links are shown; showing or hiding them is
    // remembered for the connection.
    bool isTableExpanded(const QString &tableKey) const;
    void setTableExpanded(const QString &tableKey, bool expanded);

    // Opens the first table the search keeps: the first one shown, else the
    // first in a collapsed section. Nothing when no table matches.
    void openFirstMatch();

    QToolButton *databaseButton() const;
    QMenu *databaseMenu() const;
    QToolButton *refreshButton() const;
    QToolButton *disconnectButton() const;
    QToolButton *updateButton() const;
    QToolButton *clearSearchButton() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildBody(QVBoxLayout *stack);

    void retranslate();
    // Shows the schema tree under the search text again, then the
    // remembered expansions; keepPlace holds the scroll position and the
    // current row (a reload of the same tree).
    void rebuild(bool keepPlace);
    void restoreExpansion();
    void onExpansionChanged(const QModelIndex &index, bool expanded);
    void chooseRow(const QModelIndex &index);
    void refreshBody();
    void onActiveConfigChanged();
    void reloadCollapsed();
    void storeCollapsed();

    QPointer<AppState> m_app;
    QSet<QString> m_collapsed;
    QSet<QString> m_expandedTables;
    // Set while the remembered expansions are put back, so that the tree's
    // expand signals are not taken for the user's.
    bool m_restoringExpansion = false;
    // The active database name last seen; a change reloads the collapsed set.
    std::optional<QString> m_lastDatabase;

    SidebarHeader *m_header = nullptr;
    QStackedWidget *m_body = nullptr;
    SidebarTreeModel *m_model = nullptr;
    QWidget *m_listPage = nullptr;
    SidebarTree *m_tree = nullptr;
    QWidget *m_emptyState = nullptr;
    QLabel *m_emptyTitle = nullptr;
    QLabel *m_emptyHint = nullptr;
    SidebarStatusBar *m_statusBar = nullptr;
};
