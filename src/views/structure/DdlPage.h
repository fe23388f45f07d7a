#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

class AppState;
class QLabel;
class ExactCopyLabel;
class QToolButton;

// The DDL page: the table's generated DDL in a framed, selectable monospaced
// box under a Copy button that puts the whole text on the clipboard. Scrolls
// as a whole. GUI thread only.
class DdlPage : public QWidget
{
    Q_OBJECT

public:
    explicit DdlPage(AppState *app, QWidget *parent = nullptr);

    void setDdl(const QString &ddl);
    const QString &ddl() const { return m_ddl; }
    void retranslate();

    QToolButton *copyButton() const { return m_copy; }
    ExactCopyLabel *textLabel() const { return m_text; }

private:
    QPointer<AppState> m_app;
    QString m_ddl;
    QToolButton *m_copy = nullptr;
    ExactCopyLabel *m_text = nullptr;
};
