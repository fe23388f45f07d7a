#pragma once

#include "services/text/BidiText.h"

#include <QPlainTextEdit>

// A read-only, selectable view of SQL: direction controls are shown as
// visible substitutes and never applied (BidiText::sqlShown), and what is
// copied or dragged from it is the original text of the selected part.
// GUI thread only.
class SqlTextView : public QPlainTextEdit
{
    Q_OBJECT

public:
    explicit SqlTextView(QWidget *parent = nullptr);

    // Shows sql; an unchanged text keeps the reader's selection.
    void setSql(const QString &sql);
    const QString &sql() const { return m_sql; }
    const QString &shownText() const { return m_shown.text; }
    // The original of the selected part, or an empty text.
    QString selectedOriginal() const;

protected:
    QMimeData *createMimeDataFromSelection() const override;

private:
    QString m_sql;
    BidiText::Shown m_shown;
};
