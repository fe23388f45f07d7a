#pragma once

#include <QPointer>
#include <QWidget>

#include <memory>

class AppState;
class QLabel;
class TableTabModel;

// The screen of a table tab, filling the browser's detail column below the
// tab bar. For now it names the table and the page it shows; the data grid
// and the structure pages take its place.
//
// Made afresh for each selection of its tab (its own view state starts anew);
// shares the tab's model, which it observes. GUI thread only.
class TableTabView : public QWidget
{
    Q_OBJECT

public:
    TableTabView(AppState *app, std::shared_ptr<TableTabModel> model, QWidget *parent = nullptr);
    ~TableTabView() override;

    TableTabModel *model() const { return m_model.get(); }

private:
    void refresh();

    QPointer<AppState> m_app;
    std::shared_ptr<TableTabModel> m_model;
    QLabel *m_title = nullptr;
    QLabel *m_page = nullptr;
};
