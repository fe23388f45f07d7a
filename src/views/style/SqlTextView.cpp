/*
 * Shows SQL through BidiText::sqlShown() in a read-only QPlainTextEdit. Every copy or drag goes
 * through createMimeDataFromSelection(), which maps the cursor's selection back to the original
 * SQL.
 */
#include "views/style/SqlTextView.h"

#include <QMimeData>
#include <QTextCursor>

SqlTextView::SqlTextView(QWidget *parent)
    : QPlainTextEdit(parent)
{
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
}

void SqlTextView::setSql(const QString &sql)
{
    // Skipping an unchanged text leaves the document and its selection alone. A shown form with an
    // empty origin is always rebuilt.
    if (sql == m_sql && !m_shown.origin.isEmpty())
        return;
    m_sql = sql;
    m_shown = BidiText::sqlShown(sql);
    setPlainText(m_shown.text);
}

QString SqlTextView::selectedOriginal() const
{
    const QTextCursor cursor = textCursor();
    if (!cursor.hasSelection())
        return {};
    // Positions in a plain text document are the shown string's: a line
    // break is one.
    return m_shown.originalOf(m_sql, cursor.selectionStart(), cursor.selectionEnd());
}

// Only plain text goes into the mime data, so copies and drags carry the original and never the
// shown text.
QMimeData *SqlTextView::createMimeDataFromSelection() const
{
    auto *data = new QMimeData;
    data->setText(selectedOriginal());
    return data;
}
