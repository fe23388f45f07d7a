#pragma once

#include <QPointer>
#include <QWidget>

#include <memory>

class AppState;
class QLabel;
class QueryTabModel;

// The screen of a query tab, filling the browser's detail column below the
// tab bar. For now it shows the tab's SQL text; the editor and the results
// take its place.
//
// Made afresh for each selection of its tab; shares the tab's model, which it
// observes. GUI thread only.
class QueryTabView : public QWidget
{
    Q_OBJECT

public:
    QueryTabView(AppState *app, std::shared_ptr<QueryTabModel> model, QWidget *parent = nullptr);
    ~QueryTabView() override;

    QueryTabModel *model() const { return m_model.get(); }

private:
    void refresh();

    QPointer<AppState> m_app;
    std::shared_ptr<QueryTabModel> m_model;
    QLabel *m_sql = nullptr;
};
