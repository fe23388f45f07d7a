#pragma once

#include <QUuid>

#include <memory>
#include <variant>

class TableTabModel;
class QueryTabModel;

// One open tab of the browser: a table tab or a query tab. A small value that
// shares its model with the view showing it; copies of a tab share the same
// model. Its identity is the model's id, taken when the tab is made.
class BrowserTab
{
public:
    enum class Kind { Table, Query };

    static BrowserTab table(std::shared_ptr<TableTabModel> model);
    static BrowserTab query(std::shared_ptr<QueryTabModel> model);

    Kind kind() const { return m_model.index() == 0 ? Kind::Table : Kind::Query; }
    bool isTable() const { return kind() == Kind::Table; }
    bool isQuery() const { return kind() == Kind::Query; }
    QUuid id() const { return m_id; }

    // The model held, or null when the tab is of the other kind.
    TableTabModel *tableModel() const;
    QueryTabModel *queryModel() const;
    std::shared_ptr<TableTabModel> sharedTableModel() const;
    std::shared_ptr<QueryTabModel> sharedQueryModel() const;

    // Two tabs are the same tab when their ids are equal.
    bool operator==(const BrowserTab &other) const { return m_id == other.m_id; }

private:
    BrowserTab(QUuid id, std::variant<std::shared_ptr<TableTabModel>, std::shared_ptr<QueryTabModel>> model)
        : m_id(id), m_model(std::move(model))
    {
    }

    QUuid m_id;
    std::variant<std::shared_ptr<TableTabModel>, std::shared_ptr<QueryTabModel>> m_model;
};
