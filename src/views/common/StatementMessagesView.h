#pragma once

#include "models/AppSettings.h"
#include "models/StatementMessages.h"

#include <QWidget>

class QLabel;
class QPlainTextEdit;

// The server's warnings and notices of a statement or of a batch, shown
// where the statement ran: a full-width strip with a warning sign and the
// messages as psql prints them ("WARNING:  …"), selectable, in a monospaced
// face, at most maxLines lines tall and scrolling beyond (the messages
// themselves are bounded, StatementMessages). Hidden while there are none;
// the owner sets the messages and the language. GUI thread only.
class StatementMessagesView : public QWidget
{
    Q_OBJECT

public:
    static constexpr int maxLines = 4;

    explicit StatementMessagesView(QWidget *parent = nullptr);

    void setMessages(const StatementMessages &messages);
    void setLanguage(AppLanguage language);
    // What the strip shows now (empty while hidden).
    QString text() const;
    QPlainTextEdit *textView() const { return m_text; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void refresh();

    QLabel *m_symbol = nullptr;
    QPlainTextEdit *m_text = nullptr;
    StatementMessages m_messages;
    AppLanguage m_language = AppLanguage::En;
    QString m_shown;
};
