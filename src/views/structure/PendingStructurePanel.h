#pragma once

#include "views/style/ExactCopyLabel.h"
#include <QList>
#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class AppState;
class ClampedLabel;
class ProgressSpinner;
class QLabel;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;
class TableTabModel;

// The panel under the structure pages listing the staged DDL: one row per
// staged statement (cut after two lines) with its remove button, in a list
// as tall as its rows up to maxRowsHeight that scrolls beyond it, the last
// apply's error in red while a structure is loaded, the count line, Discard
// and Apply (a spinner while the apply runs). The statement that failed the
// last apply is marked (a warning sign, red text), and the list scrolls to a
// change as it is staged and to the failed one. Shown only while changes are
// staged. While an apply runs, Discard and the remove buttons are off: what
// is listed is on its way; until its COMMIT goes out a Stop button shows
// beside them (the changes then stay staged). Reads and writes only the tab
// model; GUI thread only.
class PendingStructurePanel : public QWidget
{
    Q_OBJECT

public:
    // The most the statement rows take before they scroll.
    static constexpr int maxRowsHeight = 120;

    PendingStructurePanel(AppState *app, std::shared_ptr<TableTabModel> model, QWidget *parent = nullptr);
    ~PendingStructurePanel() override;

    const QList<ClampedLabel *> &statementLabels() const { return m_statements; }
    const QList<QToolButton *> &removeButtons() const { return m_removeButtons; }
    // The warning sign of each row, shown on the row whose statement failed.
    const QList<QLabel *> &failureMarks() const { return m_failureMarks; }
    QLabel *errorLabel() const { return m_error; }
    QLabel *countLabel() const { return m_count; }
    QPushButton *discardButton() const { return m_discard; }
    QPushButton *applyButton() const { return m_apply; }
    // Shown while the apply can still be stopped.
    QPushButton *stopButton() const { return m_stop; }
    ProgressSpinner *applySpinner() const { return m_spinner; }
    QScrollArea *rowsScroll() const { return m_rowsScroll; }

    // Gives the widget that takes the keyboard focus when Discard or Apply is
    // chosen from inside the panel, which then goes away under it.
    void setFocusAfterAction(std::function<QWidget *()> target) { m_focusAfterAction = std::move(target); }

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void fitRowsHeight();
    void rebuildRows();
    void refresh();
    void markFailure();
    void scrollToRow(int index);
    void handFocusOn();

    QPointer<AppState> m_app;
    std::shared_ptr<TableTabModel> m_model;
    QScrollArea *m_rowsScroll = nullptr;
    QVBoxLayout *m_rowsLayout = nullptr;
    QList<QWidget *> m_rows;
    QList<ClampedLabel *> m_statements;
    QList<QToolButton *> m_removeButtons;
    QList<QLabel *> m_failureMarks;
    QList<QUuid> m_rowIds;
    std::optional<QUuid> m_markedFailure;
    ExactCopyLabel *m_error = nullptr;
    QLabel *m_count = nullptr;
    QPushButton *m_discard = nullptr;
    QPushButton *m_apply = nullptr;
    QPushButton *m_stop = nullptr;
    ProgressSpinner *m_spinner = nullptr;
    std::function<QWidget *()> m_focusAfterAction;
};
