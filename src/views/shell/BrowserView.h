#pragma once

#include <QPointer>
#include <QUuid>
#include <QWidget>

class AppState;
class QLabel;
class RequestWaitBar;
class QSplitter;
class QVBoxLayout;
class SidebarView;
class TabBarView;

// The browser: the sidebar beside the detail column, which holds the tab bar
// above the selected tab's screen, or an empty state when no tab is selected.
// The divider between them is a splitter handle: dragging it sets the
// sidebar's width, which is remembered when the drag ends.
// Shown by the main window while the stage is browsing, and made afresh each
// time (the sidebar's search and the tab screens' view state start anew).
//
// The selected tab's screen belongs to that tab's model: selecting another tab
// discards it and makes a new screen, also when returning to a tab.
// GUI thread only; the application state must outlive the view.
class BrowserView : public QWidget
{
    Q_OBJECT

public:
    explicit BrowserView(AppState *app, QWidget *parent = nullptr);
    ~BrowserView() override;

    SidebarView *sidebar() const { return m_sidebar; }
    // The sidebar column (the sidebar on its background) and the splitter
    // that holds it beside the detail column.
    QWidget *sidebarColumn() const { return m_sidebarColumn; }
    QSplitter *splitter() const { return m_splitter; }
    TabBarView *tabBar() const { return m_tabBar; }
    // The detail column's content below the tab bar: a TableTabView, a
    // QueryTabView or the empty state.
    QWidget *detail() const { return m_detail; }
    bool showsEmptyState() const { return m_detail == m_emptyState; }
    // Above the detail: what waiting requests wait for.
    RequestWaitBar *waitBar() const { return m_waitBar; }

protected:
    bool focusNextPrevChild(bool next) override;
    bool event(QEvent *event) override;

private:
    void refreshDetail();
    // Where the keyboard works in the selected tab's screen: the grid or
    // the structure list of a table tab, the editor of a query tab; null for
    // the empty state.
    QWidget *detailFocusHome() const;
    // Hands the focus to the tab's home when the window's focus widget in
    // the tab is hidden or disabled, or when it has none and whenNone is
    // set; says whether it did.
    bool keepFocusInTab(bool whenNone);
    void retranslate();

    QPointer<AppState> m_app;
    QSplitter *m_splitter = nullptr;
    QWidget *m_sidebarColumn = nullptr;
    SidebarView *m_sidebar = nullptr;
    TabBarView *m_tabBar = nullptr;
    QWidget *m_detailColumn = nullptr;
    RequestWaitBar *m_waitBar = nullptr;
    QVBoxLayout *m_detailLayout = nullptr;
    QWidget *m_emptyState = nullptr;
    QLabel *m_emptyText = nullptr;
    QWidget *m_detail = nullptr;
    QUuid m_detailTabID;
};
