#pragma once

#include "models/AppSettings.h"

#include <QPlainTextEdit>

#include <functional>

// SQLTextEdit: the editor's text widget. Turns Ctrl+Return into runRequested
// (no line break is inserted) and, after a typed letter, "_" or "." without
// Ctrl or Alt held, asks for completion. While the completion popup is open,
// Tab accepts an entry, and so does Return (or Enter) once the user has moved
// to one; with no entry chosen, Return closes the popup and breaks the line as
// it always does. Escape and the arrows are left to the popup.
//
// Tab indents and Ctrl+Tab belongs to the window (the next tab), so the key
// that leaves the editor is KeyText::leaveEditorKey(): F6 moves the focus to
// the next control, Shift+F6 to the previous one, closing the popup first.
class SQLTextEdit : public QPlainTextEdit
{
    Q_OBJECT
public:
    explicit SQLTextEdit(QWidget *parent = nullptr);

    // Set by the owner: whether the completion popup is showing.
    void setCompletionPopupVisible(std::function<bool()> visible);
    // Set by the owner: whether the user has moved to an entry of the popup.
    void setCompletionChosen(std::function<bool()> chosen);
    // The language of the notice on a line that holds a direction control.
    void setLanguage(AppLanguage language) { m_language = language; }

    // What the tooltip over a line says when the line holds direction
    // controls (BidiText::isDirectionControl), naming each; empty for a
    // line without any. The highlighter marks such a line; the tooltip shows
    // the line below it with each control as a visible character.
    static QString directionNotice(QStringView line, AppLanguage language);

Q_SIGNALS:
    void runRequested();
    void completionRequested();
    void completionDismissed();
    // Tab, or Return on a chosen entry, with the popup open.
    void completionAccepted();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    bool viewportEvent(QEvent *event) override;

private:
    std::function<bool()> m_popupVisible;
    std::function<bool()> m_chosen;
    AppLanguage m_language = AppLanguage::En;
};
