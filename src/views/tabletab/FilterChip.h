#pragma once

#include "models/FilterTypes.h"

#include <QFrame>

class ElidedLabel;
class QToolButton;

// One active filter of the toolbar: its readable text on a small accent
// capsule and a remove button, which reports removeRequested with the
// clause's id. The text is cut short with an ellipsis past a few dozen
// characters, or when the bar gives the chip less room; its tooltip then
// holds the whole filter.
class FilterChip : public QFrame
{
    Q_OBJECT

public:
    explicit FilterChip(const FilterClause &clause, QWidget *parent = nullptr);

    const QUuid &clauseID() const { return m_id; }
    // The whole filter, and the part of it the chip shows.
    QString text() const;
    QString shownText() const;
    QToolButton *removeButton() const { return m_remove; }
    // Why the filter cannot be removed now, or an empty text: the remove
    // button is then disabled and its tooltip says why.
    void setRemoveRefusal(const QString &reason);

Q_SIGNALS:
    void removeRequested(const QUuid &id);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    static constexpr int maximumCharacters = 40;

    QUuid m_id;
    ElidedLabel *m_text = nullptr;
    QToolButton *m_remove = nullptr;
};
