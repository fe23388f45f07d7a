#pragma once

#include "views/style/SqlTextView.h"
#include <QPointer>
#include <QWidget>

#include <memory>

class AppState;
class ProgressSpinner;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class TableTabModel;

// The strip below the grid while row edits are staged: the statements a
// commit would run (selectable, scrolling inside at most 110 px), the number
// of staged changes, Discard and Commit (Ctrl+S while shown and enabled).
// Both buttons are disabled while a commit runs: what is listed is on its way.
// Until its COMMIT goes out the commit can be stopped: a Stop button shows
// beside them meanwhile (the edits then stay staged).
// Edits that the table's key can no longer address show a notice in place of
// the statements, and Commit is disabled: only Discard is left.
// Commit is the owner's to run (commitRequested): it ends an open cell edit
// first. It follows the model's staged edits as they change, also during a commit;
// its owner shows it only while the model has pending edits. GUI thread only.
class PendingEditsPanel : public QWidget
{
    Q_OBJECT

public:
    PendingEditsPanel(AppState *app, std::shared_ptr<TableTabModel> model, QWidget *parent = nullptr);

    QPlainTextEdit *statementList() const { return m_statements; }
    QLabel *notice() const { return m_notice; }
    QLabel *countLabel() const { return m_count; }
    QPushButton *discardButton() const { return m_discard; }
    QPushButton *commitButton() const { return m_commit; }
    // Shown while the commit can still be stopped.
    QPushButton *stopButton() const { return m_stop; }

    // The statements joined as the list shows them: each followed by ";",
    // one per line.
    static QString statementText(const QStringList &statements);

    // Re-reads the staged edits; the owner calls it when they change.
    void refresh();

    // Where the keyboard focus goes when Discard or Commit is chosen from
    // inside the panel: both take the panel or the button away under it.
    void setFocusAfterAction(QWidget *widget) { m_focusAfterAction = widget; }

Q_SIGNALS:
    // The Commit button, by click or Ctrl+S, while no commit runs.
    void commitRequested();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void retranslate();
    void handFocusOn();

    QPointer<AppState> m_app;
    std::shared_ptr<TableTabModel> m_model;
    SqlTextView *m_statements = nullptr;
    QString m_shownText;
    QLabel *m_notice = nullptr;
    QLabel *m_count = nullptr;
    QPushButton *m_discard = nullptr;
    QPushButton *m_commit = nullptr;
    QPushButton *m_stop = nullptr;
    ProgressSpinner *m_commitSpinner = nullptr;
    QPointer<QWidget> m_focusAfterAction;
};
