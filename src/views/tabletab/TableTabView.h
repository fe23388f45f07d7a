#pragma once

#include <QPointer>
#include <QWidget>

#include <memory>

class AppState;
class QStackedWidget;
class TableDataPage;
class TableTabModel;
class TableTabToolbar;
class TableStructureView;

// The screen of a table tab: the toolbar, a divider, then the page the model
// selects: the data page, or the structure pages for the other four.
//
// Made afresh for each selection of its tab, so its own view state (grid
// selection, open popup, the cell in the viewer) starts anew; the tab's
// model keeps the data, staged edits and page. GUI thread only.
class TableTabView : public QWidget
{
    Q_OBJECT

public:
    TableTabView(AppState *app, std::shared_ptr<TableTabModel> model, QWidget *parent = nullptr);
    ~TableTabView() override;

    TableTabModel *model() const { return m_model.get(); }
    TableTabToolbar *toolbar() const { return m_toolbar; }
    TableDataPage *dataPage() const { return m_data; }
    // The structure pages' view; null until a structure page was first shown.
    TableStructureView *structurePage() const { return m_structure; }
    // Where the keyboard works on the page shown: the grid of the data page,
    // or the structure page's list.
    QWidget *focusHome() const;

private:
    void showPage();

    QPointer<AppState> m_app;
    std::shared_ptr<TableTabModel> m_model;
    TableTabToolbar *m_toolbar = nullptr;
    QStackedWidget *m_pages = nullptr;
    TableDataPage *m_data = nullptr;
    TableStructureView *m_structure = nullptr;
};
