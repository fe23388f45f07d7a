#pragma once

#include <QPointer>
#include <QWidget>

class AppState;
class QLabel;
class QLineEdit;
class QMenu;
class QResizeEvent;
class QToolButton;
class QVBoxLayout;

// The sidebar's top part: the database switcher (the active database's name,
// cut to fit, with a menu of the server's databases) above the table search
// field with its clear button. Escape in the field clears it. The search text
// goes out through searchChanged; the sidebar decides what it filters. GUI
// thread only.
class SidebarHeader : public QWidget
{
    Q_OBJECT

public:
    explicit SidebarHeader(AppState *app, QWidget *parent = nullptr);
    ~SidebarHeader() override;

    QString searchText() const;
    void setSearchText(const QString &text);
    QLineEdit *searchField() const { return m_searchField; }
    QToolButton *clearSearchButton() const { return m_clearSearch; }

    // Reconnects to another database of the same server; choosing the active
    // database, or choosing without an active connection, does nothing.
    void chooseDatabase(const QString &name);

    QToolButton *databaseButton() const { return m_databaseButton; }
    QMenu *databaseMenu() const { return m_databaseMenu; }

Q_SIGNALS:
    void searchChanged(const QString &text);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void buildTopBar(QVBoxLayout *stack);
    void buildSearch(QVBoxLayout *stack);

    void retranslate();
    void refreshDatabase();
    // Fits the database name into the switcher (cut with "…" when too long,
    // so the chevron stays in view) and sets the switcher's tooltip.
    void layoutDatabaseName();
    void refreshDatabaseMenu();
    void onSearchPresented();

    QPointer<AppState> m_app;

    QToolButton *m_databaseButton = nullptr;
    QLabel *m_databaseName = nullptr;
    QLabel *m_databaseIcon = nullptr;
    QLabel *m_databaseChevron = nullptr;
    // The active database's name as it is, before any cutting.
    QString m_databaseFullName;
    QMenu *m_databaseMenu = nullptr;
    QLineEdit *m_searchField = nullptr;
    QToolButton *m_clearSearch = nullptr;
};
