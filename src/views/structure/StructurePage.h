#pragma once

#include <QList>
#include <QWidget>

class QScrollArea;
class QVBoxLayout;
class StructureCard;

// The card of the columns, constraints and indexes pages, padded 12 px: an
// optional header row, the rows in a vertical scroll area (or, for an empty
// list with an empty text, a tray placeholder) and an optional footer bar.
// The content is replaced as a whole; the vertical scroll position survives
// a replacement, and so does a keyboard focus inside the page. GUI thread
// only.
class StructurePage : public QWidget
{
    Q_OBJECT

public:
    explicit StructurePage(QWidget *parent = nullptr);

    // Takes ownership of header, rows and footer (each may be null or
    // empty). emptyText shows in place of the list when rows is empty and
    // the text is not empty.
    void setContent(QWidget *header, const QList<QWidget *> &rows, const QString &emptyText, QWidget *footer);

    QScrollArea *scrollArea() const { return m_scroll; }
    // Where the keyboard focus goes to stay on this page: the rows' scroll
    // area, else the footer's first control, else the page itself.
    QWidget *focusTarget() const;
    // The empty-state placeholder, or null while rows are shown.
    QWidget *emptyPlaceholder() const { return m_empty; }

private:
    StructureCard *m_card = nullptr;
    QVBoxLayout *m_cardLayout = nullptr;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_empty = nullptr;
    QWidget *m_footer = nullptr;
};
