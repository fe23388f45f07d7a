#pragma once

#include <QPlainTextEdit>

#include <functional>

// SQLTextEdit: the editor's text widget. Turns Ctrl+Return into runRequested
// (no line break is inserted) and, after a typed letter, "_" or "." without
// Ctrl or Alt held, asks for completion. While the completion popup is open,
// the keys that work it (Return, Enter, Tab, Escape, the arrows) are left to it.
class SQLTextEdit : public QPlainTextEdit
{
    Q_OBJECT
public:
    explicit SQLTextEdit(QWidget *parent = nullptr);

    // Set by the owner: whether the completion popup is showing.
    void setCompletionPopupVisible(std::function<bool()> visible);

Q_SIGNALS:
    void runRequested();
    void completionRequested();
    void completionDismissed();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    std::function<bool()> m_popupVisible;
};
