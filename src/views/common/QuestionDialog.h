#pragma once

#include "views/style/SqlTextView.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QString>

class QAbstractButton;
class QLabel;
class QPlainTextEdit;
class QPushButton;

// A window-modal question over a window: a question icon, a headline, a
// message and, when there is one, a list of what the answer acts on (plain,
// monospaced, selectable, scrolling when long), then a row of buttons.
//
// Unlike QMessageBox it is laid out for reading: wide enough that a Chinese
// message keeps to a line or two, never wider than the window it stands over,
// and never taller: the list gives up height first, so the buttons stay on
// screen over the smallest window. The texts are shown as plain text.
//
// The caller adds the buttons, opens it with open() and reads clickedButton()
// on finished(); Escape rejects it with no button clicked. GUI thread only.
class QuestionDialog : public QDialog
{
    Q_OBJECT

public:
    // A child of window (which may be null), named objectName so that
    // openOver() finds it.
    QuestionDialog(QWidget *window, const QString &objectName);

    void setHeadline(const QString &text);
    void setMessage(const QString &text);
    // An empty text hides the list.
    void setDetails(const QString &text);
    QString headline() const;
    QString message() const;
    QString details() const;

    QPushButton *addButton(const QString &text, const QString &objectName, QDialogButtonBox::ButtonRole role);
    // The button that Return presses.
    void setDefaultButton(QPushButton *button);
    // The button that closed the dialog, or null (Escape, closed otherwise).
    QAbstractButton *clickedButton() const { return m_clicked; }

    QLabel *headlineLabel() const { return m_headline; }
    QLabel *messageLabel() const { return m_message; }
    QPlainTextEdit *detailsView() const { return m_details; }
    QDialogButtonBox *buttonBox() const { return m_buttons; }

    // The visible dialog named objectName over window, if any.
    static QuestionDialog *openOver(const QWidget *window, const QString &objectName);

    void setVisible(bool visible) override;

private:
    // Sizes the dialog for its texts and the window it stands over.
    void fitToWindow();

    QLabel *m_icon = nullptr;
    QLabel *m_headline = nullptr;
    QLabel *m_message = nullptr;
    SqlTextView *m_details = nullptr;
    QDialogButtonBox *m_buttons = nullptr;
    QAbstractButton *m_clicked = nullptr;
};
