#include "views/shell/StagedWorkPrompt.h"

#include "viewmodels/AppState.h"
#include "viewmodels/BrowserTab.h"
#include "viewmodels/TableStructureModel.h"
#include "viewmodels/TableTabModel.h"
#include "views/common/QuestionDialog.h"

#include <QPointer>
#include <QPushButton>

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTask>

namespace {

const auto promptName = QStringLiteral("stagedWorkPrompt");

using Scope = StagedWorkPrompt::Scope;

bool hasStagedWork(const TableTabModel &model, Scope scope)
{
    return model.hasPending() || (scope == Scope::AllWork && !model.structure()->structureChanges().isEmpty());
}

// Commits one tab's row edits, then (in scope) applies its structure
// changes; true when nothing of it in scope is left staged.
QCoro::Task<bool> commitTab(std::shared_ptr<TableTabModel> model, Scope scope)
{
    if (model->hasPending()) {
        model->commit();
        while (model->isCommitting())
            co_await qCoro(model.get(), &TableTabModel::isCommittingChanged);
        if (model->hasPending())
            co_return false;
    }
    if (scope == Scope::AllWork && !model->structure()->structureChanges().isEmpty()) {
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
    QPointer<AppState> app, QList<std::shared_ptr<TableTabModel>> tabs, std::function<void()> action, Scope scope)
{
    // The tabs are held here, so a commit ends even when its tab is closed
    // meanwhile.
    for (const std::shared_ptr<TableTabModel> &model : tabs) {
        const bool committed = co_await commitTab(model, scope);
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

// A request waits for commits under way (askAfterCommits); one at a time, so
// that a Run clicked twice meanwhile does not run twice.
bool waitingForCommits = false;

// Asks once the commits under way in tabs have ended: what they carry is on
// its way to the server, and Discard must not claim to drop it.
QCoro::Task<> askAfterCommits(QPointer<AppState> app, QUuid onlyTab, QPointer<QWidget> window,
    std::function<void()> action, Scope scope, QList<std::shared_ptr<TableTabModel>> tabs)
{
    waitingForCommits = true;
    for (const std::shared_ptr<TableTabModel> &model : tabs) {
        while (model->isCommitting())
            co_await qCoro(model.get(), &TableTabModel::isCommittingChanged);
    }
    waitingForCommits = false;
    if (app && window)
        StagedWorkPrompt::ask(app, onlyTab, window, action, scope);
}

QString tableNames(const QList<std::shared_ptr<TableTabModel>> &tabs, AppLanguage language)
{
    QStringList names;
    for (const std::shared_ptr<TableTabModel> &model : tabs)
        names.append(QStringLiteral("“%1”").arg(model->ref().name));
    return names.join(Language::pick(language, QStringLiteral(", "), QStringLiteral("、")));
}

// "3 row changes (2 edited cells, 1 deleted row)": the count the pending
// panel shows, then its parts that are not zero.
QString rowChangesLine(const StagedRowEdits &edits, AppLanguage language)
{
    qint64 cells = 0;
    for (const auto &[row, columns] : edits.updates())
        cells += qint64(columns.size());
    const qint64 deleted = qint64(edits.deletes().size());
    const qint64 added = qint64(edits.inserts().size());
    QStringList parts;
    if (language == AppLanguage::Zh) {
        if (cells > 0)
            parts << QStringLiteral("修改 %1 个单元格").arg(cells);
        if (deleted > 0)
            parts << QStringLiteral("删除 %1 行").arg(deleted);
        if (added > 0)
            parts << QStringLiteral("新增 %1 行").arg(added);
        return QStringLiteral("%1 处行修改（%2）").arg(edits.count()).arg(parts.join(QStringLiteral("，")));
    }
    if (cells > 0)
        parts << Language::count(language, cells, QStringLiteral("edited cell"), QStringLiteral("edited cells"), {});
    if (deleted > 0)
        parts << Language::count(language, deleted, QStringLiteral("deleted row"), QStringLiteral("deleted rows"), {});
    if (added > 0)
        parts << Language::count(language, added, QStringLiteral("new row"), QStringLiteral("new rows"), {});
    return QStringLiteral("%1 (%2)")
        .arg(Language::count(language, edits.count(), QStringLiteral("row change"), QStringLiteral("row changes"), {}),
            parts.join(QStringLiteral(", ")));
}

// A statement as a list item: its lines indented under the table's name.
QString indented(const QString &statement)
{
    const QString indent = QStringLiteral("    ");
    QStringList lines = statement.trimmed().split(QLatin1Char('\n'));
    for (QString &line : lines)
        line.prepend(indent);
    return lines.join(QLatin1Char('\n')) + QLatin1Char(';');
}

} // namespace

QList<std::shared_ptr<TableTabModel>> StagedWorkPrompt::stagedTabs(
    const AppState &app, const QUuid &onlyTab, Scope scope)
{
    QList<std::shared_ptr<TableTabModel>> out;
    for (const BrowserTab &tab : app.tabs()) {
        if (!onlyTab.isNull() && tab.id() != onlyTab)
            continue;
        std::shared_ptr<TableTabModel> model = tab.sharedTableModel();
        if (model && hasStagedWork(*model, scope))
            out.append(std::move(model));
    }
    return out;
}

QString StagedWorkPrompt::stagedWorkList(
    const QList<std::shared_ptr<TableTabModel>> &tabs, AppLanguage language, Scope scope)
{
    QStringList blocks;
    for (const std::shared_ptr<TableTabModel> &model : tabs) {
        QStringList lines{QStringLiteral("“%1”").arg(model->ref().name)};
        if (model->hasPending())
            lines << QStringLiteral("    ") + rowChangesLine(model->stagedEdits(), language);
        if (scope == Scope::AllWork) {
            for (const StructureChange &change : model->structure()->structureChanges())
                lines << indented(change.sql);
        }
        blocks << lines.join(QLatin1Char('\n'));
    }
    return blocks.join(QLatin1Char('\n'));
}

QuestionDialog *StagedWorkPrompt::openPrompt(const QWidget *window)
{
    return QuestionDialog::openOver(window, promptName);
}

void StagedWorkPrompt::ask(
    AppState *app, const QUuid &onlyTab, QWidget *window, std::function<void()> action, Scope scope)
{
    if (!app)
        return;
    const QList<std::shared_ptr<TableTabModel>> tabs = stagedTabs(*app, onlyTab, scope);
    if (tabs.isEmpty()) {
        action();
        return;
    }
    // One question at a time: the open one answers for this request too.
    if (openPrompt(window) || waitingForCommits)
        return;
    for (const std::shared_ptr<TableTabModel> &model : tabs) {
        if (model->isCommitting()) {
            askAfterCommits(app, onlyTab, window, std::move(action), scope, tabs);
            return;
        }
    }

    const AppLanguage language = app->language();
    auto *box = new QuestionDialog(window, promptName);
    box->setHeadline(
        Language::pick(language, QStringLiteral("Commit the staged changes?"), QStringLiteral("提交待提交的修改吗？")));
    box->setMessage(Language::pick(language,
        QStringLiteral("The changes staged in %1 have not been committed. Commit runs everything listed below; "
                       "Discard drops all of it, which cannot be undone.")
            .arg(tableNames(tabs, language)),
        QStringLiteral("%1 中的修改尚未提交。“提交”会执行下面列出的全部内容；“放弃”会将其全部丢弃，且无法撤销。")
            .arg(tableNames(tabs, language))));
    box->setDetails(stagedWorkList(tabs, language, scope));
    QPushButton *commit = box->addButton(Language::pick(language, QStringLiteral("Commit"), QStringLiteral("提交")),
        QStringLiteral("commitButton"), QDialogButtonBox::AcceptRole);
    QPushButton *discard = box->addButton(Language::pick(language, QStringLiteral("Discard"), QStringLiteral("放弃")),
        QStringLiteral("discardButton"), QDialogButtonBox::DestructiveRole);
    box->addButton(Language::pick(language, QStringLiteral("Cancel"), QStringLiteral("取消")),
        QStringLiteral("cancelButton"), QDialogButtonBox::RejectRole);
    box->setDefaultButton(commit);
    box->setAttribute(Qt::WA_DeleteOnClose);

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
                if (scope == Scope::AllWork)
                    model->structure()->setStructureChanges({});
            }
            action();
        } else if (clicked == commit) {
            commitThenAct(state, tabs, action, scope);
        }
    });
    box->open();
}
