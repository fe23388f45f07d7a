#include "views/shell/StagedWorkPrompt.h"

#include "viewmodels/AppState.h"
#include "viewmodels/BrowserTab.h"
#include "viewmodels/TableStructureModel.h"
#include "viewmodels/TableTabModel.h"

#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTask>

namespace {

const auto promptName = QStringLiteral("stagedWorkPrompt");

bool hasStagedWork(const TableTabModel &model)
{
    return model.hasPending() || !model.structure()->structureChanges().isEmpty();
}

// Commits one tab's row edits, then applies its structure changes; true when
// nothing of it is left staged.
QCoro::Task<bool> commitTab(std::shared_ptr<TableTabModel> model)
{
    if (model->hasPending()) {
        model->commit();
        while (model->isCommitting())
            co_await qCoro(model.get(), &TableTabModel::isCommittingChanged);
        if (model->hasPending())
            co_return false;
    }
    if (!model->structure()->structureChanges().isEmpty()) {
        model->structure()->applyStructureChanges();
        while (model->structure()->isApplyingStructure())
            co_await qCoro(model->structure(), &TableStructureModel::isApplyingStructureChanged);
        if (!model->structure()->structureChanges().isEmpty()) {
            // Its error shows on the structure pages.
            if (model->page() == TablePage::Data)
                model->setPage(TablePage::Columns);
            co_return false;
        }
    }
    co_return true;
}

QCoro::Task<> commitThenAct(
    QPointer<AppState> app, QList<std::shared_ptr<TableTabModel>> tabs, std::function<void()> action)
{
    // The tabs are held here, so a commit ends even when its tab is closed
    // meanwhile.
    for (const std::shared_ptr<TableTabModel> &model : tabs) {
        const bool committed = co_await commitTab(model);
        if (!app)
            co_return;
        if (!committed) {
            // The failed tab stays, selected, with its error and its staged work.
            for (const BrowserTab &tab : app->tabs()) {
                if (tab.id() == model->id())
                    app->setSelectedTabID(model->id());
            }
            co_return;
        }
    }
    action();
}

QString tableNames(const QList<std::shared_ptr<TableTabModel>> &tabs, AppLanguage language)
{
    QStringList names;
    for (const std::shared_ptr<TableTabModel> &model : tabs)
        names.append(QStringLiteral("“%1”").arg(model->ref().name));
    return names.join(Language::pick(language, QStringLiteral(", "), QStringLiteral("、")));
}

} // namespace

QList<std::shared_ptr<TableTabModel>> StagedWorkPrompt::stagedTabs(const AppState &app, const QUuid &onlyTab)
{
    QList<std::shared_ptr<TableTabModel>> out;
    for (const BrowserTab &tab : app.tabs()) {
        if (!onlyTab.isNull() && tab.id() != onlyTab)
            continue;
        std::shared_ptr<TableTabModel> model = tab.sharedTableModel();
        if (model && hasStagedWork(*model))
            out.append(std::move(model));
    }
    return out;
}

QMessageBox *StagedWorkPrompt::openPrompt(const QWidget *window)
{
    if (!window)
        return nullptr;
    for (QMessageBox *box : window->findChildren<QMessageBox *>(promptName, Qt::FindDirectChildrenOnly)) {
        if (box->isVisible())
            return box;
    }
    return nullptr;
}

void StagedWorkPrompt::ask(AppState *app, const QUuid &onlyTab, QWidget *window, std::function<void()> action)
{
    if (!app)
        return;
    const QList<std::shared_ptr<TableTabModel>> tabs = stagedTabs(*app, onlyTab);
    if (tabs.isEmpty()) {
        action();
        return;
    }
    // One question at a time: the open one answers for this request too.
    if (openPrompt(window))
        return;

    const AppLanguage language = app->language();
    auto *box = new QMessageBox(QMessageBox::Question, window ? window->windowTitle() : QString(),
        Language::pick(language, QStringLiteral("Commit the staged changes?"), QStringLiteral("提交待提交的修改吗？")),
        QMessageBox::NoButton, window);
    box->setObjectName(promptName);
    box->setTextFormat(Qt::PlainText);
    box->setInformativeText(Language::pick(language,
        QStringLiteral("The changes staged in %1 have not been committed. Discarded changes are lost.")
            .arg(tableNames(tabs, language)),
        QStringLiteral("%1 中的修改尚未提交。放弃后这些修改将丢失。").arg(tableNames(tabs, language))));
    QPushButton *commit = box->addButton(
        Language::pick(language, QStringLiteral("Commit"), QStringLiteral("提交")), QMessageBox::AcceptRole);
    commit->setObjectName(QStringLiteral("commitButton"));
    QPushButton *discard = box->addButton(
        Language::pick(language, QStringLiteral("Discard"), QStringLiteral("放弃")), QMessageBox::DestructiveRole);
    discard->setObjectName(QStringLiteral("discardButton"));
    QPushButton *cancel = box->addButton(
        Language::pick(language, QStringLiteral("Cancel"), QStringLiteral("取消")), QMessageBox::RejectRole);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    box->setDefaultButton(commit);
    box->setEscapeButton(cancel);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);

    // The answer is acted on once the box has closed, so the action never
    // closes a window under its own open question.
    const QPointer<AppState> state(app);
    QObject::connect(box, &QDialog::finished, box, [=] {
        QAbstractButton *clicked = box->clickedButton();
        if (!state)
            return;
        if (clicked == discard) {
            for (const std::shared_ptr<TableTabModel> &model : tabs) {
                model->discardPending();
                model->structure()->setStructureChanges({});
            }
            action();
        } else if (clicked == commit) {
            commitThenAct(state, tabs, action);
        }
    });
    box->open();
}
