#pragma once

#include "models/FilterTypes.h"

#include <QFrame>

class QLabel;
class QToolButton;

// One active filter of the toolbar: its readable text on a small accent
// capsule and a remove button, which reports removeRequested with the
// clause's id.
class FilterChip : public QFrame
{
    Q_OBJECT

public:
    explicit FilterChip(const FilterClause &clause, QWidget *parent = nullptr);

    const QUuid &clauseID() const { return m_id; }
    QString text() const;
    QToolButton *removeButton() const { return m_remove; }

Q_SIGNALS:
    void removeRequested(const QUuid &id);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QUuid m_id;
    QLabel *m_text = nullptr;
    QToolButton *m_remove = nullptr;
};
