/*
 * Builds table and query tabs from their models and hands back the model by kind. The raw
 * accessors return a pointer that the tab keeps alive, and the shared ones return another owner.
 * Each returns null for a tab of the other kind.
 */
#include "viewmodels/BrowserTab.h"

#include "viewmodels/QueryTabModel.h"
#include "viewmodels/TableTabModel.h"

BrowserTab BrowserTab::table(std::shared_ptr<TableTabModel> model)
{
    // The id is read first because the move below empties model.
    const QUuid id = model->id();
    return BrowserTab(id, std::move(model));
}

BrowserTab BrowserTab::query(std::shared_ptr<QueryTabModel> model)
{
    const QUuid id = model->id();
    return BrowserTab(id, std::move(model));
}

TableTabModel *BrowserTab::tableModel() const
{
    const auto *model = std::get_if<std::shared_ptr<TableTabModel>>(&m_model);
    return model ? model->get() : nullptr;
}

QueryTabModel *BrowserTab::queryModel() const
{
    const auto *model = std::get_if<std::shared_ptr<QueryTabModel>>(&m_model);
    return model ? model->get() : nullptr;
}

std::shared_ptr<TableTabModel> BrowserTab::sharedTableModel() const
{
    const auto *model = std::get_if<std::shared_ptr<TableTabModel>>(&m_model);
    return model ? *model : nullptr;
}

std::shared_ptr<QueryTabModel> BrowserTab::sharedQueryModel() const
{
    const auto *model = std::get_if<std::shared_ptr<QueryTabModel>>(&m_model);
    return model ? *model : nullptr;
}
