#pragma once

#include "services/stores/HistoryStore.h"

#include <QFrame>
#include <QPointer>

class AppState;
class QueryTabModel;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QStackedLayout;

// The history popover of a query tab: a search field over the query tab
// model's history search (the newest 200 entries of every connection, newest
// first). Each keystroke searches again with the text as typed (SQLite LIKE:
// "%" and "_" are wildcards, ASCII letters match either case); the history
// store answers without waiting for entries still being written. A click on
// an entry, or Return on it, emits entryChosen with the entry's whole SQL and
// closes the popover. Up and Down in the search field move through the list;
// Return there takes the highlighted entry (the first one when none is).
//
// A QFrame with Qt::Popup, shown by showBelow().
// Showing it clears the search and lists the newest entries. GUI thread only.
class HistoryPopover : public QFrame
{
    Q_OBJECT

public:
    // app gives the interface language, model the history search.
    HistoryPopover(AppState *app, QueryTabModel *model, QWidget *parent = nullptr);

    // Shows the popover below anchor's bottom edge, centred on it, kept on
    // the anchor's screen.
    void showBelow(QWidget *anchor);

    // The entries listed, in the order shown.
    const QList<HistoryStore::Entry> &entries() const { return m_entries; }
    QLineEdit *searchField() const { return m_search; }
    QListWidget *list() const { return m_list; }
    QLabel *emptyLabel() const { return m_empty; }

    // The SQL as a row shows it: its first two lines.
    static QString previewText(const QString &sql);

Q_SIGNALS:
    void entryChosen(const QString &sql);

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void search(const QString &text);
    void choose(QListWidgetItem *item);
    void retranslate();

    QPointer<AppState> m_app;
    QPointer<QueryTabModel> m_model;
    QLineEdit *m_search = nullptr;
    QStackedLayout *m_stack = nullptr;
    QListWidget *m_list = nullptr;
    QLabel *m_empty = nullptr;
    QList<HistoryStore::Entry> m_entries;
};
