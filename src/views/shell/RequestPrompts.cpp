/*
 * Turns the RequestCoordinator's pending question into a window-modal QuestionDialog and reports
 * how a COMMIT or ROLLBACK ended in message boxes. The constructor subscribes to the coordinator's
 * signals and calls refresh. refresh opens a dialog when a question appears and none is open, and
 * rejects the open one when the question goes away. ask fills in the headline, message, details
 * and buttons for each question kind and records the box in m_dialog. When the box finishes, the
 * clicked button is mapped to an Answer, unless m_dialog has stopped pointing at that box.
 */
#include "views/shell/RequestPrompts.h"

#include "views/style/ExactCopyLabel.h"

#include "models/StagedRowEdits.h"
#include "viewmodels/AppState.h"
#include "viewmodels/TableStructureModel.h"
#include "viewmodels/TableTabModel.h"
#include "views/common/QuestionDialog.h"
#include "services/text/BidiText.h"

#include <QDir>
#include <QMessageBox>
#include <QPushButton>

#include <set>

namespace {

using Answer = RequestCoordinator::Answer;
using QuestionKind = RequestCoordinator::QuestionKind;
using Scope = RequestCoordinator::Scope;

// Quotes each tab's table name after passing it through BidiText::isolated, then joins the names
// with the language's list separator. For English tabs a and b this gives “a”, “b”. An empty list
// gives an empty string.
QString tableNames(const QList<std::shared_ptr<TableTabModel>> &tabs, AppLanguage language)
{
    QStringList names;
    for (const std::shared_ptr<TableTabModel> &model : tabs)
        names.append(QStringLiteral("“%1”").arg(BidiText::isolated(model->ref().name)));
    return names.join(Language::pick(language, QStringLiteral(", "), QStringLiteral("、")));
}

// A statement as a list item: its lines indented under the table's name.
QString indented(const QString &statement)
{
    // The statement is trimmed first, so blank lines at its start or end are not indented. For
    // example, "ALTER TABLE t\nADD c int\n" becomes two four-space-indented lines ending in ";".
    const QString indent = QStringLiteral("    ");
    QStringList lines = statement.trimmed().split(QLatin1Char('\n'));
    for (QString &line : lines)
        line.prepend(indent);
    return lines.join(QLatin1Char('\n')) + QLatin1Char(';');
}

// Its OK comes from Qt's own catalogue, which follows the interface language.
QMessageBox *messageBox(
    QWidget *window, QMessageBox::Icon icon, const QString &name, const QString &heading, const QString &text)
{
    // The box borrows the window's title and is parented to it. With no window it has no title or
    // parent.
    auto *box = new QMessageBox(icon, window ? window->windowTitle() : QString(), heading, QMessageBox::Ok, window);
    box->setObjectName(name);
    // Plain text, so table names or values in the heading are never read as rich-text markup.
    box->setTextFormat(Qt::PlainText);
    // A server's message quotes names and values: shown confined, copied as
    // the server wrote it.
    ExactCopy::setInformativeText(box, text, BidiText::confinedShown(text));
    // The box deletes itself when closed, and it blocks only its own window. Callers can therefore
    // open it and drop the pointer.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    return box;
}

// These object names let the dialog of each kind be found by name.
QString promptName(QuestionKind kind)
{
    switch (kind) {
    case QuestionKind::OpenTransaction:
        return QStringLiteral("openTransactionPrompt");
    case QuestionKind::StagedWork:
        return QStringLiteral("stagedWorkPrompt");
    case QuestionKind::CommitAgain:
        return QStringLiteral("commitAgainPrompt");
    case QuestionKind::ExportRunning:
        return QStringLiteral("exportRunningPrompt");
    }
    // Reached only if kind holds a value outside the listed enumerators; the dialog then gets an
    // empty name.
    return {};
}

// The transactions Commit runs for tabs: one for each tab's row changes and,
// in scope, one for its structure changes.
int transactionCount(const QList<std::shared_ptr<TableTabModel>> &tabs, Scope scope)
{
    // Example: under AllWork, tab A has staged rows and structure changes and tab B has only
    // staged rows, so the count is 1 + 1 + 1 = 3. Under RowEdits, A's structure changes are not
    // counted and the result is 2.
    int count = 0;
    for (const std::shared_ptr<TableTabModel> &model : tabs) {
        count += model->hasPending() ? 1 : 0;
        if (scope == Scope::AllWork && !model->structure()->structureChanges().isEmpty())
            ++count;
    }
    return count;
}

// What Commit would run, one block per table.
QString stagedWorkList(const QList<std::shared_ptr<TableTabModel>> &tabs, AppLanguage language, Scope scope)
{
    // Each block starts with the quoted table name. An indented row-changes line follows only if
    // the tab has pending rows. Each structure statement follows only under AllWork.
    QStringList blocks;
    for (const std::shared_ptr<TableTabModel> &model : tabs) {
        QStringList lines { QStringLiteral("“%1”").arg(BidiText::isolated(model->ref().name)) };
        if (model->hasPending())
            lines << QStringLiteral("    ") + RequestPrompts::rowChangesLine(model->stagedEdits(), language);
        if (scope == Scope::AllWork) {
            for (const StructureChange &change : model->structure()->structureChanges())
                lines << indented(change.sql);
        }
        blocks << lines.join(QLatin1Char('\n'));
    }
    // Blocks are joined by a single newline, so each table's block begins at its quoted name with
    // no blank line between tables.
    return blocks.join(QLatin1Char('\n'));
}

} // namespace

// A child of host, so it is destroyed with host. The QPointer members guard against the app or
// host going first.
RequestPrompts::RequestPrompts(AppState *app, QWidget *host)
    : QObject(host)
    , m_app(app)
    , m_host(host)
{
    RequestCoordinator *requests = app->requests();
    QObject::connect(requests, &RequestCoordinator::stateChanged, this, &RequestPrompts::refresh);
    QObject::connect(
        requests, &RequestCoordinator::transactionEndFailed, this, &RequestPrompts::showTransactionFailure);
    QObject::connect(requests, &RequestCoordinator::transactionRolledBackWithConnection, this,
        &RequestPrompts::showRolledBackWithConnection);
    // Shows a question already pending at construction, since stateChanged only reports later
    // changes.
    refresh();
}

// Worked example: deletes {3}, updates {3: two cells, 5: two cells}, one insert. Row 3 is deleted,
// so its cells are skipped. The rows set is {3, 5}, cells = 2, deleted = 1, added = 1, and changed
// = 2 + 1 = 3.
QString RequestPrompts::rowChangesLine(const StagedRowEdits &edits, AppLanguage language)
{
    // A deleted row runs only its DELETE: its edited cells are not counted.
    std::set<int> rows(edits.deletes().begin(), edits.deletes().end());
    qint64 cells = 0;
    for (const auto &[row, columns] : edits.updates()) {
        if (edits.isDeleted(row))
            continue;
        rows.insert(row);
        // Counted in qint64, like the other totals, so the sum of edited cells does not overflow
        // int.
        cells += qint64(columns.size());
    }
    const qint64 deleted = qint64(edits.deletes().size());
    const qint64 added = qint64(edits.inserts().size());
    // Updated and deleted rows are counted once each through the set. New rows are added on top of
    // that.
    const qint64 changed = qint64(rows.size()) + added;
    QStringList parts;
    // Chinese builds its own sentence with the row count first and a full-width comma. The other
    // languages use Language::count for the singular and plural nouns.
    if (language == AppLanguage::Zh) {
        if (cells > 0)
            parts << QStringLiteral("修改 %1 个单元格").arg(cells);
        if (deleted > 0)
            parts << QStringLiteral("删除 %1 行").arg(deleted);
        if (added > 0)
            parts << QStringLiteral("新增 %1 行").arg(added);
        return QStringLiteral("%1 行有修改（%2）").arg(changed).arg(parts.join(QStringLiteral("，")));
    }
    if (cells > 0)
        parts << Language::count(language, cells, QStringLiteral("edited cell"), QStringLiteral("edited cells"), {});
    if (deleted > 0)
        parts << Language::count(language, deleted, QStringLiteral("deleted row"), QStringLiteral("deleted rows"), {});
    if (added > 0)
        parts << Language::count(language, added, QStringLiteral("new row"), QStringLiteral("new rows"), {});
    return QStringLiteral("%1 (%2)").arg(
        Language::count(language, changed, QStringLiteral("changed row"), QStringLiteral("changed rows"), {}),
        parts.join(QStringLiteral(", ")));
}

void RequestPrompts::refresh()
{
    // m_app becomes null once the AppState is destroyed, so there is then nothing to show.
    if (!m_app)
        return;
    const std::optional<RequestCoordinator::Question> &question = m_app->requests()->question();
    // Only one dialog is open at a time. A question present while one is open is not asked again
    // until m_dialog is cleared.
    if (question && !m_dialog) {
        ask(*question);
    } else if (!question && m_dialog) {
        // Withdrawn: nothing is answered.
        QuestionDialog *dialog = std::exchange(m_dialog, nullptr);
        // m_dialog is cleared before reject() so that the finished handler, which reject()
        // triggers, sees a different box and returns without sending an answer.
        dialog->reject();
    }
}

void RequestPrompts::ask(const RequestCoordinator::Question &question)
{
    // With no host the dialog has no parent window.
    QWidget *window = m_host ? m_host->window() : nullptr;

    const AppLanguage language = m_app->language();
    auto pick = [language](const QString &en, const QString &zh) { return Language::pick(language, en, zh); };
    auto *box = new QuestionDialog(window, promptName(question.kind));
    // Each kind adds only some of these buttons; the rest stay null. A null pointer never equals a
    // clicked button, so the finished handler can compare against all of them.
    QPushButton *commit = nullptr;
    QPushButton *discard = nullptr;
    QPushButton *rollback = nullptr;
    QPushButton *letFinish = nullptr;
    QPushButton *stopExport = nullptr;
    QPushButton *cancel = nullptr;
    switch (question.kind) {
    case QuestionKind::OpenTransaction: {
        const bool failed = question.transaction == SessionTransaction::Failed;
        box->setHeadline(failed
                ? pick(QStringLiteral("Roll back the failed transaction?"), QStringLiteral("回滚出错的事务吗？"))
                : pick(QStringLiteral("Commit the open transaction?"), QStringLiteral("提交未结束的事务吗？")));
        box->setMessage(failed
                ? pick(QStringLiteral("A transaction begun with BEGIN failed and is still open on this connection. Its "
                                      "changes cannot be committed, only rolled back; ending the connection rolls it "
                                      "back."),
                    QStringLiteral("此连接上用 BEGIN 开始的事务已出错且尚未结束。其修改无法提交，只能回滚；"
                                   "结束连接会将其回滚。"))
                : pick(
                    QStringLiteral("A transaction begun with BEGIN is still open on this connection, and ending the "
                                   "connection would roll it back. Commit keeps its changes; Roll back undoes them."),
                    QStringLiteral("此连接上用 BEGIN 开始的事务尚未结束，结束连接会将其回滚。"
                                   "“提交”保留其修改；“回滚”撤销它们。")));
        commit = box->addButton(pick(QStringLiteral("Commit"), QStringLiteral("提交")), QStringLiteral("commitButton"),
            QDialogButtonBox::AcceptRole);
        // Left in the button row but disabled, since a failed transaction can only be rolled back.
        commit->setEnabled(!failed);
        rollback = box->addButton(pick(QStringLiteral("Roll Back"), QStringLiteral("回滚")),
            QStringLiteral("rollbackButton"), QDialogButtonBox::DestructiveRole);
        cancel = box->addButton(pick(QStringLiteral("Cancel"), QStringLiteral("取消")), QStringLiteral("cancelButton"),
            QDialogButtonBox::RejectRole);
        // For a failed transaction, Enter picks Cancel rather than the destructive Roll Back.
        box->setDefaultButton(failed ? cancel : commit);
        break;
    }
    case QuestionKind::StagedWork: {
        const QString names = tableNames(question.tabs, language);
        // Each tab commits its row changes and applies its structure changes
        // in a transaction of its own, one after the other, and the first
        // failure stops the rest: what committed before it stays committed.
        QString message = transactionCount(question.tabs, question.scope) > 1
            ? pick(
                QStringLiteral("Commit runs the changes staged in %1 in turn, each table's row changes and structure "
                               "changes in a transaction of their own; if one fails, those before it stay "
                               "committed and the rest stay staged. Discard drops all of it for good.")
                    .arg(names),
                QStringLiteral("“提交”会依次提交 %1 中的修改，每张表的行修改和结构修改各为一个事务：其中一个失败时，"
                               "之前的保持已提交，其余仍待提交。“放弃”会将其全部丢弃，且无法撤销。")
                    .arg(names))
            : pick(QStringLiteral("The changes staged in %1 have not been committed. Commit runs everything listed "
                                  "below; Discard drops all of it, which cannot be undone.")
                       .arg(names),
                QStringLiteral(
                    "%1 中的修改尚未提交。“提交”会执行下面列出的全部内容；“放弃”会将其全部丢弃，且无法撤销。")
                    .arg(names));
        // Tabs whose last commit may or may not have reached the server get an extra warning line.
        QList<std::shared_ptr<TableTabModel>> unknown;
        for (const std::shared_ptr<TableTabModel> &model : question.tabs) {
            if (model->commitOutcomeUnknown())
                unknown.append(model);
        }
        if (!unknown.isEmpty()) {
            const QString where = tableNames(unknown, language);
            message += QLatin1Char('\n')
                + pick(QStringLiteral("The outcome of the last commit in %1 is unknown: check the data on the server "
                                      "before you commit again.")
                           .arg(where),
                    QStringLiteral("%1 上一次提交的结果未知：再次提交前请先检查服务器上的数据。").arg(where));
        }
        box->setHeadline(pick(QStringLiteral("Commit the staged changes?"), QStringLiteral("提交待提交的修改吗？")));
        box->setMessage(message);
        box->setDetails(stagedWorkList(question.tabs, language, question.scope));
        commit = box->addButton(pick(QStringLiteral("Commit"), QStringLiteral("提交")), QStringLiteral("commitButton"),
            QDialogButtonBox::AcceptRole);
        discard = box->addButton(pick(QStringLiteral("Discard"), QStringLiteral("放弃")),
            QStringLiteral("discardButton"), QDialogButtonBox::DestructiveRole);
        cancel = box->addButton(pick(QStringLiteral("Cancel"), QStringLiteral("取消")), QStringLiteral("cancelButton"),
            QDialogButtonBox::RejectRole);
        // If any listed tab's last commit outcome is unknown, Enter picks Cancel so it does not
        // commit again.
        box->setDefaultButton(unknown.isEmpty() ? commit : cancel);
        break;
    }
    case QuestionKind::CommitAgain: {
        const QString names = tableNames(question.tabs, language);
        box->setHeadline(pick(QStringLiteral("Commit again?"), QStringLiteral("再次提交吗？")));
        box->setMessage(pick(
            QStringLiteral("The connection was lost while the last commit of %1 was running, so it is unknown whether "
                           "its changes were committed. Committing them again could apply them twice (a new row "
                           "would be inserted a second time). Check the data on the server first.")
                .arg(names),
            QStringLiteral(
                "上一次提交 %1 时与服务器的连接已断开，无法确定修改是否已提交。再次提交可能使这些修改被执行两次"
                "（新增的行会再插入一次）。请先检查服务器上的数据。")
                .arg(names)));
        // Only row changes are listed here: RowEdits scope leaves the structure statements out of
        // the details.
        box->setDetails(stagedWorkList(question.tabs, language, Scope::RowEdits));
        commit = box->addButton(pick(QStringLiteral("Commit Again"), QStringLiteral("再次提交")),
            QStringLiteral("commitButton"), QDialogButtonBox::AcceptRole);
        cancel = box->addButton(pick(QStringLiteral("Cancel"), QStringLiteral("取消")), QStringLiteral("cancelButton"),
            QDialogButtonBox::RejectRole);
        // Committing again may apply the changes twice, so the default is Cancel.
        box->setDefaultButton(cancel);
        break;
    }
    case QuestionKind::ExportRunning: {
        // Only a Quit request gets the quitting wording. Every other request kind gets the
        // window-closing wording.
        const bool quit = question.request.kind == RequestCoordinator::Kind::Quit;
        box->setHeadline(pick(QStringLiteral("Let the export finish?"), QStringLiteral("等待导出完成吗？")));
        box->setMessage(quit
                ? pick(QStringLiteral("An export is still being written. Quitting now would stop it: a file is left as "
                                      "it was, and a program reading from a pipe gets only the rows written so far."),
                    QStringLiteral("导出仍在写入。现在退出会停止导出：文件保持原样，从管道读取的程序只会收到已写入的行。"))
                : pick(QStringLiteral("An export is still being written. Closing the window now would stop it: a file "
                                      "is left as it was, and a program reading from a pipe gets only the rows "
                                      "written so far."),
                    QStringLiteral("导出仍在写入。现在关闭窗口会停止导出：文件保持原样，从管道读取的程序只会收到已写入"
                                   "的行。")));
        QStringList paths;
        for (const QString &path : question.paths)
            paths << QStringLiteral("“%1”").arg(QDir::toNativeSeparators(path));
        box->setDetails(paths.join(QLatin1Char('\n')));
        letFinish = box->addButton(pick(QStringLiteral("Let It Finish"), QStringLiteral("等待完成")),
            QStringLiteral("letFinishButton"), QDialogButtonBox::AcceptRole);
        stopExport = box->addButton(quit ? pick(QStringLiteral("Stop Export and Quit"), QStringLiteral("停止导出并退出"))
                                         : pick(QStringLiteral("Stop Export and Close"), QStringLiteral("停止导出并关闭")),
            QStringLiteral("stopExportButton"), QDialogButtonBox::DestructiveRole);
        cancel = box->addButton(pick(QStringLiteral("Cancel"), QStringLiteral("取消")), QStringLiteral("cancelButton"),
            QDialogButtonBox::RejectRole);
        // Enter lets the export finish rather than stopping it.
        box->setDefaultButton(letFinish);
        break;
    }
    }
    box->setAttribute(Qt::WA_DeleteOnClose);
    m_dialog = box;

    // The answer is acted on once the box has closed, so the request never
    // closes a window under its own open question.
    QObject::connect(box, &QDialog::finished, this, [this, box, commit, discard, rollback, letFinish, stopExport] {
        // A box withdrawn by refresh has already been replaced in m_dialog, so its close answers
        // nothing.
        if (m_dialog != box)
            return; // withdrawn
        m_dialog = nullptr;
        // No clicked button means the box was closed by Escape or by its window's close control,
        // and that is answered as Cancel.
        const QAbstractButton *clicked = box->clickedButton();
        if (!m_app)
            return;
        // Checks the button pointers in turn. The Cancel button, or any unmatched button, falls
        // through to Answer::Cancel.
        m_app->requests()->answer(!clicked             ? Answer::Cancel
                : clicked == commit                     ? Answer::Commit
                : clicked == discard                    ? Answer::Discard
                : clicked == rollback                   ? Answer::RollBack
                : clicked == letFinish                  ? Answer::LetFinish
                : clicked == stopExport                 ? Answer::StopExport
                                                        : Answer::Cancel);
    });
    // open() shows the box window-modally and returns at once; the answer arrives through
    // finished.
    box->open();
}

// Each failure opens its own untracked box, so several reports can be on screen together.
void RequestPrompts::showTransactionFailure(const RequestCoordinator::TransactionEndFailure &failure)
{
    if (!m_app)
        return;
    const AppLanguage language = m_app->language();
    auto pick = [language](const QString &en, const QString &zh) { return Language::pick(language, en, zh); };
    // A COMMIT cut off with the connection may have committed: the session
    // is gone, and only the data can tell.
    const QString heading = failure.outcomeUnknown
        ? pick(QStringLiteral("The outcome of the commit is unknown."), QStringLiteral("提交结果未知。"))
        : failure.commit
        ? pick(QStringLiteral("The transaction could not be committed."), QStringLiteral("无法提交事务。"))
        : pick(QStringLiteral("The transaction could not be rolled back."), QStringLiteral("无法回滚事务。"));
    const QString message = failure.message.in(language);
    // The note that the connection stays open is added only when the outcome is known, because an
    // unknown outcome comes with the session gone.
    const QString text = failure.outcomeUnknown ? message
                                                : message + QStringLiteral("\n\n")
            + pick(QStringLiteral("The connection stays open."), QStringLiteral("连接保持打开。"));
    messageBox(m_host ? m_host->window() : nullptr, QMessageBox::Warning, QStringLiteral("transactionFailure"), heading,
        text)
        ->open();
}

// An information box for a transaction the server rolled back when the connection was lost.
void RequestPrompts::showRolledBackWithConnection()
{
    if (!m_app)
        return;
    const AppLanguage language = m_app->language();
    messageBox(m_host ? m_host->window() : nullptr, QMessageBox::Information, QStringLiteral("transactionRolledBack"),
        Language::pick(language, QStringLiteral("The transaction was rolled back."), QStringLiteral("事务已回滚。")),
        Language::pick(language,
            QStringLiteral("The connection to the server had been lost, and the server rolled the transaction back "
                           "with it."),
            QStringLiteral("与服务器的连接已断开，服务器已随之回滚该事务。")))
        ->open();
}
